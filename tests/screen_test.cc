/*
 * Checks the screen model in two ways. The first tests print bytes into a Screen and read back its
 * cells and cursor: wrapping, scrolling, control bytes, glyphs and clearing. The later ones feed
 * the escape sequences that the Screen produces to a small Terminal written here, and compare the
 * two cell by cell. For that, the setup sequence must be fed first and the text of take_output in
 * the order it was taken, because the terminal knows nothing but those bytes. Rows and columns
 * count from 1, and the last row lies outside the text window that scrolls.
 */
#include "console/screen.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "console/code_page_437.h"

namespace tavik {
namespace {

// The cast keeps bytes from 128 up positive where char is signed.
void put(Screen& screen, std::string_view bytes) {
  for (char byte : bytes) screen.put_byte(static_cast<uint8_t>(byte));
}

// Rows come back at full width, so an expected row needs its trailing blanks. A text longer than
// the row would be cut off here.
std::string padded(std::string_view text, int columns) {
  std::string row(text);
  row.resize(static_cast<std::size_t>(columns), ' ');
  return row;
}

std::string blank(int columns) { return std::string(static_cast<std::size_t>(columns), ' '); }

std::vector<std::string> rows_of(const Screen& screen) {
  std::vector<std::string> rows;
  for (int row = 1; row <= screen.rows(); ++row) rows.push_back(screen.row_bytes(row));
  return rows;
}

// Brings a fresh screen's cursor to a place by printing, without the cursor bytes themselves.
void go_to(Screen& screen, int row, int column) {
  // The row must lie in the text window, or the line ends would scroll. The column may be one more
  // than the width: on 10 columns, column 11 prints ten characters and leaves the cursor past the
  // row's end. Column 12 would already wrap.
  for (int r = 1; r < row; ++r) screen.line_end();
  put(screen, std::string(static_cast<std::size_t>(column - 1), 'x'));
}

// ---------------------------------------------------------------------------------------------
// Wrap, scroll and line ends

TEST(ScreenWrap, CursorStandsPastColumnWUntilTheNextPrintable) {
  for (const auto& [rows, columns] : {std::pair{25, 80}, std::pair{3, 5}}) {
    SCOPED_TRACE(columns);
    Screen screen(rows, columns);
    put(screen, std::string(static_cast<std::size_t>(columns), 'a'));
    EXPECT_EQ(screen.cursor_row(), 1);
    // The full row does not wrap by itself. The cursor waits at column W + 1, 81 on a row of 80,
    // and row 2 is still untouched.
    EXPECT_EQ(screen.cursor_column(), columns + 1);
    EXPECT_EQ(screen.row_bytes(2), blank(columns));

    put(screen, "b");
    // The wrap happens now, before the character is stored: it lands in column 1 of row 2 and the
    // cursor goes on to column 2.
    EXPECT_EQ(screen.cursor_row(), 2);
    EXPECT_EQ(screen.cursor_column(), 2);
    EXPECT_EQ(screen.row_bytes(1), std::string(static_cast<std::size_t>(columns), 'a'));
    EXPECT_EQ(screen.row_bytes(2), padded("b", columns));
  }
}

TEST(ScreenWrap, LineOfExactlyWCharactersThenLineEndLeavesNoEmptyRow) {
  // By the line-end operation and by both line-end bytes.
  for (const char* line_end : {"", "\n", "\r"}) {
    // The empty text stands for the call of line_end. PrintToString shows the two control bytes as
    // readable escapes in the trace.
    SCOPED_TRACE(testing::PrintToString(line_end));
    Screen screen(25, 80);
    put(screen, std::string(80, 'A'));
    if (*line_end == '\0') {
      screen.line_end();
    } else {
      put(screen, line_end);
    }
    // The line end uses up the waiting wrap. If both took effect, the cursor would be on row 3
    // with an empty row between.
    EXPECT_EQ(screen.cursor_row(), 2);
    EXPECT_EQ(screen.cursor_column(), 1);
    put(screen, "B");
    EXPECT_EQ(screen.row_bytes(1), std::string(80, 'A'));
    EXPECT_EQ(screen.row_bytes(2), padded("B", 80));
  }
}

TEST(ScreenWrap, FullLastRowThenLineEndScrollsOnce) {
  Screen screen(3, 5);  // text window: rows 1 and 2
  // The x stands on row 1 only to be scrolled away, and abcde fills row 2, the window's last row.
  // A second scroll would lose abcde as well, so finding it on row 1 shows that there was just
  // one.
  put(screen, "x\rabcde");
  EXPECT_EQ(screen.cursor_row(), 2);
  EXPECT_EQ(screen.cursor_column(), 6);
  screen.line_end();
  EXPECT_EQ(screen.cursor_row(), 2);
  EXPECT_EQ(screen.cursor_column(), 1);
  EXPECT_EQ(rows_of(screen), (std::vector<std::string>{"abcde", blank(5), blank(5)}));
}

TEST(ScreenScroll, TextWindowScrollsAndBottomRowStaysBlank) {
  Screen screen(4, 5);  // text window: rows 1 to 3; row 4 outside it
  put(screen, "one\ntwo\nthree");
  EXPECT_EQ(rows_of(screen), (std::vector<std::string>{"one  ", "two  ", "three", blank(5)}));

  put(screen, "\nfour");  // a line end on the window's last row
  EXPECT_EQ(rows_of(screen), (std::vector<std::string>{"two  ", "three", "four ", blank(5)}));
  EXPECT_EQ(screen.cursor_row(), 3);
  EXPECT_EQ(screen.cursor_column(), 5);

  put(screen, "!x");  // fills column 5, then wraps on the last row: scrolls again
  EXPECT_EQ(rows_of(screen), (std::vector<std::string>{"three", "four!", "x    ", blank(5)}));
  EXPECT_EQ(screen.cursor_row(), 3);
  EXPECT_EQ(screen.cursor_column(), 2);
}

TEST(ScreenScroll, CursorNeverReachesTheBottomRow) {
  Screen screen(4, 6);
  // Every way down at once: line ends, wraps, cursor down and cursor right at the row's end.
  std::string bytes;
  // Seven letters on six columns force a wrap. After the line feed, seven moves to the right are
  // more than the row holds, so they also run into its end, whether a row below is left in the
  // window or not.
  for (int i = 0; i < 40; ++i) bytes += "abcdefg\n\x1f\x1f\x1c\x1c\x1c\x1c\x1c\x1c\x1c\r";
  for (char byte : bytes) {
    screen.put_byte(static_cast<uint8_t>(byte));
    // Checked after each byte, since a later byte could bring the cursor back up and hide a step
    // onto row 4.
    ASSERT_LE(screen.cursor_row(), 3);
  }
  EXPECT_EQ(screen.row_bytes(4), blank(6));
}

TEST(ScreenScroll, OneRowTextWindowScrollsByBlankingIt) {
  Screen screen(2, 4);
  put(screen, "ab\ncd");
  EXPECT_EQ(rows_of(screen), (std::vector<std::string>{"cd  ", blank(4)}));
  // Here e and f complete the row to cdef; g then needs a new row, and the only one is the same
  // row, blanked.
  put(screen, "efgh");  // wraps after "cdef"
  EXPECT_EQ(rows_of(screen), (std::vector<std::string>{"gh  ", blank(4)}));
  EXPECT_EQ(screen.cursor_row(), 1);
  EXPECT_EQ(screen.cursor_column(), 3);
}

// ---------------------------------------------------------------------------------------------
// The bytes that act

struct MoveCase {
  const char* name;
  int row;  // where the cursor starts, on a screen of 4 rows by 10 columns
  int column;
  uint8_t byte;
  int want_row;
  int want_column;
};

// On 4 rows the window's last row is 3. The line end cases start above it, because there a line
// end would scroll and change the cells, which the test compares; that case has a test of its own
// below.
constexpr MoveCase kMoveCases[] = {
    {"bell in the middle", 2, 4, 7, 2, 4},
    {"bell past the row's end does not wrap", 1, 11, 7, 1, 11},
    {"line feed", 2, 4, 10, 3, 1},
    {"carriage return", 2, 4, 13, 3, 1},
    {"line end past the row's end", 1, 11, 13, 2, 1},
    {"home", 3, 7, 11, 1, 1},
    {"right", 2, 4, 28, 2, 5},
    {"right from column W", 2, 10, 28, 3, 1},
    {"right from column W on the window's last row stays", 3, 10, 28, 3, 10},
    {"left", 2, 4, 29, 2, 3},
    {"left from column 1", 2, 1, 29, 1, 10},
    {"left from column 1 on the first row stays", 1, 1, 29, 1, 1},
    {"up", 2, 4, 30, 1, 4},
    {"up on the first row stays", 1, 4, 30, 1, 4},
    {"down", 2, 4, 31, 3, 4},
    {"down on the window's last row stays", 3, 4, 31, 3, 4},
};

TEST(ScreenControlBytes, MoveTheCursorAndLeaveTheCells) {
  for (const MoveCase& c : kMoveCases) {
    SCOPED_TRACE(c.name);
    Screen screen(4, 10);
    go_to(screen, c.row, c.column);
    // Confirms the starting place first, so that a fault in plain printing is not taken for one in
    // the move.
    ASSERT_EQ(screen.cursor_row(), c.row);
    ASSERT_EQ(screen.cursor_column(), c.column);
    const std::vector<std::string> before = rows_of(screen);
    screen.take_output();

    screen.put_byte(c.byte);
    EXPECT_EQ(screen.cursor_row(), c.want_row);
    EXPECT_EQ(screen.cursor_column(), c.want_column);
    EXPECT_EQ(rows_of(screen), before);
  }
}

TEST(ScreenControlBytes, LineEndBytesOnTheLastRowScroll) {
  for (uint8_t byte : {uint8_t{10}, uint8_t{13}}) {
    SCOPED_TRACE(byte);
    Screen screen(4, 10);
    // The three lines fill the window, so the byte under test has no row to go to: a scrolls out,
    // b and c move up, and row 3 is left blank for the cursor.
    put(screen, "a\nb\nc");
    screen.put_byte(byte);
    EXPECT_EQ(rows_of(screen),
              (std::vector<std::string>{padded("b", 10), padded("c", 10), blank(10), blank(10)}));
    EXPECT_EQ(screen.cursor_row(), 3);
    EXPECT_EQ(screen.cursor_column(), 1);
  }
}

TEST(ScreenControlBytes, BellSoundsAndShowsNothing) {
  Screen screen(25, 80);
  put(screen, "ab");
  // Empties the output so far, so that the count below covers the two bells alone.
  screen.take_output();
  put(screen, "\a\a");
  const std::string output = screen.take_output();
  EXPECT_EQ(std::count(output.begin(), output.end(), '\a'), 2);
  EXPECT_EQ(screen.row_bytes(1), padded("ab", 80));
}

TEST(ScreenControlBytes, FormFeedBlanksEverythingAndHomes) {
  Screen screen(4, 10);
  put(screen, "first\nsecond\nthird");
  put(screen, "\f");
  for (int row = 1; row <= 4; ++row) EXPECT_EQ(screen.row_bytes(row), blank(10)) << row;
  EXPECT_EQ(screen.cursor_row(), 1);
  EXPECT_EQ(screen.cursor_column(), 1);
}

// The wanted column is that of the cursor, one past the last space written. With 7 characters
// before, one space fills column 8 and the cursor stands at 9.
struct TabCase {
  const char* name;
  int columns;
  int before;  // characters already on the row
  int want_row;
  int want_column;
};

// In the last case the row ends before the next stop at 16. One space fills column 10, the next
// wraps, and eight on the new row reach its first stop: nine spaces in all.
constexpr TabCase kTabCases[] = {
    {"from an empty row", 80, 0, 1, 9},
    {"from 1", 80, 1, 1, 9},
    {"from 7: one space", 80, 7, 1, 9},
    {"from 8: a whole stop", 80, 8, 1, 17},
    {"from 9", 80, 9, 1, 17},
    {"from 15", 80, 15, 1, 17},
    {"from 72 to the row's end", 80, 72, 1, 81},
    {"from 79: one space fills the row", 80, 79, 1, 81},
    {"from a full row: the first space wraps", 80, 80, 2, 9},
    {"past the end of a row of 10 columns", 10, 9, 2, 9},
};

TEST(ScreenControlBytes, TabWritesSpacesToTheNextMultipleOfEight) {
  for (const TabCase& c : kTabCases) {
    SCOPED_TRACE(c.name);
    Screen screen(25, c.columns);
    // The spaces overwrite what stood there.
    put(screen, std::string(static_cast<std::size_t>(c.columns), '#'));
    // Byte 11 homes the cursor and leaves the cells, so the characters and the tab are written
    // over a row of number signs. A tab that only moved the cursor would leave those signs
    // visible.
    put(screen, "\v");
    put(screen, std::string(static_cast<std::size_t>(c.before), 'x'));
    put(screen, "\t");
    EXPECT_EQ(screen.cursor_row(), c.want_row);
    EXPECT_EQ(screen.cursor_column(), c.want_column);

    // Every cell from the tab's start up to the cursor is a space.
    std::string want_row_1 = std::string(static_cast<std::size_t>(c.before), 'x');
    if (c.want_row == 1) {
      // Row 1 is then text, spaces and the signs that remain. With 7 characters before on 80
      // columns that is 7, then 9 - 1 - 7 = 1 space, then 81 - 9 = 72 signs.
      want_row_1 += std::string(static_cast<std::size_t>(c.want_column - 1 - c.before), ' ');
      want_row_1 += std::string(static_cast<std::size_t>(c.columns + 1 - c.want_column), '#');
      EXPECT_EQ(screen.row_bytes(2), blank(c.columns));
    } else {
      // After a wrap the spaces take the whole rest of row 1: one for 9 characters on 10 columns,
      // none for a row that was already full.
      want_row_1 += std::string(static_cast<std::size_t>(c.columns - c.before), ' ');
      EXPECT_EQ(screen.row_bytes(2), blank(c.columns));  // spaces on a blank row
    }
    EXPECT_EQ(screen.row_bytes(1), want_row_1);
  }
}

TEST(ScreenControlBytes, TabOnARowNarrowerThanATabStopEndsAtTheRowsEnd) {
  Screen screen(3, 5);
  put(screen, "AB\tC");
  // A row of five columns has no stop to reach, so the tab ends when the row is full, after three
  // spaces. The cursor waits there, and it is the C that wraps.
  EXPECT_EQ(screen.row_bytes(1), "AB   ");
  EXPECT_EQ(screen.row_bytes(2), padded("C", 5));
  EXPECT_EQ(screen.cursor_column(), 2);
}

TEST(ScreenControlBytes, TabAfterTextMovesOnPrintedCharacters) {
  Screen screen(25, 80);
  put(screen, "AB\tC\tD");
  EXPECT_EQ(screen.row_bytes(1), padded("AB      C       D", 80));
  EXPECT_EQ(screen.cursor_column(), 18);
}

// ---------------------------------------------------------------------------------------------
// Glyphs

TEST(ScreenGlyphs, BytesOutsideTheControlTableAreStoredAndShown) {
  // These are the bytes outside printable ASCII that put_byte does not act on: 7, 9 to 13 and 28
  // to 31 are left out, as they ring, move or clear instead of showing.
  std::vector<uint8_t> shown = {0, 1, 2, 3, 4, 5, 6, 8, 127};
  for (int byte = 14; byte <= 27; ++byte) shown.push_back(static_cast<uint8_t>(byte));
  for (int byte = 128; byte <= 255; ++byte) shown.push_back(static_cast<uint8_t>(byte));
  for (uint8_t byte : shown) {
    SCOPED_TRACE(int{byte});
    Screen screen(25, 80);
    put(screen, "a");
    // Takes away the output for the first letter, so that the search below sees only what the byte
    // itself produced.
    screen.take_output();
    screen.put_byte(byte);
    EXPECT_EQ(screen.cell(1, 2).byte, byte);
    EXPECT_EQ(screen.cell(1, 2).attribute, 7);
    EXPECT_EQ(screen.cursor_row(), 1);
    EXPECT_EQ(screen.cursor_column(), 3);
    EXPECT_NE(screen.take_output().find(glyph_utf8(byte)), std::string::npos);
  }
}

struct GlyphCase {
  uint8_t byte;
  const char* utf8;
};

// Bytes 7, 10 and 13 have glyphs here although put_byte acts on them. The table is asked directly,
// with no screen between.
constexpr GlyphCase kGlyphCases[] = {
    {0, " "},              // shown as a blank
    {1, "\xE2\x98\xBA"},   // U+263A white smiling face
    {3, "\xE2\x99\xA5"},   // U+2665 heart
    {7, "\xE2\x80\xA2"},   // U+2022 bullet
    {10, "\xE2\x97\x99"},  // U+25D9 inverse white circle
    {13, "\xE2\x99\xAA"},  // U+266A eighth note
    {26, "\xE2\x86\x92"},  // U+2192 rightwards arrow
    {32, " "},
    {65, "A"},
    {126, "~"},
    {127, "\xE2\x8C\x82"},  // U+2302 house
    {128, "\xC3\x87"},      // U+00C7 C cedilla
    {176, "\xE2\x96\x91"},  // U+2591 light shade
    {200, "\xE2\x95\x9A"},  // U+255A box drawings double up and right
    {219, "\xE2\x96\x88"},  // U+2588 full block
    {225, "\xC3\x9F"},      // U+00DF sharp s
    {254, "\xE2\x96\xA0"},  // U+25A0 black square
    {255, "\xC2\xA0"},      // U+00A0 no-break space
};

TEST(ScreenGlyphs, KnownCodePage437Glyphs) {
  for (const GlyphCase& c : kGlyphCases) {
    SCOPED_TRACE(int{c.byte});
    EXPECT_EQ(glyph_utf8(c.byte), c.utf8);
  }
}

// Decodes one UTF-8 code point that must fill the whole text; -1 when the text is not one.
int32_t single_code_point(std::string_view text) {
  // The lead byte gives the length and the top bits, and each later byte adds six. For E2 98 BA:
  // E2 leaves 2, 98 makes it 0x98, BA makes it 0x263A. Four-byte characters are refused, as is a
  // lead byte that is itself a continuation.
  if (text.empty()) return -1;
  const auto lead = static_cast<uint8_t>(text[0]);
  std::size_t size = 0;
  int32_t point = 0;
  if (lead < 0x80) {
    size = 1;
    point = lead;
  } else if ((lead & 0xE0) == 0xC0) {
    size = 2;
    point = lead & 0x1F;
  } else if ((lead & 0xF0) == 0xE0) {
    size = 3;
    point = lead & 0x0F;
  } else {
    return -1;
  }
  if (text.size() != size) return -1;
  for (std::size_t i = 1; i < size; ++i) {
    const auto next = static_cast<uint8_t>(text[i]);
    if ((next & 0xC0) != 0x80) return -1;
    point = (point << 6) | (next & 0x3F);
  }
  return point;
}

TEST(ScreenGlyphs, EveryByteHasItsOwnSingleCharacter) {
  std::set<int32_t> points;
  for (int byte = 0; byte <= 255; ++byte) {
    SCOPED_TRACE(byte);
    // A glyph that is empty, malformed or more than one character comes back as -1 and fails the
    // lower bound.
    const int32_t point = single_code_point(glyph_utf8(static_cast<uint8_t>(byte)));
    // One well-formed character, never a control.
    ASSERT_GE(point, 0x20);
    // This range is DEL and the second block of control characters, which a terminal may act on
    // instead of showing.
    EXPECT_FALSE(point >= 0x7F && point <= 0x9F) << point;
    if (byte >= 32 && byte <= 126) {
      EXPECT_EQ(point, byte);
    }
    points.insert(point);
  }
  // Byte 0 and the blank are the only two bytes that look alike.
  EXPECT_EQ(points.size(), 255u);
}

// ---------------------------------------------------------------------------------------------
// Clearing

TEST(ScreenClear, BothModesBlankTheTextWindowAndHome) {
  // In the model both modes give the same result, because its bottom row is blank already. They
  // differ only on a terminal with something on that row, which a later test covers.
  for (const Screen::Clear what : {Screen::Clear::whole_screen, Screen::Clear::text_window}) {
    SCOPED_TRACE(what == Screen::Clear::whole_screen ? "whole screen" : "text window");
    Screen screen(4, 10);
    put(screen, "one\ntwo\nthree\xC8");
    screen.clear(what);
    for (int row = 1; row <= 4; ++row) {
      EXPECT_EQ(screen.row_bytes(row), blank(10)) << row;
      for (int column = 1; column <= 10; ++column) EXPECT_EQ(screen.cell(row, column).attribute, 7);
    }
    EXPECT_EQ(screen.cursor_row(), 1);
    EXPECT_EQ(screen.cursor_column(), 1);
  }
}

TEST(ScreenClear, ClearFromPastTheRowsEndHomes) {
  Screen screen(4, 10);
  put(screen, std::string(10, 'z'));
  screen.clear(Screen::Clear::whole_screen);
  // If the clear left the cursor at column 11, this letter would wrap and land on row 2.
  put(screen, "a");
  EXPECT_EQ(screen.row_bytes(1), padded("a", 10));
  EXPECT_EQ(screen.row_bytes(2), blank(10));
}

// ---------------------------------------------------------------------------------------------
// The terminal follows the model

// A small terminal that knows the sequences a screen writes: cursor position, erase in display
// and in line, the scroll region, index, save and restore of the cursor, graphic rendition
// (ignored), cursor visibility (ignored), the bell, and UTF-8 text with autowrap, where the
// cursor waits on the last column until the next character. Anything else fails the test.
class Terminal {
 public:
  // The fill is what the cells hold before the first byte, to imitate a terminal that was in use.
  // Until a region is set, the scroll region is the whole height.
  Terminal(int rows, int columns, std::string_view fill = " ")
      : rows_(rows),
        columns_(columns),
        bottom_(rows),
        cells_(static_cast<std::size_t>(rows * columns), std::string(fill)) {}

