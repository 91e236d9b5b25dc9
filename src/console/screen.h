#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tavik {

// The text screen of the console: R rows by W columns, counted from 1. Printing moves the
// cursor and scrolls only in the text window, rows 1 to R-1; row R is blanked only by a clear.
// The screen keeps a model of its cells and cursor and, beside it, the ECMA-48 control
// sequences that bring a terminal to the same picture, so that the model can be checked without
// a terminal and the terminal follows the model.
class Screen {
 public:
  // Light grey on black, the colour of every character and every blanked row.
  static constexpr uint8_t kAttribute = 7;

  struct Cell {
    uint8_t byte = ' ';
    uint8_t attribute = kAttribute;
  };

  enum class Clear { whole_screen, text_window };

  Screen(int rows, int columns);

  int rows() const { return rows_; }
  int columns() const { return columns_; }
  int cursor_row() const { return row_; }
  // From 1 to W + 1: after a character in column W the cursor stands past the end of the row.
  int cursor_column() const { return column_; }
  const Cell& cell(int row, int column) const;
  // The bytes of a row, one a column.
  std::string row_bytes(int row) const;

  // A byte by the console's rules: bell, tab, line ends, 11, 12 and 28 to 31 act; every other
  // byte shows as its own character.
  void put_byte(uint8_t byte);
  // To column 1 of the next row, scrolling the text window on its last row.
  void line_end();
  void clear(Clear what);
  // A byte of direct console output, by a teletype's rules: carriage return to column 1, line
  // feed one row down, the bell sounds, every other byte shows.
  void put_direct(uint8_t byte);

  // The control sequences since the last call, with the terminal's cursor put where the
  // model's visible cursor is.
  std::string take_output();

  // Sets the terminal up for the screen: the colour, a visible cursor, the text window as the
  // scroll region.
  std::string setup_sequence();
  // Sets the terminal up for the screen again after a stop, leaving its cursor where it stands.
  std::string resume_sequence() const;
  // The terminal's cursor has been moved by others: the next output puts it in place anew.
  void forget_terminal_cursor() { terminal_row_ = 0; }
  // Gives the terminal back: no scroll region, the cursor where it stands, plain attributes and
  // a visible cursor. Safe to write from a signal handler.
  static constexpr const char* kRestoreSequence = "\0337\033[r\0338\033[0m\033[?25h";

 private:
  void put_printable(uint8_t byte);
  void next_row();
  void scroll_text_window();
  void blank_rows(int first, int last);
  void move_terminal_cursor(int row, int column);
  std::string scroll_region_sequence() const;
  int text_window_rows() const { return rows_ - 1; }

  int rows_;
  int columns_;
  int row_ = 1;
  int column_ = 1;
  std::vector<Cell> cells_;
  std::string output_;
  int terminal_row_ = 0;  // 0 while the terminal's cursor is not known
  int terminal_column_ = 0;
};

}  // namespace tavik
