/*
 * Joins the pieces of the expected drop file.
 */
#include "support/rebuilt_drop_file.h"

#include <algorithm>

namespace tavik::testing {

std::string rebuilt_drop_file(std::string_view drop, std::string_view tail) {
  std::string bytes(drop.substr(0, 129));
  bytes += tail.substr(0, 14);
  if (drop.size() >= 67) bytes += drop[66];
  // Without the guard, substr would throw for a tail under 15 bytes.
  if (tail.size() > 15) bytes += tail.substr(15, std::min<std::size_t>(tail.size(), 30) - 15);
  return bytes;
}

}  // namespace tavik::testing
