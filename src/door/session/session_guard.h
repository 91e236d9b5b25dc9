#pragma once

#include <sys/types.h>

#include <utility>

#include "door/base/descriptors.h"
#include "door/base/session_step.h"
#include "door/session/private_directory.h"

namespace tavik::door {

// A small process of the session's own that holds the node's lock, and the private
// directory's, beside tavik-door. Should tavik-door end without saying that the session is
// over (SIGKILL, which nothing can catch, or a signal it does not handle), the guard ends the
// emulator's process group, cuts TAVIK.BAT, removes the private directory, and only then lets
// the locks go: the next session never meets a half-ended one. It leaves tavik-door's process
// group and session, so that a signal to the whole group (as a BBS or a supervisor ends its
// children) never reaches it, and it ignores the signals that end a session, which tavik-door
// handles for it.
class SessionGuard {
 public:
  SessionGuard() = default;
  SessionGuard(SessionGuard&& other) noexcept
      : guard_(std::exchange(other.guard_, -1)), orders_(std::move(other.orders_)) {}
  SessionGuard& operator=(SessionGuard&& other) noexcept {
    if (this != &other) {
      dismiss();
      guard_ = std::exchange(other.guard_, -1);
      orders_ = std::move(other.orders_);
    }
    return *this;
  }
  ~SessionGuard() { dismiss(); }

  // Starts the guard in the node's directory (the current one), holding the node's lock on
  // `node_lock` and `private_directory`'s; why the session stops (1) when no process could be
  // made.
  static Step<SessionGuard> start(int node_lock, const PrivateDirectory& private_directory);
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
