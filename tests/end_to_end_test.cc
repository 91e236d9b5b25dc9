// The real program, started as a node's batch file starts it: in a directory of its own, with
// standard input from /dev/null and standard output and standard error redirected to files.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "support/node_files.h"
#include "support/rebuilt_drop_file.h"
#include "support/run_binary.h"
#include "support/temp_dir.h"

namespace tavik::testing {
namespace {

constexpr std::string_view kNoArgumentLine = "No .SET file specified. Defaulting to TAVIK.SET\r\n";
constexpr std::string_view kDropFileLines =
    "Reading Prodoors PCBOARD.SYS\r\n"
    "Reading TAVIK.DAT\r\n"
    "Writing 14.5 Format PCBOARD.SYS\r\n";

std::string progress_line(std::string_view argument_text) {
  return "Reading in " + std::string(argument_text) + ".set and Writing TAVIK.BAT\r\n";
}

std::string report_line(int number) { return "Error  " + std::to_string(number) + " \r\n"; }

// The settings of a node called by name; TAVIK.SET then must not be read.
const SettingsText kNodeOneSettings = {"NODE=2",     "PORT=COM2",  "BAUD=9600",
                                       "DOOR=NODE1", "HOME=D1",    "TEMP=T1",
                                       "TPA-ONE",    "N1DOOR.EXE", "REM node one"};

// The caller of most runs: first name Sam, password "pass word", last name Spade.
std::string standard_command_line() { return command_line(kSettings, "SAM", "Spade", "pass word"); }

std::string standard_drop_file(std::size_t size = 200) {
  return drop_file_of(honest_caller(), size);
}

struct FileIdentity {
  ino_t inode = 0;
  mode_t permissions = 0;
};

FileIdentity identity_of(const std::string& path) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) return {};
  return {status.st_ino, static_cast<mode_t>(status.st_mode & 07777)};
}

void set_permissions(const std::string& path, mode_t permissions) {
  if (::chmod(path.c_str(), permissions) != 0) throw std::runtime_error("chmod " + path);
}

// Runs the program in the directory. A complete run writes nothing to standard error; a failed
// one writes one line with its number, and never the caller's password.
BinaryOutcome run_tavik(const std::string& directory, std::vector<std::string> arguments = {}) {
  BinaryOutcome outcome = run_binary({.directory = directory, .arguments = std::move(arguments)});
  EXPECT_EQ(outcome.start_failure, "");
  if (outcome.exit_status == 0) {
    EXPECT_EQ(outcome.err, "");
  } else {
    const std::string number = "(error " + std::to_string(outcome.exit_status) + ": ";
    EXPECT_TRUE(outcome.err.starts_with("tavik: ") && outcome.err.ends_with(")\n") &&
                outcome.err.find(number) != std::string::npos &&
                std::count(outcome.err.begin(), outcome.err.end(), '\n') == 1)
        << outcome.err;
    EXPECT_EQ(outcome.err.find("pass word"), std::string::npos) << outcome.err;
  }
  return outcome;
}

