#include "io/diagnostic.h"

#include <cstring>

namespace tavik {

namespace {

// A name can hold any byte the command line gave it; control bytes are shown as \xNN, so that the
// diagnostic stays one line and sends the terminal nothing to act on.
std::string printable(std::string_view name) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string shown;
  for (const char c : name) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) {
      shown += "\\x";
      shown += kHex[byte >> 4];
      shown += kHex[byte & 0x0F];
    } else {
      shown += c;
    }
  }
  return shown;
}

}  // namespace

std::string diagnostic_line(const Failure& failure) {
  const FailureCause& cause = failure.cause();
  std::string what;
  const auto add = [&what](std::string_view part) {
    if (part.empty()) return;
    if (!what.empty()) what += ": ";
    what += part;
  };
  add(printable(cause.file));
  add(cause.reason);
  if (cause.host_errno != 0) {
    add(cause.call);
    add(std::strerror(cause.host_errno));
  }
  if (what.empty()) what = "the run failed";
  return "tavik: " + what + " (error " + std::to_string(static_cast<unsigned>(failure.number())) +
         ": " + std::string(error_text(failure.number())) + ")\n";
}

}  // namespace tavik
