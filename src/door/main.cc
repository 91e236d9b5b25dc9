// tavik-door: one door session on a BBS node, from the caller's connect to the hang-up. See
// tavik-door(1). main reads the command line and hands it on: --check to the node's check,
// a session to the door run (door_run.h).
#include <fcntl.h>

#include <cstdio>
#include <cstdlib>
#include <span>

#include "door/base/door_options.h"
#include "door/base/exit_status.h"
#include "door/base/session_log.h"
#include "door/check/node_check.h"
#include "door/door_run.h"
#include "door/session_plan.h"
#include "files/standard_descriptors.h"

#ifndef TAVIK_VERSION
#define TAVIK_VERSION "unknown"
#endif

int main(int argc, char** argv) {
  using namespace tavik::door;
  // Descriptors 0 to 2 that tavik-door was started without are opened on /dev/null, so that
  // no file the session opens takes their place and gets another's output. Without /dev/null
  // the host itself is amiss, and nothing can be said where no standard error may be.
  if (!tavik::open_closed_standard_descriptors()) return setup_failed;
  const auto words =
      argc > 1 ? std::span<const char* const>(argv + 1, argc - 1) : std::span<const char* const>();
  const CommandLine line = parse_command_line(words);
  switch (line.action) {
    case CommandLine::Action::help:
      return std::fputs(kUsage, stdout) >= 0 && std::fputs(kHelp, stdout) >= 0 &&
                     std::fflush(stdout) == 0
                 ? 0
                 : 1;
    case CommandLine::Action::version:
      return std::printf("tavik-door %s\n", TAVIK_VERSION) > 0 && std::fflush(stdout) == 0 ? 0 : 1;
    case CommandLine::Action::refuse:
      SessionLog().say(line.refusal);
      std::fputs(kUsage, stderr);
      return usage_error;
    case CommandLine::Action::check: return check_node(check_setup(plan_session(line.options)));
    case CommandLine::Action::run: return run_door_session(plan_session(line.options));
  }
  __builtin_unreachable();  // every Action returns above, as -Wswitch holds the switch to it
}
