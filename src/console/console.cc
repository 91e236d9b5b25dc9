#include "console/console.h"

#include "errors/numbered_failure.h"
#include "text/control_bytes.h"

namespace tavik {

namespace {

// A text window needs a row above the bottom row; a size past any real terminal's is taken
// for one that could not be learnt.
WindowSize usable_size(std::optional<WindowSize> size) {
  constexpr int kLargest = 4096;
  if (!size || size->rows < 2 || size->columns < 1 || size->rows > kLargest ||
      size->columns > kLargest) {
    return ScreenConsole::kDefaultSize;
  }
  return *size;
}

}  // namespace

void Console::clear_screen(int16_t mode) {
  switch (mode) {
    case -1:
    case 0: clear(Screen::Clear::whole_screen); return;
    case 2: clear(Screen::Clear::text_window); return;
    case 1: return;
    default:
      raise(ErrorNumber::illegal_function_call,
            FailureCause{.reason = "no such clear-screen mode"});
  }
}

void RedirectedConsole::put_bytes(std::string_view bytes) {
  // The bytes written as they are go over a run at a time: byte 0, left out, and the line
  // ends, written as the pair, end a run.
  std::size_t run = 0;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const auto byte = static_cast<uint8_t>(bytes[i]);
    if (byte == 0 || byte == kCarriageReturn || byte == kLineFeed) {
      pending_.append(bytes.substr(run, i - run));
      run = i + 1;
      if (byte != 0) {
        pending_ += "\r\n";
        column_ = 0;
      }
      continue;
    }
    switch (byte) {
      case kHome:
      case kFormFeed: column_ = 0; break;
      case kTab:
        column_ = (column_ + 9) & ~7;  // to the next tab stop: columns 9, 17, 25, ...
        break;
      default: ++column_;
    }
  }
  pending_.append(bytes.substr(run));
}

void RedirectedConsole::line_end() {
  pending_ += "\r\n";
  column_ = 0;
}

// Straight to standard output after what is pending: no buffer is needed, since the untrapped
// failure report may be that the host's memory has run out.
void RedirectedConsole::write_direct(std::string_view bytes) {
  flush();
  device_.write_output(bytes);
}

void RedirectedConsole::flush() {
  if (pending_.empty()) return;
  device_.write_output(pending_);
  pending_.clear();
}

ScreenConsole::ScreenConsole(ConsoleDevice& device)
    : ScreenConsole(device, usable_size(device.window_size())) {}

ScreenConsole::ScreenConsole(ConsoleDevice& device, WindowSize size)
    : Console(size.columns), device_(device), screen_(size.rows, size.columns) {
  device_.take_over_terminal(Screen::kRestoreSequence, screen_.resume_sequence());
  device_.write_output(screen_.setup_sequence());
}

void ScreenConsole::write_direct(std::string_view bytes) {
  for (char byte : bytes) screen_.put_direct(static_cast<uint8_t>(byte));
  flush();
}

void ScreenConsole::flush() {
  if (device_.terminal_resumed()) screen_.forget_terminal_cursor();
  const std::string output = screen_.take_output();
  if (!output.empty()) device_.write_output(output);
}

void ScreenConsole::give_back() {
  flush();
  device_.give_back_terminal();
}

std::unique_ptr<Console> make_console(ConsoleDevice& device) {
  if (device.output_is_terminal()) return std::make_unique<ScreenConsole>(device);
  return std::make_unique<RedirectedConsole>(device);
}

}  // namespace tavik
