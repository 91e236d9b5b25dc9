// The caller chooses their own names and password when they sign up on the board, and the run
// copies them into the door's command line, which a DOS command interpreter echoes on the node's
// console and then runs. A field that holds a control byte, or a byte that redirects the line,
// is refused before the batch gets a line; every other byte reaches the door as it is. Boards
// pad the fields with blanks or with NULs, and both go from a field's end.

#include "run/caller_fields.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "support/error_of.h"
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

// The user record of a caller: the drop file's first 129 bytes.
String user_record_of(const Caller& caller) { return String(drop_file_of(caller, 129)); }

TEST(CutCallerFields, EveryControlByteAndEveryRedirectionIsRefusedInEachField) {
  std::vector<char> refused;
  for (int byte = 1; byte <= 31; ++byte) refused.push_back(static_cast<char>(byte));
  refused.insert(refused.end(), {'<', '>', '|'});
  for (const Field field : {Field::first_name, Field::last_name, Field::password}) {
    for (const char byte : refused) {
      SCOPED_TRACE(std::string(name_of(field)) + " with byte " +
                   std::to_string(static_cast<unsigned char>(byte)));
      const CallerFields fields = cut_caller_fields(user_record_of(caller_with(field, byte)));
      EXPECT_EQ(error_number_of([&] { refuse_unsafe_caller_fields(fields); }), 5);
    }
  }
}

TEST(CutCallerFields, NulDeleteBlanksAndTheCodePagesLettersPass) {
  const char kPassing[] = {'\0', '\x7f', '\x80', '\xff', ' ', '%', ';', '"', '^', '&'};
  for (const Field field : {Field::first_name, Field::last_name, Field::password}) {
    for (const char byte : kPassing) {
      SCOPED_TRACE(std::string(name_of(field)) + " with byte " +
                   std::to_string(static_cast<unsigned char>(byte)));
      const CallerFields fields = cut_caller_fields(user_record_of(caller_with(field, byte)));
      EXPECT_EQ(error_number_of([&] { refuse_unsafe_caller_fields(fields); }), 0);
      const std::string inner = std::string("x") + byte + "x";
      switch (field) {
        case Field::first_name:
          EXPECT_EQ(fields.first_name.bytes(), "SAX" + inner.substr(1, 1) + "X");
          break;
        case Field::last_name: EXPECT_EQ(fields.last_name.bytes(), "Sp" + inner + "de"); break;
        case Field::password: EXPECT_EQ(fields.password.bytes(), "pa" + inner + "ss"); break;
      }
    }
  }
}

struct PaddingCase {
  const char* name;
  std::string first_name_field;  // each field is filled up to its width with `pad`
  std::string password_field;
  std::string full_name_field;
  char pad;
  std::string first_name;  // as cut
  std::string last_name;
  std::string password;
};

TEST(CutCallerFields, TrailingBlanksAndNulsGoInAnyMixAndInnerOnesStay) {
  using namespace std::string_literals;
  const PaddingCase kCases[] = {
      {"padded with blanks", "Sam", "pass word", "Sam Spade", ' ', "SAM", "Spade", "pass word"},
      {"padded with NULs", "JOHN", "XXX", "JOHN DOE", '\0', "JOHN", "DOE", "XXX"},
      {"blanks and NULs mixed at the end", "Ann \0 \0\0"s, "pw\0 \0 \0"s, "Ann Lee \0 \0"s, ' ',
       "ANN", "Lee", "pw"},
      {"a leading NUL and inner NULs stay", "\0Al\0i"s, "\0p\0w"s, "xxxxx Ng\0uyen"s, '\0',
       "\0AL\0I"s, "Ng\0uyen"s, "\0p\0w"s},
      {"nothing but padding gives empty fields", "", " \0 \0"s, "", '\0', "", "", ""},
  };
  for (const PaddingCase& c : kCases) {
    SCOPED_TRACE(c.name);
    const String record(
        drop_file_of(Caller{c.first_name_field, c.password_field, c.full_name_field, c.pad}, 129));
    const CallerFields fields = cut_caller_fields(record);
    EXPECT_EQ(fields.first_name.bytes(), c.first_name);
    EXPECT_EQ(fields.last_name.bytes(), c.last_name);
    EXPECT_EQ(fields.password.bytes(), c.password);
  }
}

// The whole run: the refusal comes after the batch is opened and before its first line, and
// leaves it empty.
TEST(CallerFields, ARefusedFieldLeavesTheBatchEmpty) {
  constexpr char kRefused[] = {'\x1b', '\b',   '\t', '\r', '\n', '\x1a',
                               '\x01', '\x1f', '<',  '>',  '|'};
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
                                 " holds a byte that a DOS command interpreter acts on "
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
      {"a caret, an ampersand, delete and bytes of 128 and above",
       {"S\xe4m", "p\x7fss^&", "S\xe4m Sp\xa0\xff"},
       "S\xe4M",
       "Sp\xa0\xff",
       "p\x7fss^&"},
      {"fields padded with NUL bytes, as a C program writes them",
       {"Sam", "pass word", "Sam Spade", '\0'},
       "SAM",
       "Spade",
       "pass word"},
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
