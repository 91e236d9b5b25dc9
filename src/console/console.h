#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "console/console_device.h"
#include "console/screen.h"
#include "text/output_target.h"

namespace tavik {

// The console as print statements see it: the screen when standard output is a terminal,
// standard output as a plain byte stream when it is redirected.
class Console : public OutputTarget {
 public:
  using OutputTarget::OutputTarget;

  // The clear-screen step: modes -1 and 0 blank the whole screen, 2 the text window alone, 1
  // leaves it. Any other mode raises 5.
  void clear_screen(int16_t mode);
  // Direct console output, past the console's byte rules: the untrapped failure report and
  // the exit prompt.
  virtual void write_direct(std::string_view bytes) = 0;
  // Hands what has been printed to the host.
  virtual void flush() = 0;
  // The terminal as it was before the run; nothing to give back on redirected output.
  virtual void give_back() = 0;

 protected:
  virtual void clear(Screen::Clear what) = 0;
};

// Console text written to redirected standard output: every byte as it is, but byte 0 left out
// and carriage return and line feed each written as the pair. The column counter stands in for
// the cursor; nothing wraps.
class RedirectedConsole final : public Console {
 public:
  static constexpr int kWidth = 80;

  explicit RedirectedConsole(ConsoleDevice& device) : Console(kWidth), device_(device) {}

  int column() const override { return column_; }
  void put_bytes(std::string_view bytes) override;
  void line_end() override;
  void end_statement() override { flush(); }
  void write_direct(std::string_view bytes) override;
  void flush() override;
  void give_back() override { flush(); }

 protected:
  // The screen is not standard output, so nothing is written.
  void clear(Screen::Clear) override {}

 private:
  ConsoleDevice& device_;
  int column_ = 0;
  std::string pending_;
};

// Console text shown on the terminal, through the screen model.
class ScreenConsole final : public Console {
 public:
  // The size when the terminal cannot tell its own.
  static constexpr WindowSize kDefaultSize{25, 80};

  explicit ScreenConsole(ConsoleDevice& device);

  int column() const override { return screen_.cursor_column() - 1; }
  void put_bytes(std::string_view bytes) override {
    for (const char byte : bytes) screen_.put_byte(static_cast<uint8_t>(byte));
  }
  void line_end() override { screen_.line_end(); }
  void end_statement() override { flush(); }
  void write_direct(std::string_view bytes) override;
  void flush() override;
  void give_back() override;

  const Screen& screen() const { return screen_; }

 protected:
  void clear(Screen::Clear what) override { screen_.clear(what); }

 private:
  ScreenConsole(ConsoleDevice& device, WindowSize size);

  ConsoleDevice& device_;
  Screen screen_;
};

// The console that fits standard output, as the device found it at start-up.
std::unique_ptr<Console> make_console(ConsoleDevice& device);

}  // namespace tavik
