#pragma once

#include <optional>
#include <string_view>

namespace tavik {

struct WindowSize {
  int rows = 0;
  int columns = 0;
};

// The host's standard input and output and, where they are one, the terminal; abstract so
// that tests can watch the console without a terminal.
class ConsoleDevice {
 public:
  virtual ~ConsoleDevice() = default;

  // Learnt once, at start-up.
  virtual bool input_is_terminal() const = 0;
  virtual bool output_is_terminal() const = 0;
  // The terminal's size, when the host can tell it.
  virtual std::optional<WindowSize> window_size() = 0;
  // Writes to standard output. Console output never fails: a failed write is not reported.
  virtual void write_output(std::string_view bytes) = 0;
  // Writes to standard error, past the console: the diagnostic after a failed run.
  virtual void write_error(std::string_view bytes) = 0;
  // Takes the terminal over for the run: keys typed are kept unechoed as type-ahead. The
  // restore sequence is written should a signal end or stop the process, and the resume
  // sequence when a stopped run goes on.
  virtual void take_over_terminal(std::string_view restore_sequence,
                                  std::string_view resume_sequence) = 0;
  // Gives the terminal back as it was; does nothing when it was not taken over.
  virtual void give_back_terminal() = 0;
  // True once after a stopped run went on: the terminal's picture and cursor are not the run's.
  virtual bool terminal_resumed() { return false; }
  virtual void discard_type_ahead() = 0;
  // Waits for one key, read without echo.
  virtual void wait_for_key() = 0;
};

// Standard input and output of this process.
class PosixConsoleDevice final : public ConsoleDevice {
 public:
  PosixConsoleDevice();

  bool input_is_terminal() const override { return input_is_terminal_; }
  bool output_is_terminal() const override { return output_is_terminal_; }
  std::optional<WindowSize> window_size() override;
  void write_output(std::string_view bytes) override;
  void write_error(std::string_view bytes) override;
  void take_over_terminal(std::string_view restore_sequence,
                          std::string_view resume_sequence) override;
  void give_back_terminal() override;
  bool terminal_resumed() override;
  void discard_type_ahead() override;
  void wait_for_key() override;

 private:
  bool input_is_terminal_;
  bool output_is_terminal_;
  bool taken_ = false;
};

}  // namespace tavik
