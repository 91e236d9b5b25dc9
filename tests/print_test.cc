#include "statements/print.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "console/console.h"
#include "errors/numbered_failure.h"
#include "files/channels.h"
#include "files/file_services.h"
#include "files/host_files.h"
#include "run/argument_text.h"
#include "run/launch_batch.h"
#include "statements/line_input.h"
#include "support/fake_console_device.h"
#include "support/node_files.h"
#include "support/temp_dir.h"
#include "text/strings.h"

namespace tavik {
namespace {

using testing::FakeConsoleDevice;
using testing::ScopedCurrentDirectory;
using testing::TempDir;

// Which of the two consoles a printer writes to.
enum class ConsoleKind { redirected, screen };

// A printer over one of the two consoles and a channel table on the real disk, in a directory
// made for the test.
FakeConsoleDevice device_for(ConsoleKind kind, WindowSize size) {
  FakeConsoleDevice device;
  device.output_terminal = kind == ConsoleKind::screen;
  device.input_terminal = kind == ConsoleKind::screen;
  device.size = size;
  return device;
}

struct Bench {
  explicit Bench(ConsoleKind kind, WindowSize size = {25, 80})
      : device(device_for(kind, size)), console(make_console(device)) {}

  void open_output(std::string_view name) {
    channels.open_channel(String(name), 1, kDefaultRecordLength, kOpenOutput);
  }

  TempDir dir;
  ScopedCurrentDirectory here{dir.path()};
  FakeConsoleDevice device;
  std::unique_ptr<Console> console;
  PosixFiles host;
  FileServices files{host};
  Channels channels{files};
  Printer printer{*console, channels};

