#include "door/base/descriptors.h"

#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>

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

UniqueFd create_owner_only_file(int directory, const char* name) {
  return UniqueFd(
      ::openat(directory, name, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0600));
}

bool write_owner_only_file(int directory, const char* name, std::string_view bytes) {
  const UniqueFd file = create_owner_only_file(directory, name);
  return file && write_all(file.get(), bytes);
}

std::string read_from_start(int fd, std::size_t limit) {
  std::string bytes;
  char buffer[65536];
  while (bytes.size() < limit) {
    const ssize_t got = ::pread(fd, buffer, std::min(sizeof buffer, limit - bytes.size()),
                                static_cast<off_t>(bytes.size()));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    bytes.append(buffer, static_cast<std::size_t>(got));
  }
  return bytes;
}

}  // namespace tavik::door
