#pragma once

#include <poll.h>

#include <cstddef>
#include <optional>
#include <span>

#include "door/base/session_clock.h"
#include "door/base/session_signals.h"

namespace tavik::door {

// Why a wait came back.
enum class Woken : unsigned char {
  descriptor,  // at least one watched descriptor has revents set
  signal,      // the signal pipe has something to read: take it with SignalPipe::next()
  deadline,    // the deadline passed first
  failed,      // poll failed with something other than an interruption; errno says what
};

// The most descriptors one wait watches besides the signal pipe: the session's loop watches
// four at most.
inline constexpr std::size_t kMostWatched = 7;

// The one wait of tavik-door: until one of `watched` is ready, a signal arrives on `signals`,
// or `deadline` passes (never, without one). An interrupted poll comes back as `signal`, since
// a signal is then waiting on the pipe. Each entry's revents is set as poll sets it. The wait
// takes no memory of the heap, since the session's loop waits once a packet; more than
// kMostWatched descriptors fail with EINVAL.
Woken wait_for(std::span<struct pollfd> watched, const SignalPipe& signals,
               std::optional<Moment> deadline);

}  // namespace tavik::door
