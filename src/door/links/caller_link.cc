#include "door/links/caller_link.h"

#include <errno.h>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <signal.h>
#include <string.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>

#include "door/base/exit_status.h"
#include "door/base/session_clock.h"
#include "door/base/session_signals.h"
#include "door/base/session_wait.h"
#include "door/links/caller_listener.h"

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
    std::optional<EndingSignal> ending;
    while (const std::optional<CaughtSignal> caught = signals.next()) {
      if (!caught->is_child_end()) ending = EndingSignal{caught->number};
    }
    if (ending) return ending;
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

Step<CallerLink> CallerLink::open(const DoorOptions& options, const SignalPipe& signals,
                                  SessionLog& log) {
  switch (options.link) {
    case LinkKind::none: return CallerLink(-1, -1, "no caller's link: COM1 leads nowhere");
    case LinkKind::com1: {
      const std::string where = options.host + ":" + std::to_string(options.port);
      BoardConnection connection =
          connect_to_board(options.host, options.port, options.connect_timeout_seconds, signals);
      if (const EndingSignal* ending = std::get_if<EndingSignal>(&connection)) {
        return Stop{status_of_signal(ending->number), std::string("ended by signal ") +
                                                          signal_name(ending->number) +
                                                          " while connecting to " + where};
      }
      if (const NobodyAnswered* nobody = std::get_if<NobodyAnswered>(&connection)) {
        return Stop{caller_never_connected,
                    "the caller never connected: nobody answered at " + where + " within " +
                        seconds_text(duration_of_seconds(options.connect_timeout_seconds)) +
                        " s (" + nobody->why + "); the door is not started"};
      }
      UniqueFd socket = std::get<UniqueFd>(std::move(connection));
      CallerLink link(socket.get(), socket.get(), "the caller is connected: " + where);
      link.owned_ = std::move(socket);
      return link;
    }
    case LinkKind::stdio: {
      RawTerminal terminal(STDIN_FILENO);
      CallerLink link(STDIN_FILENO, STDOUT_FILENO,
                      terminal.is_terminal()
                          ? "the caller is connected: standard input and output, a terminal set raw"
                          : "the caller is connected: standard input and output");
      link.terminal_.emplace(std::move(terminal));
      return link;
    }
    case LinkKind::listen: {
      CallerListener listener;
      if (!listener.listen(options.host, options.port)) {
        return Stop{setup_failed,
                    "cannot listen for a caller on " + listener.where() + ": " + strerror(errno)};
      }
      log.say("waiting for a telnet caller on " + listener.where());
      return answer(listener, signals);
    }
    case LinkKind::socket_fd:
      // Handed down to no child: the link closes when tavik-door's side does.
      ::fcntl(options.socket_fd, F_SETFD, FD_CLOEXEC);
      return CallerLink(
          options.socket_fd, options.socket_fd,
          "the caller is connected: the socket on descriptor " + std::to_string(options.socket_fd));
  }
  __builtin_unreachable();  // every LinkKind returns above, as -Wswitch holds the switch to it
}

Step<CallerLink> CallerLink::answer(CallerListener& listener, const SignalPipe& signals) {
  CallerListener::Waited waited = listener.wait_for_caller(signals);
  if (const auto* signalled = std::get_if<CallerListener::Signalled>(&waited)) {
    return Stop{status_of_signal(signalled->number),
                std::string("ended by signal ") + signal_name(signalled->number) +
                    " while waiting for a caller on " + listener.where()};
  }
  if (const auto* failed = std::get_if<CallerListener::Failed>(&waited)) {
    return Stop{setup_failed,
                "cannot take a caller on " + listener.where() + ": " + strerror(failed->error)};
  }
  CallerListener::Caller& caller = std::get<CallerListener::Caller>(waited);
  const int socket = caller.connection.get();
  CallerLink link(socket, socket,
                  "the caller is connected: " + caller.from + " on " + listener.where() +
                      ", which listens no more");
  link.owned_ = std::move(caller.connection);
  return link;
}

CallerLink::~CallerLink() {
  // Last saved, first restored: input and output can be one descriptor, or two that share one
  // open file and so its flags, and the second was saved with O_NONBLOCK already set.
  for (auto entry = saved_.rbegin(); entry != saved_.rend(); ++entry) {
    ::fcntl(entry->fd, F_SETFL, entry->flags);
  }
}

void CallerLink::make_nonblocking() {
  for (int fd : {input, output}) {
    if (fd < 0) continue;
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0) continue;
    saved_.push_back({fd, flags});
    set_nonblocking(fd, true);
  }
}

void CallerLink::reset_terminal() const {
  // The margins are reset between DECSC and DECRC, since DECSTBM also sends the cursor home:
  // the board's next line comes where the door's last one left off.
  std::string_view reset = "\x1B[0m\x1B" "7\x1B[r\x1B" "8\x1B[?25h";
  const Moment deadline = SessionClock::now() + std::chrono::seconds(1);
  while (output >= 0 && !reset.empty()) {
    const ssize_t put = ::write(output, reset.data(), reset.size());
    if (put > 0) {
      reset.remove_prefix(static_cast<std::size_t>(put));
      continue;
    }
    if (put < 0 && errno != EAGAIN && errno != EINTR) return;
    const Moment now = SessionClock::now();
    if (now >= deadline) return;
    struct pollfd writable = {output, POLLOUT, 0};
    ::poll(&writable, 1,
           static_cast<int>(
               std::chrono::ceil<std::chrono::milliseconds>(deadline - now).count()));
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

RawTerminal::RawTerminal(RawTerminal&& other) noexcept
    : fd_(other.fd_), saved_(std::exchange(other.saved_, false)), mode_(other.mode_) {}

RawTerminal::~RawTerminal() {
  if (saved_) ::tcsetattr(fd_, TCSADRAIN, &mode_);
}

}  // namespace tavik::door