  int row() const { return row_; }
  int column() const { return column_; }
  int bells() const { return bells_; }
  const std::string& cell(int row, int column) const {
    // Cells lie row after row and the arguments count from 1: on 80 columns, row 2, column 1 is
    // index 80.
    return cells_[static_cast<std::size_t>((row - 1) * columns_ + (column - 1))];
  }

  // Each helper gets the index where its part starts and returns the first one it did not use.
  // Nothing is kept of a sequence cut off at the end, so one call must hold whole sequences and
  // whole characters.
  void feed(std::string_view bytes) {
    std::size_t i = 0;
    while (i < bytes.size()) {
      const auto byte = static_cast<uint8_t>(bytes[i]);
      if (byte == 0x1B) {
        i = escape(bytes, i + 1);
      } else if (byte == 0x07) {
        ++bells_;
        ++i;
      } else if (byte < 0x20 || byte == 0x7F) {
        ADD_FAILURE() << "control byte " << int{byte} << " at " << i;
        ++i;
      } else {
        i = text(bytes, i);
      }
    }
  }

 private:
  std::string& at(int row, int column) {
    return cells_[static_cast<std::size_t>((row - 1) * columns_ + (column - 1))];
  }

  std::size_t escape(std::string_view bytes, std::size_t i) {
    if (i >= bytes.size()) {
      ADD_FAILURE() << "escape at the end of the output";
      return i;
    }
    switch (bytes[i]) {
      case '[': return control_sequence(bytes, i + 1);
      case 'D':
        pending_wrap_ = false;
        index();
        return i + 1;
      // The waiting wrap is saved with the position. Without it, a cursor restored to a full row
      // would overwrite the last column instead of wrapping.
      case '7': saved_ = {row_, column_, pending_wrap_}; return i + 1;
      case '8':
        row_ = saved_.row;
        column_ = saved_.column;
        pending_wrap_ = saved_.pending_wrap;
        return i + 1;
      default: ADD_FAILURE() << "unknown escape " << bytes[i]; return i + 1;
    }
  }

