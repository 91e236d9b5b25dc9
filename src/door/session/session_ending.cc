#include "door/session/session_ending.h"

#include <algorithm>

namespace tavik::door {

SessionEnding::SessionEnding(const SessionRules& rules, Moment started)
    : rules_(rules), last_activity_(started) {
  if (rules_.time_limit) limit_at_ = started + *rules_.time_limit;
}

void SessionEnding::caller_active(Moment now) { last_activity_ = now; }

GroupAction SessionEnding::begin(SessionReason why, EndingWay way, Moment now) {
  const auto note = [&] {
    end_ = why;
    reason_way_ = way;
  };
  switch (phase_) {
    case SessionPhase::running:
      note();
      if (way == EndingWay::at_once) return terminate(now);
      phase_ = SessionPhase::grace;
      deadline_ = now + rules_.hangup_grace;
      // A grace of nothing is over at once.
      return advance(now);
    case SessionPhase::grace:
      // A second hang-up or limit changes nothing; an ending at once cuts the grace short.
      if (way == EndingWay::after_grace) return GroupAction::none;
      note();
      return terminate(now);
    case SessionPhase::terminating:
    case SessionPhase::killing:
      // The group has its signals already; an ending at once still gives the session's reason.
      if (way == EndingWay::at_once && reason_way_ == EndingWay::after_grace) note();
      break;
    case SessionPhase::draining:
      // The door has ended by itself, and its last bytes wait for nobody who is gone or who
      // was asked to end: the session is over. A signal is its reason; the caller's hang-up
      // leaves the door's own end.
      if (std::holds_alternative<EndingSignal>(why)) note();
      phase_ = SessionPhase::done;
      break;
    case SessionPhase::done: break;
  }
  return GroupAction::none;
}

GroupAction SessionEnding::advance(Moment now) {
  switch (phase_) {
    case SessionPhase::running:
      if (limit_at_ && now >= *limit_at_) {
        return begin(SessionEnd::time_limit, EndingWay::after_grace, now);
      }
      if (rules_.idle_limit && now >= last_activity_ + *rules_.idle_limit) {
        return begin(SessionEnd::idle_limit, EndingWay::after_grace, now);
      }
      break;
    case SessionPhase::grace:
      if (now >= *deadline_) return terminate(now);
      break;
    case SessionPhase::terminating:
      if (now < *deadline_) break;
      phase_ = SessionPhase::killing;
      deadline_.reset();
      return GroupAction::kill;
    case SessionPhase::draining:
      if (now >= *deadline_) phase_ = SessionPhase::done;
      break;
    case SessionPhase::killing:
    case SessionPhase::done: break;
  }
  return GroupAction::none;
}

GroupAction SessionEnding::door_watched(Moment now) {
  if (phase_ != SessionPhase::grace) return GroupAction::none;
  return terminate(now);
}

void SessionEnding::emulator_ended(Moment now) {
  switch (phase_) {
    case SessionPhase::running:
    case SessionPhase::grace:
      phase_ = SessionPhase::draining;
      deadline_ = now + rules_.last_bytes;
      return;
    case SessionPhase::terminating:
    case SessionPhase::killing:
      phase_ = SessionPhase::done;
      deadline_.reset();
      return;
    case SessionPhase::draining:
    case SessionPhase::done: return;
  }
}

void SessionEnding::last_bytes_passed() {
  if (phase_ == SessionPhase::draining) phase_ = SessionPhase::done;
}

std::optional<Moment> SessionEnding::next_deadline() const {
  if (phase_ != SessionPhase::running) return deadline_;
  std::optional<Moment> next = limit_at_;
  if (rules_.idle_limit) {
    const Moment idle_at = last_activity_ + *rules_.idle_limit;
    next = next ? std::min(*next, idle_at) : idle_at;
  }
  return next;
}

GroupAction SessionEnding::terminate(Moment now) {
  phase_ = SessionPhase::terminating;
  deadline_ = now + rules_.term_to_kill;
  return GroupAction::terminate;
}

}  // namespace tavik::door
