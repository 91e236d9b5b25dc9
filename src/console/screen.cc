#include "console/screen.h"

#include <algorithm>
#include <string>
#include <utility>

#include "console/code_page_437.h"
#include "text/control_bytes.h"

namespace tavik {

namespace {

std::string cursor_position(int row, int column) {
  return "\033[" + std::to_string(row) + ';' + std::to_string(column) + 'H';
}

}  // namespace

Screen::Screen(int rows, int columns)
    : rows_(rows), columns_(columns), cells_(static_cast<std::size_t>(rows * columns)) {}

const Screen::Cell& Screen::cell(int row, int column) const {
  return cells_[static_cast<std::size_t>((row - 1) * columns_ + (column - 1))];
}

std::string Screen::row_bytes(int row) const {
  std::string bytes;
  for (int column = 1; column <= columns_; ++column) {
    bytes += static_cast<char>(cell(row, column).byte);
  }
  return bytes;
}

void Screen::put_byte(uint8_t byte) {
  switch (byte) {
    case kBell: output_ += '\a'; return;
    case kTab:
      put_printable(' ');
      // On a row narrower than a tab stop, the row's end is the only stop there is.
      while ((column_ - 1) % 8 != 0 && !(columns_ < 8 && column_ > columns_)) {
        put_printable(' ');
      }
      return;
    case kLineFeed:
    case kCarriageReturn: line_end(); return;
    case kHome:
      row_ = 1;
      column_ = 1;
      return;
    case kFormFeed: clear(Clear::whole_screen); return;
    case kCursorRight:
      if (column_ < columns_) {
        ++column_;
      } else if (row_ < text_window_rows()) {
        ++row_;
        column_ = 1;
      }
      return;
    case kCursorLeft:
      if (column_ > 1) {
        column_ = std::min(column_ - 1, columns_);
      } else if (row_ > 1) {
        --row_;
        column_ = columns_;
      }
      return;
    case kCursorUp:
      if (row_ > 1) --row_;
      return;
    case kCursorDown:
      if (row_ < text_window_rows()) ++row_;
      return;
    default: put_printable(byte);
  }
}

void Screen::put_direct(uint8_t byte) {
  switch (byte) {
    case kBell: output_ += '\a'; return;
    case kCarriageReturn: column_ = 1; return;
    case kLineFeed: next_row(); return;
    default: put_printable(byte);
  }
}

void Screen::line_end() {
  column_ = 1;
  next_row();
}

void Screen::next_row() {
  if (row_ < text_window_rows()) {
    ++row_;
  } else {
    scroll_text_window();
  }
}

void Screen::put_printable(uint8_t byte) {
  if (column_ > columns_) line_end();
  Cell& target = cells_[static_cast<std::size_t>((row_ - 1) * columns_ + (column_ - 1))];
  target = Cell{byte, kAttribute};
  move_terminal_cursor(row_, column_);
  output_ += glyph_utf8(byte);
  // A terminal that has written its last column waits to wrap; where its cursor then is
  // differs from terminal to terminal, so the next move names the place.
  if (column_ == columns_) {
    forget_terminal_cursor();
  } else {
    terminal_column_ = column_ + 1;
  }
  ++column_;
}

void Screen::scroll_text_window() {
  const int last = text_window_rows();
  std::copy(cells_.begin() + columns_, cells_.begin() + last * columns_, cells_.begin());
  std::fill(cells_.begin() + (last - 1) * columns_, cells_.begin() + last * columns_, Cell{});
  if (last >= 2) {
    // A line feed on the scroll region's last row scrolls the region alone.
    move_terminal_cursor(last, 1);
    output_ += "\033D";
  } else {
    // A region of one row is not a region to a terminal: blank the row instead.
    move_terminal_cursor(1, 1);
    output_ += "\033[2K";
  }
}

void Screen::blank_rows(int first, int last) {
  std::fill(cells_.begin() + (first - 1) * columns_, cells_.begin() + last * columns_, Cell{});
}

void Screen::clear(Clear what) {
  if (what == Clear::whole_screen) {
    blank_rows(1, rows_);
    output_ += "\033[2J";
  } else {
    blank_rows(1, text_window_rows());
    output_ += cursor_position(text_window_rows(), columns_) + "\033[1J";
  }
  forget_terminal_cursor();
  row_ = 1;
  column_ = 1;
}

void Screen::move_terminal_cursor(int row, int column) {
  if (terminal_row_ == row && terminal_column_ == column) return;
  output_ += cursor_position(row, column);
  terminal_row_ = row;
  terminal_column_ = column;
}

std::string Screen::take_output() {
  move_terminal_cursor(row_, std::min(column_, columns_));
  return std::exchange(output_, {});
}

std::string Screen::scroll_region_sequence() const {
  if (text_window_rows() < 2) return "";
  return "\033[1;" + std::to_string(text_window_rows()) + "r";
}

std::string Screen::setup_sequence() {
  forget_terminal_cursor();  // setting the scroll region homes the cursor
  return "\033[0;37;40m\033[?25h" + scroll_region_sequence();
}

std::string Screen::resume_sequence() const {
  // The cursor is saved and restored around the scroll region, which homes it; the restore
  // brings back the attributes saved with it, so the colour comes after.
  return "\0337" + scroll_region_sequence() + "\0338\033[0;37;40m\033[?25h";
}

}  // namespace tavik