TEST(EndToEnd, CompleteRunWithoutArgument) {
  TempDir dir;
  const std::string drop = standard_drop_file(200);
  const std::string tail = tail_file(30);
  write_node(dir, drop, tail);
  const FileIdentity drop_before = identity_of(dir.file("PCBOARD.SYS"));

  const BinaryOutcome outcome = run_tavik(dir.path());

  EXPECT_EQ(outcome.exit_status, 0);
  EXPECT_EQ(outcome.out,
            "No .SET file specified. Defaulting to TAVIK.SET\r\n"
            "Reading Prodoors PCBOARD.SYS\r\n"
            "Reading TAVIK.DAT\r\n"
            "Writing 14.5 Format PCBOARD.SYS\r\n"
            "Reading in .set and Writing TAVIK.BAT\r\n");
  const std::string written = dir.read("PCBOARD.SYS");
  ASSERT_EQ(written.size(), 159u);
  EXPECT_EQ(written.substr(0, 129), drop.substr(0, 129));
  EXPECT_EQ(written.substr(129, 14), tail.substr(0, 14));
  EXPECT_EQ(written[143], drop[66]);
  EXPECT_EQ(written.substr(144, 15), tail.substr(15, 15));
  EXPECT_EQ(
      dir.read("TAVIK.BAT"),
      "SET NODE=1\r\n"
      "SET PORT=COM1\r\n"
      "SET BAUD=38400\r\n"
      "SET DOOR=TAVIK\r\n"
      "SET HOME=C:\\DOORS\\TAVIK\r\n"
      "SET TEMP=C:\\TEMP\r\n"
      "C:\\DOORS\\TAVIK\\DOOR.EXE /USERSYS;SAM;Spade;PWRD:pass word;TPA:C:\\DOORS\\TAVIK\\TPA\r\n"
      "CD \\PCB\r\n"
      "C:\\DOORS\\TAVIK\\DOOR.EXE /READSYS\r\n");
  EXPECT_EQ(dir.read("TAVIK.DAT"), tail);
  EXPECT_EQ(dir.read("TAVIK.SET"), settings_file(kSettings));
  EXPECT_EQ(identity_of(dir.file("PCBOARD.SYS")).inode, drop_before.inode);
}

TEST(EndToEnd, CompleteRunWithArgumentReadsItsSettingsFile) {
  TempDir dir;
  write_node(dir, standard_drop_file());
  dir.write("NODE1.SET", settings_file(kNodeOneSettings));

  const BinaryOutcome outcome = run_tavik(dir.path(), {"NODE1"});

  EXPECT_EQ(outcome.exit_status, 0);
  EXPECT_EQ(outcome.out,
            std::string(kDropFileLines) + "Reading in NODE1.set and Writing TAVIK.BAT\r\n");
  EXPECT_EQ(dir.read("PCBOARD.SYS"), rebuilt_drop_file(standard_drop_file(), tail_file(30)));
  EXPECT_EQ(
      dir.read("TAVIK.BAT"),
      launch_batch(kNodeOneSettings, command_line(kNodeOneSettings, "SAM", "Spade", "pass word")));
}

