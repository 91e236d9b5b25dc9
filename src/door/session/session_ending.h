#pragma once

#include <cstdint>
#include <optional>
#include <variant>

#include "door/base/session_clock.h"
#include "door/base/session_signals.h"
#include "door/session/session_rules.h"

namespace tavik::door {

enum class SessionEnd : uint8_t {
  emulator_ended,  // the emulator ended by itself, with the caller still there
  caller_hung_up,  // the caller's side closed
  door_hung_up,    // the door lowered DTR through the FOSSIL driver: the caller's link was closed
  time_limit,
  idle_limit,
};

// Why a session ends: one of the reasons above, or a signal that tavik-door was sent, with its
// number.
using SessionReason = std::variant<SessionEnd, EndingSignal>;

// Where a session stands on its way to the end.
enum class SessionPhase : uint8_t {
  running,      // the door runs and the bytes go both ways
  grace,        // the caller is gone or a limit was reached: the door may still end by itself
  terminating,  // the emulator's group has been sent SIGTERM
  killing,      // ... and then SIGKILL; its end is all that is left to wait for
  draining,     // the door ended by itself: its last bytes go on to the caller
  done,
};

// How an ending begins: with the door's grace first, or at once.
enum class EndingWay : uint8_t {
  after_grace,  // a hang-up, a limit, SIGHUP
  at_once,      // INT, TERM, QUIT
};

// What the loop is to do to the emulator's process group now.
enum class GroupAction : uint8_t { none, terminate, kill };

// The session's timers and its way to the end, apart from any descriptor or process: the
// loop tells it what happened and when, and it says what to do and when it next needs to be
// asked. Every moment is an argument, so that each timer can be tried in microseconds.
class SessionEnding {
 public:
  SessionEnding(const SessionRules& rules, Moment started);

  SessionPhase phase() const { return phase_; }
  const SessionReason& end() const { return end_; }

  // Bytes from the caller reached the door: the idle limit counts from here.
  void caller_active(Moment now);
  // The session is to end, for `why`. With the grace
  // first, the door may still end by itself; at once, its group is sent SIGTERM now. Either
  // serves every phase: the first reason stays, but an ending at once overrides a reason
  // that came with the grace and cuts the grace short, and any ending ends a wait for the
  // last bytes.
  GroupAction begin(SessionReason why, EndingWay way, Moment now);
  // Whatever is due at `now`: a limit reached, the grace over, SIGKILL's time, the last
  // bytes' time up.
  GroupAction advance(Moment now);
  // The door has its FOSSIL driver's watchdog on, as the loop found it when a grace began: an
  // ending that drops carrier (a hang-up, a limit, SIGHUP) gives it no grace, as a watched
  // machine would reboot at once. Ends a grace at once; the reason stays the grace's.
  GroupAction door_watched(Moment now);
  // The emulator has ended and been reaped. A door that ended by itself has its last bytes
  // passed on; one that the session ended has nothing more to say.
  void emulator_ended(Moment now);
  // Nothing more of the door's is left for the caller.
  void last_bytes_passed();

  // When advance() next has something to do; none while only an event can move it on.
  std::optional<Moment> next_deadline() const;

 private:
  GroupAction terminate(Moment now);

  SessionRules rules_;
  SessionPhase phase_ = SessionPhase::running;
  SessionReason end_ = SessionEnd::emulator_ended;
  EndingWay reason_way_ = EndingWay::after_grace;  // how the reason above came
  std::optional<Moment> limit_at_;
  Moment last_activity_;
  std::optional<Moment> deadline_;  // of the phase after running
};

}  // namespace tavik::door
