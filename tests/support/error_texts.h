#pragma once

#include <optional>
#include <span>
#include <string_view>

namespace tavik::testing {

// A number that the system raises and the text its untrapped failure report shows for it.
struct NumberedText {
  int number;
  std::string_view text;
};

// Every number of the manual page's error table with its text, in the order of the numbers.
std::span<const NumberedText> error_texts();

// The number whose text this is, or none for a text that no number has.
std::optional<int> number_of_error_text(std::string_view text);

}  // namespace tavik::testing