// The boundaries of the two files that the rebuild reads, missing where none. A drop file shorter
// than a user record (128 bytes) or a tail file shorter than 30 bytes stops the run with 62, and
// a missing one with 53, once the phase that reads it has closed it: the drop file is checked
// first, nothing is written, no file is made, and an earlier caller's batch is cut. Otherwise
// the rebuild holds each length that changes its layout: 128 bytes of record give 158 bytes, a
// longer one 159, and tail bytes past the 30th are not read. The rows around 66 bytes of drop
// file and 15 of tail stand where the rebuild puts the record's byte 66 in the tail's place 14.
TEST(EndToEnd, MissingAndShortDropAndTailFiles) {
  enum class Refused { none, drop_file, tail_file };
  struct InputFilesCase {
    std::optional<std::size_t> drop_size;
    std::optional<std::size_t> tail_size;
    bool earlier_batch;   // an earlier caller's TAVIK.BAT is there when the run begins
    Refused refused;      // the file that stops the run, if one does
    std::size_t written;  // PCBOARD.SYS's length after a complete run
  };
  constexpr auto kNone = std::nullopt;
  constexpr InputFilesCase kCases[] = {
      // The drop file, beside a whole tail file; 20 bytes end before the first name's field,
      // 95 inside the full name's.
      {kNone, 30, true, Refused::drop_file, 0},
      {kNone, 30, false, Refused::drop_file, 0},
      {0, 30, true, Refused::drop_file, 0},
      {1, 30, false, Refused::drop_file, 0},
      {20, 30, false, Refused::drop_file, 0},
      {66, 30, false, Refused::drop_file, 0},
      {67, 30, false, Refused::drop_file, 0},
      {95, 30, false, Refused::drop_file, 0},
      {100, 30, true, Refused::drop_file, 0},
      {127, 30, true, Refused::drop_file, 0},
      {128, 30, true, Refused::none, 158},
      {129, 30, false, Refused::none, 159},
      {200, 30, true, Refused::none, 159},
      // The tail file, beside a whole drop file.
      {129, kNone, true, Refused::tail_file, 0},
      {200, kNone, false, Refused::tail_file, 0},
      {129, 0, true, Refused::tail_file, 0},
      {129, 1, true, Refused::tail_file, 0},
      {129, 14, false, Refused::tail_file, 0},
      {129, 15, false, Refused::tail_file, 0},
      {129, 16, false, Refused::tail_file, 0},
      {128, 29, false, Refused::tail_file, 0},
      {129, 29, true, Refused::tail_file, 0},
      {129, 31, false, Refused::none, 159},
      {128, 40, false, Refused::none, 158},
      {200, 40, true, Refused::none, 159},
      // Both wrong: the drop file's failure is the run's.
      {kNone, kNone, false, Refused::drop_file, 0},
      {1, 0, false, Refused::drop_file, 0},
      {66, 14, true, Refused::drop_file, 0},
      {127, kNone, false, Refused::drop_file, 0},
  };
  for (const InputFilesCase& c : kCases) {
    SCOPED_TRACE("drop file " + (c.drop_size ? std::to_string(*c.drop_size) : "missing") +
                 ", tail file " + (c.tail_size ? std::to_string(*c.tail_size) : "missing") +
                 (c.earlier_batch ? ", an earlier batch" : ", no batch"));
    TempDir dir;
    const std::string drop = standard_drop_file(c.drop_size.value_or(0));
    const std::string tail = tail_file(c.tail_size.value_or(0));
    write_node(dir, drop, tail);
    if (!c.drop_size) std::filesystem::remove(dir.file("PCBOARD.SYS"));
    if (!c.tail_size) std::filesystem::remove(dir.file("TAVIK.DAT"));
    if (!c.earlier_batch) std::filesystem::remove(dir.file("TAVIK.BAT"));
    const std::vector<std::string> names_before = dir.entries();

    const BinaryOutcome outcome = run_tavik(dir.path());

    if (c.refused == Refused::none) {
      EXPECT_EQ(outcome.exit_status, 0);
      EXPECT_EQ(outcome.out, console_up_to_batch());
      const std::string written = dir.read("PCBOARD.SYS");
      EXPECT_EQ(written.size(), c.written);
      EXPECT_EQ(written, rebuilt_drop_file(drop, tail));
      EXPECT_EQ(dir.read("TAVIK.BAT"), launch_batch(kSettings, standard_command_line()));
    } else {
      // A missing file is not found; a short one is read to its end. The phase that reads it
      // has printed its message.
      const bool drop_refused = c.refused == Refused::drop_file;
      const std::optional<std::size_t> size = drop_refused ? c.drop_size : c.tail_size;
      const int error = size ? 62 : 53;
      std::string diagnostic = drop_refused ? "PCBOARD.SYS: " : "TAVIK.DAT: ";
      if (!size) {
        diagnostic += "open: No such file or directory (error 53: File not found)";
      } else {
        diagnostic +=
            std::to_string(*size) + (*size == 1 ? " byte" : " bytes") +
            (drop_refused ? ", a caller's record is at least 128" : ", a tail file has 30") +
            " (error 62: Input past end of file)";
      }
      EXPECT_EQ(outcome.exit_status, error);
      EXPECT_EQ(outcome.out, console_up_to_message(drop_refused ? 2 : 3) + report_line(error));
      EXPECT_EQ(outcome.err, "tavik: " + dir.path() + "/" + diagnostic + "\n");
      EXPECT_EQ(dir.read("PCBOARD.SYS"), c.drop_size ? drop : "<missing>");
      EXPECT_EQ(dir.read("TAVIK.BAT"), c.earlier_batch ? "" : "<missing>");
    }
    EXPECT_EQ(dir.read("TAVIK.DAT"), c.tail_size ? tail : "<missing>");
    // No file is made, the batch included, beside the ones that were there.
    const std::vector<std::string> names_after = dir.entries();
    if (c.refused == Refused::none && !c.earlier_batch) {
      std::vector<std::string> with_batch = names_before;
      with_batch.push_back("TAVIK.BAT");
      std::sort(with_batch.begin(), with_batch.end());
      EXPECT_EQ(names_after, with_batch);
    } else {
      EXPECT_EQ(names_after, names_before);
    }
  }
}

