#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "door/base/child_end.h"

namespace tavik::door {

// The number on which a child gets the descriptor that is handed down to it.
inline constexpr int kKeptDescriptorNumber = 3;

// What a child gets besides its arguments; each left out is as tavik-door has it.
struct ChildSetup {
  std::optional<std::string> directory;     // changes here first (the check's dry run)
  std::optional<int> directory_descriptor;  // or changes into this directory
  std::optional<int> input;                 // standard input; /dev/null without
  std::optional<int> output;                // standard output; tavik-door's without
  std::optional<int> error;                 // standard error; tavik-door's without
  std::optional<int> kept_descriptor;       // handed down as kKeptDescriptorNumber
  bool own_process_group = false;
  std::optional<int> parent_death_signal;  // sent to the child should tavik-door die first
  std::vector<std::string> environment;    // NAME=VALUE put in the child's environment
};

// Whether a child leads a process group of its own, for the session to end with whatever the
// child left in it.
enum class ProcessGroup : uint8_t { shared, own };

// A child of tavik-door's, from its start to its reaping, each end as a ChildEnd: the session's
// emulator, tavik's run, the check's bounded runs and the session's guard. It is a handle and
// nothing more: it ends and reaps nothing by itself going out of scope.
class ChildProcess {
 public:
  // Starts `arguments[0]` with `arguments` and `setup`: no other descriptor of tavik-door's, the
  // signals as the system has them. The child, or, when no process could be made, its end as
  // never started. A program that cannot be started in the child ends it with 127.
  static std::variant<ChildProcess, ChildEnd> start(const std::vector<std::string>& arguments,
                                                    const ChildSetup& setup);
  // A child that tavik-door forked itself, to run its own code (the guard), or a test's.
  ChildProcess(pid_t pid, ProcessGroup group) : pid_(pid), group_(group) {}

  pid_t pid() const { return pid_; }
  // `signal_number` to the child's group, when it has one of its own, else to the child.
  void signal(int signal_number) const;
  // SIGKILL to the child and to all of its group.
  void end_group() const;
  // Its end once it has ended, nullopt while it runs. Seen ended but not yet reaped, the
  // group's number is still the child's own: whatever else of its group is left is ended with
  // it before it is reaped. A wait that fails is an end never learnt.
  std::optional<ChildEnd> try_reap() const;
  // Waits for its end, again after a signal.
  ChildEnd reap() const;

 private:
  pid_t pid_;
  ProcessGroup group_;
};

}  // namespace tavik::door
