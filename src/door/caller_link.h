#pragma once

#include <termios.h>

#include <string>

#include "door/descriptors.h"
#include "door/door_options.h"
#include "door/session_signals.h"

namespace tavik::door {

// The caller's side of the session: where the caller's bytes come from and go to. For a
// socket both are one descriptor; for --stdio they are standard input and output.
struct CallerLink {
  int input = -1;
  int output = -1;
  UniqueFd owned;     // the socket that --com1 connected
  std::string shown;  // the link as the session's lines name it
};

// Connects to HOST:PORT, where the BBS listens for the door's side of the caller, again and
// again until `timeout_seconds` have passed: a BBS starts to listen as it starts the door.
// An invalid descriptor when nobody answered, `why` then saying what the last try met; or when
// a signal that ends the session came through `signals` meanwhile,
// `ending_signal` then holding it.
UniqueFd connect_to_board(const std::string& host, uint16_t port, double timeout_seconds,
                          const SignalPipe& signals, int& ending_signal, std::string& why);

// True when `fd` is a connected stream socket, as --socket-fd needs.
bool is_connected_stream_socket(int fd);

// Standard input, while it is a terminal, set raw for the session: the door sees each byte as
// the caller types it, with no echo, no line editing and no signal keys. The terminal's own
// mode comes back when this ends.
class RawTerminal {
 public:
  explicit RawTerminal(int fd);
  RawTerminal(const RawTerminal&) = delete;
  RawTerminal& operator=(const RawTerminal&) = delete;
  ~RawTerminal() { restore(); }
  bool is_terminal() const { return saved_; }
  void restore();

 private:
  int fd_;
  bool saved_ = false;
  struct termios mode_ {};
};

}  // namespace tavik::door
