#include "door/links/board_connection.h"

#include <errno.h>
#include <netdb.h>
#include <poll.h>
#include <string.h>
#include <sys/socket.h>

#include <algorithm>
#include <chrono>

#include "door/base/session_clock.h"
#include "door/base/session_wait.h"

namespace tavik::door {

namespace {

// Waits until `fd` has `events` or the deadline passes; the signal, when one that ends the
// session comes first.
std::optional<EndingSignal> wait_until(int fd, short events, Moment deadline,
                                       const SignalPipe& signals) {
  while (true) {
    struct pollfd watched = {fd, events, 0};
    const Woken woken =
        wait_for(fd >= 0 ? std::span(&watched, 1) : std::span<struct pollfd>(), signals, deadline);
    if (const std::optional<int> signal_number = signals.take_ending()) {
      return EndingSignal{*signal_number};
    }
    if (woken == Woken::descriptor || woken == Woken::failed) return std::nullopt;
    if (SessionClock::now() >= deadline) return std::nullopt;
  }
}

// One try at each address of the host, each bounded by what is left of the time.
BoardConnection try_connect(const addrinfo* addresses, Moment deadline, const SignalPipe& signals) {
  NobodyAnswered nobody;
  for (const addrinfo* address = addresses; address != nullptr; address = address->ai_next) {
    UniqueFd socket(::socket(address->ai_family,
                             address->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK,
                             address->ai_protocol));
    if (!socket) {
      nobody.why = strerror(errno);
      continue;
    }
    if (::connect(socket.get(), address->ai_addr, address->ai_addrlen) != 0) {
      if (errno != EINPROGRESS) {
        nobody.why = strerror(errno);
        continue;
      }
      if (const std::optional<EndingSignal> ending =
              wait_until(socket.get(), POLLOUT, deadline, signals)) {
        return *ending;
      }
      int error = 0;
      socklen_t length = sizeof error;
      ::getsockopt(socket.get(), SOL_SOCKET, SO_ERROR, &error, &length);
      struct pollfd connected = {socket.get(), POLLOUT, 0};
      if (error == 0 && ::poll(&connected, 1, 0) != 1) error = ETIMEDOUT;
      if (error != 0) {
        nobody.why = strerror(error);
        continue;
      }
    }
    if (!set_nonblocking(socket.get(), false)) continue;
    send_at_once(socket.get());
    return socket;
  }
  return nobody;
}

}  // namespace

BoardConnection connect_to_board(const std::string& host, uint16_t port, double timeout_seconds,
                                 const SignalPipe& signals) {
  const Moment deadline = SessionClock::now() + duration_of_seconds(timeout_seconds);
  const std::string service = std::to_string(port);
  while (true) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* addresses = nullptr;
    const int looked_up = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &addresses);
    NobodyAnswered nobody;
    if (looked_up == 0) {
      BoardConnection tried = try_connect(addresses, deadline, signals);
      ::freeaddrinfo(addresses);
      if (!std::holds_alternative<NobodyAnswered>(tried)) return tried;
      nobody = std::get<NobodyAnswered>(std::move(tried));
    } else {
      nobody.why = gai_strerror(looked_up);
    }
    // A quarter of a second between tries: soon enough for a caller, and few tries for the host.
    const Moment now = SessionClock::now();
    if (now >= deadline) return nobody;
    if (const std::optional<EndingSignal> ending =
            wait_until(-1, 0, std::min(deadline, now + std::chrono::milliseconds(250)), signals)) {
      return *ending;
    }
  }
}

}  // namespace tavik::door
