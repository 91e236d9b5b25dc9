// What a sysop meets at the command line: --help and --version answer and do nothing else, and
// a failed run says on standard error what failed and why.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "run/command_line_help.h"
#include "support/child_process.h"
#include "support/fake_console_device.h"
#include "support/node_files.h"
#include "support/run_binary.h"
#include "support/run_in_process.h"
#include "support/temp_dir.h"

namespace tavik::testing {
namespace {

// Every file of a directory and its bytes.
std::map<std::string, std::string> contents_of(const TempDir& dir) {
  std::map<std::string, std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
    const std::string name = entry.path().filename().string();
    files[name] = dir.read(name);
  }
  return files;
}

TEST(CommandLine, HelpAndVersionTouchNoFile) {
  for (const bool node : {false, true}) {
    for (const char* word : {"--help", "--version"}) {
      SCOPED_TRACE(std::string(word) + (node ? " in a node directory" : " in an empty one"));
      TempDir dir;
      if (node) {
        write_caller_node(dir, honest_caller());
        dir.write("TAVIK.BAT", "the earlier batch\r\n");
      }
      const auto before = contents_of(dir);

      const BinaryOutcome outcome = run_binary({.directory = dir.path(), .arguments = {word}});

      EXPECT_EQ(outcome.exit_status, 0);
      EXPECT_EQ(outcome.err, "");
      if (std::string(word) == "--version") {
        EXPECT_EQ(outcome.out, "tavik " TAVIK_PROJECT_VERSION "\n");
      } else {
        EXPECT_TRUE(outcome.out.starts_with("Usage: tavik [SETTINGS]\n")) << outcome.out;
        for (const char* part : {"--help", "--version", "Exit status", "man tavik"}) {
          EXPECT_NE(outcome.out.find(part), std::string::npos) << part;
        }
        EXPECT_EQ(outcome.out.find('\r'), std::string::npos);
      }
      // The drop file's bytes past 129 are still there: no run took place.
      EXPECT_EQ(contents_of(dir), before);
    }
  }
}

// Anything but the one word is a settings file's base name, as it always was: -h is a valid
// name, and --help with another word is one name with a blank in it.
// A node script that asks for the help and cannot show it must not take the 0 for an answer:
// standard output is a device that is always full.
TEST(CommandLine, HelpOrVersionThatCannotBeWrittenIsNoSuccess) {
  for (const char* word : {"--help", "--version"}) {
    SCOPED_TRACE(word);
    const std::string report = report_from_child(
        [] { return std::string(); },
        [&] {
          const int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
          if (full < 0 || ::dup2(full, STDOUT_FILENO) < 0) return std::string("no /dev/full");
          const int error = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
          if (error < 0 || ::dup2(error, STDERR_FILENO) < 0) return std::string("no /dev/null");
          const char* const words[] = {word};
          const std::optional<int> status = answer_help_or_version(words);
          return status ? "status " + std::to_string(*status) : std::string("no answer");
        });
    if (report == "no /dev/full") GTEST_SKIP() << "this host has no /dev/full";
    EXPECT_EQ(report, "status 1");
  }
}

TEST(CommandLine, OtherArgumentsNameTheSettingsFile) {
  struct Case {
    std::vector<std::string> words;
    const char* argument_text;
    int error;
  };
  const Case kCases[] = {
      {{"-h"}, "-H", 53},
      {{"--HELP"}, "--HELP", 53},
      {{"--help", "NODE1"}, "--HELP NODE1", 64},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.argument_text);
    TempDir dir;
    write_caller_node(dir, honest_caller());

    const BinaryOutcome outcome = run_binary({.directory = dir.path(), .arguments = c.words});

    EXPECT_EQ(outcome.exit_status, c.error);
    EXPECT_NE(outcome.out.find("Reading in " + std::string(c.argument_text) +
                               ".set and Writing TAVIK.BAT\r\n"),
              std::string::npos)
        << outcome.out;
    EXPECT_EQ(dir.read("PCBOARD.SYS").size(), 159u);
  }
}

// A directory under the test's own whose qualified name, with PCBOARD.SYS, passes 128
// characters: C:\ and the test directory, then directories of eight letters.
std::string deep_directory(const TempDir& dir) {
  std::string path = dir.path();
  for (int i = 0; i < 14; ++i) path += "/ABCDEFGH";
  std::filesystem::create_directories(path);
  return path;
}

