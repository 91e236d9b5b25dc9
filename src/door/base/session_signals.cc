#include "door/base/session_signals.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <unistd.h>

namespace tavik::door {

namespace {

int write_end = -1;

void note_signal(int signal_number) {
  const int saved = errno;
  const unsigned char byte = static_cast<unsigned char>(signal_number);
  // A full pipe loses the byte, never the loop: dozens of signals are waiting to be read.
  [[maybe_unused]] const ssize_t put = ::write(write_end, &byte, 1);
  errno = saved;
}

void set_handler(int signal_number, void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  action.sa_flags = SA_RESTART;
  ::sigemptyset(&action.sa_mask);
  ::sigaction(signal_number, &action, nullptr);
}

}  // namespace

std::optional<SignalPipe> SignalPipe::catch_session_signals() {
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) return std::nullopt;
  write_end = ends[1];
  for (int signal_number : kEndingSignals) set_handler(signal_number, note_signal);
  set_handler(SIGCHLD, note_signal);
  set_handler(SIGPIPE, SIG_IGN);
  return SignalPipe(UniqueFd(ends[0]));
}

std::optional<CaughtSignal> SignalPipe::next() const {
  unsigned char byte = 0;
  if (::read(read_end_.get(), &byte, 1) != 1) return std::nullopt;
  return CaughtSignal{byte};
}

std::optional<int> SignalPipe::take_ending() const {
  while (const std::optional<CaughtSignal> caught = next()) {
    if (!caught->is_child_end()) return caught->number;
  }
  return std::nullopt;
}

void restore_default_signals() {
  for (int signal_number : kEndingSignals) set_handler(signal_number, SIG_DFL);
  set_handler(SIGCHLD, SIG_DFL);
  set_handler(SIGPIPE, SIG_DFL);
  sigset_t none;
  ::sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
}

std::string signal_name(int number) {
  const char* name = sigabbrev_np(number);
  return name != nullptr ? name : std::to_string(number);
}

std::string ended_by_signal(int number) { return "ended by signal " + signal_name(number); }

}  // namespace tavik::door
