// The two rules for a host call that a signal interrupts, and the write of a whole buffer, for
// every host call of the services: through HostFiles, or straight to a descriptor where a signal
// handler writes.
#pragma once

#include <sys/types.h>

#include <cerrno>
#include <cstddef>

namespace tavik {

// The call again for as long as a signal interrupts it (-1 with EINTR). Not for close: a close
// that a signal interrupts has given the descriptor back all the same (see closed_once).
template <class Call>
auto retry_interrupted(Call call) noexcept(noexcept(call())) {
  while (true) {
    const auto outcome = call();
    if (outcome >= 0 || errno != EINTR) return outcome;
  }
}

// A close made once: 0 when the descriptor is gone, an interrupted close included; -1 and errno
// for a close that reports a failure.
template <class Close>
int closed_once(Close close) noexcept(noexcept(close())) {
  return close() == 0 || errno == EINTR ? 0 : -1;
}

// Writes all `size` bytes through `write`, a call with the meaning of write(2) for the rest of
// the buffer, again after an interruption and on from a short write. 0 once every byte is
// stored; -1 and errno when a write fails. A write that stores nothing has met a full disk as
// surely as one that says so: -1 with ENOSPC, and no second try.
template <class Write>
int write_whole(const void* buffer, std::size_t size,
                Write write) noexcept(noexcept(write(buffer, size))) {
  const auto* bytes = static_cast<const char*>(buffer);
  std::size_t stored = 0;
  while (stored < size) {
    const ssize_t put = retry_interrupted([&] { return write(bytes + stored, size - stored); });
    if (put < 0) return -1;
    if (put == 0) {
      errno = ENOSPC;
      return -1;
    }
    stored += static_cast<std::size_t>(put);
  }
  return 0;
}

}  // namespace tavik