TEST(Diagnostic, NamesTheFileAndTheCause) {
  struct Case {
    const char* name;
    std::vector<std::string> arguments;
    int error;
    std::string line;  // with DIR for the node directory
  };
  const Case kCases[] = {
      {"missing settings file",
       {},
       53,
       "tavik: DIR/TAVIK.SET: open: No such file or directory (error 53: File not found)\n"},
      {"nine characters before .set",
       {"NODE12345"},
       64,
       "tavik: NODE12345.set: more than eight characters before the dot (error 64: Bad file "
       "name)\n"},
      {"a second dot",
       {"NODE1.SET"},
       64,
       "tavik: NODE1.SET.set: a second dot in one part of the name (error 64: Bad file name)\n"},
      {"a drive other than C:",
       {"D:NODE1"},
       68,
       "tavik: D:NODE1.set: no drive but C: on this host (error 68: Device unavailable)\n"},
      {"a missing directory",
       {"NOSUCH\\NODE1"},
       76,
       "tavik: DIR/NOSUCH: open: No such file or directory (error 76: Path not found)\n"},
      {"a control byte in the name, shown so that the line stays one",
       {"NO\nDE"},
       64,
       "tavik: NO\\x0ADE.set: a character that no file name may hold (error 64: Bad file name)\n"},
      {"DEL, 7Fh, is a control byte; the last printable byte below it, 7Eh, is shown",
       {"A~\x7f"},
       53,
       "tavik: DIR/A~\\x7F.SET: open: No such file or directory (error 53: File not found)\n"},
      {"a C1 control byte, which an 8-bit terminal acts on",
       {"A\x9b"
        "2J"},
       53,
       "tavik: DIR/A\\x9B2J.SET: open: No such file or directory (error 53: File not found)\n"},
      {"the UTF-8 form of a C1 control",
       {"A\xc2\x9b"
        "2J"},
       53,
       "tavik: DIR/A\\xC2\\x9B2J.SET: open: No such file or directory (error 53: File not "
       "found)\n"},
      {"UTF-8 letters stay as they are",
       {"CAF\xc3\xa9"},
       53,
       "tavik: DIR/CAF\xc3\xa9.SET: open: No such file or directory (error 53: File not found)\n"},
      {"the highest lead byte of two, DFh, is a character too",
       {"A\xdf\xbf"},
       53,
       "tavik: DIR/A\xdf\xbf.SET: open: No such file or directory (error 53: File not found)\n"},
      {"C2h 80h, the UTF-8 form of the first C1 control, is none",
       {"A\xc2\x80"},
       53,
       "tavik: DIR/A\\xC2\\x80.SET: open: No such file or directory (error 53: File not "
       "found)\n"},
      {"a letter outside the first plane, in four bytes, stays as it is",
       {"A\xf0\x9f\x98\x80"},
       53,
       "tavik: DIR/A\xf0\x9f\x98\x80.SET: open: No such file or directory (error 53: File not "
       "found)\n"},
      {"four bytes of UTF-8 cut short are no character",
       {"A\xf0\x9f\x98"
        "B"},
       53,
       "tavik: DIR/A\\xF0\\x9F\\x98B.SET: open: No such file or directory (error 53: File not "
       "found)\n"},
      {"fewer than nine settings lines",
       {"SHORT"},
       62,
       "tavik: DIR/SHORT.SET: no line left to read (error 62: Input past end of file)\n"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    write_caller_node(dir, honest_caller());
    std::filesystem::remove(dir.file("TAVIK.SET"));
    dir.write("SHORT.SET", "ONE\r\nTWO\r\n");

    const BinaryOutcome outcome = run_binary({.directory = dir.path(), .arguments = c.arguments});

    EXPECT_EQ(outcome.exit_status, c.error);
    std::string line = c.line;
    if (const auto at = line.find("DIR"); at != std::string::npos) {
      line.replace(at, 3, dir.path());
    }
    EXPECT_EQ(outcome.err, line);
  }
}

TEST(Diagnostic, NamesAQualifiedNameThatIsTooLong) {
  TempDir dir;
  const std::string deep = deep_directory(dir);
  const BinaryOutcome outcome = run_binary({.directory = deep});

  EXPECT_EQ(outcome.exit_status, 64);
  EXPECT_TRUE(outcome.err.starts_with("tavik: C:\\")) << outcome.err;
  EXPECT_TRUE(outcome.err.ends_with(
      "\\ABCDEFGH\\PCBOARD.SYS: the qualified name passes 128 characters (error 64: Bad file "
      "name)\n"))
      << outcome.err;
  EXPECT_FALSE(std::filesystem::exists(deep + "/PCBOARD.SYS"));
}

// Whatever field the caller's refused byte is in, the line says which field, never what it
// holds.
TEST(Diagnostic, NeverShowsTheCallersRecord) {
  TempDir dir;
  write_caller_node(dir, Caller{"Secretive", "hunter2>x", "Secretive Sn|oop"});

  const BinaryOutcome outcome = run_binary({.directory = dir.path()});

  EXPECT_EQ(outcome.exit_status, 5);
  EXPECT_EQ(outcome.err,
            "tavik: the caller's last name holds a byte that a DOS command interpreter acts on "
            "(error 5: Illegal function call)\n");
  for (const char* secret : {"hunter2", "Secretive", "SECRETIVE", "Sn|oop"}) {
    EXPECT_EQ(outcome.err.find(secret), std::string::npos) << secret;
    EXPECT_EQ(outcome.out.find(secret), std::string::npos) << secret;
  }
}

// On a sysop's terminal standard error is the same screen: the line comes once the terminal is
// the shell's again, below the console's last line, not inside the run's screen.
TEST(Diagnostic, FollowsTheTerminalGivenBack) {
  TempDir dir;
  write_caller_node(dir, honest_caller());
  std::filesystem::remove(dir.file("TAVIK.SET"));
  ScopedCurrentDirectory here(dir.path());
  PosixFiles files;
  FakeConsoleDevice device;
  device.output_terminal = true;

  const RunOutcome outcome = run_in_process(files, device);

  EXPECT_EQ(outcome.exit_status, 53);
  EXPECT_EQ(device.give_backs, 1);
  EXPECT_EQ(device.give_backs_at_error, 1);
  EXPECT_NE(outcome.diagnostic.find("(error 53: File not found)"), std::string::npos);
}

TEST(Diagnostic, NothingAfterACompleteRun) {
  TempDir dir;
  write_caller_node(dir, honest_caller());
  const BinaryOutcome outcome = run_binary({.directory = dir.path()});
  EXPECT_EQ(outcome.exit_status, 0);
  EXPECT_EQ(outcome.err, "");
}

}  // namespace
}  // namespace tavik::testing
