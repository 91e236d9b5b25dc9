/*
 * Checks how a numbered failure moves through an ErrorTrap and what is printed for it. The tests
 * arm a trap, hand it failures and start the end of run in varying orders, then read back its
 * error number, exit status and escaped flag. final_report turns the trap's state into console
 * text through a Printer whose output is kept in a fake device. The longer report of an untrapped
 * failure is built from the failure alone, without a trap, and is checked down to the code
 * location at its end.
 */
#include "errors/error_trap.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "console/console.h"
#include "errors/numbered_failure.h"
#include "files/channels.h"
#include "files/file_services.h"
#include "files/host_files.h"
#include "run/final_report.h"
#include "run/untrapped_failure_report.h"
#include "statements/print.h"
#include "support/error_texts.h"
#include "support/fake_console_device.h"
#include "support/temp_dir.h"
#include "text/strings.h"

namespace tavik {
namespace {

using namespace std::string_view_literals;
using testing::FakeConsoleDevice;

// Builds the failure as a value and throws nothing, so a test can pass it straight to a trap or a
// report.
Failure failure_of(ErrorNumber number) { return Failure(number, SourcePlace::here()); }

// The cast selects the overload above, and lets the tables use plain numbers, among them ones
// outside 1 to 255 such as 0 and 256.
Failure failure_of(uint16_t number) { return failure_of(static_cast<ErrorNumber>(number)); }

struct NumberItemCase {
  int16_t value;
  std::string_view want;
};

// A value of zero or more has a blank where a negative one has its minus sign, so 53 gives " 53 "
// and -7 gives "-7 ". The row for -32768 matters because its magnitude, 32768, does not fit in an
// int16_t.
constexpr NumberItemCase kNumberItemCases[] = {
    {0, " 0 "sv},  {7, " 7 "sv},         {53, " 53 "sv},        {255, " 255 "sv},   {-7, "-7 "sv},
    {-1, "-1 "sv}, {32767, " 32767 "sv}, {-32768, "-32768 "sv}, {1000, " 1000 "sv},
};

TEST(NumberItem, SignPositionDigitsAndOneBlank) {
  for (const NumberItemCase& c : kNumberItemCases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(number_item_text(c.value), c.want);
  }
}

// A printer whose console is redirected standard output, kept in the fake device.
class RedirectedPrinter {
 public:
  Printer& printer() { return printer_; }
  Channels& channels() { return channels_; }
  const std::string& output() const { return device_.output; }

