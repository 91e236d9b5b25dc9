#pragma once

#include <cstdint>
#include <string_view>

namespace tavik {

// The glyph that the display shows for a byte, in UTF-8: code page 437, whose control bytes
// have pictures too. Byte 0 shows as a blank.
std::string_view glyph_utf8(uint8_t byte);

}  // namespace tavik
