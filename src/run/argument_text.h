#pragma once

#include <span>
#include <string>
#include <string_view>

#include "text/strings.h"

namespace tavik {

// The bytes that the node's command line places behind the program's name, at most 126.
class CommandTail {
 public:
  static constexpr std::size_t kMaxLength = 126;

  // The host hands over words: the tail is one space, then the words joined with single
  // spaces, cut to the longest tail.
  static CommandTail from_words(std::span<const char* const> words);

  explicit CommandTail(std::string_view bytes) : bytes_(bytes.substr(0, kMaxLength)) {}

  std::string_view bytes() const { return bytes_; }

 private:
  std::string bytes_;
};

// The argument text: the tail with its leading spaces skipped, up to a carriage return or a
// NUL, the letters a to z made A to Z. Made afresh at every use; the same text each time.
String argument_text(const CommandTail& tail);

}  // namespace tavik
