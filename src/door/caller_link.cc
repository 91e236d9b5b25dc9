#include "door/caller_link.h"

#include <errno.h>
#include <netdb.h>
#include <poll.h>
#include <signal.h>
#include <string.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>

#include "door/session_clock.h"
#include "door/session_signals.h"
#include "door/session_wait.h"

namespace tavik::door {

namespace {

// Waits until `fd` has `events` or the deadline passes; false, with `ending_signal` set, when a
// signal that ends the session comes first.
bool wait_until(int fd, short events, Moment deadline, const SignalPipe& signals,
                int& ending_signal) {
  while (true) {
    struct pollfd watched = {fd, events, 0};
    const Woken woken =
        wait_for(fd >= 0 ? std::span(&watched, 1) : std::span<struct pollfd>(), signals, deadline);
    while (const std::optional<CaughtSignal> caught = signals.next()) {
      if (!caught->is_child_end()) ending_signal = caught->number;
    }
    if (ending_signal != 0) return false;
    if (woken == Woken::descriptor || woken == Woken::failed) return true;
    if (SessionClock::now() >= deadline) return true;
  }
}

// One try at each address of the host, each bounded by what is left of the time.
UniqueFd try_connect(const addrinfo* addresses, Moment deadline, const SignalPipe& signals,
                     int& ending_signal, std::string& why) {
  for (const addrinfo* address = addresses; address != nullptr; address = address->ai_next) {
    UniqueFd socket(::socket(address->ai_family,
                             address->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK,
                             address->ai_protocol));
    if (!socket) {
      why = strerror(errno);
      continue;
    }
    if (::connect(socket.get(), address->ai_addr, address->ai_addrlen) != 0) {
      if (errno != EINPROGRESS) {
        why = strerror(errno);
        continue;
      }
      if (!wait_until(socket.get(), POLLOUT, deadline, signals, ending_signal)) {
        return UniqueFd();
      }
      int error = 0;
      socklen_t length = sizeof error;
      ::getsockopt(socket.get(), SOL_SOCKET, SO_ERROR, &error, &length);
      struct pollfd connected = {socket.get(), POLLOUT, 0};
      if (error == 0 && ::poll(&connected, 1, 0) != 1) error = ETIMEDOUT;
      if (error != 0) {
        why = strerror(error);
        continue;
      }
    }
    if (!set_nonblocking(socket.get(), false)) continue;
    return socket;
  }
  return UniqueFd();
}

}  // namespace

UniqueFd connect_to_board(const std::string& host, uint16_t port, double timeout_seconds,
                          const SignalPipe& signals, int& ending_signal, std::string& why) {
  const Moment deadline = SessionClock::now() + std::chrono::duration_cast<SessionClock::duration>(
                                                    std::chrono::duration<double>(timeout_seconds));
  const std::string service = std::to_string(port);
  while (true) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* addresses = nullptr;
    const int looked_up = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &addresses);
    if (looked_up == 0) {
      UniqueFd socket = try_connect(addresses, deadline, signals, ending_signal, why);
      ::freeaddrinfo(addresses);
      if (socket || ending_signal != 0) return socket;
    } else {
      why = gai_strerror(looked_up);
    }
    // A quarter of a second between tries: soon enough for a caller, and few tries for the host.
    const Moment now = SessionClock::now();
    if (now >= deadline) return UniqueFd();
    if (!wait_until(-1, 0, std::min(deadline, now + std::chrono::milliseconds(250)), signals,
                    ending_signal)) {
      return UniqueFd();
    }
  }
}

bool is_connected_stream_socket(int fd) {
  int type = 0;
  socklen_t length = sizeof type;
  if (::getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &length) != 0 || type != SOCK_STREAM) {
    return false;
  }
  sockaddr_storage peer{};
  socklen_t peer_length = sizeof peer;
  return ::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peer_length) == 0;
}

RawTerminal::RawTerminal(int fd) : fd_(fd) {
  if (::tcgetattr(fd_, &mode_) != 0) return;
  struct termios raw = mode_;
  ::cfmakeraw(&raw);
  if (::tcsetattr(fd_, TCSANOW, &raw) == 0) saved_ = true;
}

void RawTerminal::restore() {
  if (!saved_) return;
  ::tcsetattr(fd_, TCSADRAIN, &mode_);
  saved_ = false;
}

}  // namespace tavik::door
