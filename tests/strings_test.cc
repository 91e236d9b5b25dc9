/*
 * Checks the string value and the functions that make new strings from it by joining, cutting,
 * stripping and upper-casing. The strings draw their bytes from one shared storage, so tests
 * compare its used count before and after a step, and a StringRoom limits the free room to provoke
 * error 14. A step that may raise runs inside error_of, which turns the failure into a number to
 * compare. The table loops build fresh strings for each row, so a row does not lean on what an
 * earlier one left.
 */
#include "text/strings.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "errors/numbered_failure.h"
#include "support/error_of.h"
#include "support/string_room.h"

namespace tavik {
namespace {

using testing::error_of;
using testing::StringRoom;

using namespace std::string_view_literals;

std::size_t storage_used() { return StringStorage::instance().used(); }

// The bytes 1, 2, ..., size: each byte tells its own position.
std::string positions(int from, int to) {
  // When to is less than from the loop does not run: positions(1, 0) is the empty string, which is
  // how the substring table writes an empty result.
  std::string bytes;
  for (int p = from; p <= to; ++p) bytes += static_cast<char>(p);
  return bytes;
}

// The run asks of a string only whether it is the empty string.
TEST(Empty, OnlyAtLengthZero) {
  EXPECT_TRUE(String().empty());
  EXPECT_TRUE(String(""sv).empty());
  EXPECT_FALSE(String(" "sv).empty());
  // The sv literal carries its own length, so this is one NUL byte; taken as a plain char pointer
  // it would end at the NUL and be empty.
  EXPECT_FALSE(String("\0"sv).empty());
}

TEST(Join, KeepsEveryByteInOrder) {
  EXPECT_EQ(join(String("AB"sv), String("cd"sv)).bytes(), "ABcd"sv);
  EXPECT_EQ(join(String("\0\xFF"sv), String("\r\n\x1A"sv)).bytes(), "\0\xFF\r\n\x1A"sv);
  EXPECT_EQ(join(String(), String()).bytes(), ""sv);
  EXPECT_EQ(join(String("X"sv), String()).bytes(), "X"sv);
  EXPECT_EQ(join(String(), String("X"sv)).bytes(), "X"sv);
}

struct JoinLengthCase {
  std::size_t left;
  std::size_t right;
  ErrorNumber want;
};

// The operands and the result live at once, and the 56 KB of string storage cannot hold 32767
// bytes twice: a result of 32767 bytes passes the length rule and then finds no room, 14; one
// byte more breaks the length rule, 5, before any room is asked for.
constexpr JoinLengthCase kJoinLengthCases[] = {
    {32766, 1, ErrorNumber::out_of_string_space},
    {1, 32766, ErrorNumber::out_of_string_space},
    {16384, 16383, ErrorNumber::out_of_string_space},
    {32767, 0, ErrorNumber::out_of_string_space},
    {0, 32767, ErrorNumber::out_of_string_space},
    {32767, 1, ErrorNumber::illegal_function_call},
    {1, 32767, ErrorNumber::illegal_function_call},
    {16384, 16384, ErrorNumber::illegal_function_call},
};

TEST(Join, LongestResultIs32767Bytes) {
  for (const JoinLengthCase& c : kJoinLengthCases) {
    SCOPED_TRACE(::testing::Message() << c.left << " + " << c.right);
    const String left(std::string(c.left, 'L'));
    const String right(std::string(c.right, 'R'));
    String result(std::string_view("OLD"));
    const std::size_t before = storage_used();
    // For 16384 + 16383 the operands take 32767 bytes, "OLD" 3 and the result 32767 more: 65537,
    // over the 57344 of the storage. The assignment is inside the step, so the failure must come
    // before result changes.
    EXPECT_EQ(error_of([&] { result = join(left, right); }), c.want);
    EXPECT_EQ(result.bytes(), "OLD"sv);
    EXPECT_EQ(storage_used(), before);
  }
  // Two operands of 32767 bytes do not fit beside each other; one string joined to itself is
  // both.
  const String longest(std::string(32767, 'L'));
  // The length would be 65534. As a signed 16-bit number that is -2, so the sum has to be compared
  // with the limit in a wider type.
  EXPECT_EQ(error_of([&] { join(longest, longest); }), ErrorNumber::illegal_function_call);
}

TEST(Join, TooLongIsIllegalEvenWithoutRoom) {
  const String left(std::string(32767, 'L'));
  const String right(std::string_view("R"));
  // The operands must exist before the room shrinks to nothing, because making them takes room
  // too. From here on both errors would fit, and the length rule must win.
  StringRoom room(0);
  EXPECT_EQ(error_of([&] { join(left, right); }), ErrorNumber::illegal_function_call);
}

TEST(Join, ResultMayReplaceAnOperand) {
  String name(std::string_view("AB"));
  // The join has to finish reading name before the assignment lets its old bytes go, since both
  // operands are the target itself.
  name = join(name, name);
  EXPECT_EQ(name.bytes(), "ABAB"sv);
  name = join(String(std::string_view("<")), name);
  EXPECT_EQ(name.bytes(), "<ABAB"sv);
}

struct SubstringCase {
  const char* name;
  int size;  // s holds the bytes 1 to size
  int16_t start;
  int16_t count;
  int want_from;  // the result holds the bytes want_from to want_to
  int want_to;
};

// The end is cut by what remains: 30 bytes from 26 leave 30 - 26 + 1 = 5, so a count of 15 gives
// bytes 26 to 30. In the rows with 32767 as start and count, their sum of 65534 does not fit in an
// int16_t.
constexpr SubstringCase kSubstringCases[] = {
    {"129 bytes from 26, 15 of them", 129, 26, 15, 26, 40},
    {"30 bytes from 26, cut at the end", 30, 26, 15, 26, 30},
    {"25 bytes from 26", 25, 26, 15, 1, 0},
    {"from length + 1", 10, 11, 5, 1, 0},
    {"from the last byte, count 5", 10, 10, 5, 10, 10},
    {"count 0", 10, 3, 0, 1, 0},
    {"all of it", 10, 1, 10, 1, 10},
    {"count far past the end", 10, 1, 32767, 1, 10},
    {"start far past the end", 10, 32767, 32767, 1, 0},
    {"the empty string", 0, 1, 5, 1, 0},
    {"one byte from the middle", 129, 64, 1, 64, 64},
};

TEST(Substring, CutsAtMostCountBytesFromStart) {
  for (const SubstringCase& c : kSubstringCases) {
    SCOPED_TRACE(c.name);
    const String s(positions(1, c.size));
    const String result = substring(s, c.start, c.count);
    EXPECT_EQ(result.bytes(), positions(c.want_from, c.want_to));
    EXPECT_EQ(s.bytes(), positions(1, c.size));
  }
}

struct SubstringErrorCase {
  int16_t start;
  int16_t count;
};

// A count of 0 does not excuse a start of 0. In {11, -1} the start alone would be legal and give
// an empty result from ten bytes, so it is the negative count that raises.
constexpr SubstringErrorCase kSubstringErrorCases[] = {
    {0, 5}, {0, 0}, {-1, 1}, {-32768, 3}, {1, -1}, {5, -1}, {11, -1}, {0, -1}, {32767, -32768},
};

TEST(Substring, NegativeCountOrStartBelowOneIsIllegal) {
  const String s(positions(1, 10));
  for (const SubstringErrorCase& c : kSubstringErrorCases) {
    SCOPED_TRACE(::testing::Message() << "start " << c.start << ", count " << c.count);
    String result(std::string_view("OLD"));
    EXPECT_EQ(error_of([&] { result = substring(s, c.start, c.count); }),
              ErrorNumber::illegal_function_call);
    EXPECT_EQ(result.bytes(), "OLD"sv);
  }
  // An empty source does not skip the argument check.
  EXPECT_EQ(error_of([] { substring(String(), 0, 0); }), ErrorNumber::illegal_function_call);
}

TEST(Substring, ResultMayReplaceItsSource) {
  String name(std::string_view("  JOHN"));
  name = substring(name, 3, 4);
  EXPECT_EQ(name.bytes(), "JOHN"sv);
}

struct TransformCase {
  std::string_view in;
  std::string_view want;
};

// The cut stops at the last byte that is not 32: "A\t " loses its blank and keeps the tab. NUL,
// CR, LF and 0xA0 count as content, and blanks in front or in the middle stay.
constexpr TransformCase kStripCases[] = {
    {"AB  "sv, "AB"sv},      {"   "sv, ""sv},
    {" "sv, ""sv},           {""sv, ""sv},
    {"A\t"sv, "A\t"sv},      {"A\t "sv, "A\t"sv},
    {" A"sv, " A"sv},        {"  A  B  "sv, "  A  B"sv},
    {"A\0"sv, "A\0"sv},      {"A\0  "sv, "A\0"sv},
    {"A\xA0"sv, "A\xA0"sv},  {"A\xFF "sv, "A\xFF"sv},
    {"A\r\n "sv, "A\r\n"sv},
};

TEST(StripTrailingSpaces, DropsOnlyBytes32AtTheEnd) {
  for (const TransformCase& c : kStripCases) {
    SCOPED_TRACE(::testing::Message() << '"' << c.in << '"');
    EXPECT_EQ(strip_trailing_spaces(String(c.in)).bytes(), c.want);
  }
}

// The first row has the neighbours of the range on both sides, 96 and 123, beside its ends 97 and
// 122. Bytes from 128 up stay as they are, even those that are small letters in Latin-1, such as
// 0xE1.
constexpr TransformCase kUpperCases[] = {
    {"\x60\x61\x7A\x7B"sv, "\x60\x41\x5A\x7B"sv},
    {"node1 abc xyz"sv, "NODE1 ABC XYZ"sv},
    {"@AZ[`{~"sv, "@AZ[`{~"sv},
    {"\t\0\r\n"sv, "\t\0\r\n"sv},
    {"\x80\xE1\xE9\xFF"sv, "\x80\xE1\xE9\xFF"sv},
    {""sv, ""sv},
};

TEST(UpperCase, ChangesOnlyBytes97To122) {
  for (const TransformCase& c : kUpperCases) {
    SCOPED_TRACE(::testing::Message() << '"' << c.in << '"');
    EXPECT_EQ(upper_case(String(c.in)).bytes(), c.want);
  }
}

TEST(UpperCase, EveryByteValue) {
  std::string all;
  for (int b = 0; b <= 255; ++b) all += static_cast<char>(b);
  const String result = upper_case(String(all));
  // An ASSERT, because the loop below indexes up to 255 and would read past the end of a shorter
  // result.
  ASSERT_EQ(result.length(), 256);
  for (int b = 0; b <= 255; ++b) {
    SCOPED_TRACE(b);
    const int want = b >= 97 && b <= 122 ? b - 32 : b;
    // Where char is signed, byte 255 would read as -1 and not match; the cast gives the range 0 to
    // 255.
    EXPECT_EQ(static_cast<uint8_t>(result.bytes()[b]), want);
  }
}

TEST(Length, CountsEveryByte) {
  EXPECT_EQ(String().length(), 0);
  EXPECT_EQ(String("abc"sv).length(), 3);
  EXPECT_EQ(String("\0\0\r"sv).length(), 3);
  EXPECT_EQ(String(std::string(32767, 'x')).length(), 32767);
}

TEST(StringValue, LongestIs32767Bytes) {
  EXPECT_EQ(error_of([] { static_cast<void>(String(std::string(32767, 'x'))); }), std::nullopt);
  EXPECT_EQ(error_of([] { static_cast<void>(String(std::string(32768, 'x'))); }),
            ErrorNumber::illegal_function_call);
  String grown(std::string(32766, 'x'));
  // This fills the string to exactly 32767 bytes. An old and a new copy side by side would take
  // 65533, more than the storage holds, so append has to manage without a second full copy.
  EXPECT_EQ(error_of([&] { grown.append("y"); }), std::nullopt);
  // The refused append must leave the value whole: length 32767 and 'y' still last.
  EXPECT_EQ(error_of([&] { grown.append("z"); }), ErrorNumber::illegal_function_call);
  EXPECT_EQ(grown.length(), 32767);
  EXPECT_EQ(grown.bytes().back(), 'y');
}

TEST(StringValue, AssignmentCopiesTheBytes) {
  const String original(std::string_view("ABC"));
  String copy = original;
  // A change to the copy must not show in the original, whether the copy came from construction,
  // as here, or from assignment, as below.
  copy.append("X");
  EXPECT_EQ(original.bytes(), "ABC"sv);
  EXPECT_EQ(copy.bytes(), "ABCX"sv);
  String assigned;
  assigned = original;
  assigned.append("Z");
  EXPECT_EQ(original.bytes(), "ABC"sv);
  EXPECT_EQ(assigned.bytes(), "ABCZ"sv);
}

// Each operation makes a result of `needs` bytes from the variables a ("abc") and b ("de  ").
struct NoRoomCase {
  const char* name;
  std::size_t needs;
  void (*operation)(const String& a, const String& b, String& target);
};

// The old target still holds its bytes while the result is made, so needs counts the result in
// full: replacing "OLD" with "abc" takes 3 free bytes although the lengths match. Append differs:
// the target grows to 7 bytes, but only the 4 added ones need room.
const NoRoomCase kNoRoomCases[] = {
    {"join", 7, [](const String& a, const String& b, String& t) { t = join(a, b); }},
    {"substring", 2, [](const String& a, const String&, String& t) { t = substring(a, 2, 5); }},
    {"strip trailing spaces", 2,
     [](const String&, const String& b, String& t) { t = strip_trailing_spaces(b); }},
    {"upper case", 3, [](const String& a, const String&, String& t) { t = upper_case(a); }},
    {"assignment", 3, [](const String& a, const String&, String& t) { t = a; }},
    {"append", 4, [](const String&, const String& b, String& t) { t.append(b.bytes()); }},
    {"new string", 3, [](const String&, const String&, String& t) { t = String("xyz"sv); }},
};

TEST(StringStorage, NoRoomRaises14AndLeavesEveryVariable) {
  for (const NoRoomCase& c : kNoRoomCases) {
    SCOPED_TRACE(c.name);
    const String a(std::string_view("abc"));
    const String b(std::string_view("de  "));
    String target(std::string_view("OLD"));
    const std::size_t before = storage_used();
    {
      // One byte too few must fail and the exact number, further down, must pass; together they
      // pin the need. The block ends this room before the used count is compared with the one
      // taken without it.
      StringRoom room(c.needs - 1);
      EXPECT_EQ(error_of([&] { c.operation(a, b, target); }), ErrorNumber::out_of_string_space);
    }
    EXPECT_EQ(a.bytes(), "abc"sv);
    EXPECT_EQ(b.bytes(), "de  "sv);
    EXPECT_EQ(target.bytes(), "OLD"sv);
    EXPECT_EQ(storage_used(), before);
    {
      StringRoom room(c.needs);
      EXPECT_EQ(error_of([&] { c.operation(a, b, target); }), std::nullopt);
    }
  }
}

TEST(StringStorage, EmptyResultsNeedNoRoom) {
  const String spaces(std::string_view("   "));
  StringRoom room(0);
  EXPECT_EQ(error_of([&] { strip_trailing_spaces(spaces); }), std::nullopt);
  // Start 4 is one past the three blanks, so the result is empty and not an error.
  EXPECT_EQ(error_of([&] { substring(spaces, 4, 1); }), std::nullopt);
  EXPECT_EQ(error_of([&] { join(String(), String()); }), std::nullopt);
}

TEST(StringStorage, RoomComesBackWhenStringsDie) {
  const std::size_t start = storage_used();
  {
    String a(std::string(100, 'a'));
    EXPECT_EQ(storage_used(), start + 100);
    String b = join(a, a);
    EXPECT_EQ(storage_used(), start + 300);
    String c = substring(b, 101, 50);
    String d = upper_case(c);
    String e = strip_trailing_spaces(String(std::string_view("x   ")));
    // The steps add up as 100 + 200 + 50 + 50 + 1 = 401. The four bytes of the temporary "x   "
    // are already back, and only the stripped "x" counts.
    EXPECT_EQ(storage_used(), start + 401);
    a = b;
    b = std::move(c);
    a = join(a, e);
    String f(a);
    String g(std::string(10, '\0'));
    g.append("0123456789");
    // Summing the lengths, c included, keeps the check true whatever the move left in c. Bytes
    // lost or counted twice by the assignments above would show here.
    EXPECT_EQ(storage_used(), start + a.length() + b.length() + c.length() + d.length() +
                                  e.length() + f.length() + g.length());
    {
      StringRoom room(0);
      // f has 201 bytes, so the result of 402 is well within the length rule and only the missing
      // room can raise.
      EXPECT_EQ(error_of([&] { f = join(f, f); }), ErrorNumber::out_of_string_space);
    }
    EXPECT_EQ(error_of([&] { substring(f, 0, 1); }), ErrorNumber::illegal_function_call);
  }
  // The count must return to its start even though two operations failed on the way.
  EXPECT_EQ(storage_used(), start);
}

}  // namespace
}  // namespace tavik
