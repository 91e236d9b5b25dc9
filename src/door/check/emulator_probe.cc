#include "door/check/emulator_probe.h"

#include <errno.h>
#include <string.h>
#include <unistd.h>

#include <chrono>

#include "door/base/exit_status.h"
#include "door/check/bounded_run.h"
#include "door/session/emulator_process.h"
#include "door/session/private_directory.h"
#include "door/session/session_rules.h"

namespace tavik::door {

namespace {

constexpr std::chrono::seconds kEmulatorLimit{30};
// The caller's port in the probe's configuration. Nothing ever dials it: COM1 dials only once a
// program raises DTR (usedtr:1), and the probe runs no program in the emulator (it asks for
// the version, and then exits at once); a port no service of the host's is likely to hold, for
// all that.
constexpr unsigned kProbeCallerPort = 1;

// "DOSBox version 0.74-3, copyright ...", after an empty line, as the version run says it.
std::string version_in(int log) {
  const std::string output = read_from_start(log, 4096);
  const std::size_t at = output.find("version ");
  if (at == std::string::npos) return "no version";
  return output.substr(at, output.find_first_of(",\n", at) - at);
}

}  // namespace

Step<EmulatorProbe> probe_emulator(const std::string& emulator, const std::string& private_parent,
                                   const std::string& node_path, const SignalPipe& signals) {
  // Made, and refused, as a session makes its own: a failure is said in the session's words.
  Step<PrivateDirectory> made = PrivateDirectory::make(private_parent);
  if (made.stopped()) return made.stop();
  PrivateDirectory& scratch = made.made();
  if (const std::optional<Stop> unfilled = scratch.fill(
          node_path, emulator_configuration(kProbeCallerPort, SessionRules{}.hangup_grace))) {
    return *unfilled;
  }
  Step<UniqueFd> log = make_emulator_log(scratch);
  if (log.stopped()) return log.stop();
  const ChildSetup setup =
      emulator_setup(scratch.descriptor(), log.made().get(), EmulatorScreen::headless);
  const ChildEnd version_run = run_within(
      emulator_command_line(emulator, EmulatorTask::version, "", FossilDriver::loaded), setup,
      kEmulatorLimit, signals);
  const std::string version = version_in(log.made().get());
  const Moment start = SessionClock::now();
  const ChildEnd started = run_within(
      emulator_command_line(emulator, EmulatorTask::exit_at_once, "", FossilDriver::loaded), setup,
      kEmulatorLimit, signals);
  return EmulatorProbe{version_run, version, started, SessionClock::now() - start};
}

}  // namespace tavik::door
