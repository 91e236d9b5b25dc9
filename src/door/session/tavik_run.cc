#include "door/session/tavik_run.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <vector>

#include "door/base/descriptors.h"
#include "door/base/programs.h"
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
  setup.output = null.get();
  // The session's lock goes down to tavik, named, so that tavik takes it on that descriptor
  // and on no other it inherits.
  setup.kept_descriptor = lock_descriptor;
  setup.environment.push_back("TAVIK_LOCK_FD=" + std::to_string(kKeptDescriptorNumber));
  setup.parent_death_signal = SIGTERM;
  const std::variant<pid_t, ChildEnd> started = start_child(arguments, setup);
  if (const ChildEnd* never = std::get_if<ChildEnd>(&started)) return {*never, std::nullopt};
  const pid_t child = std::get<pid_t>(started);
  // A signal to tavik-door meanwhile goes on to tavik, which leaves no batch, and then ends
  // the session by that signal.
  std::optional<int> ending;
  while (true) {
    if (wait_for({}, signals, std::nullopt) == Woken::failed) {
      // No wait for signals to be had: tavik's end alone, as a blocking wait learns it.
      return {wait_for_child(child), ending};
    }
    while (const std::optional<int> signal_number = signals.take_ending()) {
      ending = *signal_number;
      ::kill(child, *signal_number);
    }
    int status = 0;
    const pid_t reaped = ::waitpid(child, &status, WNOHANG);
    if (reaped == child) return {ChildEnd::from_wait_status(status), ending};
    if (reaped < 0 && errno != EINTR) return {ChildEnd::never_learnt(errno), ending};
  }
}

}  // namespace tavik::door
