#pragma once

#include <cstdint>
#include <string>
#include <variant>

#include "door/base/descriptors.h"
#include "door/base/session_signals.h"

namespace tavik::door {

// --listen's link: tavik-door itself answers one caller on ADDRESS:PORT, as a sysop trying a
// node or a board of one node wants, and stops listening as soon as that caller has come, so
// that nobody else reaches a port whose session is already someone's.
class CallerListener {
 public:
  // The caller who came: the connection (blocking, closed on exec), and where it came from.
  struct Caller {
    UniqueFd connection;
    std::string from;  // ADDRESS:PORT, an IPv6 address in brackets
  };
  // A signal that ends the session came before any caller.
  struct Signalled {
    int number;
  };
  // The wait itself failed, with this errno.
  struct Failed {
    int error;
  };
  using Waited = std::variant<Caller, Signalled, Failed>;

  // Binds `address` (a numeric IPv4 or IPv6 address) and `port` and listens; false and errno
  // when the socket cannot be had (the port taken, say, or below 1024 for a user).
  bool listen(const std::string& address, uint16_t port);
  // Where it listens, as ADDRESS:PORT (the port the system picked, for port 0); before a
  // failed listen, where it was asked to.
  const std::string& where() const { return where_; }
  // Waits for the caller for as long as it takes, or for a signal that ends the session;
  // either way the listener is closed when this returns.
  Waited wait_for_caller(const SignalPipe& signals);

 private:
  UniqueFd listener_;
  std::string where_;
};

}  // namespace tavik::door
