#include "door/links/terminal_probe.h"

#include <algorithm>
#include <array>
#include <cctype>

namespace tavik::door {

namespace {

constexpr char kEscape = '\x1B';
// Rows and columns of a few digits: a longer run of digits is no answer of a terminal's.
constexpr std::size_t kMostDigits = 5;

bool is_digit(char byte) { return byte >= '0' && byte <= '9'; }

}  // namespace

bool CursorAnswer::continues(char byte) const {
  if (held_.empty()) return byte == kEscape;
  if (held_.size() == 1) return byte == '[';
  const std::string_view numbers = std::string_view(held_).substr(2);
  const std::size_t semicolon = numbers.find(';');
  const std::string_view last =
      semicolon == std::string_view::npos ? numbers : numbers.substr(semicolon + 1);
  if (is_digit(byte)) return last.size() < kMostDigits;
  if (semicolon == std::string_view::npos) return byte == ';';
  return byte == 'R' && !last.empty();
}

void CursorAnswer::take(std::string_view bytes, std::string& keys) {
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (column_) {
      keys += bytes.substr(i);
      return;
    }
    const char byte = bytes[i];
    if (continues(byte)) {
      if (byte == 'R') {
        column_ = static_cast<unsigned>(std::stoul(held_.substr(held_.find(';') + 1)));
        held_.clear();
      } else {
        held_ += byte;
      }
      continue;
    }
    keys += held_;
    held_.clear();
    if (byte == kEscape) {
      held_ += byte;
    } else {
      keys += byte;
    }
  }
}

void CursorAnswer::stop(std::string& keys) {
  keys += held_;
  held_.clear();
}

bool names_cp437_terminal(std::string_view type) {
  // The types that BBS terminals send, which draw code page 437 as DOS did.
  constexpr std::array<std::string_view, 6> kTypes = {"ansi",    "ansi-bbs", "pcansi",
                                                      "pc-ansi", "syncterm", "netrunner"};
  std::string lower(type);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return std::find(kTypes.begin(), kTypes.end(), lower) != kTypes.end();
}

CharsetFinding charset_found(const std::optional<std::string>& terminal_type,
                             std::optional<unsigned> answer_column) {
  if (answer_column) {
    // The question's character is written at the first column.
    const unsigned moved = *answer_column > 0 ? *answer_column - 1 : 0;
    const std::string columns = std::to_string(moved) + (moved == 1 ? " column" : " columns");
    return {moved == 1 ? Charset::utf8 : Charset::cp437,
            "found: one character of two bytes moved the terminal's cursor " + columns};
  }
  if (terminal_type && names_cp437_terminal(*terminal_type)) {
    return {Charset::cp437, "found: the terminal calls itself " + *terminal_type};
  }
  return {Charset::cp437, "nothing found: the terminal did not answer within " +
                              std::to_string(kTerminalAnswerBound.count()) + " ms"};
}

}  // namespace tavik::door
