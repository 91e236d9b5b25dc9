#include "door/check/bounded_run.h"

#include <errno.h>
#include <signal.h>
#include <sys/wait.h>

#include "door/base/session_wait.h"

namespace tavik::door {

namespace {

int end_child(pid_t child) {
  ::kill(-child, SIGKILL);
  ::kill(child, SIGKILL);
  int status = 0;
  ::waitpid(child, &status, 0);
  return status;
}

}  // namespace

void stop_if_signalled(const SignalPipe& signals) {
  if (const std::optional<int> signal_number = signals.take_ending()) {
    throw StoppedBySignal{*signal_number};
  }
}

int run_within(const std::vector<std::string>& arguments, ChildSetup setup, Duration limit,
               const SignalPipe& signals) {
  stop_if_signalled(signals);
  setup.own_process_group = true;
  const std::variant<pid_t, ChildEnd> started = start_child(arguments, setup);
  if (!std::holds_alternative<pid_t>(started)) return 127 << 8;
  const pid_t child = std::get<pid_t>(started);
  const Moment deadline = SessionClock::now() + limit;
  while (true) {
    // The child's end comes through the pipe too, so each wake looks for it first.
    int status = 0;
    const pid_t reaped = ::waitpid(child, &status, WNOHANG);
    if (reaped == child) return status;
    // Not ours to wait for, which a child with a handler for its end never is: as one that
    // could not be started.
    if (reaped < 0 && errno != EINTR) return 127 << 8;
    switch (wait_for({}, signals, deadline)) {
      case Woken::signal:
        if (const std::optional<int> signal_number = signals.take_ending()) {
          end_child(child);
          throw StoppedBySignal{*signal_number};
        }
        break;
      case Woken::descriptor: break;
      case Woken::deadline:
      case Woken::failed: return end_child(child);
    }
  }
}

}  // namespace tavik::door
