#pragma once

#include <errno.h>

#include <cstdint>
#include <optional>
#include <variant>

#include "door/base/child_end.h"
#include "door/base/child_process.h"
#include "door/base/session_signals.h"
#include "door/links/emulator_listener.h"
#include "door/links/relay.h"
#include "door/session/session_ending.h"
#include "door/session/session_rules.h"

namespace tavik::door {

// The caller's side as the session's loop reads and writes it: one descriptor for a socket,
// standard input and output for --stdio. Both are non-blocking for the session.
struct CallerEnds {
  int input;
  int output;
};

// The session's wait failed, with this errno: nothing could be watched any more, so the
// emulator's group was killed at once. The loop's own end, never SessionEnding's.
struct WaitFailed {
  int error;
  bool operator==(const WaitFailed&) const = default;
};

// How a session ended, each way with what it holds: one of SessionEnding's reasons, a signal
// with its number, or the failed wait with its errno.
using SessionEndedBy = std::variant<SessionEnd, EndingSignal, WaitFailed>;

struct SessionOutcome {
  SessionEndedBy end = SessionEnd::emulator_ended;
  // True when the session ended for `reason`.
  bool ended_for(SessionEnd reason) const {
    const SessionEnd* why = std::get_if<SessionEnd>(&end);
    return why != nullptr && *why == reason;
  }
  // How the emulator ended: the session returns once it has reaped it.
  ChildEnd emulator = ChildEnd::never_learnt(ECHILD);
  bool emulator_connected = false;
  uint64_t bytes_to_caller = 0;
  uint64_t bytes_from_caller = 0;
};

// The session from the emulator's start to its end, in one loop: the bytes both ways between
// the caller and the emulator's COM1 through `relay` (with what it holds already: the telnet
// offers and what the caller has sent while its terminal was asked), the connection that the
// emulator makes to `listener`, the caller's hang-up, the limits and the signals, each step of the
// end as SessionEnding says. Returns once the emulator has ended and been reaped, its group with
// it, and a door that ended by itself has had its last bytes passed on to the caller. Without a
// `caller`, the door's bytes go nowhere.
SessionOutcome run_session(std::optional<CallerEnds> caller, Relay relay,
                           EmulatorListener& listener, const ChildProcess& emulator,
                           const SignalPipe& signals, const SessionRules& rules);

}  // namespace tavik::door
