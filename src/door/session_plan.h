#pragma once

#include <optional>
#include <string>

#include "door/base/door_options.h"
#include "door/base/programs.h"
#include "door/base/session_step.h"
#include "door/check/node_check.h"

namespace tavik::door {

// What a session, and --check alike, take from the caller's environment before anything
// changes it: the caller's relative paths made absolute against the directory where tavik-door
// was called (from the node's lock on, the current directory is the node's), and the programs
// found once.
struct SessionPlan {
  DoorOptions options;                  // --conf and --log absolute
  Program tavik;                        // TAVIK, else tavik on PATH
  std::optional<std::string> emulator;  // dosbox on PATH
  std::string private_parent;           // TMPDIR, else /tmp, absolute
};

SessionPlan plan_session(const DoorOptions& options);

// Why the session cannot run its programs, when tavik or the emulator is missing or no program.
std::optional<Stop> missing_program(const SessionPlan& plan);

// What --check is handed: the programs that were found, and where its scratch copies go.
CheckSetup check_setup(const SessionPlan& plan);

}  // namespace tavik::door
