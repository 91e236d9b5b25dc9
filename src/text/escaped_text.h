#pragma once

#include <string>
#include <string_view>

namespace tavik {

// A control byte: 0 to 31 and 127, the bytes that act on a terminal rather than show.
constexpr bool is_control_byte(unsigned char byte) { return byte < 0x20 || byte == 0x7F; }

// Whether `text` holds a control byte.
bool has_control_byte(std::string_view text);

// `text` with every control byte written out as \n, \r, \t or \xHH, and a backslash as \\, so
// that what a line shows is what it holds: a path with a newline cannot split a line in two,
// nor an ESC reach the sysop's terminal as a command.
std::string escape_control_bytes(std::string_view text);

}  // namespace tavik
