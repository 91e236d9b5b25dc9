#pragma once

namespace tavik {

// The letters a to z made A to Z; every other byte, those of 128 and above too, stays. Names,
// the argument text and the caller's first name are all upper-cased by this one rule.
constexpr char upper_case_ascii(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c;
}

}  // namespace tavik
