// The settings file as the run reads it, and tavik-door's check with it: nine lines whichever
// line end each one has, and the run's own failure where it cannot read nine.
#include "run/settings_file.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

#include "errors/numbered_failure.h"
#include "files/channels.h"
#include "files/file_services.h"
#include "files/host_files.h"
#include "statements/line_input.h"
#include "support/temp_dir.h"

namespace tavik {
namespace {

using testing::ScopedCurrentDirectory;
using testing::TempDir;

// The nine lines read from a settings file with these bytes, or the failure that the read
// raised.
struct Read {
  std::optional<SettingsLines> lines;
  std::optional<Failure> failure;
};

Read read_file(std::string_view bytes, std::string_view argument = "") {
  TempDir dir;
  dir.write(argument.empty() ? "TAVIK.SET" : std::string(argument) + ".SET", bytes);
  ScopedCurrentDirectory here(dir.path());
  PosixFiles host;
  FileServices files(host);
  Channels channels(files);
  LineInput line_input(channels);
  try {
    return {read_settings(channels, line_input, String(argument)), std::nullopt};
  } catch (const Failure& failure) {
    return {std::nullopt, failure};
  }
}

std::string lines_of(const SettingsLines& lines) {
  std::string joined;
  for (const String& line : lines) joined += std::string(line.bytes()) + "|";
  return joined;
}

TEST(SettingsFile, ReadsNineLinesWhateverEachLineEnds) {
  struct Case {
    const char* name;
    std::string bytes;
    const char* lines;
  };
  const Case cases[] = {
      {"CR LF", "A=1\r\nB=2\r\nC\r\nD\r\nE\r\nF\r\nTPA\r\nDOOR\r\nCD \\\r\na tenth, never read",
       "A=1|B=2|C|D|E|F|TPA|DOOR|CD \\|"},
      // A carriage return alone ends a line too, and the next line starts right behind it.
      {"CR alone", "A=1\rB=2\rC\rD\rE\rF\rTPA\rDOOR\rCD \\\r", "A=1|B=2|C|D|E|F|TPA|DOOR|CD \\|"},
      {"CR alone and CR LF mixed", "A=1\rB=2\r\nC\rD\r\nE\rF\r\nTPA\rDOOR\r\nCD \\\r",
       "A=1|B=2|C|D|E|F|TPA|DOOR|CD \\|"},
      // The run takes a last line that the file ends without its line end.
      {"a ninth line without CR LF", "1\r\n2\r\n3\r\n4\r\n5\r\n6\r\n7\r\n8\r\nCD \\",
       "1|2|3|4|5|6|7|8|CD \\|"},
      // A line feed inside CR LF lines is the line's own byte.
      {"a line feed inside a line", "1\r\n2a\n2b\r\n3\r\n4\r\n5\r\n6\r\n7\r\n8\r\n9\r\n",
       "1|2a\n2b|3|4|5|6|7|8|9|"},
      {"0 bytes dropped", std::string("do\0or\r\n", 7) + "2\r\n3\r\n4\r\n5\r\n6\r\n7\r\n8\r\n9\r\n",
       "door|2|3|4|5|6|7|8|9|"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Read read = read_file(c.bytes);
    ASSERT_TRUE(read.lines.has_value())
        << (read.failure ? read.failure->cause().reason : "no failure either");
    EXPECT_EQ(lines_of(*read.lines), c.lines);
  }
}

TEST(SettingsFile, TooFewLinesFailWithTheRunsOwnWords) {
  struct Case {
    const char* name;
    std::string bytes;
    const char* reason_text;
  };
  const Case cases[] = {
      {"line feeds alone", "1\n2\n3\n4\n5\n6\n7\n8\n9\n",
       "1 line read of nine, with line feeds inside: its lines end with a line feed alone, where "
       "a settings line ends with carriage return and line feed"},
      {"eight lines", "1\r\n2\r\n3\r\n4\r\n5\r\n6\r\n7\r\n8\r\n", ""},
      {"empty", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Read read = read_file(c.bytes);
    ASSERT_TRUE(read.failure.has_value());
    EXPECT_EQ(read.failure->number(), ErrorNumber::input_past_end_of_file);
    EXPECT_EQ(read.failure->cause().reason_text, c.reason_text);
    EXPECT_STREQ(read.failure->cause().reason, "no line left to read");
  }
}

// The check's reading: the failure handed back, and whether the lines end with a line feed
// alone said as a fact of its own, never read out of the failure's words.
TEST(SettingsFile, SaysWhenItsLinesEndWithALineFeedAlone) {
  struct Case {
    const char* name;
    std::string bytes;
    bool line_feeds_alone;
  };
  const Case cases[] = {
      {"line feeds alone", "1\n2\n3\n4\n5\n6\n7\n8\n9\n", true},
      {"eight lines", "1\r\n2\r\n3\r\n4\r\n5\r\n6\r\n7\r\n8\r\n", false},
      // A line of the file's own that speaks of line feeds is no sign of them.
      {"words of line feeds", "a line feed\r\n", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    dir.write("TAVIK.SET", c.bytes);
    ScopedCurrentDirectory here(dir.path());
    PosixFiles host;
    FileServices files(host);
    Channels channels(files);
    LineInput line_input(channels);
    const auto read = read_settings_or_failure(channels, line_input, String());
    const SettingsFailure* failed = std::get_if<SettingsFailure>(&read);
    ASSERT_NE(failed, nullptr);
    EXPECT_EQ(failed->failure.number(), ErrorNumber::input_past_end_of_file);
    EXPECT_EQ(failed->line_feeds_alone, c.line_feeds_alone);
  }
}

TEST(SettingsFile, IsNamedByTheArgument) {
  EXPECT_EQ(settings_file_name(String()).bytes(), "TAVIK.SET");
  EXPECT_EQ(settings_file_name(String("NODE1")).bytes(), "NODE1.set");
  const Read read = read_file("1\r\n2\r\n3\r\n4\r\n5\r\n6\r\n7\r\n8\r\n9\r\n", "NODE1");
  ASSERT_TRUE(read.lines.has_value());
  EXPECT_EQ(read.lines->at(8).bytes(), "9");
}

}  // namespace
}  // namespace tavik