  std::size_t control_sequence(std::string_view bytes, std::size_t i) {
    bool private_marker = false;
    if (i < bytes.size() && bytes[i] == '?') {
      private_marker = true;
      ++i;
    }
    std::vector<int> parameters;
    std::string digits;
    bool any_parameter = false;
    while (i < bytes.size() && ((bytes[i] >= '0' && bytes[i] <= '9') || bytes[i] == ';')) {
      any_parameter = true;
      if (bytes[i] == ';') {
        // A parameter left empty counts as 0, so ";5H" gives 0 and 5.
        parameters.push_back(digits.empty() ? 0 : std::stoi(digits));
        digits.clear();
      } else {
        digits += bytes[i];
      }
      ++i;
    }
    // The last parameter has no semicolon after it and is added here: "1;24r" gives 1 in the loop
    // and 24 now. A sequence with no parameters keeps the list empty.
    if (any_parameter) parameters.push_back(digits.empty() ? 0 : std::stoi(digits));
    if (i >= bytes.size()) {
      ADD_FAILURE() << "control sequence cut off";
      return i;
    }
    const char final_byte = bytes[i];
    // Missing and 0 both mean the default, so "H" alone and "0;0H" both go to row 1, column 1.
    const auto parameter = [&](std::size_t index, int fallback) {
      return index < parameters.size() && parameters[index] != 0 ? parameters[index] : fallback;
    };
    if (private_marker) {
      if ((final_byte != 'h' && final_byte != 'l') || parameter(0, 0) != 25) {
        ADD_FAILURE() << "unknown private sequence " << final_byte;
      }
      return i + 1;
    }
    switch (final_byte) {
      case 'H':
        row_ = std::clamp(parameter(0, 1), 1, rows_);
        column_ = std::clamp(parameter(1, 1), 1, columns_);
        pending_wrap_ = false;
        break;
      // For the two erase commands 0 is a mode of its own, from the cursor to the end, and also
      // the default.
      case 'J': erase_display(parameters.empty() ? 0 : parameters[0]); break;
      case 'K': erase_line(parameters.empty() ? 0 : parameters[0]); break;
      case 'r': {
        const int top = parameter(0, 1);
        const int bottom = parameter(1, rows_);
        // A region needs two rows or more; "1;1r" is ignored and the old region stays. On a
        // terminal of two rows without a region, an index on row 1 then moves down and does not
        // scroll.
        if (top < bottom && bottom <= rows_) {
          top_ = top;
          bottom_ = bottom;
          // Setting a region homes the cursor, so whoever sets or ends one must put the cursor
          // back afterwards.
          row_ = 1;
          column_ = 1;
          pending_wrap_ = false;
        }
        break;
      }
      case 'm': break;
      default: ADD_FAILURE() << "unknown control sequence " << final_byte;
    }
    return i + 1;
  }

