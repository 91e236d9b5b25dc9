#pragma once

#include <string>
#include <string_view>

namespace tavik::testing {

// The drop file that a run writes in the 14.5 format from the drop file and the tail file it
// read, in four pieces: drop bytes 0 to 128, tail bytes 0 to 13, drop byte 66, tail bytes 15 to
// 29. A piece whose bytes do not exist is shorter or empty.
std::string rebuilt_drop_file(std::string_view drop, std::string_view tail);

}  // namespace tavik::testing