// Every byte value passes through the rebuild unchanged. Here the caller's fields hold line ends
// too: the launch batch then refuses the caller, after the drop file has been rewritten.
TEST(EndToEnd, LineEndAndEndOfFileBytesPassUnchanged) {
  constexpr char kSpecial[] = {0, 10, 13, 26};
  std::string drop(129, '\0');
  for (std::size_t i = 0; i < drop.size(); ++i) drop[i] = kSpecial[i % 4];
  std::string tail(30, '\0');
  for (std::size_t k = 0; k < tail.size(); ++k) tail[k] = kSpecial[3 - k % 4];
  TempDir dir;
  write_node(dir, drop, tail);

  const BinaryOutcome outcome = run_tavik(dir.path());

  EXPECT_EQ(outcome.exit_status, 5);
  const std::string written = dir.read("PCBOARD.SYS");
  EXPECT_EQ(written.size(), 159u);
  EXPECT_EQ(written, rebuilt_drop_file(drop, tail));
  EXPECT_EQ(dir.read("TAVIK.BAT"), "");
}

TEST(EndToEnd, SecondRunOverItsOwnOutput) {
  TempDir dir;
  const std::string drop = counting_bytes(128);
  const std::string tail = tail_file(30);
  write_node(dir, drop, tail);

  ASSERT_EQ(run_tavik(dir.path()).exit_status, 0);
  const std::string first = dir.read("PCBOARD.SYS");
  ASSERT_EQ(first.size(), 158u);
  EXPECT_EQ(first, rebuilt_drop_file(drop, tail));
  EXPECT_EQ(first[142], drop[66]);

  ASSERT_EQ(run_tavik(dir.path()).exit_status, 0);
  const std::string second = dir.read("PCBOARD.SYS");
  ASSERT_EQ(second.size(), 159u);
  // The second run's user record is the first output's 129 bytes: it ends with tail byte 0.
  EXPECT_EQ(second[128], tail[0]);
  EXPECT_EQ(second, rebuilt_drop_file(first, tail));
}

struct CallerCase {
  const char* name;
  std::size_t drop_size;
  std::string first_name_field;
  std::string password_field;
  std::string full_name_field;
  std::string command_line;  // of a complete run
  int error = 0;             // 0 for a complete run
};

