// A failed run says on standard error what the sysop can do about it, where the number alone
// would not tell: a settings file written with an editor's line feeds, or an option that the
// program does not know, taken for a settings file's name.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/node_files.h"
#include "support/run_binary.h"
#include "support/temp_dir.h"

namespace tavik::testing {
namespace {

std::string node_path(const TempDir& dir) {
  return std::filesystem::canonical(dir.path()).string();
}

TEST(SettingsDiagnostics, LinesEndedByLineFeedsAloneAreNamedAsTheCause) {
  struct Case {
    std::string settings;
    std::string said;
  };
  const Case kCases[] = {
      {settings_file(kSettings, "\n"),
       "1 line read of nine, with line feeds inside: its lines end with a line feed alone, where "
       "a settings line ends with carriage return and line feed"},
      // A file begun in one editor and finished in another.
      {"NODE=1\r\nPORT=COM1\r\nBAUD=38400\nDOOR=TAVIK\nHOME=H\nTEMP=T\nTPA\nDOOR.EXE\nCD \\\n",
       "3 lines read of nine, with line feeds inside: its lines end with a line feed alone, "
       "where a settings line ends with carriage return and line feed"},
  };
  for (const Case& c : kCases) {
    TempDir dir;
    write_caller_node(dir, honest_caller());
    dir.write("TAVIK.SET", c.settings);

    const BinaryOutcome outcome = run_binary({.directory = dir.path()});

    EXPECT_EQ(outcome.exit_status, 62);
    EXPECT_EQ(outcome.out, console_up_to_batch() + "Error  62 \r\n");
    EXPECT_EQ(outcome.err, "tavik: " + node_path(dir) + "/TAVIK.SET: " + c.said +
                               " (error 62: Input past end of file)\n");
  }
}

TEST(SettingsDiagnostics, EightLinesWithoutLineFeedsSayNoMoreThanThat) {
  TempDir dir;
  write_caller_node(dir, honest_caller());
  SettingsText eight = kSettings;
  std::string settings = settings_file(eight);
  settings.erase(settings.rfind("CD \\PCB\r\n"));
  dir.write("TAVIK.SET", settings);

  const BinaryOutcome outcome = run_binary({.directory = dir.path()});

  EXPECT_EQ(outcome.exit_status, 62);
  EXPECT_EQ(outcome.err, "tavik: " + node_path(dir) +
                             "/TAVIK.SET: no line left to read (error 62: Input past end of "
                             "file)\n");
}

TEST(SettingsDiagnostics, ANameThatLooksLikeAnOptionPointsToTheHelp) {
  struct Case {
    const char* argument;
    std::string diagnostic;
  };
  TempDir dir;
  write_caller_node(dir, honest_caller());
  const Case kCases[] = {
      {"-h", "tavik: " + node_path(dir) +
                 "/-H.SET: open: No such file or directory (error 53: File not found); see "
                 "tavik --help\n"},
      {"--verbose",
       "tavik: --VERBOSE.set: more than eight characters before the dot (error 64: "
       "Bad file name); see tavik --help\n"},
      // Not an option: the line says no more.
      {"NODE9", "tavik: " + node_path(dir) +
                    "/NODE9.SET: open: No such file or directory (error 53: File not found)\n"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.argument);
    const BinaryOutcome outcome = run_binary({.directory = dir.path(), .arguments = {c.argument}});
    EXPECT_NE(outcome.exit_status, 0);
    EXPECT_EQ(outcome.err, c.diagnostic);
  }

  // A settings file of that name is the settings file, with no word of the help.
  dir.write("-V.SET", settings_file(kSettings));
  const BinaryOutcome outcome = run_binary({.directory = dir.path(), .arguments = {"-v"}});
  EXPECT_EQ(outcome.exit_status, 0);
  EXPECT_EQ(outcome.err, "");
}

}  // namespace
}  // namespace tavik::testing