  // The cursor's own cell belongs to both directions, and the cursor does not move. The scroll
  // region does not limit the erase: mode 2 blanks the bottom row too, so it cannot serve to clear
  // the text window alone.
  void erase_display(int mode) {
    for (int row = 1; row <= rows_; ++row) {
      for (int column = 1; column <= columns_; ++column) {
        const bool before = row < row_ || (row == row_ && column <= column_);
        const bool after = row > row_ || (row == row_ && column >= column_);
        if (mode == 2 || (mode == 1 && before) || (mode == 0 && after)) at(row, column) = " ";
      }
    }
  }

  void erase_line(int mode) {
    for (int column = 1; column <= columns_; ++column) {
      if (mode == 2 || (mode == 1 && column <= column_) || (mode == 0 && column >= column_)) {
        at(row_, column) = " ";
      }
    }
  }

  // Only the region's last row scrolls. With region 1 to 24 of 25 rows, an index on row 24 moves
  // rows 2 to 24 up and blanks row 24, and row 25 keeps its text. On row 25, below the region,
  // nothing happens.
  void index() {
    if (row_ == bottom_) {
      for (int row = top_; row < bottom_; ++row) {
        for (int column = 1; column <= columns_; ++column) at(row, column) = at(row + 1, column);
      }
      for (int column = 1; column <= columns_; ++column) at(bottom_, column) = " ";
    } else if (row_ < rows_) {
      ++row_;
    }
  }

