#include "door/links/terminal_finding.h"

#include <errno.h>
#include <poll.h>
#include <unistd.h>

#include <array>
#include <string_view>

#include "door/base/session_clock.h"
#include "door/base/session_wait.h"

namespace tavik::door {

namespace {

// Whether the caller has said all that was asked of it.
bool all_told(const Relay& relay, bool ask) {
  if (ask && !relay.cursor_answer().column()) return false;
  return relay.protocol() != CallerProtocol::telnet || relay.telnet().terminal_told();
}

}  // namespace

TerminalFound find_caller_terminal(int input, int output, Relay& relay, bool ask, Charset given,
                                   const SignalPipe& signals) {
  TerminalFound found;
  if (ask) relay.ask_terminal(SessionClock::now());
  const Moment deadline = SessionClock::now() + kTerminalAnswerBound;
  bool open = input >= 0 && output >= 0;
  while (open && !all_told(relay, ask) && SessionClock::now() < deadline) {
    std::array<struct pollfd, 2> watched{};
    std::size_t count = 0;
    if (relay.takes_from_caller()) watched[count++] = {input, POLLIN, 0};
    if (!relay.toward_caller().empty()) watched[count++] = {output, POLLOUT, 0};
    const Woken woken = wait_for(std::span(watched.data(), count), signals, deadline);
    if (woken == Woken::failed) break;
    if (woken == Woken::signal) {
      found.ending_signal = signals.take_ending();
      if (found.ending_signal) return found;
    }
    for (std::size_t i = 0; i < count; ++i) {
      if (watched[i].revents == 0) continue;
      if (watched[i].fd == input && (watched[i].events & POLLIN) != 0) {
        std::array<char, Relay::kReadSize> buffer;
        const ssize_t got = ::read(input, buffer.data(), buffer.size());
        if (got > 0) {
          relay.from_caller(std::string_view(buffer.data(), static_cast<std::size_t>(got)));
        } else if (got == 0 || (errno != EAGAIN && errno != EINTR)) {
          open = false;
          found.caller_hung_up = true;
        }
      } else {
        const ssize_t put =
            ::write(output, relay.toward_caller().data(), relay.toward_caller().size());
        if (put > 0) {
          relay.sent_to_caller(static_cast<std::size_t>(put));
        } else if (put < 0 && errno != EAGAIN && errno != EINTR) {
          open = false;
          found.caller_hung_up = true;
        }
      }
    }
  }
  found.charset =
      ask ? charset_found(relay.telnet().terminal_type(), relay.cursor_answer().column())
          : CharsetFinding{given, {}};
  relay.settle(found.charset.charset);
  return found;
}

namespace {

// The dimensions sent: "80 columns by 24 lines", "80 columns", "24 lines", or nothing.
std::string dimensions(WindowSize window, std::string_view columns, std::string_view by,
                       std::string_view rows) {
  std::string text;
  if (window.columns != 0) text = std::to_string(window.columns) + std::string(columns);
  if (window.columns != 0 && window.rows != 0) text += by;
  if (window.rows != 0) text += std::to_string(window.rows) + std::string(rows);
  return text;
}

}  // namespace

std::string window_text(const std::optional<WindowSize>& window) {
  if (!window) return "not told";
  if (window->columns == 0 || window->rows == 0) {
    return dimensions(*window, " columns", "", " lines");
  }
  return dimensions(*window, "", " by ", "");
}

std::string small_window_line(WindowSize window) {
  const bool narrow = window.columns != 0 && window.columns < 80;
  const bool short_of_lines = window.rows != 0 && window.rows < 24;
  if (!narrow && !short_of_lines) return {};
  return "Your window is " + dimensions(window, " columns", " by ", " lines") +
         "; this door is drawn for 80 by 25.\r\n";
}

}  // namespace tavik::door
