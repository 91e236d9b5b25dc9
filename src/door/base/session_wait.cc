#include "door/base/session_wait.h"

#include <errno.h>

#include <algorithm>
#include <vector>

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
  std::vector<struct pollfd> all;
  all.reserve(watched.size() + 1);
  all.push_back({signals.descriptor(), POLLIN, 0});
  all.insert(all.end(), watched.begin(), watched.end());
  const int ready = ::poll(all.data(), all.size(), poll_timeout(deadline));
  if (ready < 0) return errno == EINTR ? Woken::signal : Woken::failed;
  std::transform(all.begin() + 1, all.end(), watched.begin(),
                 [](const struct pollfd& entry) { return entry; });
  if (all[0].revents != 0) return Woken::signal;
  if (ready == 0) return Woken::deadline;
  return Woken::descriptor;
}

}  // namespace tavik::door
