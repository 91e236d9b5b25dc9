#pragma once

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "door/base/descriptors.h"
#include "door/base/session_signals.h"
#include "door/base/session_step.h"

namespace tavik::door {

// --listen's link: tavik-door itself answers one caller on ADDRESS:PORT, as a sysop trying a
// node or a board of one node wants, and stops listening as soon as that caller has come, so
// that nobody else reaches a port whose session is already someone's.
class CallerListener {
 public:
  // The caller who came: the connection (blocking, closed on exec), where it came from, and
  // the address it came to.
  struct Caller {
    UniqueFd connection;
    std::string from;  // ADDRESS:PORT, an IPv6 address in brackets
    std::string on;    // ADDRESS:PORT of the socket that took it
  };
  // The wait itself failed, with this errno.
  struct Failed {
    int error;
  };
  // The caller, a signal that ends the session before any caller came, or the failed wait.
  using Waited = std::variant<Caller, EndingSignal, Failed>;

  // Binds `address` (a numeric IPv4 or IPv6 address) and `port` and listens; or why the
  // session stops (1) when the socket cannot be had (the port taken, say, or below 1024 for a
  // user), naming the address and the cause.
  static Step<CallerListener> listen(const std::string& address, uint16_t port);
  // Listens on `port` of both loopback addresses, 127.0.0.1 and ::1: a client told
  // `localhost` may try either first, and a port of one left free is one that another user
  // of the host could listen on and answer the caller from. A host without ::1 (IPv6 off) has
  // no such port: there, 127.0.0.1 alone. Refused as listen() is when either cannot be had,
  // the port of ::1 taken among them: then nothing listens.
  static Step<CallerListener> listen_on_loopback(uint16_t port);
  // Where it listens, as ADDRESS:PORT, or two joined by "and" (the port the system picked,
  // for port 0).
  const std::string& where() const { return where_; }
  // Waits for the caller for as long as it takes, or for a signal that ends the session;
  // either way every listening socket is closed when this returns.
  Waited wait_for_caller(const SignalPipe& signals);

 private:
  struct Listening {
    UniqueFd socket;
    std::string where;  // ADDRESS:PORT
    uint16_t port;
  };
  // Binds and listens on `address` and `port`, adding it to listening_; false and errno when
  // it cannot be had, with where_ naming it.
  bool add(const std::string& address, uint16_t port);
  // Why it cannot listen on where_, for errno.
  Stop refusal() const;

  std::vector<Listening> listening_;
  std::string where_;
};

}  // namespace tavik::door