  // Everything printed on redirected standard output so far.
  const std::string& redirected_output() {
    console->flush();
    return device.output;
  }
  const Screen& screen() const { return dynamic_cast<const ScreenConsole&>(*console).screen(); }
};

std::string padded(std::string_view text) {
  std::string row(text);
  row.resize(80, ' ');
  return row;
}

// The argument text of a given length: digits, so that every position can be told apart.
std::string argument_of(int length) {
  std::string text;
  for (int i = 0; i < length; ++i) text += static_cast<char>('0' + (i + 1) % 10);
  return text;
}

// Runs the launch batch's writer with this argument over the bench's console and directory,
// for the honest caller; the node's settings file is written when `settings` is given. Returns
// the number that the writer raised, 0 when it wrote the batch. An argument of more than eight
// digits names no settings file: the writer raises 64 once it has printed its progress line.
int write_batch(Bench& bench, std::string_view argument,
                const testing::SettingsText* settings = nullptr) {
  if (settings != nullptr) {
    bench.dir.write(std::string(argument) + ".SET", testing::settings_file(*settings));
  }
  LineInput line_input(bench.channels);
  LaunchBatch batch(bench.files);
  const String record(testing::drop_file_of(testing::honest_caller(), 129));
  try {
    write_launch_batch(bench.printer, bench.channels, line_input, CommandTail(argument), record,
                       batch);
  } catch (const Failure& failure) {
    bench.printer.abandon_statement();
    bench.channels.close_all_channels();
    return static_cast<int>(failure.number());
  }
  return 0;
}

constexpr std::string_view kHead = "Reading in ";
constexpr std::string_view kTail = ".set and Writing TAVIK.BAT";

struct ProgressCase {
  int length;
  std::string redirected;         // the exact bytes on redirected standard output
  std::vector<std::string> rows;  // the screen's first rows; the next one is blank
};

std::vector<ProgressCase> progress_cases() {
  const std::string a43 = argument_of(43);
  const std::string a69 = argument_of(69);
  const std::string a70 = argument_of(70);
  const std::string a100 = argument_of(100);
  const std::string head(kHead);
  const std::string tail(kTail);
  return {
      // The three pieces fill the 80 columns exactly; the line end leaves no empty row.
      {43, head + a43 + tail + "\r\n", {head + a43 + tail}},
      // The first two pieces fill the row; the last one starts the next.
      {69, head + a69 + "\r\n" + tail + "\r\n", {head + a69, padded(tail)}},
      // The argument text does not fit after the first piece, nor the last piece after it.
      {70, head + "\r\n" + a70 + "\r\n" + tail + "\r\n", {padded(head), padded(a70), padded(tail)}},
      // Longer than a row: it starts a row of its own and wraps on the screen, where the last
      // piece follows its last 20 characters; redirected it stays one line of 100 characters.
      {100,
       head + "\r\n" + a100 + "\r\n" + tail + "\r\n",
       {padded(head), a100.substr(0, 80), padded(a100.substr(80) + tail)}},
  };
}

TEST(FitRule, ProgressLineRedirected) {
  for (const ProgressCase& c : progress_cases()) {
    SCOPED_TRACE(c.length);
    Bench bench(ConsoleKind::redirected);
    EXPECT_EQ(write_batch(bench, argument_of(c.length)), 64);
    EXPECT_EQ(bench.redirected_output(), c.redirected);
    EXPECT_EQ(bench.console->column(), 0);
  }
}

TEST(FitRule, ProgressLineOnTheScreen) {
  for (const ProgressCase& c : progress_cases()) {
    SCOPED_TRACE(c.length);
    Bench bench(ConsoleKind::screen);
    bench.console->clear_screen(-1);
    EXPECT_EQ(write_batch(bench, argument_of(c.length)), 64);
    const Screen& screen = bench.screen();
    const int count = static_cast<int>(c.rows.size());
    for (int row = 1; row <= count; ++row) {
      EXPECT_EQ(screen.row_bytes(row), c.rows[static_cast<std::size_t>(row - 1)]) << row;
    }
    EXPECT_EQ(screen.row_bytes(count + 1), padded(""));
    EXPECT_EQ(screen.cursor_row(), count + 1);
    EXPECT_EQ(screen.cursor_column(), 1);
  }
}

TEST(FitRule, ProgressLineAfterAnotherLine) {
  // The same rule from the row after message 4, as in a run.
  Bench bench(ConsoleKind::screen);
  bench.console->clear_screen(-1);
  bench.printer.print_item(std::string_view("Writing 14.5 Format PCBOARD.SYS"),
                           Separator::line_end);
  EXPECT_EQ(write_batch(bench, argument_of(69)), 64);
  EXPECT_EQ(bench.screen().row_bytes(2), std::string(kHead) + argument_of(69));
  EXPECT_EQ(bench.screen().row_bytes(3), padded(kTail));
  EXPECT_EQ(bench.screen().cursor_row(), 4);
}

// The batch's lines go into TAVIK.BAT whole, however far past the screen's width they run, and
// nothing of them reaches the console: the door's command line, the longest, here passes 80
// columns both before the caller's password and after it.
TEST(LaunchBatchLines, LandWholeInTheBatchAndNothingOfThemOnTheConsole) {
  testing::SettingsText settings = testing::kSettings;
  settings[6] = "C:\\DOORS\\" + std::string(90, 'T') + "\\TPA";
  settings[7] = "C:\\DOORS\\" + std::string(90, 'D') + "\\DOOR.EXE";
  const std::string batch =
      testing::launch_batch(settings, testing::command_line(settings, "SAM", "Spade", "pass word"));
  for (const ConsoleKind kind : {ConsoleKind::redirected, ConsoleKind::screen}) {
    const bool on_screen = kind == ConsoleKind::screen;
    SCOPED_TRACE(on_screen ? "screen" : "redirected");
    Bench bench(kind);
    if (on_screen) bench.console->clear_screen(-1);

    ASSERT_EQ(write_batch(bench, "NODE1", &settings), 0);

    EXPECT_EQ(bench.dir.read("TAVIK.BAT"), batch);
    const std::string progress = std::string(kHead) + "NODE1" + std::string(kTail);
    if (on_screen) {
      EXPECT_EQ(bench.screen().row_bytes(1), padded(progress));
      EXPECT_EQ(bench.screen().row_bytes(2), padded(""));
      EXPECT_EQ(bench.screen().cursor_row(), 2);
    } else {
      EXPECT_EQ(bench.redirected_output(), progress + "\r\n");
    }
  }
}

TEST(FitRule, RedirectedCounterAboveTheWidthBreaksBeforeAnEmptyItem) {
  Bench bench(ConsoleKind::redirected);
  const std::string long_item(100, 'x');
  bench.printer.print_item(std::string_view(long_item), Separator::none);
  EXPECT_EQ(bench.console->column(), 100);
  bench.printer.print_item(std::string_view(""), Separator::none);
  EXPECT_EQ(bench.console->column(), 0);
  bench.printer.print_item(std::string_view(""), Separator::none);  // at 0: nothing
  bench.printer.end_statement();
  EXPECT_EQ(bench.redirected_output(), long_item + "\r\n");
}

TEST(FitRule, EmptyItemAtAFullRowFits) {
  // At exactly W an empty item fits, on both consoles; a one-character item does not.
  for (const ConsoleKind kind : {ConsoleKind::redirected, ConsoleKind::screen}) {
    const bool on_screen = kind == ConsoleKind::screen;
    SCOPED_TRACE(on_screen ? "screen" : "redirected");
    Bench bench(kind);
    bench.printer.print_item(std::string_view(std::string(80, 'x')), Separator::none);
    bench.printer.print_item(std::string_view(""), Separator::none);
    EXPECT_EQ(bench.console->column(), 80);
    bench.printer.print_item(std::string_view("y"), Separator::none);
    bench.printer.end_statement();
    EXPECT_EQ(bench.console->column(), 1);
    if (on_screen) {
      EXPECT_EQ(bench.screen().row_bytes(2), padded("y"));
    } else {
      EXPECT_EQ(bench.redirected_output(), std::string(80, 'x') + "\r\ny");
    }
  }
}

TEST(FitRule, ItemLongerThanARowOnAnEmptyLineIsNotBrokenFirst) {
  Bench bench(ConsoleKind::redirected);
  const std::string item(200, 'z');
  bench.printer.print_item(std::string_view(item), Separator::line_end);
  EXPECT_EQ(bench.redirected_output(), item + "\r\n");
}

TEST(FitRule, ScreenWithOtherWidth) {
  // The width is the screen's own.
  Bench bench(ConsoleKind::screen, WindowSize{10, 20});
  bench.printer.print_item(std::string_view("Reading in "), Separator::none);
  bench.printer.print_item(std::string_view("ABCDEFGHIJ"), Separator::line_end);
  EXPECT_EQ(bench.screen().row_bytes(1), "Reading in          ");
  EXPECT_EQ(bench.screen().row_bytes(2), "ABCDEFGHIJ          ");
}

TEST(PrintStatement, ItemsOnAChannelAreNeverBroken) {
  Bench bench(ConsoleKind::redirected);
  bench.open_output("OUT.TXT");
  const std::string first(100, 'a');
  const std::string second(250, 'b');
  bench.printer.select_output_channel(1);
  bench.printer.print_item(std::string_view(first), Separator::none);
  bench.printer.print_item(std::string_view(second), Separator::none);
  bench.printer.print_item(std::string_view("c"), Separator::line_end);
  bench.channels.close_all_channels();
  EXPECT_EQ(bench.dir.read("OUT.TXT"), first + second + "c\r\n");
  EXPECT_EQ(bench.redirected_output(), "");
}

TEST(PrintStatement, EmptyItemWithLineEndPutsOnlyTheLineEndIntoAChannel) {
  Bench bench(ConsoleKind::redirected);
  bench.open_output("OUT.TXT");
  bench.printer.select_output_channel(1);
  bench.printer.print_item(std::string_view(""), Separator::line_end);
  bench.channels.close_all_channels();
  EXPECT_EQ(bench.dir.read("OUT.TXT"), "\r\n");
}

TEST(PrintStatement, BytesGoIntoAChannelUnchanged) {
  // One byte a statement, no separator, as the drop file is written.
  Bench bench(ConsoleKind::redirected);
  bench.open_output("OUT.TXT");
  std::string all;
  for (int value = 0; value <= 255; ++value) all += static_cast<char>(value);
  for (char byte : all) {
    bench.printer.select_output_channel(1);
    bench.printer.print_item(String(std::string_view(&byte, 1)), Separator::none);
    bench.printer.end_statement();
  }
  bench.channels.close_all_channels();
  EXPECT_EQ(bench.dir.read("OUT.TXT"), all);
}

TEST(PrintStatement, TargetReturnsToTheConsoleWhenTheStatementCloses) {
  Bench bench(ConsoleKind::redirected);
  bench.open_output("OUT.TXT");
  bench.printer.select_output_channel(1);
  bench.printer.print_item(std::string_view("line"), Separator::line_end);
  bench.printer.print_item(std::string_view("after line end"), Separator::line_end);
  bench.printer.select_output_channel(1);
  bench.printer.print_item(std::string_view("b"), Separator::none);
  bench.printer.end_statement();
  bench.printer.print_item(std::string_view("after end statement"), Separator::line_end);
  bench.channels.close_all_channels();
  EXPECT_EQ(bench.dir.read("OUT.TXT"), "line\r\nb");
  EXPECT_EQ(bench.redirected_output(), "after line end\r\nafter end statement\r\n");
}

TEST(PrintStatement, AbandonReturnsTheTargetToTheConsoleWithoutALineEnd) {
  Bench bench(ConsoleKind::redirected);
  bench.open_output("OUT.TXT");
  bench.printer.select_output_channel(1);
  bench.printer.print_item(std::string_view("partial"), Separator::none);
  bench.printer.abandon_statement();
  bench.printer.print_item(std::string_view("Error "), Separator::none);
  bench.printer.print_number_item(53, Separator::line_end);
  bench.channels.close_all_channels();
  // The channel keeps what it had, with no line end; the report is on the console.
  EXPECT_EQ(bench.dir.read("OUT.TXT"), "partial");
  EXPECT_EQ(bench.redirected_output(), "Error  53 \r\n");
}

TEST(PrintStatement, AbandonOnTheConsoleLeavesTheLineOpen) {
  // A failure between the pieces of the progress line: the report follows on the same line.
  Bench bench(ConsoleKind::screen);
  bench.printer.print_item(std::string_view("Reading in "), Separator::none);
  bench.printer.abandon_statement();
  bench.printer.print_item(std::string_view("Error "), Separator::none);
  bench.printer.print_number_item(53, Separator::line_end);
  EXPECT_EQ(bench.screen().row_bytes(1), padded("Reading in Error  53 "));
  EXPECT_EQ(bench.screen().cursor_row(), 2);
}

TEST(PrintStatement, SelectingAChannelThatIsNotOpenRaises52) {
  Bench bench(ConsoleKind::redirected);
  ErrorNumber raised = ErrorNumber::none;
  try {
    bench.printer.select_output_channel(1);
  } catch (const Failure& failure) {
    raised = failure.number();
  }
  EXPECT_EQ(raised, ErrorNumber::bad_file_name_or_number);
  bench.printer.print_item(std::string_view("console"), Separator::line_end);
  EXPECT_EQ(bench.redirected_output(), "console\r\n");
}

}  // namespace
}  // namespace tavik
