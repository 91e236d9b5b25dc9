#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "door/base/descriptors.h"
#include "text/escaped_text.h"

namespace tavik::door {

// The session's lines escape their control bytes by the text rule (text/escaped_text.h).
using tavik::escape_control_bytes;

// The session's lines: one for each event, on standard error and, with --log, appended to a
// file with a time stamp, each with its control bytes escaped. No line ever holds the caller's
// password: none is given one.
class SessionLog {
 public:
  SessionLog() = default;
  SessionLog(const SessionLog&) = delete;
  SessionLog& operator=(const SessionLog&) = delete;

  // Appends to `path` from now on; a missing file is made with owner-only permissions, and a
  // symbolic link or anything but a regular file (a FIFO, a device, a directory) is refused
  // without waiting for it, since a FIFO with no reader would hold the session. Nothing when
  // the log is taken, else the line that says why not.
  std::optional<std::string> append_to(const std::string& path);
  // "tavik-door: LINE" on standard error, and the stamped line in the log file.
  void say(std::string_view line);

 private:
  UniqueFd file_;
};

}  // namespace tavik::door
