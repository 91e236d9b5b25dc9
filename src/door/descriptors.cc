#include "door/descriptors.h"

#include <fcntl.h>
#include <unistd.h>

#include "files/host_call.h"

namespace tavik::door {

void UniqueFd::reset(int fd) {
  if (fd_ >= 0) ::close(fd_);
  fd_ = fd;
}

bool write_all(int fd, std::string_view bytes) {
  return tavik::write_whole(bytes.data(), bytes.size(), [fd](const void* data, std::size_t size) {
           return ::write(fd, data, size);
         }) == 0;
}

bool set_nonblocking(int fd, bool nonblocking) {
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0) return false;
  const int wanted = nonblocking ? flags | O_NONBLOCK : flags & ~O_NONBLOCK;
  return wanted == flags || ::fcntl(fd, F_SETFL, wanted) == 0;
}

}  // namespace tavik::door
