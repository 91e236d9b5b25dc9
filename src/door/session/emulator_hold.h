#pragma once

#include <optional>

#include "door/base/session_clock.h"

namespace tavik::door {

// When the loop leaves the emulator's link unread while the door streams. The null modem
// sends what the UART gave it every millisecond, so a door writing at full line speed would
// wake the session a thousand times a second, and nearly all of a wake-up's cost is the
// kernel's. Once the emulator's bytes come back to back (within two holds of the last, with
// nothing of the caller's between), the loop stops watching its link for one hold and then
// takes what gathered in one read. The caller's bytes end a hold at once, and nothing is held
// for one hold after them, so that the door's answer to a key (an echo, a line, a short menu)
// goes out as fast as the emulator sends it; the first bytes of a burst go at once, and no
// byte waits longer than one hold for the loop. Every moment is an argument, as in
// SessionEnding.
class EmulatorHold {
 public:
  // A hold of nothing never holds.
  explicit EmulatorHold(Duration hold) : hold_(hold) {}

  // Bytes came from the emulator at `now`. A read that filled the loop's buffer left more
  // waiting, which is taken at once.
  void door_sent(Moment now, bool filled_the_read);
  // Bytes of the caller's reached the door at `now`: what the door answers is not held.
  void caller_sent(Moment now);
  // Until when the loop leaves the emulator's link unread; none once that has passed.
  std::optional<Moment> held_until(Moment now) const;

 private:
  Duration hold_;
  std::optional<Moment> last_sent_;  // the emulator's last bytes since the caller's
  std::optional<Moment> until_;
  std::optional<Moment> answering_until_;  // one hold after the caller's last bytes
};

}  // namespace tavik::door
