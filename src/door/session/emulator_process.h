#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "door/base/descriptors.h"
#include "door/base/child_process.h"
#include "door/base/session_clock.h"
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

// How long the emulator's null modem holds the caller's bytes back while the UART's receive
// FIFO stays full (a door that reads nothing, or the FOSSIL driver holding the caller back by
// RTS): it then stops reading its link, and tavik-door's queues and TCP hold the caller. When
// the hold runs out it reads away all that waits on its link, and loses it. It also learns of a
// hang-up only as it reads, so a door held back hears one as late as the hold: the hold ends
// a second inside `hangup_grace`, between the null modem's bounds, 0.1 s and 10 s.
std::chrono::milliseconds receive_hold(Duration hangup_grace);

// The emulator's configuration: no display, no sound, COM1 a null modem that dials `port` on
// the loopback address once a program raises DTR, passes bytes as they are, and holds the
// caller back as long as `hangup_grace` allows.
std::string emulator_configuration(unsigned port, Duration hangup_grace);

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

// The emulator's log, made new in `directory` (owner-only, never through a link), or why the
// session stops (1) when it cannot be made.
Step<UniqueFd> make_emulator_log(const PrivateDirectory& directory);

// The session's emulator started in `directory` (made and filled), its log made new there.
// Its process, or why the session stops: the log could not be made, or no process could be
// had (1).
Step<ChildProcess> start_session_emulator(const std::string& emulator,
                                          const std::string& sysop_conf, FossilDriver fossil,
                                          Charset charset, const PrivateDirectory& directory);

// The emulator's log on standard error, after a heading line that `log` says too, each line
// indented by two blanks; the log can hold the caller's password, so its lines go to standard
// error alone. A log that cannot be read is said so.
void show_emulator_log(const PrivateDirectory& directory, SessionLog& log);

}  // namespace tavik::door
