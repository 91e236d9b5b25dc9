#include "door/base/session_wait.h"

#include <errno.h>

#include <algorithm>
#include <array>

namespace tavik::door {

namespace {

// Milliseconds until `deadline`, rounded up so that the wait never wakes just short of it; -1
// for none.
int poll_timeout(std::optional<Moment> deadline) {
  if (!deadline) return -1;
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - SessionClock::now());
  return static_cast<int>(std::clamp<std::chrono::milliseconds::rep>(left.count(), 0, 1 << 30));
}

}  // namespace

Woken wait_for(std::span<struct pollfd> watched, const SignalPipe& signals,
               std::optional<Moment> deadline) {
  if (watched.size() > kMostWatched) {
    errno = EINVAL;
    return Woken::failed;
  }
  std::array<struct pollfd, kMostWatched + 1> all;
  all[0] = {signals.descriptor(), POLLIN, 0};
  std::copy(watched.begin(), watched.end(), all.begin() + 1);
  const int ready = ::poll(all.data(), watched.size() + 1, poll_timeout(deadline));
  if (ready < 0) return errno == EINTR ? Woken::signal : Woken::failed;
  std::copy_n(all.begin() + 1, watched.size(), watched.begin());
  if (all[0].revents != 0) return Woken::signal;
  if (ready == 0) return Woken::deadline;
  return Woken::descriptor;
}

}  // namespace tavik::door
