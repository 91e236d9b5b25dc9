#include "door/check/bounded_run.h"

#include "door/base/session_clock.h"
#include "door/base/session_wait.h"

namespace tavik::door {

void stop_if_signalled(const SignalPipe& signals) {
  if (const std::optional<int> signal_number = signals.take_ending()) {
    throw StoppedBySignal{*signal_number};
  }
}

ChildEnd run_within(const std::vector<std::string>& arguments, ChildSetup setup,
                    std::chrono::seconds limit, const SignalPipe& signals) {
  stop_if_signalled(signals);
  setup.own_process_group = true;
  const std::variant<ChildProcess, ChildEnd> started = ChildProcess::start(arguments, setup);
  if (const ChildEnd* never = std::get_if<ChildEnd>(&started)) return *never;
  const ChildProcess& child = std::get<ChildProcess>(started);
  const Moment deadline = SessionClock::now() + limit;
  while (true) {
    // The child's end comes through the pipe too, so each wake looks for it first.
    if (const std::optional<ChildEnd> ended = child.try_reap()) return *ended;
    switch (wait_for({}, signals, deadline)) {
      case Woken::signal:
        if (const std::optional<int> signal_number = signals.take_ending()) {
          child.end_group();
          child.reap();
          throw StoppedBySignal{*signal_number};
        }
        break;
      case Woken::descriptor: break;
      case Woken::deadline:
        child.end_group();
        child.reap();
        return ChildEnd::ran_out_of_time(static_cast<int>(limit.count()));
      case Woken::failed: child.end_group(); return child.reap();
    }
  }
}

}  // namespace tavik::door
