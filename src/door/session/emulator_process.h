#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

#include "door/base/descriptors.h"
#include "door/base/programs.h"
#include "door/base/session_log.h"
#include "door/base/session_step.h"
#include "door/links/charset_translator.h"

namespace tavik::door {

class PrivateDirectory;

// What the emulator is started for.
enum class EmulatorTask : uint8_t {
  session,       // drive C: the node, D: the steps, READY.COM, the batch, ENDED.COM, exit
  exit_at_once,  // reads the session's configuration and exits: a headless start, for --check
  version,       // says its version and exits
};

// Whether the session's own FOSSIL driver is loaded before the batch, as a door expects of a
// board's DOS machine; --no-fossil leaves it out for a batch that loads a driver of its own.
enum class FossilDriver : uint8_t { loaded, left_out };

// The emulator's configuration: no display, no sound, COM1 a null modem that dials `port` on
// the loopback address once a program raises DTR, and passes bytes as they are.
std::string emulator_configuration(unsigned port);

// The emulator's command line for `task`; a `sysop_conf` (absolute, or empty for none) is read
// after the session's configuration, so that its settings win. `fossil` and `charset` count for
// a session alone: before the batch, the DOS environment's CHARSET says the caller's set
// (CP437 or UTF-8), so that a door can say which was found.
std::vector<std::string> emulator_command_line(const std::string& emulator, EmulatorTask task,
                                               const std::string& sysop_conf, FossilDriver fossil,
                                               Charset charset = Charset::cp437);

// Whether the emulator may open a window on the host's display.
enum class EmulatorScreen : uint8_t {
  host_display,  // when DISPLAY or WAYLAND_DISPLAY is set; headless without either
  headless,      // never
};

// How the emulator is started: in `private_directory` (its descriptor, never its path), which
// is its HOME too, so that the sysop's ~/.dosbox is never read or made; its output and errors to
// `log`; in its own process group, for the session to end whatever the door left; SIGKILL should
// tavik-door die first.
ChildSetup emulator_setup(int private_directory, int log, EmulatorScreen screen);

// The emulator's log, made new in `directory` (owner-only, never through a link); invalid, and
// errno, when it cannot be made.
UniqueFd make_emulator_log(const PrivateDirectory& directory);

// The session's emulator started in `directory` (made and filled), its log made new there.
// Its process, or why the session stops: the log could not be made, or no process could be
// had (1).
Step<pid_t> start_session_emulator(const std::string& emulator, const std::string& sysop_conf,
                                   FossilDriver fossil, Charset charset,
                                   const PrivateDirectory& directory);

// The emulator's log on standard error, after a heading line that `log` says too, each line
// indented by two blanks; the log can hold the caller's password, so its lines go to standard
// error alone. A log that cannot be read is said so.
void show_emulator_log(const PrivateDirectory& directory, SessionLog& log);

}  // namespace tavik::door
