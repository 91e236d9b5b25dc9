#include "io/error_trap.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "io/channels.h"
#include "io/console.h"
#include "io/error.h"
#include "io/file_services.h"
#include "io/host_files.h"
#include "io/print.h"
#include "io/strings.h"
#include "support/fake_console_device.h"
#include "support/temp_dir.h"

namespace tavik {
namespace {

using namespace std::string_view_literals;
using testing::FakeConsoleDevice;

Failure failure_of(ErrorNumber number) { return Failure(number, SourcePlace::here()); }

Failure failure_of(uint16_t number) { return failure_of(static_cast<ErrorNumber>(number)); }

struct NumberItemCase {
  int16_t value;
  std::string_view want;
};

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
  FakeConsoleDevice device_;
  RedirectedConsole console_{device_};
  PosixFiles host_;
  FileServices files_{host_};
  Channels channels_{files_};
  Printer printer_{console_, channels_};
};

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

TEST(FinalReport, NothingAfterACompleteRun) {
  ErrorTrap trap;
  trap.arm();
  RedirectedPrinter console;
  final_report(trap, console.printer());
  EXPECT_EQ(console.output(), ""sv);
}

TEST(FinalReport, NothingOnceTheEndOfRunClearedTheNumber) {
  ErrorTrap trap;
  trap.arm();
  trap.take(failure_of(ErrorNumber::file_not_found));
  trap.begin_end_of_run(ErrorTrap::Keep::no);
  RedirectedPrinter console;
  final_report(trap, console.printer());
  EXPECT_EQ(console.output(), ""sv);
}

TEST(FinalReport, StartsWhereTheConsoleLineStands) {
  ErrorTrap trap;
  trap.arm();
  trap.take(failure_of(ErrorNumber::file_not_found));
  RedirectedPrinter console;
  console.printer().print_item("Reading in "sv, Separator::none);
  console.printer().print_item("NODE1"sv, Separator::none);
  final_report(trap, console.printer());
  EXPECT_EQ(console.output(), "Reading in NODE1Error  53 \r\n"sv);
}

TEST(FinalReport, GoesToTheConsoleAfterAnAbandonedChannelStatement) {
  testing::TempDir dir;
  testing::ScopedCurrentDirectory here(dir.path());
  ErrorTrap trap;
  trap.arm();
  trap.take(failure_of(ErrorNumber::disk_full));
  {
    RedirectedPrinter console;
    console.channels().open_channel(String("OUT.TXT"sv), 1, -1, 0x0002);
    console.printer().select_output_channel(1);
    console.printer().print_item("half a line"sv, Separator::none);
    console.printer().abandon_statement();
    final_report(trap, console.printer());
    EXPECT_EQ(console.output(), "Error  61 \r\n"sv);
    console.channels().close_all_channels();
  }
  EXPECT_EQ(dir.read("OUT.TXT"), "half a line"sv);
}

TEST(ErrorTrap, TakesOnlyWhenArmedAndNotHandling) {
  ErrorTrap trap;
  EXPECT_FALSE(trap.armed());
  EXPECT_FALSE(trap.takes(failure_of(ErrorNumber::file_not_found)));
  trap.arm();
  EXPECT_TRUE(trap.armed());
  EXPECT_FALSE(trap.handling());
  EXPECT_EQ(trap.error_number(), ErrorNumber::none);
  const uint16_t taken[] = {1, 5, 53, 255};
  for (const uint16_t number : taken) {
    SCOPED_TRACE(number);
    EXPECT_TRUE(trap.takes(failure_of(number)));
  }
  const uint16_t not_taken[] = {0, 256, 1000, 0xFFFF};
  for (const uint16_t number : not_taken) {
    SCOPED_TRACE(number);
    EXPECT_FALSE(trap.takes(failure_of(number)));
  }
}

TEST(ErrorTrap, TakesOneFailureOnly) {
  ErrorTrap trap;
  trap.arm();
  trap.take(failure_of(ErrorNumber::file_not_found));
  EXPECT_TRUE(trap.handling());
  EXPECT_EQ(trap.error_number(), ErrorNumber::file_not_found);
  EXPECT_FALSE(trap.takes(failure_of(ErrorNumber::input_past_end_of_file)));
  EXPECT_FALSE(trap.takes(failure_of(ErrorNumber::file_not_found)));
}

TEST(ErrorTrap, EndOfRunClearsTheNumberButTheExitStatusKeepsIt) {
  ErrorTrap trap;
  trap.arm();
  trap.take(failure_of(ErrorNumber::input_past_end_of_file));
  trap.begin_end_of_run(ErrorTrap::Keep::no);
  EXPECT_EQ(trap.error_number(), ErrorNumber::none);
  EXPECT_TRUE(trap.handling());
  EXPECT_EQ(trap.exit_status(), 62);
}

TEST(ErrorTrap, CompleteRunExitsWith0) {
  ErrorTrap trap;
  trap.arm();
  trap.begin_end_of_run(ErrorTrap::Keep::no);
  EXPECT_EQ(trap.error_number(), ErrorNumber::none);
  EXPECT_EQ(trap.exit_status(), 0);
  // Ending: nothing is trapped any more.
  EXPECT_TRUE(trap.handling());
  EXPECT_FALSE(trap.takes(failure_of(ErrorNumber::disk_full)));
}

TEST(ErrorTrap, UntrappedFailureKeepsItsNumberThroughTheEndOfRun) {
  ErrorTrap trap;
  trap.report_untrapped(failure_of(ErrorNumber::illegal_function_call));
  EXPECT_FALSE(trap.handling());
  EXPECT_EQ(trap.error_number(), ErrorNumber::illegal_function_call);
  trap.begin_end_of_run(ErrorTrap::Keep::yes);
  EXPECT_EQ(trap.error_number(), ErrorNumber::illegal_function_call);
  EXPECT_TRUE(trap.handling());
  EXPECT_EQ(trap.exit_status(), 5);
}

TEST(ErrorTrap, FailureWhileHandlingStartsTheUntrappedReport) {
  ErrorTrap trap;
  trap.arm();
  trap.take(failure_of(ErrorNumber::disk_full));
  const Failure second = failure_of(ErrorNumber::device_io_error);
  ASSERT_FALSE(trap.takes(second));
  trap.report_untrapped(second);
  // The report clears the handling flag; the end of run sets it again.
  EXPECT_FALSE(trap.handling());
  trap.begin_end_of_run(ErrorTrap::Keep::yes);
  EXPECT_TRUE(trap.handling());
  EXPECT_FALSE(trap.takes(failure_of(ErrorNumber::disk_full)));
}

TEST(ErrorTrap, EndOfRunStepsInTheOrderAdded) {
  ErrorTrap trap;
  std::vector<int> done;
  trap.add_end_of_run_step([&] { done.push_back(1); });
  trap.add_end_of_run_step([&] { done.push_back(2); });
  trap.carry_out_end_of_run_steps();
  EXPECT_EQ(done, (std::vector<int>{1, 2}));
}

bool is_code_location(std::string_view text) {
  if (text.size() != 9 || text[4] != ':') return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (i == 4) continue;
    const char c = text[i];
    if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) return false;
  }
  return true;
}

