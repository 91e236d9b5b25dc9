#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "door/base/child_end.h"
#include "door/base/child_process.h"
#include "door/base/session_signals.h"

namespace tavik::door {

// An ending signal stopped the check: thrown, so that every scratch directory the check made
// is removed as the stack unwinds, before the check exits with 128 + the signal's number.
struct StoppedBySignal {
  int signal_number;
};

// Runs a child to its end within `limit`, in a process group of its own: how it ended, or that
// it ran out of its time, when its group was ended for taking longer. An ending signal on
// `signals` meanwhile ends the child's group, reaps the child and throws StoppedBySignal.
ChildEnd run_within(const std::vector<std::string>& arguments, ChildSetup setup,
                    std::chrono::seconds limit, const SignalPipe& signals);

// Throws StoppedBySignal for an ending signal that is waiting on the pipe; a child's end is
// passed over.
void stop_if_signalled(const SignalPipe& signals);

}  // namespace tavik::door
