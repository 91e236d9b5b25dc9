/*
 * Hands write_whole the bare write(2) and turns its 0 or -1 into true or false.
 */
#include "files/posix_write.h"

#include <unistd.h>

#include "files/host_call.h"

namespace tavik {

bool write_all(int fd, std::string_view bytes) noexcept {
  return write_whole(bytes.data(), bytes.size(), [fd](const void* rest, std::size_t size) noexcept {
           return ::write(fd, rest, size);
         }) == 0;
}

}  // namespace tavik
