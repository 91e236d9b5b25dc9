#pragma once

#include <string>
#include <vector>

#include "door/base/programs.h"
#include "door/base/session_clock.h"
#include "door/base/session_signals.h"

namespace tavik::door {

// An ending signal stopped the check: thrown, so that every scratch directory the check made
// is removed as the stack unwinds, before the check exits with 128 + the signal's number.
struct StoppedBySignal {
  int signal_number;
};

// Runs a child to its end within `limit`, in a process group of its own: its wait status, or a
// SIGKILL status when it took longer. An ending signal on `signals` meanwhile ends the child's
// group with SIGKILL, reaps the child and throws StoppedBySignal. A child that cannot be
// started reads as one that exited with 127.
int run_within(const std::vector<std::string>& arguments, ChildSetup setup, Duration limit,
               const SignalPipe& signals);

// Throws StoppedBySignal for an ending signal that is waiting on the pipe; a child's end is
// passed over.
void stop_if_signalled(const SignalPipe& signals);

}  // namespace tavik::door
