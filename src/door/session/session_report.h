#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "door/base/child_end.h"
#include "door/base/session_clock.h"
#include "door/session/door_session.h"
#include "door/session/tavik_run.h"

namespace tavik::door {

// What a part of the session comes to: tavik-door's status, and the lines that say why.
struct Report {
  int status = 0;
  std::vector<std::string> lines;
};

// tavik's run before the door: status 0 and no line when tavik succeeded and the door is to
// start; otherwise tavik's own status, 128 + n for a signal (the session's or tavik's own), or
// 1 when tavik could not be run, each with its line.
Report report_tavik_run(const TavikEnd& end);

// Whether the step after the batch ran, as its mark in the private directory tells.
enum class BatchEnd : uint8_t { reached, not_reached };

// All that the door's part of the session is judged by.
struct SessionFacts {
  SessionOutcome outcome;
  ChildEnd emulator;  // how the emulator ended
  BatchEnd batch = BatchEnd::not_reached;
  int refused_connections = 0;  // to the emulator's port, that were not the emulator's
};

// The door's part: why the session ended (the caller, a limit, a signal, a failed wait, or
// the emulator by itself), and how the emulator ended. A door that ended by itself ran well
// only when the emulator exited with 0 after the batch's end; otherwise it failed (83).
Report report_session(const SessionFacts& facts);

// The session's last line: the bytes both ways and the door's time.
std::string session_totals(const SessionOutcome& outcome, SessionClock::duration took);

}  // namespace tavik::door
