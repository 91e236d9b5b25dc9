#include "door/session_plan.h"

#include <cstdlib>

#include "door/base/exit_status.h"
#include "door/session/private_directory.h"

namespace tavik::door {

namespace {

constexpr char kTavikFix[] = "set TAVIK= to the path of the tavik program";

}  // namespace

SessionPlan plan_session(const DoorOptions& options) {
  SessionPlan plan;
  plan.options = options;
  plan.options.conf = absolute_path(options.conf);
  plan.options.log = absolute_path(options.log);
  const char* named = std::getenv("TAVIK");
  plan.tavik = find_program(named != nullptr && named[0] != '\0' ? named : "tavik");
  const Program emulator = find_program("dosbox");
  if (emulator.found == Program::Found::yes) plan.emulator = emulator.path;
  plan.private_parent = private_directory_parent();
  return plan;
}

std::optional<Stop> missing_program(const SessionPlan& plan) {
  const Program& tavik = plan.tavik;
  switch (tavik.found) {
    case Program::Found::yes: break;
    case Program::Found::missing:
      // A name with a slash is TAVIK's: a bare name is looked for on PATH.
      return Stop{not_found, tavik.path.find('/') != std::string::npos
                                 ? "TAVIK=" + tavik.path + ": no such file; " + kTavikFix
                                 : tavik.path + " is not installed or not on PATH; " + kTavikFix};
    case Program::Found::not_executable:
      return Stop{not_executable,
                  "TAVIK=" + tavik.path + " is not an executable program; " + kTavikFix};
  }
  if (!plan.emulator) {
    return Stop{not_found, "dosbox is not installed or not on PATH; the door cannot start"};
  }
  return std::nullopt;
}

CheckSetup check_setup(const SessionPlan& plan) {
  CheckSetup setup;
  setup.node = plan.options.node;
  setup.settings = plan.options.settings;
  if (plan.tavik.found == Program::Found::yes) setup.tavik = plan.tavik.path;
  setup.emulator = plan.emulator.value_or("");
  setup.scratch_parent = plan.private_parent;
  return setup;
}

}  // namespace tavik::door
