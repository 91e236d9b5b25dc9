#include "door/check/node_check.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "door/check/door_program.h"
#include "files/host_files.h"
#include "run/launch_batch.h"
#include "support/temp_dir.h"

namespace tavik::door {
namespace {

using testing::TempDir;

TEST(DoorProgram, IsFoundAsDriveCFindsIt) {
  TempDir node;
  ::mkdir(node.file("Doors").c_str(), 0700);
  ::mkdir(node.file("Doors/Tavik").c_str(), 0700);
  node.write("Doors/Tavik/tavik13.exe", "MZ");
  node.write("DEMO.COM", "");
  node.write("start.bat", "");
  ::mkdir(node.file("DIR.COM").c_str(), 0700);  // a directory is no program
  // What a drive word alone would find, were it read as a program's name.
  node.write(".COM", "");
  node.write("C:.COM", "");
  struct Case {
    const char* word;
    const char* found;
  };
  const Case cases[] = {
      {"DEMO", "DEMO.COM"},
      {"demo.com", "DEMO.COM"},
      {"C:\\DEMO", "DEMO.COM"},
      {"c:demo", "DEMO.COM"},
      {"\\DOORS\\TAVIK\\TAVIK13", "Doors\\Tavik\\tavik13.exe"},
      {"C:\\doors\\tavik\\TAVIK13.EXE", "Doors\\Tavik\\tavik13.exe"},
      {"START", "start.bat"},
      {"DEMO.TXT", ""},
      {"D:\\DEMO", ""},
      {"MISSING", ""},
      {"DIR", ""},
      {"\\DOORS\\..\\DEMO", ""},
      {"\\DEMO.COM\\DEMO", ""},
      {"C:", ""},
      {"c:", ""},
      {"C:\\", ""},
      {"", ""},
  };
  PosixFiles host;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.word);
    EXPECT_EQ(find_door_program(host, node.path(), c.word), c.found);
  }
}

// The DOS interpreter runs its own commands (in any case, after an '@'), labels, drive changes
// and an empty line itself; anything else names a program that the check looks for on C:.
TEST(DoorProgram, TheInterpretersOwnWordsAreNoProgram) {
  struct Case {
    const char* word;
    bool internal;
  };
  const Case cases[] = {
      {"", true},        {"@", true},         {":LOOP", true},      {"ECHO", true},
      {"@echo", true},   {"Call", true},      {"C:", true},         {"d:", true},
      {"DOOR", false},   {"C:\\DOOR", false}, {"@DOOR.COM", false}, {"ECHO.COM", false},
      {"C:DOOR", false}, {"LOOP:", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.word);
    EXPECT_EQ(is_internal_command(c.word), c.internal);
  }
}

SettingsLines settings_with_first(const char* first) {
  SettingsLines lines;
  const char* rest[] = {first, "B=2", "C=3", "D=4", "E=5", "F=6", "512", "C:\\DOOR.COM", "CD \\"};
  for (std::size_t i = 0; i < lines.size(); ++i) lines[i] = String(rest[i]);
  return lines;
}

std::string batch_with_first(const char* first, const char* password) {
  return std::string("SET ") + first +
         "\r\nSET B=2\r\nSET C=3\r\nSET D=4\r\nSET E=5\r\nSET F=6\r\n"
         "C:\\DOOR.COM /USERSYS;JOHN;SMITH;PWRD:" +
         password + ";TPA:512\r\nCD \\\r\nC:\\DOOR.COM /READSYS\r\n";
}

TEST(MaskedBatch, HidesThePasswordByItsPlaceAlone) {
  struct Case {
    const char* name;
    const char* first_line;
    const char* password;
  };
  const Case cases[] = {
      {"a plain batch", "A=1", "Secret99"},
      // A marker in another line neither masks it nor shows the password.
      {"the password marker on line 1", "TAVIKDIR=C:\\DOORS;PWRD:", "Secret99"},
      {"both markers on line 1", "X=;PWRD:;TPA:", "Secret99"},
      {"the password's own text on line 1", "X=Secret99", "Secret99"},
      {"a password that holds the markers", "A=1", ";TPA:;PWRD:"},
      {"an empty password", "A=1", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const CallerFields caller{String("JOHN"), String("SMITH"), String(c.password)};
    const std::optional<std::string> shown = masked_batch(
        batch_with_first(c.first_line, c.password), settings_with_first(c.first_line), caller);
    ASSERT_TRUE(shown.has_value());
    EXPECT_EQ(*shown, batch_with_first(c.first_line, "********"));
  }
}

TEST(MaskedBatch, ShowsNothingOfABatchThatIsNotTheRunsLayout) {
  const CallerFields caller{String("JOHN"), String("SMITH"), String("Secret99")};
  const SettingsLines settings = settings_with_first("A=1");
  std::string moved = batch_with_first("A=1", "Secret99");
  moved.insert(0, "REM\r\n");
  EXPECT_FALSE(masked_batch(moved, settings, caller).has_value());
  EXPECT_FALSE(masked_batch("", settings, caller).has_value());
  const std::string other_password = batch_with_first("A=1", "Secret98");
  EXPECT_FALSE(masked_batch(other_password, settings, caller).has_value());
}

}  // namespace
}  // namespace tavik::door
