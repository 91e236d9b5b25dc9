#pragma once

#include <chrono>
#include <functional>
#include <optional>

#include "door/base/session_clock.h"

namespace tavik::door {

// What a session's loop needs besides the links and their relay: the limits that end it, and
// how long each step of its end may take.
struct SessionRules {
  // How long the door has to end by itself after a hang-up, a limit or SIGHUP.
  Duration hangup_grace = std::chrono::seconds(5);
  std::optional<Duration> time_limit;  // from the session's start
  std::optional<Duration> idle_limit;  // since the caller's last byte for the door
  // How long the emulator's group has between SIGTERM and SIGKILL: DOSBox ends at once on
  // SIGTERM, so this is only for a group that ignores it, and is short because a BBS waits
  // for the node meanwhile.
  Duration term_to_kill = std::chrono::seconds(2);
  // How long the door's last bytes may take to reach the caller once a door has ended by
  // itself. The null modem passes the door's last bytes on some milliseconds late (ENDED.COM
  // waits for that inside the emulator); this wait is for the caller's side, which may be
  // slow to take what the emulator's link still held, and must not hold the node for ever.
  Duration last_bytes = std::chrono::seconds(5);
  // True while the door has its FOSSIL driver's watchdog on; the loop looks when a grace
  // begins, and tells SessionEnding (door_watched), so that the door gets no grace. None
  // leaves the grace as it is.
  std::function<bool()> door_watched;
  // True once the door has hung up itself, through the FOSSIL driver; asked every
  // `door_hang_up_check` while the emulator's link is up, since nothing on that link says so.
  // The caller's link is then closed, as for a hang-up of the caller's. Once a second: the door
  // itself hears its hang-up from the driver at once, so a second more before the caller's link
  // closes costs the caller nothing, and a session whose door waits for a key stays asleep.
  std::function<bool()> door_hung_up;
  Duration door_hang_up_check = std::chrono::seconds(1);
  // How long the loop leaves the emulator's link unread while the door streams (see
  // EmulatorHold). Measured at full line speed against a minimal relay at the null modem's
  // default: 16 ms cost the relay more than that relay (62 wake-ups a second), 24 ms 0.8 to
  // 0.96 of it, 32 ms 0.5 to 0.85 (31 a second), and the whole session's CPU no more than the
  // minimal one's; a streaming door's output then comes 31 times a second.
  Duration emulator_hold = std::chrono::milliseconds(32);
};

}  // namespace tavik::door
