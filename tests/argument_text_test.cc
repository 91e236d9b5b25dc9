/*
 * Checks how a door's argument text is derived from a DOS-style command tail. A CommandTail is
 * built either from raw bytes or from a list of words, and holds at most 126 bytes; argument_text
 * then skips the leading blanks, raises a to z, and stops at the first carriage return or NUL. The
 * two tables drive the ordinary cases, and separate tests cover the length limit for each way of
 * building a tail.
 */
#include "run/argument_text.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tavik {
namespace {

using namespace std::string_view_literals;

struct TailCase {
  const char* name;
  std::string_view tail;
  std::string_view want;
};

// The sv suffix keeps the bytes behind an embedded NUL, which a plain C string would lose. Only
// blanks are skipped at the front: "  \tnode1" loses two blanks, then the tab ends the skipping
// and is copied.
constexpr TailCase kTailCases[] = {
    {"no tail", ""sv, ""sv},
    {"spaces only", "     "sv, ""sv},
    {"one word", " node1"sv, "NODE1"sv},
    {"trailing spaces stay", "  node1  "sv, "NODE1  "sv},
    {"a leading tab is not skipped", "\tnode1"sv, "\tNODE1"sv},
    {"a tab after the spaces stays", "  \tnode1"sv, "\tNODE1"sv},
    {"only a to z change", " a`z{@AZ09"sv, "A`Z{@AZ09"sv},
    {"bytes of 128 and above stay", " \x80n\xE1\xE9\xFF"sv, "\x80N\xE1\xE9\xFF"sv},
    {"several words", " node1 extra  words "sv, "NODE1 EXTRA  WORDS "sv},
    {"inner tabs stay", " a\tb"sv, "A\tB"sv},
    {"carriage return stops the copy", " node\r1"sv, "NODE"sv},
    {"NUL stops the copy", " no\0de1"sv, "NO"sv},
    {"carriage return first", "\r node1"sv, ""sv},
    {"NUL after the spaces", "   \0node1"sv, ""sv},
    {"line feed is copied", " a\nb\r"sv, "A\nB"sv},
};

TEST(ArgumentText, FromTheCommandTail) {
  for (const TailCase& c : kTailCases) {
    SCOPED_TRACE(c.name);
    const CommandTail tail(c.tail);
    EXPECT_EQ(argument_text(tail).bytes(), c.want);
    // Made afresh at every use, and the same text each time.
    EXPECT_EQ(argument_text(tail).bytes(), c.want);
  }
}

TEST(ArgumentText, TailHoldsAtMost126Bytes) {
  const std::string long_tail = " " + std::string(199, 'n');
  const CommandTail tail(long_tail);
  EXPECT_EQ(tail.bytes(), std::string_view(long_tail).substr(0, 126));
  // The cut counts the leading blank: 126 bytes kept, less that blank, leave 125 letters.
  EXPECT_EQ(argument_text(tail).bytes(), std::string(125, 'N'));

  const std::string exact = " " + std::string(125, 'n');
  EXPECT_EQ(CommandTail(exact).bytes(), exact);
}

struct WordsCase {
  const char* name;
  std::initializer_list<const char*> words;
  // Each word is preceded by one blank, even an empty one, so {""} gives " " while no words at all
  // give an empty tail.
  std::string_view want_tail;
  std::string_view want_text;
};

const WordsCase kWordsCases[] = {
    {"no words", {}, ""sv, ""sv},
    {"one word", {"node1"}, " node1"sv, "NODE1"sv},
    {"a word with spaces around it", {"  node1  "}, "   node1  "sv, "NODE1  "sv},
    {"spaces only", {"   "}, "    "sv, ""sv},
    {"an empty word", {""}, " "sv, ""sv},
    {"a leading tab", {"\tnode1"}, " \tnode1"sv, "\tNODE1"sv},
    {"high bytes", {"n\xE1\x80z"}, " n\xE1\x80z"sv, "N\xE1\x80Z"sv},
    {"several words", {"node1", "b", "c"}, " node1 b c"sv, "NODE1 B C"sv},
    {"carriage return in a word", {"no\rde", "x"}, " no\rde x"sv, "NO"sv},
};

TEST(ArgumentText, FromWords) {
  for (const WordsCase& c : kWordsCases) {
    SCOPED_TRACE(c.name);
    const std::vector<const char*> words(c.words);
    const CommandTail tail = CommandTail::from_words(std::span<const char* const>(words));
    // The tail keeps a carriage return and everything behind it; only argument_text stops there.
    EXPECT_EQ(tail.bytes(), c.want_tail);
    EXPECT_EQ(argument_text(tail).bytes(), c.want_text);
  }
}

TEST(ArgumentText, LongWordsAreCutTo126Bytes) {
  const std::string first(70, 'a');
  const std::string second(70, 'b');
  const std::vector<const char*> words{first.c_str(), second.c_str()};
  const CommandTail tail = CommandTail::from_words(std::span<const char* const>(words));
  const std::string want_tail = (" " + first + " " + second).substr(0, 126);
  EXPECT_EQ(tail.bytes(), want_tail);
  // 126 bytes less two blanks and 70 of the first word leave 54 of the second.
  EXPECT_EQ(argument_text(tail).bytes(), std::string(70, 'A') + " " + std::string(54, 'B'));
}

}  // namespace
}  // namespace tavik
