#include "door/node_check.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "support/temp_dir.h"

namespace tavik::door {
namespace {

using testing::TempDir;

std::string nine_lines(const char* end) {
  std::string text;
  for (int i = 1; i <= 9; ++i) text += "line" + std::to_string(i) + end;
  return text;
}

TEST(SettingsLines, ReadsNineLinesAsTheRunDoes) {
  const SettingsLines read = read_settings_lines(nine_lines("\r\n") + "a tenth, never read");
  ASSERT_EQ(read.problem, "");
  ASSERT_EQ(read.lines.size(), 9u);
  EXPECT_EQ(read.lines[0], "line1");
  EXPECT_EQ(read.lines[8], "line9");
  // A carriage return alone ends a line too, as the run reads it.
  EXPECT_EQ(read_settings_lines(nine_lines("\r")).problem, "");
  // The run drops 0 bytes.
  EXPECT_EQ(read_settings_lines(std::string("do\0or\r\n", 6) + nine_lines("\r\n")).lines[0],
            "door");
}

TEST(SettingsLines, AnEndOfFileByteEndsTheFile) {
  EXPECT_EQ(read_settings_lines(nine_lines("\r\n") + "\x1a").problem, "");
  EXPECT_EQ(read_settings_lines("1\r\n2\r\n3\r\n4\r\n\x1a"
                                "5\r\n6\r\n7\r\n8\r\n9\r\n")
                .problem.rfind("has 4 lines", 0),
            0u);
}

struct SettingsCase {
  const char* name;
  std::string text;
  const char* problem_starts;
};

TEST(SettingsLines, NamesWhatKeepsTheRunFromNineLines) {
  const SettingsCase cases[] = {
      {"line feeds alone", nine_lines("\n"), "ends its lines with a line feed alone"},
      {"one line feed among CR LF", "a\r\nb\nc\r\n" + nine_lines("\r\n"),
       "ends its lines with a line feed alone"},
      {"eight lines", "1\r\n2\r\n3\r\n4\r\n5\r\n6\r\n7\r\n8\r\n", "has 8 lines ended by CR LF"},
      {"a ninth line without its end", "1\r\n2\r\n3\r\n4\r\n5\r\n6\r\n7\r\n8\r\n9",
       "has 8 lines ended by CR LF"},
      {"empty", "", "has 0 lines"},
      {"a line past the longest string", std::string(32768, 'x') + "\r\n" + nine_lines("\r\n"),
       "line 1 has 32768 bytes"},
      {"a command line past the longest string",
       "1\r\n2\r\n3\r\n4\r\n5\r\n6\r\n" + std::string(16000, '7') + "\r\n" +
           std::string(16700, '8') + "\r\n9\r\n",
       "lines 7 and 8 make a command line"},
  };
  for (const SettingsCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string problem = read_settings_lines(c.text).problem;
    EXPECT_EQ(problem.rfind(c.problem_starts, 0), 0u) << problem;
  }
}

TEST(DoorProgram, IsFoundAsDriveCFindsIt) {
  TempDir node;
  ::mkdir(node.file("Doors").c_str(), 0700);
  ::mkdir(node.file("Doors/Tavik").c_str(), 0700);
  node.write("Doors/Tavik/tavik13.exe", "MZ");
  node.write("DEMO.COM", "");
  node.write("start.bat", "");
  ::mkdir(node.file("DIR.COM").c_str(), 0700);  // a directory is no program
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
      {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.word);
    EXPECT_EQ(find_door_program(node.path(), c.word), c.found);
  }
}

TEST(MaskedBatch, HidesThePasswordAlone) {
  EXPECT_EQ(
      masked_batch("SET A=1\r\nDOOR /USERSYS;JOHN;SMITH;PWRD:a;TPA:b;TPA:512\r\nDOOR /READSYS\r\n"),
      "SET A=1\r\nDOOR /USERSYS;JOHN;SMITH;PWRD:********;TPA:512\r\nDOOR /READSYS\r\n");
  EXPECT_EQ(masked_batch("DOOR /USERSYS;J;S;PWRD:;TPA:512\r\n"),
            "DOOR /USERSYS;J;S;PWRD:********;TPA:512\r\n");
  EXPECT_EQ(masked_batch("no command line\r\n"), "no command line\r\n");
}

}  // namespace
}  // namespace tavik::door
