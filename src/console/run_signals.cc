#include "console/run_signals.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "files/posix_write.h"

namespace tavik {

namespace {

// What the handlers need; written with the signals held back, read by the handlers.
struct Kept {
  char restore[64] = {};
  std::size_t restore_size = 0;
  char resume[64] = {};
  std::size_t resume_size = 0;
  termios saved_mode{};
  termios run_mode{};
  bool has_saved_mode = false;
  bool has_run_mode = false;
};
Kept kept;
volatile sig_atomic_t terminal_kept = 0;
volatile sig_atomic_t terminal_resumed = 0;
// Given back for a stop, and not yet taken again: the run went on in the background.
volatile sig_atomic_t terminal_suspended = 0;
volatile sig_atomic_t file_to_cut = -1;
bool stop_handler_installed = false;

// The ending signals, and with the terminal's: SIGTSTP and SIGCONT, which give it back and take
// it again, and SIGTTOU, held back so that giving the terminal back from the background goes on
// instead of stopping the run.
sigset_t signals_of(bool with_terminal) {
  sigset_t set;
  sigemptyset(&set);
  for (const int signal_number : kEndingSignals) sigaddset(&set, signal_number);
  if (with_terminal) {
    sigaddset(&set, SIGTSTP);
    sigaddset(&set, SIGCONT);
    sigaddset(&set, SIGTTOU);
  }
  return set;
}

// Only async-signal-safe calls from here to the handlers' end: write, tcsetattr, tcgetpgrp,
// getpgrp, ftruncate, sigaction, sigprocmask, raise.
void restore_terminal() {
  if (!terminal_kept) return;
  terminal_kept = 0;
  write_all(STDOUT_FILENO, std::string_view(kept.restore, kept.restore_size));
  if (kept.has_saved_mode) ::tcsetattr(STDIN_FILENO, TCSANOW, &kept.saved_mode);
}

// After a stop, only in front: sent on in the background, the run leaves the terminal to the
// job in front until it is brought to the front itself.
void take_terminal_again() {
  if (!terminal_suspended || !in_front_of_terminal()) return;
  terminal_suspended = 0;
  write_all(STDOUT_FILENO, std::string_view(kept.resume, kept.resume_size));
  if (kept.has_run_mode) ::tcsetattr(STDIN_FILENO, TCSANOW, &kept.run_mode);
  terminal_kept = 1;
  terminal_resumed = 1;
}

extern "C" void on_ending_signal(int signal_number);
extern "C" void on_stop_signal(int signal_number);
extern "C" void on_continue_signal(int signal_number);

// A handler with every signal of the handlers held back while it runs.
struct sigaction action_of(void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  action.sa_mask = signals_of(true);
  return action;
}

void handle(int signal_number, void (*handler)(int)) {
  const struct sigaction action = action_of(handler);
  ::sigaction(signal_number, &action, nullptr);
}

// Installs the handler unless the run's caller ignores the signal: then it stays ignored.
void handle_unless_ignored(int signal_number, void (*handler)(int)) {
  const struct sigaction action = action_of(handler);
  struct sigaction previous {};
  ::sigaction(signal_number, &action, &previous);
  if (previous.sa_handler == SIG_IGN) ::sigaction(signal_number, &previous, nullptr);
}

extern "C" void on_ending_signal(int signal_number) {
  const int saved_errno = errno;
  // Nothing is left to do where the cut fails: the process ends by the signal all the same.
  if (file_to_cut >= 0 && ::ftruncate(file_to_cut, 0) != 0) {
  }
  restore_terminal();
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  ::sigaction(signal_number, &action, nullptr);
  ::raise(signal_number);  // ends the process as the signal would have, once the handler returns
  errno = saved_errno;
}

extern "C" void on_stop_signal(int signal_number) {
  const int saved_errno = errno;
  if (terminal_kept) terminal_suspended = 1;
  restore_terminal();
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  ::sigaction(signal_number, &action, nullptr);
  ::raise(signal_number);
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, signal_number);
  ::sigprocmask(SIG_UNBLOCK, &stop, nullptr);  // the process stops here until it is continued
  handle(signal_number, on_stop_signal);
  take_terminal_again();
  errno = saved_errno;
}

// Brought to the front after the run went on in the background: the terminal is the run's again.
extern "C" void on_continue_signal(int) {
  const int saved_errno = errno;
  take_terminal_again();
  errno = saved_errno;
}

// Runs `change` with every signal of the handlers held back, so that they never see it half done.
template <class Change>
void with_signals_held(Change change) {
  const sigset_t held = signals_of(true);
  sigset_t previous;
  ::sigprocmask(SIG_BLOCK, &held, &previous);
  change();
  ::sigprocmask(SIG_SETMASK, &previous, nullptr);
}

std::size_t copy_into(char (&target)[64], std::string_view bytes) {
  const std::size_t size = std::min(bytes.size(), sizeof target);
  std::memcpy(target, bytes.data(), size);
  return size;
}

}  // namespace

bool in_front_of_terminal() { return ::tcgetpgrp(STDIN_FILENO) == ::getpgrp(); }

void install_run_signal_handlers() {
  for (const int signal_number : kEndingSignals) {
    handle_unless_ignored(signal_number, on_ending_signal);
  }
}

void hold_ending_signals() {
  const sigset_t held = signals_of(false);
  ::sigprocmask(SIG_BLOCK, &held, nullptr);
}

void release_ending_signals() {
  const sigset_t held = signals_of(false);
  ::sigprocmask(SIG_UNBLOCK, &held, nullptr);
}

int cut_on_ending_signal(int descriptor) {
  const int previous = file_to_cut;
  file_to_cut = descriptor;  // one store: a handler sees the old descriptor or the new one
  return previous;
}

void keep_terminal_for_signals(const TakenTerminal& terminal) {
  with_signals_held([&] {
    kept.restore_size = copy_into(kept.restore, terminal.restore_sequence);
    kept.resume_size = copy_into(kept.resume, terminal.resume_sequence);
    kept.has_saved_mode = terminal.saved_mode != nullptr;
    if (terminal.saved_mode) kept.saved_mode = *terminal.saved_mode;
    kept.has_run_mode = terminal.run_mode != nullptr;
    if (terminal.run_mode) kept.run_mode = *terminal.run_mode;
    terminal_kept = 1;
    install_run_signal_handlers();
    // Only a run with a terminal to give back has anything to do when it is stopped.
    if (!stop_handler_installed) {
      stop_handler_installed = true;
      handle_unless_ignored(SIGTSTP, on_stop_signal);
      handle(SIGCONT, on_continue_signal);
    }
  });
}

void give_terminal_back() {
  with_signals_held([] { restore_terminal(); });
}

bool terminal_resumed_since_last_asked() {
  bool resumed = false;
  with_signals_held([&] {
    resumed = terminal_resumed != 0;
    terminal_resumed = 0;
  });
  return resumed;
}

}  // namespace tavik
