#pragma once

#include <string>

#include "door/base/child_end.h"
#include "door/base/session_clock.h"
#include "door/base/session_signals.h"
#include "door/base/session_step.h"

namespace tavik::door {

// What the emulator did when --check started it as a session starts it, in a scratch private
// directory of its own, but never on the host's display: once for its version, once to read the
// session's configuration and exit at once.
struct EmulatorProbe {
  ChildEnd version_run;  // -version
  std::string version;   // what it said, as "version 0.74-3"; "no version" when it said none
  ChildEnd start;        // -c exit
  SessionClock::duration took;  // the start's
};

// Probes `emulator` with a scratch private directory under `private_parent`, filled for the node
// at `node_path`, and removed before this returns. Each run is bounded by 30 s, and an ending
// signal stops it (StoppedBySignal). Why no probe could run, where the scratch directory could
// not be had, in the words a session says.
Step<EmulatorProbe> probe_emulator(const std::string& emulator, const std::string& private_parent,
                                   const std::string& node_path, const SignalPipe& signals);

}  // namespace tavik::door
