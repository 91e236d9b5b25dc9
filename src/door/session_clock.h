#pragma once

#include <chrono>
#include <cstdio>
#include <string>

namespace tavik::door {

// The one clock of a session: monotonic, so that a change of the host's date moves no limit.
using SessionClock = std::chrono::steady_clock;
using Moment = SessionClock::time_point;
using Duration = std::chrono::microseconds;

// A duration as the session's lines give it: seconds, one decimal.
inline std::string seconds_text(SessionClock::duration duration) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", std::chrono::duration<double>(duration).count());
  return text;
}

}  // namespace tavik::door