TEST(EndToEnd, CallerFieldsCutFromTheUserRecord) {
  const std::string l8 = kSettings[7];
  const std::string l7 = kSettings[6];
  const CallerCase kCases[] = {
      {"first name made upper case, last name keeps its case", 129, "john           ",
       "secret      ", "john smith               ",
       l8 + " /USERSYS;JOHN;smith;PWRD:secret;TPA:" + l7},
      {"first name of 15 characters: last name from 101 to 109", 129, "Maximilianusxyz",
       "pw          ", "MaximilianusxyzQvonHammer",
       l8 + " /USERSYS;MAXIMILIANUSXYZ;vonHammer;PWRD:pw;TPA:" + l7},
      {"blank first name: last name from 86 to 109, leading spaces kept", 129, "               ",
       "pw          ", "X  de la Cruz            ",
       l8 + " /USERSYS;;  de la Cruz;PWRD:pw;TPA:" + l7},
      {"blank first name, last name of 24 characters up to 109", 200, "               ",
       "pw          ", "XAbcdefghijklmnopqrstuvwx",
       l8 + " /USERSYS;;Abcdefghijklmnopqrstuvwx;PWRD:pw;TPA:" + l7},
      {"user record of 128 bytes, the least that holds a caller", 128, "Bo             ",
       "pw          ", "Bo Diddley               ", l8 + " /USERSYS;BO;Diddley;PWRD:pw;TPA:" + l7},
      {"password keeps leading spaces and lower case, loses trailing ones", 129, "Ann            ",
       "  Ab c      ", "Ann Lee                  ", l8 + " /USERSYS;ANN;Lee;PWRD:  Ab c;TPA:" + l7},
      {"empty password", 129, "Ann            ", "            ", "Ann Lee                  ",
       l8 + " /USERSYS;ANN;Lee;PWRD:;TPA:" + l7},
      // Blanks and NULs in any mix are stripped from a field's end; a NUL before other bytes
      // stays, and counts in the first name's length.
      {"trailing NULs and blanks stripped from every field", 129,
       std::string("ann \0 \0\0        ", 15), std::string("pw\0 \0       ", 12),
       std::string("ann Lee\0 \0              ", 25), l8 + " /USERSYS;ANN;Lee;PWRD:pw;TPA:" + l7},
      {"a NUL inside a field stays", 129, std::string("an\0n           ", 15),
       std::string("p\0w         ", 12), std::string("an\0n Lee                ", 25),
       l8 + " /USERSYS;" + std::string("AN\0N", 4) + ";Lee;PWRD:" + std::string("p\0w", 3) +
           ";TPA:" + l7},
      // Only blanks and NULs are stripped: a tab stays in the first name, and refuses the caller.
      {"a tab in the first name", 129, "ann\t           ", "pw          ",
       "ann\t Lee                 ", "", 5},
  };
  for (const CallerCase& c : kCases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string drop =
        drop_file_of(Caller{c.first_name_field, c.password_field, c.full_name_field}, c.drop_size);
    write_node(dir, drop);

    const BinaryOutcome outcome = run_tavik(dir.path());

    EXPECT_EQ(outcome.exit_status, c.error);
    EXPECT_EQ(dir.read("TAVIK.BAT"), c.error == 0 ? launch_batch(kSettings, c.command_line) : "");
    // A refused caller's drop file is rewritten all the same.
    EXPECT_EQ(dir.read("PCBOARD.SYS"), rebuilt_drop_file(drop, tail_file(30)));
  }
}

struct SettingsCase {
  const char* name;
  std::optional<std::string> settings;  // none: no settings file
  int error;                            // 0 for a complete run
  std::string batch;                    // the launch batch after a complete run
};

TEST(EndToEnd, SettingsFileLines) {
  SettingsText empty_first = kSettings;
  empty_first[0] = "";
  const std::string nine = settings_file(kSettings);
  const std::string standard_batch = launch_batch(kSettings, standard_command_line());
  const SettingsCase kCases[] = {
      {"nine lines", nine, 0, standard_batch},
      {"ten lines: the tenth is not read", nine + "EXTRA LINE\r\n", 0, standard_batch},
      {"ninth line without a line end", nine.substr(0, nine.size() - 2), 0, standard_batch},
      {"lines ended by carriage returns alone", settings_file(kSettings, "\r"), 0, standard_batch},
      {"empty first line", settings_file(empty_first), 0,
       "SET \r\n" + standard_batch.substr(std::string("SET NODE=1\r\n").size())},
      {"eight lines", nine.substr(0, nine.size() - kSettings[8].size() - 2), 62, ""},
      {"line feeds alone make one line", settings_file(kSettings, "\n"), 62, ""},
      {"empty file", std::string(), 62, ""},
      {"no settings file", std::nullopt, 53, ""},
  };
  for (const SettingsCase& c : kCases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    write_node(dir, standard_drop_file());
    if (c.settings) {
      dir.write("TAVIK.SET", *c.settings);
    } else {
      std::filesystem::remove(dir.file("TAVIK.SET"));
    }
    const FileIdentity batch_before = identity_of(dir.file("TAVIK.BAT"));

    const BinaryOutcome outcome = run_tavik(dir.path());

    EXPECT_EQ(outcome.exit_status, c.error);
    EXPECT_EQ(outcome.out, console_up_to_batch() + (c.error != 0 ? report_line(c.error) : ""));
    // The drop file is rewritten before the settings file is opened. A failed run leaves the
    // earlier batch emptied, in place.
    EXPECT_EQ(dir.read("PCBOARD.SYS"), rebuilt_drop_file(standard_drop_file(), tail_file(30)));
    EXPECT_EQ(dir.read("TAVIK.BAT"), c.error != 0 ? "" : c.batch);
    EXPECT_EQ(identity_of(dir.file("TAVIK.BAT")).inode, batch_before.inode);
    EXPECT_EQ(dir.exists("TAVIK.SET"), c.settings.has_value());
  }
}

