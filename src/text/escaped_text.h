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
// nor an ESC reach the sysop's terminal as a command. The C1 controls are written out too, in
// both the forms a terminal acts on: a byte 80h to 9Fh by itself (CSI is 9Bh to an eight-bit
// terminal) and the UTF-8 characters U+0080 to U+009F (C2 80 to C2 9F). A byte 80h to 9Fh
// inside any other UTF-8 character is part of that character and passes with it, so a
// caller's or a path's text in UTF-8 shows as it is.
std::string escape_control_bytes(std::string_view text);

}  // namespace tavik
