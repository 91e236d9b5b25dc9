#pragma once

#include "door/session_plan.h"

namespace tavik::door {

// One door session on the node that `plan` names, from the refusals of its command line to
// the clean-up: the node's lock, the private directory and the guard, the caller's link,
// tavik's run, the door in the emulator, and the report. Returns the session's status.
int run_door_session(const SessionPlan& plan);

}  // namespace tavik::door
