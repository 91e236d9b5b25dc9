#pragma once

#include <string>
#include <string_view>

namespace tavik::door {

// The session's lines: one for each event, on standard error and, with --log, appended to a
// file with a time stamp. No line ever holds the caller's password: none is given one.
class SessionLog {
 public:
  SessionLog() = default;
  SessionLog(const SessionLog&) = delete;
  SessionLog& operator=(const SessionLog&) = delete;
  ~SessionLog();

  // Appends to `path` from now on (made with owner-only permissions); false and errno when it
  // cannot be opened.
  bool append_to(const std::string& path);
  // "tavik-door: LINE" on standard error, and the stamped line in the log file.
  void say(std::string_view line);

 private:
  int file_ = -1;
};

}  // namespace tavik::door
