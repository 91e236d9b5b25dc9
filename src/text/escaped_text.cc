#include "text/escaped_text.h"

#include <algorithm>

namespace tavik {

namespace {

bool is_c1_byte(unsigned char byte) { return byte >= 0x80 && byte <= 0x9F; }

// How long the UTF-8 character at the start of `text` is, 2 to 4 bytes, or 0 when no whole
// well-formed one starts there (Unicode's table of well-formed byte sequences).
std::size_t utf8_length(std::string_view text) {
  const auto at = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = at(0);
  std::size_t length = 0;
  unsigned char low = 0x80, high = 0xBF;  // the second byte's range
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  if (text.size() < length || at(1) < low || at(1) > high) return 0;
  for (std::size_t i = 2; i < length; ++i) {
    if (at(i) < 0x80 || at(i) > 0xBF) return 0;
  }
  return length;
}

void append_hex(std::string& escaped, unsigned char byte) {
  static constexpr char kHexDigits[] = "0123456789abcdef";
  escaped += "\\x";
  escaped += kHexDigits[byte >> 4];
  escaped += kHexDigits[byte & 0xF];
}

}  // namespace

bool has_control_byte(std::string_view text) {
  return std::any_of(text.begin(), text.end(),
                     [](char c) { return is_control_byte(static_cast<unsigned char>(c)); });
}

std::string escape_control_bytes(std::string_view text) {
  std::string escaped;
  escaped.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    switch (byte) {
      case '\n': escaped += "\\n"; break;
      case '\r': escaped += "\\r"; break;
      case '\t': escaped += "\\t"; break;
      case '\\': escaped += "\\\\"; break;
      default:
        if (is_control_byte(byte) || is_c1_byte(byte)) {
          append_hex(escaped, byte);
        } else if (const std::size_t length = utf8_length(text.substr(i)); length > 0) {
          const std::string_view character = text.substr(i, length);
          if (byte == 0xC2 && is_c1_byte(static_cast<unsigned char>(character[1]))) {
            for (const char part : character) append_hex(escaped, static_cast<unsigned char>(part));
          } else {
            escaped += character;
          }
          i += length - 1;
        } else {
          escaped += text[i];
        }
    }
  }
  return escaped;
}

}  // namespace tavik
