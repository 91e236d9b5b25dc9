#pragma once

#include <cstdint>

namespace tavik {

// The bytes that act rather than show: on the console, in text lines, and at the end of a
// text file.
inline constexpr uint8_t kBell = 7;
inline constexpr uint8_t kTab = 9;
inline constexpr uint8_t kLineFeed = 10;
inline constexpr uint8_t kHome = 11;
inline constexpr uint8_t kFormFeed = 12;
inline constexpr uint8_t kCarriageReturn = 13;
inline constexpr uint8_t kEndOfText = 0x1A;
inline constexpr uint8_t kCursorRight = 28;
inline constexpr uint8_t kCursorLeft = 29;
inline constexpr uint8_t kCursorUp = 30;
inline constexpr uint8_t kCursorDown = 31;

}  // namespace tavik
