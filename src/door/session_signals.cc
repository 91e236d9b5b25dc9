/*
 * Turns signals into bytes on a non-blocking pipe: the handler writes the signal's number and
 * next_caught_signal reads back one per call. The handler finds the pipe through write_end, which
 * is therefore set before any handler is installed.
 */
#include "door/session_signals.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

namespace tavik::door {

namespace {

constexpr int kCaught[] = {SIGHUP, SIGINT, SIGTERM, SIGQUIT, SIGCHLD};
int write_end = -1;

void note_signal(int signal_number) {
  // The handler can run between a failed call and the test of its errno, which the write here
  // could overwrite.
  const int saved = errno;
  const unsigned char byte = static_cast<unsigned char>(signal_number);
  // A full pipe loses the byte, never the loop: dozens of signals are waiting to be read.
  [[maybe_unused]] const ssize_t put = ::write(write_end, &byte, 1);
  errno = saved;
}

}  // namespace

int catch_session_signals() {
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) return -1;
  write_end = ends[1];
  struct sigaction action {};
  action.sa_handler = note_signal;
  action.sa_flags = SA_RESTART;
  ::sigemptyset(&action.sa_mask);
  for (int signal_number : kCaught) ::sigaction(signal_number, &action, nullptr);
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  ::sigaction(SIGPIPE, &ignore, nullptr);
  return ends[0];
}

int next_caught_signal(int pipe) {
  unsigned char byte = 0;
  // An empty pipe makes the read fail, which gives 0, a number no signal has.
  return ::read(pipe, &byte, 1) == 1 ? byte : 0;
}

void restore_default_signals() {
  // An exec resets caught signals by itself but keeps ignored ones and the blocked mask.
  struct sigaction standard {};
  standard.sa_handler = SIG_DFL;
  ::sigemptyset(&standard.sa_mask);
  for (int signal_number : kCaught) ::sigaction(signal_number, &standard, nullptr);
  ::sigaction(SIGPIPE, &standard, nullptr);
  sigset_t none;
  ::sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
}

}  // namespace tavik::door
