/*
 * Joins the host's words into a command tail and derives the upper-case text that names the
 * settings file; the words "my" and "set" become " my set", then "MY SET".
 */
#include "run/argument_text.h"

#include "text/ascii.h"

namespace tavik {

CommandTail CommandTail::from_words(std::span<const char* const> words) {
  std::string tail;
  for (const char* word : words) {
    tail += ' ';
    tail += word;
  }
  return CommandTail(tail);
}

String argument_text(const CommandTail& tail) {
  std::string_view bytes = tail.bytes();
  while (!bytes.empty() && bytes.front() == ' ') bytes.remove_prefix(1);
  std::string text;
  for (char byte : bytes) {
    if (byte == '\r' || byte == '\0') break;
    text += upper_case_ascii(byte);
  }
  return String(text);
}

}  // namespace tavik
