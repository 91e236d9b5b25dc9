#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include "console/console_device.h"
#include "console/run_signals.h"
#include "files/host_call.h"
#include "files/posix_write.h"

namespace tavik {

namespace {

// A terminal is what has a terminal's mode.
bool is_terminal(int fd) {
  termios mode{};
  return ::tcgetattr(fd, &mode) == 0;
}

}  // namespace

PosixConsoleDevice::PosixConsoleDevice()
    : input_is_terminal_(is_terminal(STDIN_FILENO)),
      output_is_terminal_(is_terminal(STDOUT_FILENO)) {}

std::optional<WindowSize> PosixConsoleDevice::window_size() {
  winsize size{};
  if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0) return std::nullopt;
  return WindowSize{size.ws_row, size.ws_col};
}

void PosixConsoleDevice::write_output(std::string_view bytes) { write_all(STDOUT_FILENO, bytes); }

void PosixConsoleDevice::write_error(std::string_view bytes) { write_all(STDERR_FILENO, bytes); }

void PosixConsoleDevice::take_over_terminal(std::string_view restore_sequence,
                                            std::string_view resume_sequence) {
  if (taken_ || !output_is_terminal_) return;
  // A run in the background leaves the terminal's mode to the job in front; changing it there
  // would only stop the run.
  termios saved{};
  termios run{};
  const bool has_mode =
      input_is_terminal_ && in_front_of_terminal() && ::tcgetattr(STDIN_FILENO, &saved) == 0;
  if (has_mode) {
    run = saved;
    run.c_lflag &= static_cast<tcflag_t>(~(ECHO | ECHONL | ICANON));
    run.c_cc[VMIN] = 1;
    run.c_cc[VTIME] = 0;
  }
  keep_terminal_for_signals({.restore_sequence = restore_sequence,
                             .resume_sequence = resume_sequence,
                             .saved_mode = has_mode ? &saved : nullptr,
                             .run_mode = has_mode ? &run : nullptr});
  if (has_mode) ::tcsetattr(STDIN_FILENO, TCSANOW, &run);
  taken_ = true;
}

void PosixConsoleDevice::give_back_terminal() {
  if (!taken_) return;
  taken_ = false;
  give_terminal_back();
}

bool PosixConsoleDevice::terminal_resumed() { return terminal_resumed_since_last_asked(); }

void PosixConsoleDevice::discard_type_ahead() {
  if (input_is_terminal_) ::tcflush(STDIN_FILENO, TCIFLUSH);
}

void PosixConsoleDevice::wait_for_key() {
  char key = 0;
  retry_interrupted([&] { return ::read(STDIN_FILENO, &key, 1); });
}

}  // namespace tavik