struct ArgumentCase {
  const char* argument;
  const char* argument_text;  // as message 5 shows it
  const char* settings_path;  // where the node's settings file lies, or nullptr
  int error;
};

TEST(EndToEnd, ArgumentNamesTheSettingsFile) {
  constexpr ArgumentCase kCases[] = {
      {"NODE1", "NODE1", "NODE1.SET", 0},
      {"NODE1", "NODE1", "node1.set", 0},
      {"node1", "NODE1", "NODE1.SET", 0},
      {"SUB\\NODE1", "SUB\\NODE1", "SUB/NODE1.SET", 0},
      {"sub\\node1", "SUB\\NODE1", "Sub/node1.set", 0},
      {"SUB/NODE1", "SUB/NODE1", "SUB/NODE1.SET", 0},
      {"C:SUB\\NODE1", "C:SUB\\NODE1", "SUB/NODE1.SET", 0},
      {"NODE12345", "NODE12345", "NODE12345.set", 64},
      {"NODE2", "NODE2", "NODE1.SET", 53},
      {"NOSUCH\\NODE1", "NOSUCH\\NODE1", "SUB/NODE1.SET", 76},
      {"SUB\\NODE2", "SUB\\NODE2", "SUB/NODE1.SET", 53},
      {"D:\\NODE1", "D:\\NODE1", "NODE1.SET", 68},
  };
  for (const ArgumentCase& c : kCases) {
    SCOPED_TRACE(c.argument);
    TempDir dir;
    write_node(dir, standard_drop_file());
    const std::filesystem::path settings_path = dir.file(c.settings_path);
    std::filesystem::create_directories(settings_path.parent_path());
    dir.write(c.settings_path, settings_file(kNodeOneSettings));

    const BinaryOutcome outcome = run_tavik(dir.path(), {c.argument});

    EXPECT_EQ(outcome.exit_status, c.error);
    EXPECT_EQ(outcome.out, std::string(kDropFileLines) + progress_line(c.argument_text) +
                               (c.error != 0 ? report_line(c.error) : ""));
    EXPECT_EQ(dir.read("PCBOARD.SYS"), rebuilt_drop_file(standard_drop_file(), tail_file(30)));
    EXPECT_EQ(dir.read("TAVIK.BAT"),
              c.error != 0 ? ""
                           : launch_batch(kNodeOneSettings, command_line(kNodeOneSettings, "SAM",
                                                                         "Spade", "pass word")));
  }
}

std::string dos_path(std::string_view host_path) {
  std::string path = "C:" + std::string(host_path);
  std::replace(path.begin(), path.end(), '/', '\\');
  return path;
}

