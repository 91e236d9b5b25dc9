#pragma once

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>

namespace tavik::door {

// The one clock of a session: monotonic, so that a change of the host's date moves no limit.
using SessionClock = std::chrono::steady_clock;
using Moment = SessionClock::time_point;
using Duration = std::chrono::microseconds;

// A number of seconds from the command line as the session's clock counts them, held between
// 0 and a century so that no sum of moments can overflow.
inline Duration duration_of_seconds(double seconds) {
  constexpr double kCentury = 100.0 * 365 * 24 * 3600;
  return std::chrono::duration_cast<Duration>(
      std::chrono::duration<double>(std::clamp(seconds, 0.0, kCentury)));
}

// A duration as the session's lines give it: seconds, one decimal.
inline std::string seconds_text(SessionClock::duration duration) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", std::chrono::duration<double>(duration).count());
  return text;
}

}  // namespace tavik::door
