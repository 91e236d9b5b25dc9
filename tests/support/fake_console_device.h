#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "console/console_device.h"

namespace tavik::testing {

// Standard input and output as a test sets them: redirected or terminals, a window size, and
// everything written kept in `output`.
class FakeConsoleDevice final : public ConsoleDevice {
 public:
  bool input_terminal = false;
  bool output_terminal = false;
  std::optional<WindowSize> size = WindowSize{25, 80};

  std::string output;
  std::string error_output;      // everything written to standard error
  int give_backs_at_error = -1;  // how often the terminal was given back before that
  bool taken_over = false;
  int give_backs = 0;
  int type_ahead_discards = 0;
  int keys_waited = 0;
  // Where in `output` the device began to wait for a key, or npos.
  std::size_t output_at_key_wait = std::string::npos;

  bool input_is_terminal() const override { return input_terminal; }
  bool output_is_terminal() const override { return output_terminal; }
  std::optional<WindowSize> window_size() override { return size; }
  void write_output(std::string_view bytes) override { output += bytes; }
  void write_error(std::string_view bytes) override {
    error_output += bytes;
    give_backs_at_error = give_backs;
  }
  void take_over_terminal(std::string_view, std::string_view) override { taken_over = true; }
  void give_back_terminal() override { ++give_backs; }
  void discard_type_ahead() override { ++type_ahead_discards; }
  void wait_for_key() override {
    ++keys_waited;
    output_at_key_wait = output.size();
  }
};

}  // namespace tavik::testing
