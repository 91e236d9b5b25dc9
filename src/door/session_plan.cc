#include "door/session_plan.h"

#include <cstdlib>

#include "door/base/exit_status.h"
#include "door/session/private_directory.h"

namespace tavik::door {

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
  if (const std::optional<std::string> refusal = tavik_refusal(plan.tavik)) {
    return Stop{plan.tavik.found == Program::Found::not_executable ? not_executable : not_found,
                *refusal};
  }
  if (!plan.emulator) return Stop{not_found, std::string(kEmulatorMissing) + "; the door cannot start"};
  return std::nullopt;
}

CheckSetup check_setup(const SessionPlan& plan) {
  CheckSetup setup;
  setup.node = plan.options.node;
  setup.settings = plan.options.settings;
  setup.tavik = plan.tavik;
  setup.emulator = plan.emulator;
  setup.private_parent = plan.private_parent;
  return setup;
}

}  // namespace tavik::door