struct UntrappedCase {
  ErrorNumber number;
  std::string_view text;
};

constexpr UntrappedCase kUntrappedCases[] = {
    {ErrorNumber::illegal_function_call, "Illegal function call"sv},
    {ErrorNumber::out_of_string_space, "Out of string space"sv},
    {ErrorNumber::file_not_found, "File not found"sv},
    {ErrorNumber::disk_media_error, "Disk-media error"sv},
    {ErrorNumber::path_file_access_error, "Path/File access error"sv},
};

TEST(UntrappedFailureReport, TextThenLocationBetweenLineEnds) {
  for (const UntrappedCase& c : kUntrappedCases) {
    SCOPED_TRACE(c.text);
    const std::string report = untrapped_failure_report(failure_of(c.number));
    const std::string head =
        "\r\n" + std::string(c.text) + " in line No line number in module TAVIK13  at address ";
    ASSERT_EQ(report.size(), head.size() + 9 + 2) << report;
    EXPECT_EQ(report.substr(0, head.size()), head);
    EXPECT_TRUE(is_code_location(std::string_view(report).substr(head.size(), 9))) << report;
    EXPECT_EQ(report.substr(report.size() - 2), "\r\n");
  }
}

TEST(UntrappedFailureReport, LocationOfARaisedFailure) {
  try {
    raise(ErrorNumber::device_io_error);
    FAIL() << "raise returned";
  } catch (const Failure& failure) {
    EXPECT_EQ(failure.number(), ErrorNumber::device_io_error);
    const std::string location = code_location(failure);
    EXPECT_TRUE(is_code_location(location)) << location;
    const std::string report = untrapped_failure_report(failure);
    EXPECT_EQ(report.substr(report.size() - 11), location + "\r\n");
  }
}

struct TextCase {
  uint16_t number;
  std::string_view text;
};

constexpr TextCase kTextCases[] = {
    {5, "Illegal function call"sv},
    {7, "Out of memory"sv},
    {14, "Out of string space"sv},
    {24, "Device timeout"sv},
    {25, "Device fault"sv},
    {27, "Out of paper"sv},
    {52, "Bad file name or number"sv},
    {53, "File not found"sv},
    {54, "Bad file mode"sv},
    {55, "File already open"sv},
    {57, "Device I/O error"sv},
    {61, "Disk full"sv},
    {62, "Input past end of file"sv},
    {63, "Bad record number"sv},
    {64, "Bad file name"sv},
    {67, "Too many files"sv},
    {68, "Device unavailable"sv},
    {70, "Permission denied"sv},
    {71, "Disk not ready"sv},
    {72, "Disk-media error"sv},
    {73, "Advanced feature unavailable"sv},
    {75, "Path/File access error"sv},
    {76, "Path not found"sv},
};

TEST(ErrorText, EveryRaisedNumber) {
  for (const TextCase& c : kTextCases) {
    SCOPED_TRACE(c.number);
    EXPECT_EQ(error_text(static_cast<ErrorNumber>(c.number)), c.text);
  }
}

}  // namespace
}  // namespace tavik
