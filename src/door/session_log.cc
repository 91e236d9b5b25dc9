#include "door/session_log.h"

#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include "door/descriptors.h"

namespace tavik::door {

SessionLog::~SessionLog() {
  if (file_ >= 0) ::close(file_);
}

bool SessionLog::append_to(const std::string& path) {
  file_ = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY, 0600);
  return file_ >= 0;
}

void SessionLog::say(std::string_view line) {
  std::string text = "tavik-door: ";
  text.append(line).push_back('\n');
  write_all(STDERR_FILENO, text);
  if (file_ < 0) return;
  // The local time to the second, and the process, so that the lines of nodes that share one
  // log can be told apart.
  char stamp[64];
  const time_t now = ::time(nullptr);
  struct tm local {};
  ::localtime_r(&now, &local);
  const std::size_t length = ::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S ", &local);
  std::string stamped(stamp, length);
  stamped += "tavik-door[" + std::to_string(::getpid()) + "]: ";
  stamped.append(line).push_back('\n');
  write_all(file_, stamped);
}

}  // namespace tavik::door
