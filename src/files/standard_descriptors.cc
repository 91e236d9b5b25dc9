#include "files/standard_descriptors.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace tavik {

bool open_closed_standard_descriptors() noexcept {
  bool all_open = true;
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // The lowest free number is this one, since those below it are open.
    if (::open("/dev/null", O_RDWR) != fd) all_open = false;
  }
  return all_open;
}

}  // namespace tavik