 private:
  // The order of these members matters: they are constructed from top to bottom and destroyed in
  // reverse, so whatever a member is built from exists before it and outlives it.
  FakeConsoleDevice device_;
  RedirectedConsole console_{device_};
  PosixFiles host_;
  FileServices files_{host_};
  Channels channels_{files_};
  Printer printer_{console_, channels_};
};

// Returns a copy of the output, because the device that holds the text is destroyed with the local
// printer.
std::string final_report_of(uint16_t number) {
  ErrorTrap trap;
  trap.arm();
  trap.take(failure_of(number));
  RedirectedPrinter console;
  final_report(trap, console.printer());
  return console.output();
}

struct ReportCase {
  uint16_t number;
  std::string_view want;
};

// Of the two blanks before a number, the second is the number item's sign position: "Error "
// followed by " 5 " gives "Error  5 ".
constexpr ReportCase kReportCases[] = {
    {5, "Error  5 \r\n"sv},     {7, "Error  7 \r\n"sv},
    {14, "Error  14 \r\n"sv},   {53, "\x45\x72\x72\x6F\x72\x20\x20\x35\x33\x20\x0D\x0A"sv},
    {62, "Error  62 \r\n"sv},   {75, "Error  75 \r\n"sv},
    {100, "Error  100 \r\n"sv}, {255, "Error  255 \r\n"sv},
};

TEST(FinalReport, ErrorThenTheNumberItemThenLineEnd) {
  for (const ReportCase& c : kReportCases) {
    SCOPED_TRACE(c.number);
    EXPECT_EQ(final_report_of(c.number), c.want);
  }
}

// An armed trap that took nothing has no error number, and the report then leaves out even the
// line end.
TEST(FinalReport, NothingAfterACompleteRun) {
  ErrorTrap trap;
  trap.arm();
  RedirectedPrinter console;
  final_report(trap, console.printer());
  EXPECT_EQ(console.output(), ""sv);
}

// The report depends on the stored number, so it has to be printed before begin_end_of_run, which
// clears the number of a taken failure.
TEST(FinalReport, NothingOnceTheEndOfRunClearedTheNumber) {
  ErrorTrap trap;
  trap.arm();
  trap.take(failure_of(ErrorNumber::file_not_found));
  trap.begin_end_of_run();
  RedirectedPrinter console;
  final_report(trap, console.printer());
  EXPECT_EQ(console.output(), ""sv);
}

TEST(FinalReport, StartsWhereTheConsoleLineStands) {
  ErrorTrap trap;
  trap.arm();
  trap.take(failure_of(ErrorNumber::file_not_found));
  RedirectedPrinter console;
  // Separator::none leaves the console line open, and the report adds no line end of its own in
  // front, so the two texts run together.
  console.printer().print_item("Reading in "sv, Separator::none);
  console.printer().print_item("NODE1"sv, Separator::none);
  final_report(trap, console.printer());
  EXPECT_EQ(console.output(), "Reading in NODE1Error  53 \r\n"sv);
}

TEST(FinalReport, GoesToTheConsoleAfterAnAbandonedChannelStatement) {
  testing::TempDir dir;
  // Makes the relative name OUT.TXT land in the temporary directory. Declared after dir, it is
  // destroyed first.
  testing::ScopedCurrentDirectory here(dir.path());
  ErrorTrap trap;
  trap.arm();
  trap.take(failure_of(ErrorNumber::disk_full));
  {
    RedirectedPrinter console;
    console.channels().open_channel(String("OUT.TXT"sv), 1, kDefaultRecordLength, kOpenOutput);
    console.printer().select_output_channel(1);
    console.printer().print_item("half a line"sv, Separator::none);
    // Channel 1 is still selected here. Abandoning the statement sends later output back to the
    // console, while the half line already printed stays with the channel and reaches the file.
    console.printer().abandon_statement();
    final_report(trap, console.printer());
    EXPECT_EQ(console.output(), "Error  61 \r\n"sv);
    // The channel is closed before the file is read below, so the check sees the file's final
    // content.
    console.channels().close_all_channels();
  }
  EXPECT_EQ(dir.read("OUT.TXT"), "half a line"sv);
}

// What a trap does, step by step, as the run drives it.
enum class Step { arm, take, record_untrapped, end_of_run };

struct TrapStep {
  Step step;
  uint16_t number = 0;  // of the failure that take and record_untrapped are given
};

void carry_out(ErrorTrap& trap, const TrapStep& s) {
  switch (s.step) {
    case Step::arm: trap.arm(); break;
    case Step::take: trap.take(failure_of(s.number)); break;
    case Step::record_untrapped: trap.record_untrapped(failure_of(s.number)); break;
    case Step::end_of_run: trap.begin_end_of_run(); break;
  }
}

struct TrapCase {
  const char* name;
  std::vector<TrapStep> steps;
  bool takes;  // the next failure numbered 1 to 255; no other number is ever taken
  ErrorNumber error_number;
  int exit_status;
  bool escaped = false;  // an untrapped failure was reported
};

// The error number and the exit status part ways in these rows. After taking 62, the end of run
// resets the number to none but the exit status stays 62. A recorded untrapped failure keeps both,
// and replaces an earlier taken one: 61 followed by 57 leaves 57, and the trap can take a failure
// again until the end of run.
const TrapCase kTrapCases[] = {
    {"never armed", {}, false, ErrorNumber::none, 0},
    {"armed", {{Step::arm}}, true, ErrorNumber::none, 0},
    {"armed, one failure taken: no second one is",
     {{Step::arm}, {Step::take, 53}},
     false,
     ErrorNumber::file_not_found,
     53},
    {"the end of run after a taken failure clears the number, the exit status keeps it",
     {{Step::arm}, {Step::take, 62}, {Step::end_of_run}},
     false,
     ErrorNumber::none,
     62},
    {"a complete run: nothing is trapped once the end of run starts",
     {{Step::arm}, {Step::end_of_run}},
     false,
     ErrorNumber::none,
     0},
    {"an untrapped failure",
     {{Step::record_untrapped, 5}},
     false,
     ErrorNumber::illegal_function_call,
     5,
     true},
    {"an untrapped failure keeps its number through the end of run",
     {{Step::record_untrapped, 5}, {Step::end_of_run}},
     false,
     ErrorNumber::illegal_function_call,
     5,
     true},
    {"a failure while handling starts the untrapped report, which ends the handling",
     {{Step::arm}, {Step::take, 61}, {Step::record_untrapped, 57}},
     true,
     ErrorNumber::device_io_error,
     57,
     true},
    {"the end of run after the untrapped report traps nothing",
     {{Step::arm}, {Step::take, 61}, {Step::record_untrapped, 57}, {Step::end_of_run}},
     false,
     ErrorNumber::device_io_error,
     57,
     true},
};

TEST(ErrorTrap, TakesOneFailureOnceArmedAndNoneFromTheEndOfRunOn) {
  constexpr uint16_t kProbes[] = {0, 1, 5, 53, 57, 61, 62, 255, 256, 1000, 0xFFFF};
  for (const TrapCase& c : kTrapCases) {
    SCOPED_TRACE(c.name);
    ErrorTrap trap;
    for (const TrapStep& s : c.steps) carry_out(trap, s);
    for (const uint16_t number : kProbes) {
      SCOPED_TRACE(number);
      // Asking takes() must not change the trap: an armed one has to answer true for 1, 5, 53 and
      // the later probes up to 255 in turn. The probes 0 and 256 lie just outside the range.
      EXPECT_EQ(trap.takes(failure_of(number)), c.takes && number >= 1 && number <= 255);
    }
    EXPECT_EQ(trap.error_number(), c.error_number);
    EXPECT_EQ(trap.exit_status(), c.exit_status);
    EXPECT_EQ(trap.failure_escaped(), c.escaped);
    // The failure itself is kept as long as the exit status is nonzero, even after the error
    // number has been cleared.
    EXPECT_EQ(trap.failure().has_value(), c.exit_status != 0);
  }
}

// Accepts four upper-case hexadecimal digits, a colon and four more, such as "01AF:002A". The
// length is tested first, so text[4] is not read from a shorter text.
bool is_code_location(std::string_view text) {
  if (text.size() != 9 || text[4] != ':') return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (i == 4) continue;
    const char c = text[i];
    if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) return false;
  }
  return true;
}

