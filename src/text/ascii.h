#pragma once

#include <string_view>

namespace tavik {

// The letters a to z made A to Z; every other byte, those of 128 and above too, stays. Names,
// the argument text and the caller's first name are all upper-cased by this one rule.
constexpr char upper_case_ascii(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c;
}

// Two names the same but for the letter case of a to z, by the rule above.
constexpr bool equal_without_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (upper_case_ascii(a[i]) != upper_case_ascii(b[i])) return false;
  }
  return true;
}

}  // namespace tavik
