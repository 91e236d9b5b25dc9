#include "door/links/caller_listener.h"

#include <errno.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <string.h>
#include <sys/socket.h>

#include <optional>
#include <string>
#include <vector>

#include "door/base/exit_status.h"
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

// The port of a bound socket's address.
uint16_t port_of(const sockaddr_storage& address) {
  return ntohs(address.ss_family == AF_INET6
                   ? reinterpret_cast<const sockaddr_in6&>(address).sin6_port
                   : reinterpret_cast<const sockaddr_in&>(address).sin_port);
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

bool CallerListener::add(const std::string& address, uint16_t port) {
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
  UniqueFd socket(::socket(found->ai_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  const int reuse = 1;
  sockaddr_storage bound{};
  socklen_t bound_length = sizeof bound;
  // SO_REUSEADDR lets the next session listen at once on the port that the last one's caller
  // has just left (its connection lingers in TIME_WAIT); it never lets two listen on it. One
  // caller is taken, so a backlog of one: whoever else is queued meanwhile is reset when the
  // listener closes.
  const bool listening =
      socket && ::setsockopt(socket.get(), SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse) == 0 &&
      ::bind(socket.get(), found->ai_addr, found->ai_addrlen) == 0 &&
      ::listen(socket.get(), 1) == 0 &&
      ::getsockname(socket.get(), reinterpret_cast<sockaddr*>(&bound), &bound_length) == 0;
  const int error = errno;
  ::freeaddrinfo(found);
  if (!listening) {
    errno = error;
    return false;
  }
  listening_.push_back({std::move(socket),
                        address_text(reinterpret_cast<const sockaddr*>(&bound), bound_length),
                        port_of(bound)});
  return true;
}

Stop CallerListener::refusal() const {
  return Stop{setup_failed, "cannot listen for a caller on " + where_ + ": " + strerror(errno)};
}

Step<CallerListener> CallerListener::listen(const std::string& address, uint16_t port) {
  CallerListener listener;
  if (!listener.add(address, port)) return listener.refusal();
  listener.where_ = listener.listening_.back().where;
  return listener;
}

Step<CallerListener> CallerListener::listen_on_loopback(uint16_t port) {
  Step<CallerListener> listening = listen("127.0.0.1", port);
  if (listening.stopped()) return listening;
  CallerListener& listener = listening.made();
  const std::string four = listener.where_;
  // On the port that 127.0.0.1 got, for port 0.
  if (listener.add("::1", listener.listening_.back().port)) {
    listener.where_ = four + " and " + listener.listening_.back().where;
    return listening;
  }
  // A host without ::1 (IPv6 off) has no port there that anyone could listen on.
  if (errno == EADDRNOTAVAIL || errno == EAFNOSUPPORT) {
    listener.where_ = four;
    return listening;
  }
  // Nothing listens: 127.0.0.1's socket closes with `listening`.
  return listener.refusal();
}

CallerListener::Waited CallerListener::wait_for_caller(const SignalPipe& signals) {
  while (true) {
    std::vector<struct pollfd> watched;
    for (const Listening& listening : listening_) {
      watched.push_back({listening.socket.get(), POLLIN, 0});
    }
    const Woken woken = wait_for(watched, signals, std::nullopt);
    if (woken == Woken::failed) {
      const int error = errno;
      listening_.clear();
      return Failed{error};
    }
    if (const std::optional<int> signal_number = signals.take_ending()) {
      listening_.clear();
      return EndingSignal{*signal_number};
    }
    if (woken != Woken::descriptor) continue;
    for (std::size_t i = 0; i < watched.size(); ++i) {
      if (watched[i].revents == 0) continue;
      sockaddr_storage peer{};
      socklen_t peer_length = sizeof peer;
      UniqueFd connection(
          ::accept4(watched[i].fd, reinterpret_cast<sockaddr*>(&peer), &peer_length, SOCK_CLOEXEC));
      if (!connection) {
        if (is_the_connections_fault(errno)) continue;
        const int error = errno;
        listening_.clear();
        return Failed{error};
      }
      std::string on = std::move(listening_[i].where);
      listening_.clear();
      send_at_once(connection.get());
      return Caller{std::move(connection),
                    address_text(reinterpret_cast<const sockaddr*>(&peer), peer_length),
                    std::move(on)};
    }
  }
}

}  // namespace tavik::door
