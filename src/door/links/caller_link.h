#pragma once

#include <termios.h>

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "door/base/descriptors.h"
#include "door/base/door_options.h"
#include "door/base/session_log.h"
#include "door/base/session_signals.h"
#include "door/base/session_step.h"
#include "door/links/board_connection.h"

namespace tavik::door {

class CallerListener;

// Standard input, while it is a terminal, set raw for the session: the door sees each byte as
// the caller types it, with no echo, no line editing and no signal keys. The terminal's own
// mode comes back when this ends.
class RawTerminal {
 public:
  explicit RawTerminal(int fd);
  RawTerminal(RawTerminal&& other) noexcept;
  RawTerminal& operator=(RawTerminal&&) = delete;
  ~RawTerminal();
  bool is_terminal() const { return saved_; }

 private:
  int fd_;
  bool saved_ = false;
  struct termios mode_ {};
};

// The caller's side of the session: where the caller's bytes come from and go to. For a
// socket both are one descriptor; for --stdio they are standard input and output. It owns what
// it changed: --com1's socket, the terminal's mode and each descriptor's flags come back, in
// that order, when it ends.
class CallerLink {
 public:
  // Opens the link that `options` name: --com1's connect (tried until its timeout, or until a
  // signal that ends the session comes through `signals`), --listen's one caller (waited for
  // as long as it takes, or until such a signal; `log` says where it waits), standard input
  // and output (a terminal set raw), the inherited socket, or none.
  static Step<CallerLink> open(const DoorOptions& options, const SignalPipe& signals,
                               SessionLog& log);

  CallerLink(CallerLink&&) = default;
  CallerLink& operator=(CallerLink&&) = delete;
  ~CallerLink();

  // The line that says what was opened.
  const std::string& opened() const { return opened_; }
  // The links never block the session's one loop: both get O_NONBLOCK, each descriptor's own
  // flags saved to come back when the link ends.
  void make_nonblocking();
  // Gives the caller's terminal back as a board expects it after a door, whatever the door left
  // set: attributes off (SGR 0), the whole screen scrolling (DECSTBM without margins, the cursor
  // kept where it is) and the cursor shown (DECTCEM). Written within a second, or not at all to a
  // caller who reads nothing.
  void reset_terminal() const;

  int input = -1;   // -1 without a caller: the door's bytes go nowhere
  int output = -1;  // the same descriptor as `input` for a socket

 private:
  // --listen's caller, answered on `listener`, which listens already.
  static Step<CallerLink> answer(CallerListener& listener, const SignalPipe& signals);

  struct SavedFlags {
    int fd;
    int flags;
  };
  CallerLink(int input_fd, int output_fd, std::string opened)
      : input(input_fd), output(output_fd), opened_(std::move(opened)) {}

  std::string opened_;
  UniqueFd owned_;  // the socket that --com1 connected
  std::optional<RawTerminal> terminal_;
  std::vector<SavedFlags> saved_;
};

// True when `fd` is a connected stream socket, as --socket-fd needs.
bool is_connected_stream_socket(int fd);

}  // namespace tavik::door
