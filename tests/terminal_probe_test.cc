#include "door/links/terminal_probe.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "door/links/terminal_finding.h"

namespace tavik::door {
namespace {

struct Heard {
  std::string keys;
  std::optional<unsigned> column;
};

// What the caller's bytes, read in the given pieces, held: the keys, and the answer's column.
// `stopped`: the wait ends after the last read.
Heard hear(const std::vector<std::string_view>& reads, bool stopped = false) {
  CursorAnswer answer;
  Heard heard;
  for (const std::string_view read : reads) answer.take(read, heard.keys);
  if (stopped) answer.stop(heard.keys);
  heard.column = answer.column();
  return heard;
}

TEST(CursorAnswer, TakesTheAnswerOutOfTheKeys) {
  const struct {
    const char* name;
    std::string input;
    std::string keys;
    std::optional<unsigned> column;
  } cases[] = {
      {"the answer alone", "\x1B[24;2R", "", 2},
      {"keys around it", "ab\x1B[1;3Rcd", "abcd", 3},
      {"an arrow key before it", "\x1B[A\x1B[5;2R", "\x1B[A", 2},
      {"an Escape key before it", "\x1B\x1B[5;2R", "\x1B", 2},
      {"the row left out", "\x1B[;2R", "", 2},
      {"a second answer is the door's", "\x1B[1;2R\x1B[1;9R", "\x1B[1;9R", 2},
      {"no column: no answer", "\x1B[5;R", "\x1B[5;R", std::nullopt},
      {"no semicolon: a key", "\x1B[5R", "\x1B[5R", std::nullopt},
      {"too many digits", "\x1B[1;123456R", "\x1B[1;123456R", std::nullopt},
      {"a function key", "\x1B[15~", "\x1B[15~", std::nullopt},
      {"nothing", "", "", std::nullopt},
  };
  for (const auto& each : cases) {
    SCOPED_TRACE(each.name);
    const Heard whole = hear({each.input});
    EXPECT_EQ(whole.keys, each.keys);
    EXPECT_EQ(whole.column, each.column);
    // However the reads cut it.
    const std::string_view view = each.input;
    for (std::size_t cut = 0; cut <= view.size(); ++cut) {
      SCOPED_TRACE(cut);
      const Heard split = hear({view.substr(0, cut), view.substr(cut)});
      EXPECT_EQ(split.keys, each.keys);
      EXPECT_EQ(split.column, each.column);
    }
  }
}

// What may be the start of an answer waits for the next read; when the wait ends first, it
// was keys after all.
TEST(CursorAnswer, TheStartOfAnAnswerWaitsUntilTheWaitEnds) {
  EXPECT_EQ(hear({"a\x1B[12"}).keys, "a");
  const Heard stopped = hear({"a\x1B[12"}, true);
  EXPECT_EQ(stopped.keys, "a\x1B[12");
  EXPECT_EQ(stopped.column, std::nullopt);
  EXPECT_EQ(hear({"\x1B"}, true).keys, "\x1B");
}

TEST(TerminalFinding, TheSetFoundFromWhatTheTerminalSaid) {
  const struct {
    const char* name;
    std::optional<std::string> type;
    std::optional<unsigned> column;
    Charset charset;
    std::string how;
  } cases[] = {
      {"one column moved", "XTERM-256COLOR", 2, Charset::utf8,
       "found: one character of two bytes moved the terminal's cursor 1 column"},
      {"two columns moved", std::nullopt, 3, Charset::cp437,
       "found: one character of two bytes moved the terminal's cursor 2 columns"},
      {"none moved", std::nullopt, 1, Charset::cp437,
       "found: one character of two bytes moved the terminal's cursor 0 columns"},
      {"the cursor wins over a BBS terminal's type", "SyncTERM", 2, Charset::utf8,
       "found: one character of two bytes moved the terminal's cursor 1 column"},
      {"a BBS terminal that answers", "SyncTERM", 3, Charset::cp437,
       "found: one character of two bytes moved the terminal's cursor 2 columns"},
      {"a BBS terminal's type without an answer", "SyncTERM", std::nullopt, Charset::cp437,
       "found: the terminal calls itself SyncTERM"},
      {"ANSI", "ANSI", std::nullopt, Charset::cp437, "found: the terminal calls itself ANSI"},
      {"another type alone", "VT100", std::nullopt, Charset::cp437,
       "nothing found: the terminal did not answer within 1000 ms"},
      {"no answer", std::nullopt, std::nullopt, Charset::cp437,
       "nothing found: the terminal did not answer within 1000 ms"},
  };
  for (const auto& each : cases) {
    SCOPED_TRACE(each.name);
    const CharsetFinding found = charset_found(each.type, each.column);
    EXPECT_EQ(found.charset, each.charset);
    EXPECT_EQ(found.how, each.how);
  }
}

// The one line before the door for a caller whose window is smaller than a DOS door's screen;
// a window of 24 lines or more and 80 columns or more is told nothing.
TEST(SmallWindow, IsToldInOneLine) {
  const struct {
    WindowSize window;
    std::string line;
  } cases[] = {
      {{80, 24}, ""},
      {{132, 50}, ""},
      {{80, 23}, "Your window is 80 columns by 23 lines; this door is drawn for 80 by 25.\r\n"},
      {{79, 24}, "Your window is 79 columns by 24 lines; this door is drawn for 80 by 25.\r\n"},
      {{60, 20}, "Your window is 60 columns by 20 lines; this door is drawn for 80 by 25.\r\n"},
      // A dimension of 0 is one not sent: no window that small.
      {{0, 0}, ""},
      {{0, 20}, "Your window is 20 lines; this door is drawn for 80 by 25.\r\n"},
      {{60, 0}, "Your window is 60 columns; this door is drawn for 80 by 25.\r\n"},
      {{80, 0}, ""},
  };
  for (const auto& each : cases) {
    SCOPED_TRACE(std::to_string(each.window.columns) + " by " + std::to_string(each.window.rows));
    EXPECT_EQ(small_window_line(each.window), each.line);
  }
}

TEST(SmallWindow, TheSessionsLineSaysOnlyTheDimensionsSent) {
  const struct {
    std::optional<WindowSize> window;
    std::string text;
  } cases[] = {
      {WindowSize{80, 24}, "80 by 24"},
      {WindowSize{0, 24}, "24 lines"},
      {WindowSize{80, 0}, "80 columns"},
      {std::nullopt, "not told"},
  };
  for (const auto& each : cases) {
    SCOPED_TRACE(each.text);
    EXPECT_EQ(window_text(each.window), each.text);
  }
}

}  // namespace
}  // namespace tavik::door
