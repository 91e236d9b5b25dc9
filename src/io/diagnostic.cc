#include "io/diagnostic.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <string_view>

namespace tavik {

namespace {

// The length of the UTF-8 sequence of a printable character at the start of `text`, or 0 where
// the bytes there are a control character (C0, DEL or C1) or no valid UTF-8.
std::size_t printable_character(std::string_view text) {
  const auto lead = static_cast<unsigned char>(text[0]);
  if (lead >= 0x20 && lead < 0x7F) return 1;
  std::size_t length = 0;
  char32_t code = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    code = lead & 0x1Fu;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    code = lead & 0x0Fu;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    code = lead & 0x07u;
  } else {
    return 0;
  }
  if (text.size() < length) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    const auto next = static_cast<unsigned char>(text[i]);
    if ((next & 0xC0) != 0x80) return 0;
    code = (code << 6) | (next & 0x3Fu);
  }
  const bool overlong = (length == 3 && code < 0x800) || (length == 4 && code < 0x10000);
  const bool surrogate = code >= 0xD800 && code <= 0xDFFF;
  if (overlong || surrogate || code > 0x10FFFF || code < 0xA0) return 0;
  return length;
}

// A name can hold any byte that the command line or the host gave it. Control characters and
// bytes that are no UTF-8 are shown as \xNN, so that the diagnostic stays one line and sends
// the terminal nothing to act on.
std::string printable(std::string_view name) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string shown;
  while (!name.empty()) {
    if (const std::size_t length = printable_character(name)) {
      shown += name.substr(0, length);
      name.remove_prefix(length);
      continue;
    }
    const auto byte = static_cast<unsigned char>(name[0]);
    shown += "\\x";
    shown += kHex[byte >> 4];
    shown += kHex[byte & 0x0F];
    name.remove_prefix(1);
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
  add(cause.reason_text.empty() ? std::string_view(cause.reason) : cause.reason_text);
  if (cause.host_errno != 0) {
    add(cause.call);
    add(std::strerror(cause.host_errno));
  }
  if (what.empty()) what = "the run failed";
  std::string line = "tavik: " + what + " (error " +
                     std::to_string(static_cast<unsigned>(failure.number())) + ": " +
                     std::string(error_text(failure.number())) + ")";
  if (*cause.hint != '\0') line += std::string("; ") + cause.hint;
  return line + "\n";
}

void write_diagnostic(ConsoleDevice& device, const Failure& failure) noexcept {
  try {
    device.write_error(diagnostic_line(failure));
  } catch (const std::bad_alloc&) {
    const char* reason = failure.cause().reason;
    char line[256];
    const int size = std::snprintf(
        line, sizeof line, "tavik: %s (error %u: %.*s)\n",
        *reason != '\0' ? reason : "the run failed", static_cast<unsigned>(failure.number()),
        static_cast<int>(error_text(failure.number()).size()), error_text(failure.number()).data());
    if (size <= 0) return;
    const std::size_t length =
        std::min<std::size_t>(static_cast<std::size_t>(size), sizeof line - 1);
    line[length - 1] = '\n';
    device.write_error(std::string_view(line, length));
  }
}

}  // namespace tavik
