/*
 * Checks two consoles over a fake device that records the bytes handed to it. The redirected one
 * passes bytes on and keeps a column counter; the screen one keeps a picture of the display and
 * sends terminal sequences. A test sets up the device, builds the console over it, prints through
 * put(), then looks at the device's output or the console's own state. Printed bytes can wait in
 * the console, so a test looks for them after end_statement(), flush(), write_direct() or
 * give_back(). The test of the real POSIX device runs in a child process.
 */
#include "console/console.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "errors/numbered_failure.h"
#include "support/child_process.h"
#include "support/error_of.h"
#include "support/fake_console_device.h"

namespace tavik {
namespace {

using testing::error_of;

using testing::FakeConsoleDevice;

// The bytes as one print item, all at once.
void put(Console& console, std::string_view bytes) { console.put_bytes(bytes); }

// The size has to be in the device before the console is built, because a ScreenConsole takes its
// rows and columns in its constructor. std::nullopt stands for a terminal whose size is not known.
FakeConsoleDevice terminal_device(std::optional<WindowSize> size = WindowSize{25, 80}) {
  FakeConsoleDevice device;
  device.input_terminal = true;
  device.output_terminal = true;
  device.size = size;
  return device;
}

// ---------------------------------------------------------------------------------------------
// Redirected standard output

TEST(RedirectedConsole, EveryByteButZeroAndTheLineEndsIsWrittenUnchanged) {
  // The counter is an int because a uint8_t would wrap from 255 to 0 and the loop would not end.
  for (int value = 0; value <= 255; ++value) {
    SCOPED_TRACE(value);
    const auto byte = static_cast<uint8_t>(value);
    FakeConsoleDevice device;
    RedirectedConsole console(device);
    // Built with an explicit length, so that value 0 is an item of one byte and not an empty
    // string.
    put(console, std::string(1, static_cast<char>(byte)));
    console.end_statement();
    std::string want;
    // Either line-end byte alone gives the full pair. For byte 0, want stays empty.
    if (byte == 10 || byte == 13) {
      want = "\r\n";
    } else if (byte != 0) {
      want = std::string(1, static_cast<char>(byte));
    }
    EXPECT_EQ(device.output, want);
  }
}

// Each line-end byte is translated by itself, without regard to its neighbour, so "\r\n" in an
// item comes out as "\r\n\r\n".
TEST(RedirectedConsole, CarriageReturnLineFeedBecomesTwoPairs) {
  FakeConsoleDevice device;
  RedirectedConsole console(device);
  // The length 12 is given because the text holds a zero byte, where a plain literal would be cut
  // short. That byte is missing from the output, and the last pair there comes from line_end().
  put(console, std::string_view("a\r\nb\0c\a\t\v\f\x1A\xC8", 12));
  console.line_end();
  console.end_statement();
  EXPECT_EQ(device.output, "a\r\n\r\nbc\a\t\v\f\x1A\xC8\r\n");
}

// An item goes over whole: the same bytes and the same column as when its bytes come one by one.
TEST(RedirectedConsole, AnItemIsWrittenAsItsBytesOneByOne) {
  struct ItemCase {
    std::string_view item;
    std::string_view want;
    // Counted from column 3, where the "xyz" printed before the item leaves off.
    int want_column;
  };
  // With "ab\tc" the counter goes from 3 to 5, the tab takes it to 8 and the "c" to 9. In
  // "ab\vc\fde" the bytes \v and \f are written as they are but set the counter to 0, so only "de"
  // counts and the column is 2.
  static constexpr ItemCase kCases[] = {
      {"", "", 3},
      {"plain", "plain", 8},
      {std::string_view("\0a\0\0b\0", 6), "ab", 5},
      {"a\r\nb\n", "a\r\n\r\nb\r\n", 0},
      {"\rx", "\r\nx", 1},
      {"ab\tc", "ab\tc", 9},
      {"ab\vc\fde", "ab\vc\fde", 2},
      {"\x1A\xFF ", "\x1A\xFF ", 6},
  };
  for (const ItemCase& c : kCases) {
    SCOPED_TRACE(::testing::Message() << '"' << c.item << '"');
    FakeConsoleDevice whole_device;
    RedirectedConsole whole(whole_device);
    FakeConsoleDevice bytes_device;
    RedirectedConsole by_bytes(bytes_device);
    // Starting both consoles off column 0 lets a counter that was reset be told from one that did
    // not move.
    for (RedirectedConsole* console : {&whole, &by_bytes}) put(*console, "xyz");
    whole.put_bytes(c.item);
    for (const char byte : c.item) put(by_bytes, std::string(1, byte));
    whole.end_statement();
    by_bytes.end_statement();
    // The whole item is held against the table and the byte-by-byte console against the whole one,
    // so both paths must meet the expected text and column.
    EXPECT_EQ(whole_device.output, "xyz" + std::string(c.want));
    EXPECT_EQ(whole.column(), c.want_column);
    EXPECT_EQ(bytes_device.output, whole_device.output);
    EXPECT_EQ(by_bytes.column(), whole.column());
  }
}

struct CounterCase {
  const char* name;
  int before;  // characters already on the line
  uint8_t byte;
  int want;
};

// A tab counts as one character first and then moves to the next multiple of 8 above that. From 6
// it counts to 7 and lands on 8; from 7 it counts to 8, which is already a multiple, and lands on
// 16. The counter does not wrap at the width of 80: one more character there gives 81.
constexpr CounterCase kCounterCases[] = {
    {"carriage return", 5, 13, 0},
    {"line feed", 5, 10, 0},
    {"home", 5, 11, 0},
    {"form feed", 5, 12, 0},
    {"tab from 0", 0, 9, 8},
    {"tab from 1", 1, 9, 8},
    {"tab from 6", 6, 9, 8},
    {"tab from 7", 7, 9, 16},
    {"tab from 8", 8, 9, 16},
    {"tab from 14", 14, 9, 16},
    {"tab from 15", 15, 9, 24},
    {"tab past the width", 100, 9, 104},
    {"letter", 5, 'A', 6},
    {"bell", 5, 7, 6},
    {"backspace", 5, 8, 6},
    {"end-of-file byte", 5, 26, 6},
    {"byte 28", 5, 28, 6},
    {"high byte", 5, 200, 6},
    {"byte 255", 5, 255, 6},
    {"byte 0 is not written and not counted", 5, 0, 5},
    {"the counter passes the width", 80, 'x', 81},
};

TEST(RedirectedConsole, ColumnCounter) {
  for (const CounterCase& c : kCounterCases) {
    SCOPED_TRACE(c.name);
    FakeConsoleDevice device;
    RedirectedConsole console(device);
    put(console, std::string(static_cast<std::size_t>(c.before), 'x'));
    // A wrong starting column would make the check after the byte meaningless, so this one stops
    // the test.
    ASSERT_EQ(console.column(), c.before);
    put(console, std::string(1, static_cast<char>(c.byte)));
    EXPECT_EQ(console.column(), c.want);
  }
}

TEST(RedirectedConsole, LineEndWritesThePairAndResetsTheCounter) {
  FakeConsoleDevice device;
  RedirectedConsole console(device);
  put(console, "abc");
  console.line_end();
  // The counter follows what was printed, not what has reached the device, so it is back at 0
  // before end_statement().
  EXPECT_EQ(console.column(), 0);
  console.end_statement();
  EXPECT_EQ(device.output, "abc\r\n");
  EXPECT_EQ(console.width(), 80);
}

// Unlike a printed item, a direct write skips the line-end translation: the lone \n and \r at the
// end of the report stay single bytes. It also needs no end_statement() to reach the device.
TEST(RedirectedConsole, WriteDirectPassesBytesUnchanged) {
  FakeConsoleDevice device;
  RedirectedConsole console(device);
  const std::string report =
      "\r\nDevice I/O error in line No line number in module TAVIK13  at "
      "address 1A2B:00FF\r\n\n\r\a\f\xC8";
  console.write_direct(report);
  EXPECT_EQ(device.output, report);
}

TEST(RedirectedConsole, WriteDirectFollowsPrintedTextInOrder) {
  FakeConsoleDevice device;
  RedirectedConsole console(device);
  put(console, "Reading");  // still waiting in the statement
  // The waiting text has to go out ahead of the direct bytes, or the message would appear before
  // "Reading".
  console.write_direct("\r\nHit any key to return to system");
  EXPECT_EQ(device.output, "Reading\r\nHit any key to return to system");
}

// ---------------------------------------------------------------------------------------------
// The clear-screen step on both consoles

TEST(ClearScreen, RedirectedWritesNothingAndKeepsTheCounter) {
  for (const int16_t mode : {int16_t{-1}, int16_t{0}, int16_t{1}, int16_t{2}}) {
    SCOPED_TRACE(mode);
    FakeConsoleDevice device;
    RedirectedConsole console(device);
    put(console, "abc");
    console.clear_screen(mode);
    // The counter stays at 3 because nothing is cleared in a redirected stream. The screen
    // console's column goes back to 0 for the modes that blank it.
    EXPECT_EQ(console.column(), 3);
    console.end_statement();
    EXPECT_EQ(device.output, "abc");
  }
}

TEST(ClearScreen, ScreenModes) {
  struct ModeCase {
    int16_t mode;
    bool blanks;
  };
  constexpr ModeCase kModes[] = {{-1, true}, {0, true}, {1, false}, {2, true}};
  for (const ModeCase& c : kModes) {
    SCOPED_TRACE(c.mode);
    FakeConsoleDevice device = terminal_device(WindowSize{4, 10});
    ScreenConsole console(device);
    // There is no line end after "three", so the cursor rests on row 3 just after five letters, at
    // column 6 counted from 1.
    put(console, "one\ntwo\nthree");
    console.clear_screen(c.mode);
    const Screen& screen = console.screen();
    if (c.blanks) {
      for (int row = 1; row <= 4; ++row) EXPECT_EQ(screen.row_bytes(row), std::string(10, ' '));
      EXPECT_EQ(screen.cursor_row(), 1);
      EXPECT_EQ(screen.cursor_column(), 1);
      // column() counts the characters before the cursor, from 0, while cursor_column() counts
      // from 1.
      EXPECT_EQ(console.column(), 0);
    } else {
      EXPECT_EQ(screen.row_bytes(1), "one       ");
      EXPECT_EQ(screen.row_bytes(3), "three     ");
      EXPECT_EQ(screen.cursor_row(), 3);
      EXPECT_EQ(screen.cursor_column(), 6);
    }
  }
}

TEST(ClearScreen, ScreenModesReachTheTerminal) {
  // Modes -1 and 0 clear the whole display, mode 2 erases up to the end of the text window's
  // last row only, mode 1 writes nothing.
  struct ModeCase {
    int16_t mode;
    const char* want;
  };
  // On 4 rows by 10 columns the text window ends at row 3. Mode 2 therefore puts the cursor at row
  // 3, column 10, and erases from the top of the display up to there, which leaves row 4 alone.
  constexpr ModeCase kModes[] = {
      {-1, "\033[2J"}, {0, "\033[2J"}, {2, "\033[3;10H\033[1J"}, {1, nullptr}};
  for (const ModeCase& c : kModes) {
    SCOPED_TRACE(c.mode);
    FakeConsoleDevice device = terminal_device(WindowSize{4, 10});
    ScreenConsole console(device);
    put(console, "ab");
    // The setup and the "ab" must be out and dropped first, so that what is left in the output
    // comes from clear_screen().
    console.flush();
    device.output.clear();
    console.clear_screen(c.mode);
    console.flush();
    if (c.want == nullptr) {
      EXPECT_EQ(device.output, "");
    } else {
      EXPECT_NE(device.output.find(c.want), std::string::npos) << device.output;
      // Mode 2 must also not contain the whole-display clear, which would wipe the row below the
      // window.
      EXPECT_EQ(device.output.find("\033[2J") != std::string::npos, c.mode != 2);
    }
  }
}

TEST(ClearScreen, OtherModesRaiseIllegalFunctionCall) {
  // The values -2 and 3 lie just outside the accepted range of -1 to 2, and the first and last
  // values are the ends of int16_t.
  for (const int16_t mode :
       {int16_t{-32768}, int16_t{-2}, int16_t{3}, int16_t{4}, int16_t{255}, int16_t{32767}}) {
    SCOPED_TRACE(mode);
    FakeConsoleDevice redirected_device;
    RedirectedConsole redirected(redirected_device);
    EXPECT_EQ(error_of([&] { redirected.clear_screen(mode); }), ErrorNumber::illegal_function_call);
    redirected.end_statement();
    EXPECT_EQ(redirected_device.output, "");

    FakeConsoleDevice screen_device = terminal_device();
    ScreenConsole screen(screen_device);
    put(screen, "kept");
    EXPECT_EQ(error_of([&] { screen.clear_screen(mode); }), ErrorNumber::illegal_function_call);
    // The mode is refused before anything changes: the text is still there and the cursor still
    // stands after its four letters.
    EXPECT_EQ(screen.screen().row_bytes(1).substr(0, 4), "kept");
    EXPECT_EQ(screen.screen().cursor_column(), 5);
  }
}

// ---------------------------------------------------------------------------------------------
// The screen console over a terminal

TEST(ScreenConsole, SizeComesFromTheTerminalOr25By80) {
  struct SizeCase {
    const char* name;
    std::optional<WindowSize> size;
    int want_rows;
    int want_columns;
  };
  // Rows are taken from 2 to 4096 and columns from 1 to 4096. If either is out of range both are
  // replaced, so 24 rows by 0 columns gives 25 by 80, not 24 by 80. One row is too few because the
  // last row lies outside the text window.
  const SizeCase kSizes[] = {
      {"usual", WindowSize{25, 80}, 25, 80},
      {"large", WindowSize{50, 132}, 50, 132},
      {"small", WindowSize{2, 4}, 2, 4},
      {"unknown", std::nullopt, 25, 80},
      {"zero", WindowSize{0, 0}, 25, 80},
      {"one row has no text window", WindowSize{1, 80}, 25, 80},
      {"no columns", WindowSize{24, 0}, 25, 80},
      {"one column", WindowSize{25, 1}, 25, 1},
      {"the most rows taken", WindowSize{4096, 80}, 4096, 80},
      {"the most columns taken", WindowSize{25, 4096}, 25, 4096},
      {"more rows than any terminal's", WindowSize{4097, 80}, 25, 80},
      {"more columns than any terminal's", WindowSize{25, 4097}, 25, 80},
  };
  for (const SizeCase& c : kSizes) {
    SCOPED_TRACE(c.name);
    FakeConsoleDevice device = terminal_device(c.size);
    ScreenConsole console(device);
    EXPECT_EQ(console.screen().rows(), c.want_rows);
    EXPECT_EQ(console.screen().columns(), c.want_columns);
    EXPECT_EQ(console.width(), c.want_columns);
  }
}

TEST(ScreenConsole, TakesOverTheTerminalAndWritesTheSetup) {
  FakeConsoleDevice device = terminal_device(std::nullopt);
  ScreenConsole console(device);
  EXPECT_TRUE(device.taken_over);
  // A second Screen of the fallback size supplies the expected bytes, so this test holds when the
  // setup's details change.
  EXPECT_EQ(device.output, Screen(25, 80).setup_sequence());
  // The scrolling region covers rows 1 to 24 and keeps row 25 out of it.
  EXPECT_NE(device.output.find("\033[1;24r"), std::string::npos);
  EXPECT_EQ(device.give_backs, 0);
}

TEST(ScreenConsole, GiveBackWritesWhatIsPendingThenRestores) {
  FakeConsoleDevice device = terminal_device();
  ScreenConsole console(device);
  // Drops the setup sequence, so that the search below sees only what came afterwards.
  device.output.clear();
  put(console, "Reading");
  // No end_statement() comes before this, so give_back() itself has to send the waiting text.
  console.give_back();
  EXPECT_EQ(device.give_backs, 1);
  EXPECT_NE(device.output.find("Reading"), std::string::npos);
}

TEST(ScreenConsole, EndStatementHandsThePrintedTextToTheTerminal) {
  FakeConsoleDevice device = terminal_device();
  ScreenConsole console(device);
  device.output.clear();
  put(console, "Reading TAVIK.DAT");
  console.line_end();
  console.end_statement();
  EXPECT_NE(device.output.find("Reading TAVIK.DAT"), std::string::npos);
  EXPECT_EQ(console.screen().cursor_row(), 2);
  EXPECT_EQ(console.column(), 0);
}

TEST(ScreenConsole, ColumnIsTheCharactersBeforeTheCursor) {
  FakeConsoleDevice device = terminal_device(WindowSize{25, 80});
  ScreenConsole console(device);
  EXPECT_EQ(console.column(), 0);
  put(console, "abc");
  EXPECT_EQ(console.column(), 3);
  // 3 + 77 fills the row of 80 exactly. The cursor does not move on until another character
  // arrives; the "y" then becomes the first one on the next row, which makes the column 1.
  put(console, std::string(77, 'x'));
  EXPECT_EQ(console.column(), 80);  // a full row; never above the width
  put(console, "y");
  EXPECT_EQ(console.column(), 1);
}

TEST(ScreenConsole, WriteDirectMovesLikeATeletype) {
  FakeConsoleDevice device = terminal_device(WindowSize{25, 80});
  ScreenConsole console(device);
  put(console, "Reading in ");
  console.write_direct("\r\nIllegal function call\r\n");
  const Screen& screen = console.screen();
  EXPECT_EQ(screen.row_bytes(1).substr(0, 11), "Reading in ");
  // The message has 21 characters; the 22nd is a blank, which shows that nothing of the first row
  // was carried down.
  EXPECT_EQ(screen.row_bytes(2).substr(0, 22), "Illegal function call ");
  EXPECT_EQ(screen.cursor_row(), 3);
  EXPECT_EQ(screen.cursor_column(), 1);
  EXPECT_NE(device.output.find("Illegal function call"), std::string::npos);
}

TEST(MakeConsole, PicksTheConsoleByStandardOutput) {
  FakeConsoleDevice redirected;
  redirected.input_terminal = true;  // only standard output decides
  EXPECT_NE(dynamic_cast<RedirectedConsole*>(make_console(redirected).get()), nullptr);
  EXPECT_FALSE(redirected.taken_over);
  EXPECT_EQ(redirected.output, "");

  // Here input_terminal is left unset: a terminal on standard output is enough to get the screen
  // console, which takes the terminal over as it is built.
  FakeConsoleDevice terminal;
  terminal.output_terminal = true;
  EXPECT_NE(dynamic_cast<ScreenConsole*>(make_console(terminal).get()), nullptr);
  EXPECT_TRUE(terminal.taken_over);
}

}  // namespace
}  // namespace tavik

namespace tavik {
namespace {

// The exit prompt waits for one key; a standard input that is closed, or at its end, gives
// none, and the run must end all the same.
TEST(PosixConsoleDevice, WaitForKeyEndsWithoutAKeyWhenInputHasNone) {
  for (const bool closed : {true, false}) {
    SCOPED_TRACE(closed ? "standard input closed" : "standard input at its end");
    // A child process does the waiting because the test changes standard input and sets an alarm
    // whose signal would end the whole test run.
    const std::string report = testing::report_from_child(
        [] { return std::string(); },
        [&] {
          if (closed) {
            ::close(STDIN_FILENO);
          } else {
            // Reading /dev/null gives end of file at once. dup2() puts it in the place of standard
            // input, and the copy does not inherit the close-on-exec flag.
            const int empty = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
            if (empty < 0 || ::dup2(empty, STDIN_FILENO) < 0) return std::string("no /dev/null");
          }
          ::alarm(5);  // a wait that never ends fails the test instead of holding it up
          // Built only after standard input has been changed, so the device meets the closed or
          // empty input from its start.
          PosixConsoleDevice device;
          device.wait_for_key();
          return std::string("returned");
        });
    EXPECT_EQ(report, "returned");
  }
}

}  // namespace
}  // namespace tavik