// A directory under /tmp whose name a DOS name can spell: two letters and six random characters,
// no extension. A TempDir's name carries an extension of six characters, which a DOS name cannot
// spell, so an absolute DOS path can only reach a directory named like this one.
class ShortNamedDirectory {
 public:
  ShortNamedDirectory() {
    char pattern[] = "/tmp/tvXXXXXX";
    if (::mkdtemp(pattern) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
  }
  ~ShortNamedDirectory() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  ShortNamedDirectory(const ShortNamedDirectory&) = delete;
  ShortNamedDirectory& operator=(const ShortNamedDirectory&) = delete;

  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

TEST(EndToEnd, ArgumentWithAbsoluteDirectory) {
  TempDir node;
  write_node(node, standard_drop_file());
  ShortNamedDirectory settings_home;
  std::filesystem::create_directory(settings_home.path() + "/SUB");
  std::ofstream(settings_home.path() + "/SUB/NODE1.SET", std::ios::binary)
      << settings_file(kNodeOneSettings);
  const std::string argument = dos_path(settings_home.path()) + "\\SUB\\NODE1";

  const BinaryOutcome outcome = run_tavik(node.path(), {argument});

  EXPECT_EQ(outcome.exit_status, 0);
  EXPECT_EQ(outcome.out, std::string(kDropFileLines) + progress_line(upper_case(argument)));
  // The launch batch goes into the current directory, whatever directory the settings came from.
  EXPECT_EQ(
      node.read("TAVIK.BAT"),
      launch_batch(kNodeOneSettings, command_line(kNodeOneSettings, "SAM", "Spade", "pass word")));
  EXPECT_FALSE(std::filesystem::exists(settings_home.path() + "/SUB/TAVIK.BAT"));
}

// The test directory's own name has an extension of six characters; the name check keeps three
// of them, so the directory spelled that way is not found.
TEST(EndToEnd, DirectoryWithLongExtensionIsNotFound) {
  TempDir dir;
  write_node(dir, standard_drop_file());
  std::filesystem::create_directory(dir.file("SUB"));
  dir.write("SUB/NODE1.SET", settings_file(kNodeOneSettings));
  const std::string argument = dos_path(dir.path()) + "\\SUB\\NODE1";

  const BinaryOutcome outcome = run_tavik(dir.path(), {argument});

  EXPECT_EQ(outcome.exit_status, 76);
  EXPECT_EQ(outcome.out,
            std::string(kDropFileLines) + progress_line(upper_case(argument)) + report_line(76));
  EXPECT_EQ(dir.read("TAVIK.BAT"), "");
}

// Permission bits do not bind root, so as root the program runs as the unprivileged user 65534
// over a drop file that this user owns with read permission only.
TEST(EndToEnd, ReadOnlyDropFileIsReadButNotRewritten) {
  TempDir dir;
  const std::string drop = standard_drop_file();
  write_node(dir, drop);
  set_permissions(dir.path(), 0777);
  set_permissions(dir.file("PCBOARD.SYS"), 0444);
  if (::geteuid() == 0 && ::chown(dir.file("PCBOARD.SYS").c_str(), 65534, 65534) != 0) {
    GTEST_SKIP() << "cannot hand the drop file to user 65534";
  }

  const BinaryOutcome outcome =
      run_binary({.directory = dir.path(), .arguments = {}, .unprivileged = true});
  if (!outcome.start_failure.empty()) {
    GTEST_SKIP() << "cannot run the program as an unprivileged user: " << outcome.start_failure;
  }

  EXPECT_EQ(outcome.err, "tavik: " + dir.file("PCBOARD.SYS") +
                             ": open: Permission denied (error 75: Path/File access error)\n");
  EXPECT_EQ(outcome.exit_status, 75);
  EXPECT_EQ(outcome.out,
            std::string(kNoArgumentLine) + std::string(kDropFileLines) + report_line(75));
  EXPECT_EQ(dir.read("PCBOARD.SYS"), drop);
  EXPECT_EQ(identity_of(dir.file("PCBOARD.SYS")).permissions, 0444u);
  // The earlier batch, which the unprivileged user may not write, could not be emptied.
  EXPECT_EQ(dir.read("TAVIK.BAT"), kEarlierBatch);
}

// Each settings line is a fifth of the longest string, but the nine together do not fit in the
// 56 KB of string storage: the run stops with 14 while it reads them, before the launch batch is
// opened.
TEST(EndToEnd, SettingsLinesThatDoNotFitTogetherAreOutOfStringSpace) {
  TempDir dir;
  dir.write("PCBOARD.SYS", standard_drop_file());
  dir.write("TAVIK.DAT", tail_file(30));
  SettingsText long_lines;
  for (std::size_t i = 0; i < long_lines.size(); ++i) {
    long_lines[i] = std::string(6600, static_cast<char>('A' + i));
  }
  dir.write("TAVIK.SET", settings_file(long_lines));

  const BinaryOutcome outcome = run_tavik(dir.path());

  EXPECT_EQ(outcome.exit_status, 14);
  EXPECT_EQ(outcome.out, console_up_to_batch() + report_line(14));
  EXPECT_EQ(dir.read("PCBOARD.SYS"), rebuilt_drop_file(standard_drop_file(), tail_file(30)));
  EXPECT_FALSE(dir.exists("TAVIK.BAT"));
}

// The one file a run creates is the launch batch.
TEST(EndToEnd, CreatedFilesAreForTheOwnerOnly) {
  TempDir dir;
  const std::string drop = standard_drop_file();
  dir.write("PCBOARD.SYS", drop);
  dir.write("TAVIK.DAT", tail_file(30));
  dir.write("TAVIK.SET", settings_file(kSettings));

  const BinaryOutcome outcome = run_tavik(dir.path());

  EXPECT_EQ(outcome.exit_status, 0);
  ASSERT_TRUE(dir.exists("TAVIK.BAT"));
  EXPECT_EQ(identity_of(dir.file("TAVIK.BAT")).permissions, 0600u);
  EXPECT_EQ(dir.read("TAVIK.BAT"), launch_batch(kSettings, standard_command_line()));
  // The names are made as the name check spells them, and nothing else is left behind.
  EXPECT_EQ(dir.entries(),
            (std::vector<std::string>{"PCBOARD.SYS", "TAVIK.BAT", "TAVIK.DAT", "TAVIK.SET"}));
}

TEST(EndToEnd, ExistingFilesAreRewrittenInPlace) {
  TempDir dir;
  write_node(dir, standard_drop_file());
  // An old launch batch longer than the new one: nothing of it may remain.
  dir.write("TAVIK.BAT", kEarlierBatch + std::string(600, 'x'));
  set_permissions(dir.file("PCBOARD.SYS"), 0640);
  set_permissions(dir.file("TAVIK.BAT"), 0664);
  const FileIdentity drop_before = identity_of(dir.file("PCBOARD.SYS"));
  const FileIdentity batch_before = identity_of(dir.file("TAVIK.BAT"));

  EXPECT_EQ(run_tavik(dir.path()).exit_status, 0);

  EXPECT_EQ(dir.read("PCBOARD.SYS"), rebuilt_drop_file(standard_drop_file(), tail_file(30)));
  EXPECT_EQ(dir.read("TAVIK.BAT"), launch_batch(kSettings, standard_command_line()));
  const FileIdentity drop_after = identity_of(dir.file("PCBOARD.SYS"));
  const FileIdentity batch_after = identity_of(dir.file("TAVIK.BAT"));
  EXPECT_EQ(drop_after.inode, drop_before.inode);
  EXPECT_EQ(drop_after.permissions, 0640u);
  EXPECT_EQ(batch_after.inode, batch_before.inode);
  EXPECT_EQ(batch_after.permissions, 0664u);
}

TEST(EndToEnd, FilesSpelledInLowerCaseAreFound) {
  TempDir dir;
  const std::string drop = standard_drop_file();
  dir.write("pcboard.sys", drop);
  dir.write("tavik.dat", tail_file(30));
  dir.write("tavik.set", settings_file(kSettings));
  dir.write("tavik.bat", kEarlierBatch);

  EXPECT_EQ(run_tavik(dir.path()).exit_status, 0);

  EXPECT_EQ(dir.read("pcboard.sys"), rebuilt_drop_file(drop, tail_file(30)));
  EXPECT_EQ(dir.read("tavik.bat"), launch_batch(kSettings, standard_command_line()));
  EXPECT_FALSE(dir.exists("PCBOARD.SYS"));
  EXPECT_FALSE(dir.exists("TAVIK.DAT"));
  EXPECT_FALSE(dir.exists("TAVIK.BAT"));
}

}  // namespace
}  // namespace tavik::testing