  std::size_t text(std::string_view bytes, std::size_t i) {
    const auto lead = static_cast<uint8_t>(bytes[i]);
    // The lead byte tells how many bytes make up the character, since a cell holds the whole UTF-8
    // text of its glyph.
    std::size_t size = lead < 0x80 ? 1 : (lead & 0xE0) == 0xC0 ? 2 : (lead & 0xF0) == 0xE0 ? 3 : 4;
    if (i + size > bytes.size()) {
      ADD_FAILURE() << "character cut off at " << i;
      return bytes.size();
    }
    // The wrap left waiting by the last column is done only now, and through index, so on the
    // region's last row it scrolls.
    if (pending_wrap_) {
      pending_wrap_ = false;
      column_ = 1;
      index();
    }
    at(row_, column_) = std::string(bytes.substr(i, size));
    if (column_ == columns_) {
      pending_wrap_ = true;
    } else {
      ++column_;
    }
    return i + size;
  }

  struct Saved {
    int row = 1;
    int column = 1;
    bool pending_wrap = false;
  };

  int rows_;
  int columns_;
  int top_ = 1;
  int bottom_;
  int row_ = 1;
  int column_ = 1;
  bool pending_wrap_ = false;
  Saved saved_;
  int bells_ = 0;
  std::vector<std::string> cells_;
};

// Compares the terminal with the model: every cell's glyph, and the visible cursor. The bottom
// row is compared with `bottom_row` instead when one is given.
void expect_terminal_shows(const Terminal& terminal, const Screen& screen,
                           const std::string* bottom_row = nullptr) {
  // Stops at the first cell that differs, as one shift would otherwise report nearly the whole
  // screen. The text for the bottom row is that of a single cell and is expected in each of its
  // columns.
  for (int row = 1; row <= screen.rows(); ++row) {
    for (int column = 1; column <= screen.columns(); ++column) {
      const std::string want = row == screen.rows() && bottom_row != nullptr
                                   ? *bottom_row
                                   : std::string(glyph_utf8(screen.cell(row, column).byte));
      if (terminal.cell(row, column) != want) {
        ADD_FAILURE() << "cell " << row << "," << column << ": terminal shows \""
                      << terminal.cell(row, column) << "\", want \"" << want << "\"";
        return;
      }
    }
  }
  EXPECT_EQ(terminal.row(), screen.cursor_row());
  // After a full row the model stands at W + 1 while the terminal waits on W: 81 in the model
  // matches 80 here.
  EXPECT_EQ(terminal.column(), std::min(screen.cursor_column(), screen.columns()));
}

TEST(ScreenTerminalOutput, SetupSequenceMakesTheTextWindowTheScrollRegion) {
  Screen screen(25, 80);
  EXPECT_NE(screen.setup_sequence().find("\033[1;24r"), std::string::npos);
}

TEST(ScreenTerminalOutput, ClearModesOnATerminalFullOfJunk) {
  for (const Screen::Clear what : {Screen::Clear::whole_screen, Screen::Clear::text_window}) {
    const bool whole = what == Screen::Clear::whole_screen;
    SCOPED_TRACE(whole ? "whole screen" : "text window");
    Screen screen(5, 8);
    Terminal terminal(5, 8, "#");
    terminal.feed(screen.setup_sequence());
    screen.clear(what);
    terminal.feed(screen.take_output());
    const std::string junk = "#";
    // Clearing the text window must leave the junk on the terminal's bottom row, though the model
    // holds that row as blank; the junk is therefore given as what to expect there.
    expect_terminal_shows(terminal, screen, whole ? nullptr : &junk);
  }
}

TEST(ScreenTerminalOutput, RestoreSequenceKeepsTheCursorAndEndsTheScrollRegion) {
  Screen screen(5, 8);
  Terminal terminal(5, 8);
  terminal.feed(screen.setup_sequence());
  put(screen, "a\nb\nc");
  terminal.feed(screen.take_output());
  terminal.feed(Screen::kRestoreSequence);
  // Ending the region homes a terminal's cursor, so finding it still behind the c shows that the
  // sequence brings it back.
  EXPECT_EQ(terminal.row(), 3);
  EXPECT_EQ(terminal.column(), 2);
  // With no scroll region, an index on the bottom row moves the bottom row up too.
  terminal.feed("\033[5;1HZ\033D");
  // The Z was written on row 5 and moved up with the rest. Were the region still 1 to 4, the index
  // on row 5 would do nothing, and a would still be on row 1.
  EXPECT_EQ(terminal.cell(4, 1), "Z");
  EXPECT_EQ(terminal.cell(1, 1), "b");
}

// Tells random_operation whether it may clear the bottom row as well, by byte 12 or by a
// whole-screen clear.
enum class WholeClears : bool { no, yes };

// One random operation on the screen, fed to the terminal now and then.
void random_operation(std::mt19937& random, Screen& screen, int& bells,
                      WholeClears whole_clears = WholeClears::yes) {
  static constexpr uint8_t kActing[] = {7, 9, 10, 11, 12, 13, 28, 29, 30, 31};
  // Of 100 operations on average 50 print a letter, 12 print some other byte that shows, 22 use an
  // acting byte, 8 end the line, 1 clears and 7 go through put_direct.
  const auto pick = random() % 100;
  if (pick < 50) {
    screen.put_byte(static_cast<uint8_t>('a' + random() % 26));
  } else if (pick < 62) {
    // Any byte that shows as its own character.
    uint8_t byte = 0;
    do {
      byte = static_cast<uint8_t>(random() % 256);
    } while (std::find(std::begin(kActing), std::end(kActing), byte) != std::end(kActing));
    screen.put_byte(byte);
  } else if (pick < 84) {
    uint8_t byte = 0;
    byte = kActing[random() % std::size(kActing)];
    // Clear less often than the byte comes up, and never where the bottom row must stay.
    if (byte == 12 && (whole_clears == WholeClears::no || random() % 4 != 0)) byte = 10;
    // Counted after the exchange above, and for put_direct as well: the total must equal the bells
    // that the terminal hears.
    if (byte == 7) ++bells;
    screen.put_byte(byte);
  } else if (pick < 92) {
    screen.line_end();
  } else if (pick < 93) {
    screen.clear(random() % 2 && whole_clears == WholeClears::yes ? Screen::Clear::whole_screen
                                                                  : Screen::Clear::text_window);
  } else {
    static constexpr uint8_t kDirect[] = {7, 8, 10, 13, 'e', 'r', 200};
    const uint8_t byte = kDirect[random() % std::size(kDirect)];
    if (byte == 7) ++bells;
    screen.put_direct(byte);
  }
}

TEST(ScreenTerminalOutput, TerminalShowsWhatTheModelHolds) {
  struct Size {
    int rows;
    int columns;
  };
  // The small sizes bring the edges up often: two rows leave a text window of one, and with one
  // column each character fills its row.
  constexpr Size kSizes[] = {{25, 80}, {3, 5}, {2, 4}, {4, 10}, {6, 8}, {3, 1}, {2, 9}};
  for (uint32_t seed = 1; seed <= 300; ++seed) {
    const Size size = kSizes[seed % std::size(kSizes)];
    SCOPED_TRACE(testing::Message() << "seed " << seed << ", " << size.rows << "x" << size.columns);
    // The seed fixes both the size and the operations. The standard defines the numbers of
    // mt19937, so a seed named in a failure gives the same run again.
    std::mt19937 random(seed);
    Screen screen(size.rows, size.columns);
    Terminal terminal(size.rows, size.columns);
    terminal.feed(screen.setup_sequence());
    int bells = 0;
    const int operations = size.rows * size.columns > 100 ? 1500 : 300;
    for (int i = 0; i < operations; ++i) {
      random_operation(random, screen, bells);
      // Output is fed about once in 20 operations, so it mostly covers several at once, and the
      // result has to be right for them together.
      if (random() % 20 == 0) {
        terminal.feed(screen.take_output());
        expect_terminal_shows(terminal, screen);
        // The comparison records a failure but does not leave the test, so the loops stop here,
        // before later operations and seeds add more reports.
        if (testing::Test::HasFailure()) return;
      }
    }
    terminal.feed(screen.take_output());
    expect_terminal_shows(terminal, screen);
    EXPECT_EQ(terminal.bells(), bells);
    if (testing::Test::HasFailure()) return;
  }
}

TEST(ScreenTerminalOutput, PrintingNeverTouchesTheTerminalsBottomRow) {
  // The terminal starts full of junk and only the text window is cleared: whatever is printed
  // afterwards, without byte 12 or a whole-screen clear, the junk on the bottom row stays.
  constexpr std::pair<int, int> kSizes[] = {{25, 80}, {3, 5}, {2, 4}, {5, 9}};
  for (uint32_t seed = 1; seed <= 100; ++seed) {
    const auto [rows, columns] = kSizes[seed % std::size(kSizes)];
    SCOPED_TRACE(testing::Message() << "seed " << seed << ", " << rows << "x" << columns);
    std::mt19937 random(seed);
    Screen screen(rows, columns);
    Terminal terminal(rows, columns, "#");
    terminal.feed(screen.setup_sequence());
    // The model starts blank while the terminal is full of junk. This clear makes the text window
    // agree on both sides and leaves the bottom row alone.
    screen.clear(Screen::Clear::text_window);
    terminal.feed(screen.take_output());
    const std::string junk = "#";
    int bells = 0;
    for (int i = 0; i < 600; ++i) {
      random_operation(random, screen, bells, WholeClears::no);
      if (random() % 10 == 0) {
        terminal.feed(screen.take_output());
        expect_terminal_shows(terminal, screen, &junk);
        if (testing::Test::HasFailure()) return;
      }
    }
    terminal.feed(screen.take_output());
    expect_terminal_shows(terminal, screen, &junk);
    // The model's bottom row has stayed blank too, so nothing was stored there that the comparison
    // with the junk would have passed over.
    EXPECT_EQ(screen.row_bytes(rows), blank(columns));
    EXPECT_EQ(terminal.bells(), bells);
    if (testing::Test::HasFailure()) return;
  }
}

}  // namespace
}  // namespace tavik