TEST(UntrappedFailureReport, TextThenLocationBetweenLineEnds) {
  for (const testing::NumberedText& c : testing::error_texts()) {
    SCOPED_TRACE(c.text);
    const std::string report(
        UntrappedFailureReport(failure_of(static_cast<uint16_t>(c.number))).bytes());
    const std::string head =
        "\r\n" + std::string(c.text) + " in line No line number in module TAVIK13  at address ";
    // Nine characters of location and two of line end follow the head. This has to be an ASSERT,
    // since the substr calls below rely on that length.
    ASSERT_EQ(report.size(), head.size() + 9 + 2) << report;
    EXPECT_EQ(report.substr(0, head.size()), head);
    EXPECT_TRUE(is_code_location(std::string_view(report).substr(head.size(), 9))) << report;
    EXPECT_EQ(report.substr(report.size() - 2), "\r\n");
  }
}

TEST(UntrappedFailureReport, LocationOfARaisedFailure) {
  try {
    raise(ErrorNumber::device_io_error, FailureCause{.reason = "a failure for the test"});
    // Reached if raise does not throw; without it the test would pass with nothing checked.
    FAIL() << "raise returned";
  } catch (const Failure& failure) {
    EXPECT_EQ(failure.number(), ErrorNumber::device_io_error);
    const std::string location = code_location(failure);
    EXPECT_TRUE(is_code_location(location)) << location;
    const std::string report(UntrappedFailureReport(failure).bytes());
    // The last 11 characters are the 9 of the location and the closing line end. The location must
    // equal what code_location gives for the same failure.
    EXPECT_EQ(report.substr(report.size() - 11), location + "\r\n");
  }
}

// The location names the source file by its name alone, so that the report of one failure
// is the same whatever directory the program was built in.
TEST(UntrappedFailureReport, LocationOfTheFileByItsNameWhereverItWasBuilt) {
  // The line is fixed at 42, so a difference between two locations can come from the file name
  // alone.
  const auto location_in = [](const char* file) {
    return code_location(Failure(ErrorNumber::device_io_error, SourcePlace{file, 42}));
  };
  const std::string alone = location_in("run_sequence.cc");
  for (const char* file : {"src/run/run_sequence.cc", "/home/sysop/tavik/src/run/run_sequence.cc",
                           "/run_sequence.cc", "../run_sequence.cc"}) {
    EXPECT_EQ(location_in(file), alone) << file;
  }
  EXPECT_NE(location_in("src/run/launch_batch.cc"), alone);
  // The second half is the line number in hexadecimal: 42 is 2 * 16 + 10, hence 002A.
  EXPECT_TRUE(alone.ends_with(":002A")) << alone;
}

}  // namespace
}  // namespace tavik
