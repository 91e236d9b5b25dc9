#include "door/session/tavik_run.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>

#include <vector>

#include "door/base/child_process.h"
#include "door/base/descriptors.h"
#include "door/base/session_wait.h"

namespace tavik::door {

TavikEnd run_tavik(const std::string& tavik, const std::optional<std::string>& settings,
                   int lock_descriptor, TavikOutput output, const SignalPipe& signals) {
  std::vector<std::string> arguments = {tavik};
  if (settings) arguments.push_back(*settings);
  UniqueFd null;
  if (output == TavikOutput::discarded) {
    null.reset(::open("/dev/null", O_WRONLY | O_CLOEXEC));
    // Its messages would be the caller's screen: tavik is not started without a place for them.
    if (!null) return {ChildEnd::never_started(errno), std::nullopt};
  }
  ChildSetup setup;
  if (null) setup.output = null.get();
  // The session's lock goes down to tavik, named, so that tavik takes it on that descriptor
  // and on no other it inherits.
  setup.kept_descriptor = lock_descriptor;
  setup.environment.push_back("TAVIK_LOCK_FD=" + std::to_string(kKeptDescriptorNumber));
  setup.parent_death_signal = SIGTERM;
  const std::variant<ChildProcess, ChildEnd> started = ChildProcess::start(arguments, setup);
  if (const ChildEnd* never = std::get_if<ChildEnd>(&started)) return {*never, std::nullopt};
  const ChildProcess& child = std::get<ChildProcess>(started);
  // A signal to tavik-door meanwhile goes on to tavik, which leaves no batch, and then ends
  // the session by that signal.
  std::optional<int> ending;
  while (true) {
    if (wait_for({}, signals, std::nullopt) == Woken::failed) {
      // No wait for signals to be had: tavik's end alone, as a blocking wait learns it.
      return {child.reap(), ending};
    }
    while (const std::optional<int> signal_number = signals.take_ending()) {
      ending = *signal_number;
      child.signal(*signal_number);
    }
    if (const std::optional<ChildEnd> ended = child.try_reap()) return {*ended, ending};
  }
}

}  // namespace tavik::door
