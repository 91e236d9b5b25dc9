#include "door/links/charset_translator.h"

#include <algorithm>
#include <array>
#include <utility>

#include "console/code_page_437.h"

namespace tavik::door {

namespace {

constexpr char kFormFeed = '\x0C';
constexpr char kDelete = '\x7F';
constexpr char kBackspace = '\x08';
// ECMA-48's erase in display (the whole of it), then the cursor to the first column of the first
// line: what a DOS door's form feed does on the screen it was drawn for.
constexpr std::string_view kClearScreen = "\x1B[2J\x1B[H";

// The bytes a character has in all, after its first byte `lead`; 0 for a byte that begins none.
std::size_t sequence_length(unsigned char lead) {
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

// Whether `byte` may follow `lead` as a character's second byte: the ranges that leave out
// the overlong forms, the surrogates and anything past U+10FFFF.
bool second_byte_fits(unsigned char lead, unsigned char byte) {
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  if (lead == 0xE0) low = 0xA0;
  if (lead == 0xED) high = 0x9F;
  if (lead == 0xF0) low = 0x90;
  if (lead == 0xF4) high = 0x8F;
  return byte >= low && byte <= high;
}

char32_t code_point(std::string_view sequence) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(sequence[i]); };
  char32_t point = byte(0) & (0xFF >> (sequence.size() + 1));
  for (std::size_t i = 1; i < sequence.size(); ++i) point = (point << 6) | (byte(i) & 0x3F);
  return point;
}

// The characters that code page 437 gives the bytes 80h to FFh, each with its byte, by code
// point: the console's own table, read backwards.
using Reverse = std::array<std::pair<char32_t, unsigned char>, 128>;

Reverse reverse_table() {
  Reverse table{};
  for (unsigned byte = 0x80; byte <= 0xFF; ++byte) {
    table[byte - 0x80] = {code_point(glyph_utf8(static_cast<uint8_t>(byte))),
                          static_cast<unsigned char>(byte)};
  }
  std::sort(table.begin(), table.end());
  return table;
}

char door_byte_of(char32_t point) {
  static const Reverse table = reverse_table();
  const auto found =
      std::lower_bound(table.begin(), table.end(), point,
                       [](const auto& entry, char32_t p) { return entry.first < p; });
  return found != table.end() && found->first == point ? static_cast<char>(found->second) : '?';
}

}  // namespace

std::string_view charset_name(Charset charset) {
  return charset == Charset::utf8 ? "utf-8" : "cp437";
}

std::string_view charset_dos_name(Charset charset) {
  return charset == Charset::utf8 ? "UTF-8" : "CP437";
}

void CharsetTranslator::from_door(std::string_view bytes, std::string& to_caller) const {
  if (charset_ == Charset::cp437) {
    to_caller += bytes;
    return;
  }
  for (const char byte : bytes) {
    const auto value = static_cast<unsigned char>(byte);
    if (value >= 0x80) {
      to_caller += glyph_utf8(value);
    } else if (byte == kFormFeed) {
      to_caller += kClearScreen;
    } else {
      to_caller += byte;
    }
  }
}

void CharsetTranslator::from_caller(std::string_view bytes, std::string& to_door) {
  if (charset_ == Charset::cp437) {
    to_door += bytes;
    return;
  }
  for (const char byte : bytes) {
    const auto value = static_cast<unsigned char>(byte);
    if (!pending_.empty()) {
      const auto lead = static_cast<unsigned char>(pending_[0]);
      const bool fits =
          pending_.size() == 1 ? second_byte_fits(lead, value) : value >= 0x80 && value <= 0xBF;
      if (fits) {
        pending_ += byte;
        if (pending_.size() == needed_) take_pending(to_door);
        continue;
      }
      // Cut short: what was held is no character, and passes as it came.
      to_door += pending_;
      pending_.clear();
    }
    if (value < 0x80) {
      to_door += byte == kDelete ? kBackspace : byte;
    } else if ((needed_ = sequence_length(value)) != 0) {
      pending_ += byte;
    } else {
      to_door += byte;
    }
  }
}

void CharsetTranslator::take_pending(std::string& to_door) {
  to_door += door_byte_of(code_point(pending_));
  pending_.clear();
}

}  // namespace tavik::door
