#include "door/base/child_end.h"

#include <signal.h>
#include <string.h>
#include <sys/wait.h>

#include "door/base/exit_status.h"
#include "door/base/session_signals.h"

namespace tavik::door {

ChildEnd ChildEnd::from_wait_status(int wait_status) {
  if (WIFSIGNALED(wait_status)) return ChildEnd(How::signalled, WTERMSIG(wait_status));
  return ChildEnd(How::exited, WEXITSTATUS(wait_status));
}

std::string ChildEnd::text() const {
  switch (how_) {
    case How::exited: return "exited with status " + std::to_string(number_);
    case How::signalled: return "was " + ended_by_signal(number_);
    case How::out_of_time: return "ran out of its " + std::to_string(number_) + " s";
    case How::not_started: return std::string("could not be started: ") + strerror(number_);
    case How::not_learnt: return std::string("ended unseen: ") + strerror(number_);
  }
  __builtin_unreachable();  // every How returns above, as -Wswitch holds the switch to it
}

int door_status_of(const ChildEnd& end, Child child) {
  switch (end.how()) {
    case ChildEnd::How::not_started:
    case ChildEnd::How::not_learnt: return setup_failed;
    case ChildEnd::How::exited:
      if (end.number() == 0) return door_ran;
      return child == Child::tavik ? end.number() : emulator_failed;
    case ChildEnd::How::signalled:
      return child == Child::tavik ? status_of_signal(end.number()) : emulator_failed;
    case ChildEnd::How::out_of_time:
      return child == Child::tavik ? status_of_signal(SIGKILL) : emulator_failed;
  }
  __builtin_unreachable();
}

}  // namespace tavik::door
