// The caller chooses their own names and password when they sign up on the board, and the run
// copies them into the door's command line, which a DOS command interpreter then runs. A field
// that holds a byte which ends or redirects that line is refused before the batch gets a line;
// every other byte reaches the door as it is.

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "support/node_files.h"
#include "support/run_binary.h"
#include "support/temp_dir.h"

namespace tavik::testing {
namespace {

enum class Field { first_name, last_name, password };

const char* name_of(Field field) {
  switch (field) {
    case Field::first_name: return "first name";
    case Field::last_name: return "last name";
    case Field::password: return "password";
  }
  return "";
}

// Sam Spade with `byte` in the middle of one field.
Caller caller_with(Field field, char byte) {
  Caller caller = honest_caller();
  const std::string inner = std::string("x") + byte + "x";
  switch (field) {
    case Field::first_name:
      caller.first_name_field = "Sa" + inner;
      caller.full_name_field = "Sa" + inner + " Spade";
      break;
    case Field::last_name: caller.full_name_field = "Sam Sp" + inner + "de"; break;
    case Field::password: caller.password_field = "pa" + inner + "ss"; break;
  }
  return caller;
}

TEST(CallerFields, BytesThatEndOrRedirectTheCommandLineAreRefused) {
  constexpr char kRefused[] = {'\r', '\n', '\x1a', '<', '>', '|'};
  for (const Field field : {Field::first_name, Field::last_name, Field::password}) {
    for (const char byte : kRefused) {
      SCOPED_TRACE(std::string(name_of(field)) + " with byte " +
                   std::to_string(static_cast<unsigned char>(byte)));
      TempDir dir;
      const Caller caller = caller_with(field, byte);
      write_caller_node(dir, caller);
      dir.write("TAVIK.BAT", "C:\\DOOR.EXE /USERSYS;EARLIER;CALLER;PWRD:theirs;TPA:C:\\TPA\r\n");
      const std::string drop = dir.read("PCBOARD.SYS");

      const BinaryOutcome outcome = run_binary({.directory = dir.path()});

      EXPECT_EQ(outcome.exit_status, 5);
      EXPECT_EQ(outcome.out, console_up_to_batch() + "Error  5 \r\n");
      EXPECT_EQ(outcome.err, "tavik: the caller's " + std::string(name_of(field)) +
                                 " holds a byte that a DOS command interpreter would act on "
                                 "(error 5: Illegal function call)\n");
      // The batch was opened for output, and is left with no line at all.
      EXPECT_TRUE(dir.exists("TAVIK.BAT"));
      EXPECT_EQ(dir.read("TAVIK.BAT"), "");
      // The drop file was rebuilt before the batch was begun.
      EXPECT_EQ(dir.read("PCBOARD.SYS").substr(0, 129), drop.substr(0, 129));
      EXPECT_EQ(dir.read("PCBOARD.SYS").size(), 159u);
    }
  }
}

struct PassingCase {
  const char* name;
  Caller caller;
  std::string first_name;  // as the door receives them
  std::string last_name;
  std::string password;
};

TEST(CallerFields, EveryOtherByteReachesTheDoorUnchanged) {
  const PassingCase kCases[] = {
      {"a percent sign, which the interpreter expands as it always did",
       {"Sam", "100%sure", "Sam 50%Spade"},
       "SAM",
       "50%Spade",
       "100%sure"},
      {"quotation marks and semicolons",
       {"\"Sam\"", "pa;ss\"", "\"Sam\" Sp;ade"},
       "\"SAM\"",
       "Sp;ade",
       "pa;ss\""},
      {"a tab, a caret, an ampersand and bytes of 128 and above",
       {"S\xe4m", "p\tss^&", "S\xe4m Sp\xa0\xff"},
       "S\xe4M",
       "Sp\xa0\xff",
       "p\tss^&"},
      {"fields padded with NUL bytes, as a C program writes them",
       {"Sam", "pass word", "Sam Spade", '\0'},
       std::string("SAM") + std::string(12, '\0'),
       std::string(9, '\0'),
       std::string("pass word") + std::string(3, '\0')},
  };
  for (const PassingCase& c : kCases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    write_caller_node(dir, c.caller);

    const BinaryOutcome outcome = run_binary({.directory = dir.path()});

    EXPECT_EQ(outcome.exit_status, 0);
    EXPECT_EQ(outcome.out, console_up_to_batch());
    EXPECT_EQ(outcome.err, "");
    EXPECT_EQ(
        dir.read("TAVIK.BAT"),
        launch_batch(kSettings, command_line(kSettings, c.first_name, c.last_name, c.password)));
  }
}

}  // namespace
}  // namespace tavik::testing
