#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "door/base/child_end.h"

namespace tavik::door {

// A program to run, found before anything runs, so that a session that could not start it
// leaves nothing behind.
struct Program {
  enum class Found : uint8_t { yes, missing, not_executable };
  Found found = Found::missing;
  std::string path;  // absolute, when found; else as it was looked for
};

// `path` made absolute against the current directory; as it is when that cannot be read.
std::string absolute_path(const std::string& path);

// `name` as a shell finds it: a name with a slash as the path it is (made absolute against
// the current directory), which may be missing or no program; any other in the directories
// of PATH, where only a program counts, so that it is found or missing.
Program find_program(const std::string& name);

// The number on which a child gets the descriptor that is handed down to it.
inline constexpr int kKeptDescriptorNumber = 3;

// What a child gets besides its arguments.
struct ChildSetup {
  std::string directory;          // changes here first, when not empty (the check's dry run)
  int directory_descriptor = -1;  // or changes into this directory, when not -1
  int input = -1;                 // standard input; -1 for /dev/null
  int output = -1;                // standard output; -1 to keep tavik-door's
  int error = -1;                 // standard error; -1 to keep tavik-door's
  int kept_descriptor = -1;       // handed down as kKeptDescriptorNumber, when not -1
  bool own_process_group = false;
  int parent_death_signal = 0;           // sent to the child should tavik-door die first
  std::vector<std::string> environment;  // NAME=VALUE put in the child's environment
};

// Starts `arguments[0]` with `arguments` and `setup`: no other descriptor of tavik-door's, the
// signals as the system has them. The child's process, or, when none could be made, its end
// as never started. A program that cannot be started in the child ends it with 127.
std::variant<pid_t, ChildEnd> start_child(const std::vector<std::string>& arguments,
                                          const ChildSetup& setup);

// Waits for the child to end, again after a signal: how it ended.
ChildEnd wait_for_child(pid_t child);

}  // namespace tavik::door
