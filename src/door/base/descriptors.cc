#include "door/base/descriptors.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

namespace tavik::door {

void UniqueFd::reset(int fd) {
  if (fd_ >= 0) ::close(fd_);
  fd_ = fd;
}

void close_all_but(std::span<const int> kept) {
  // Nothing allocated: a child calls it between fork and exec.
  unsigned first = 3;
  while (true) {
    // The lowest kept descriptor from `first` up: those below it go.
    int next = -1;
    for (const int fd : kept) {
      if (fd >= 0 && static_cast<unsigned>(fd) >= first && (next < 0 || fd < next)) next = fd;
    }
    if (next < 0) break;
    if (static_cast<unsigned>(next) > first) {
      ::close_range(first, static_cast<unsigned>(next) - 1, 0);
    }
    first = static_cast<unsigned>(next) + 1;
  }
  ::close_range(first, ~0U, 0);
}

bool set_nonblocking(int fd, bool nonblocking) {
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0) return false;
  const int wanted = nonblocking ? flags | O_NONBLOCK : flags & ~O_NONBLOCK;
  return wanted == flags || ::fcntl(fd, F_SETFL, wanted) == 0;
}

void send_at_once(int fd) {
  const int on = 1;
  // Fails with EOPNOTSUPP or ENOTSOCK where there is no TCP to tell.
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

}  // namespace tavik::door
