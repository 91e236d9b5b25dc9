#include "door/session/emulator_hold.h"

namespace tavik::door {

void EmulatorHold::door_sent(Moment now, bool filled_the_read) {
  const bool answering = answering_until_ && now < *answering_until_;
  if (filled_the_read) {
    until_.reset();
  } else if (hold_ > Duration(0) && !answering && last_sent_ && now - *last_sent_ <= 2 * hold_) {
    until_ = now + hold_;
  }
  last_sent_ = now;
}

void EmulatorHold::caller_sent(Moment now) {
  last_sent_.reset();
  until_.reset();
  answering_until_ = now + hold_;
}

std::optional<Moment> EmulatorHold::held_until(Moment now) const {
  if (until_ && now < *until_) return until_;
  return std::nullopt;
}

}  // namespace tavik::door
