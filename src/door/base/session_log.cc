#include "door/base/session_log.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

namespace tavik::door {

std::optional<std::string> SessionLog::append_to(const std::string& path) {
  const std::string named = "--log: " + path;
  // O_NONBLOCK so that the open itself never waits: a FIFO without a reader then fails at
  // once (ENXIO), as a device would otherwise wait for its line. O_NOFOLLOW so that a link
  // planted where the log is to be made cannot send the session's lines to another file.
  UniqueFd file(
      ::open(path.c_str(),
             O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW, 0600));
  if (!file) {
    const int error = errno;
    if (error == ENXIO || error == EISDIR) return named + " is not a regular file";
    if (error == ELOOP) return named + " is a symbolic link; name the log file itself";
    return named + ": cannot append to it: " + strerror(error);
  }
  struct stat status {};
  if (::fstat(file.get(), &status) != 0) {
    return named + ": cannot append to it: " + strerror(errno);
  }
  if (!S_ISREG(status.st_mode)) return named + " is not a regular file";
  // Its lines are written whole, each at once.
  if (!set_nonblocking(file.get(), false)) {
    return named + ": cannot append to it: " + strerror(errno);
  }
  file_ = std::move(file);
  return std::nullopt;
}

void SessionLog::say(std::string_view line) {
  const std::string shown = escape_control_bytes(line);
  write_all(STDERR_FILENO, "tavik-door: " + shown + "\n");
  if (!file_) return;
  // The local time to the second, and the process, so that the lines of nodes that share one
  // log can be told apart.
  char stamp[64];
  const time_t now = ::time(nullptr);
  struct tm local {};
  ::localtime_r(&now, &local);
  const std::size_t length = ::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S ", &local);
  std::string stamped(stamp, length);
  stamped += "tavik-door[" + std::to_string(::getpid()) + "]: " + shown + "\n";
  write_all(file_.get(), stamped);
}

}  // namespace tavik::door
