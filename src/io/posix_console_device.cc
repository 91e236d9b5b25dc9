#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "io/console_device.h"
#include "io/posix_write.h"

namespace tavik {

namespace {

// What a signal handler needs to give the terminal back; set before the handlers are
// installed, read only by them and by give_back_terminal.
struct TakenTerminal {
  char restore[64] = {};
  std::size_t restore_size = 0;
  termios saved_mode{};
  bool mode_saved = false;
};
TakenTerminal taken;
volatile sig_atomic_t terminal_taken = 0;

constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

// Only async-signal-safe calls: write, tcsetattr, signal, raise.
void restore_terminal() {
  if (!terminal_taken) return;
  terminal_taken = 0;
  write_all(STDOUT_FILENO, std::string_view(taken.restore, taken.restore_size));
  if (taken.mode_saved) ::tcsetattr(STDIN_FILENO, TCSANOW, &taken.saved_mode);
}

extern "C" void end_by_signal(int signal_number) {
  const int saved_errno = errno;
  restore_terminal();
  ::signal(signal_number, SIG_DFL);
  ::raise(signal_number);  // ends the process as the signal would have
  errno = saved_errno;
}

}  // namespace

PosixConsoleDevice::PosixConsoleDevice()
    : input_is_terminal_(::isatty(STDIN_FILENO) == 1),
      output_is_terminal_(::isatty(STDOUT_FILENO) == 1) {}

std::optional<WindowSize> PosixConsoleDevice::window_size() {
  winsize size{};
  if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0) return std::nullopt;
  return WindowSize{size.ws_row, size.ws_col};
}

void PosixConsoleDevice::write_output(std::string_view bytes) { write_all(STDOUT_FILENO, bytes); }

void PosixConsoleDevice::write_error(std::string_view bytes) { write_all(STDERR_FILENO, bytes); }

void PosixConsoleDevice::take_over_terminal(std::string_view restore_sequence) {
  if (terminal_taken || !output_is_terminal_) return;
  taken.restore_size = std::min(restore_sequence.size(), sizeof taken.restore);
  std::memcpy(taken.restore, restore_sequence.data(), taken.restore_size);
  // A run in the background leaves the terminal's mode to the job in front; changing it there
  // would only stop the run.
  const bool in_front = ::tcgetpgrp(STDIN_FILENO) == ::getpgrp();
  if (input_is_terminal_ && in_front && ::tcgetattr(STDIN_FILENO, &taken.saved_mode) == 0) {
    taken.mode_saved = true;
    termios mode = taken.saved_mode;
    mode.c_lflag &= static_cast<tcflag_t>(~(ECHO | ECHONL | ICANON));
    mode.c_cc[VMIN] = 1;
    mode.c_cc[VTIME] = 0;
    ::tcsetattr(STDIN_FILENO, TCSANOW, &mode);
  }
  terminal_taken = 1;
  struct sigaction action {};
  action.sa_handler = end_by_signal;
  sigemptyset(&action.sa_mask);
  for (int signal_number : kEndingSignals) {
    struct sigaction previous {};
    ::sigaction(signal_number, nullptr, &previous);
    // A signal that the caller of the run ignores stays ignored.
    if (previous.sa_handler != SIG_IGN) ::sigaction(signal_number, &action, nullptr);
  }
}

void PosixConsoleDevice::give_back_terminal() {
  sigset_t blocked;
  sigset_t previous;
  sigemptyset(&blocked);
  for (int signal_number : kEndingSignals) sigaddset(&blocked, signal_number);
  ::sigprocmask(SIG_BLOCK, &blocked, &previous);
  restore_terminal();
  ::sigprocmask(SIG_SETMASK, &previous, nullptr);
}

void PosixConsoleDevice::discard_type_ahead() {
  if (input_is_terminal_) ::tcflush(STDIN_FILENO, TCIFLUSH);
}

void PosixConsoleDevice::wait_for_key() {
  char key = 0;
  while (::read(STDIN_FILENO, &key, 1) < 0 && errno == EINTR) {
  }
}

void ConsoleDevice::exit_process(int status) {
  end_process(status);
  std::abort();
}

void PosixConsoleDevice::end_process(int status) { ::_exit(status); }

}  // namespace tavik
