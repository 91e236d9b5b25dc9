#pragma once

#include <sys/types.h>

#include <string>

#include "door/descriptors.h"

namespace tavik::door {

// A small process of the session's own that holds the node's lock beside tavik-door. Should
// tavik-door end without saying that the session is over (SIGKILL, which nothing can catch),
// the guard ends the emulator's process group, cuts TAVIK.BAT, removes the private directory,
// and only then lets the lock go: the next session never meets a half-ended one. It ignores
// the signals that end a session, which tavik-door handles for it.
class SessionGuard {
 public:
  SessionGuard() = default;
  SessionGuard(const SessionGuard&) = delete;
  SessionGuard& operator=(const SessionGuard&) = delete;
  ~SessionGuard() { dismiss(); }

  // Starts the guard in the node's directory (the current one), holding the lock on
  // `lock_descriptor`, for `private_directory`; false when no process could be made.
  bool start(int lock_descriptor, const std::string& private_directory);
  // The emulator's process group, for the guard to end; false and errno when the guard could
  // not be told.
  bool watch(pid_t emulator_group);
  // The session has ended and been cleaned up: the guard ends without doing anything.
  void dismiss();

 private:
  pid_t guard_ = -1;
  UniqueFd orders_;
};

}  // namespace tavik::door
