#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <optional>

#include "door/caller_link.h"
#include "door/emulator_link.h"

namespace tavik::door {

// What the session's loop needs besides the links.
struct SessionRules {
  bool telnet = false;
  double hangup_grace_seconds = 5;
  std::optional<double> time_limit_seconds;
  std::optional<double> idle_limit_seconds;
  // True while the door has its FOSSIL driver's watchdog on: carrier drops at an ending, and
  // a watched machine would reboot, so the door gets no grace period.
  std::function<bool()> watchdog_on;
};

enum class SessionEnd : uint8_t {
  emulator_ended,  // the emulator ended by itself, with the caller still there
  caller_hung_up,  // the caller's side closed
  time_limit,
  idle_limit,
  signal,  // tavik-door was sent a signal that ends the session
};

struct SessionOutcome {
  SessionEnd end = SessionEnd::emulator_ended;
  int signal_number = 0;              // for SessionEnd::signal
  int emulator_status = 0;            // the emulator's wait status
  bool emulator_ended_by_us = false;  // the session sent its group a signal
  bool emulator_connected = false;
  uint64_t bytes_to_caller = 0;
  uint64_t bytes_from_caller = 0;
};

// The session from the emulator's start to its end, in one loop: the bytes both ways between
// the caller and the emulator's COM1, the caller's hang-up, the limits and the signals. A
// hang-up, a limit or SIGHUP closes the emulator's link and gives the door the grace period to
// end by itself; then, as at once for INT, TERM and QUIT, the emulator's group gets SIGTERM,
// and SIGKILL two seconds later. Returns once the emulator has ended and the door's last bytes
// have been passed on to the caller.
SessionOutcome run_session(CallerLink& caller, EmulatorLink& link, pid_t emulator, int signal_pipe,
                           const SessionRules& rules);

}  // namespace tavik::door
