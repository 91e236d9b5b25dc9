#include "run/diagnostic.h"

#include <algorithm>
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

// The line is made in a buffer of its own, since the failure may be that the host's memory has
// run out. A line that would not fit is cut, and still ends with its line feed.
class Line {
 public:
  void add(std::string_view piece) {
    const std::size_t size = std::min(piece.size(), kRoom - size_);
    std::memcpy(bytes_ + size_, piece.data(), size);
    size_ += size;
  }
  void add_number(unsigned value) {
    char digits[8];
    std::size_t count = 0;
    do {
      digits[count++] = static_cast<char>('0' + value % 10);
      value /= 10;
    } while (value != 0);
    while (count > 0) add(std::string_view(&digits[--count], 1));
  }
  bool empty() const { return size_ == 0; }
  std::string_view end() {
    bytes_[size_] = '\n';
    return {bytes_, size_ + 1};
  }

 private:
  static constexpr std::size_t kRoom = 1023;
  char bytes_[kRoom + 1];
  std::size_t size_ = 0;
};

// A name can hold any byte that the command line or the host gave it. Control characters and
// bytes that are no UTF-8 are shown as \xNN, so that the diagnostic stays one line and sends
// the terminal nothing to act on.
void add_printable(Line& line, std::string_view name) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  while (!name.empty()) {
    if (const std::size_t length = printable_character(name)) {
      line.add(name.substr(0, length));
      name.remove_prefix(length);
      continue;
    }
    const auto byte = static_cast<unsigned char>(name[0]);
    const char escaped[] = {'\\', 'x', kHex[byte >> 4], kHex[byte & 0x0F]};
    line.add(std::string_view(escaped, sizeof escaped));
    name.remove_prefix(1);
  }
}

// "tavik: ", what failed, its parts joined by ": ", and "(error N: Text)", then the hint.
void make_diagnostic_line(const Failure& failure, Line& line) {
  const FailureCause& cause = failure.cause();
  Line what;
  bool first = true;
  const auto part = [&](std::string_view text, bool printable_only) {
    if (text.empty()) return;
    if (!first) what.add(": ");
    first = false;
    if (printable_only) {
      add_printable(what, text);
    } else {
      what.add(text);
    }
  };
  line.add("tavik: ");
  part(cause.file, true);
  part(cause.reason_text.empty() ? std::string_view(cause.reason) : cause.reason_text, false);
  if (cause.host_errno != 0) {
    part(cause.call, false);
    part(std::strerror(cause.host_errno), false);
  }
  if (first) what.add("the run failed");
  const std::string_view body = what.end();
  line.add(body.substr(0, body.size() - 1));
  line.add(" (error ");
  line.add_number(static_cast<unsigned>(failure.number()));
  line.add(": ");
  line.add(error_text(failure.number()));
  line.add(")");
  if (*cause.hint != '\0') {
    line.add("; ");
    line.add(cause.hint);
  }
}

}  // namespace

void write_diagnostic(ConsoleDevice& device, const Failure& failure) noexcept {
  try {
    Line line;
    make_diagnostic_line(failure, line);
    device.write_error(line.end());
  } catch (const std::bad_alloc&) {
    // Only a device that keeps what it is given can need memory for it.
  }
}

}  // namespace tavik
