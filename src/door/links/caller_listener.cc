#include "door/links/caller_listener.h"

#include <errno.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <optional>

#include "door/base/session_wait.h"

namespace tavik::door {

namespace {

// ADDRESS:PORT of a socket address, numeric, an IPv6 address in brackets as in a URL.
std::string address_text(const sockaddr* address, socklen_t length) {
  char host[NI_MAXHOST];
  char service[NI_MAXSERV];
  if (::getnameinfo(address, length, host, sizeof host, service, sizeof service,
                    NI_NUMERICHOST | NI_NUMERICSERV) != 0) {
    return "an unknown address";
  }
  const std::string shown_host =
      address->sa_family == AF_INET6 ? "[" + std::string(host) + "]" : std::string(host);
  return shown_host + ":" + service;
}

// accept(2)'s errors that are the one connection's, not the listener's: the caller who left
// before being taken, or a network fault on the way. The listener waits on for the next.
bool is_the_connections_fault(int error) {
  switch (error) {
    case EAGAIN:
    case EINTR:
    case ECONNABORTED:
    case EPROTO:
    case ENETDOWN:
    case ENOPROTOOPT:
    case EHOSTDOWN:
    case ENONET:
    case EHOSTUNREACH:
    case EOPNOTSUPP:
    case ENETUNREACH: return true;
    default: return false;
  }
}

}  // namespace

bool CallerListener::listen(const std::string& address, uint16_t port) {
  const std::string service = std::to_string(port);
  where_ = (address.find(':') != std::string::npos ? "[" + address + "]" : address) + ":" + service;
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV | AI_PASSIVE;
  addrinfo* found = nullptr;
  if (::getaddrinfo(address.c_str(), service.c_str(), &hints, &found) != 0) {
    errno = EINVAL;
    return false;
  }
  listener_.reset(::socket(found->ai_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  const int reuse = 1;
  sockaddr_storage bound{};
  socklen_t bound_length = sizeof bound;
  // SO_REUSEADDR lets the next session listen at once on the port that the last one's caller
  // has just left (its connection lingers in TIME_WAIT); it never lets two listen on it. One
  // caller is taken, so a backlog of one: whoever else is queued meanwhile is reset when the
  // listener closes.
  const bool listening =
      listener_ &&
      ::setsockopt(listener_.get(), SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse) == 0 &&
      ::bind(listener_.get(), found->ai_addr, found->ai_addrlen) == 0 &&
      ::listen(listener_.get(), 1) == 0 &&
      ::getsockname(listener_.get(), reinterpret_cast<sockaddr*>(&bound), &bound_length) == 0;
  const int error = errno;
  ::freeaddrinfo(found);
  if (!listening) {
    listener_.reset();
    errno = error;
    return false;
  }
  where_ = address_text(reinterpret_cast<const sockaddr*>(&bound), bound_length);
  return true;
}

CallerListener::Waited CallerListener::wait_for_caller(const SignalPipe& signals) {
  while (true) {
    struct pollfd watched = {listener_.get(), POLLIN, 0};
    const Woken woken = wait_for(std::span(&watched, 1), signals, std::nullopt);
    if (woken == Woken::failed) {
      const int error = errno;
      listener_.reset();
      return Failed{error};
    }
    if (const std::optional<int> signal_number = signals.take_ending()) {
      listener_.reset();
      return Signalled{*signal_number};
    }
    if (woken != Woken::descriptor) continue;
    sockaddr_storage peer{};
    socklen_t peer_length = sizeof peer;
    UniqueFd connection(
        ::accept4(listener_.get(), reinterpret_cast<sockaddr*>(&peer), &peer_length, SOCK_CLOEXEC));
    if (!connection) {
      if (is_the_connections_fault(errno)) continue;
      const int error = errno;
      listener_.reset();
      return Failed{error};
    }
    listener_.reset();
    return Caller{std::move(connection),
                  address_text(reinterpret_cast<const sockaddr*>(&peer), peer_length)};
  }
}

}  // namespace tavik::door
