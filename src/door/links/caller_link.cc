#include "door/links/caller_link.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>

#include "door/base/exit_status.h"
#include "door/base/session_clock.h"
#include "door/base/session_signals.h"
#include "door/links/caller_listener.h"

namespace tavik::door {

Step<CallerLink> CallerLink::open(const DoorOptions& options, const SignalPipe& signals,
                                  SessionLog& log) {
  switch (options.link) {
    case LinkKind::none: return CallerLink(-1, -1, "no caller's link: COM1 leads nowhere");
    case LinkKind::com1: {
      const std::string where = options.host + ":" + std::to_string(options.port);
      BoardConnection connection =
          connect_to_board(options.host, options.port, options.connect_timeout_seconds, signals);
      if (const EndingSignal* ending = std::get_if<EndingSignal>(&connection)) {
        return Stop{status_of_signal(ending->number),
                    ended_by_signal(ending->number) + " while connecting to " + where};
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
      Step<CallerListener> listening =
          options.listen_address ? CallerListener::listen(*options.listen_address, options.port)
                                 : CallerListener::listen_on_loopback(options.port);
      if (listening.stopped()) return listening.stop();
      log.say("waiting for a telnet caller on " + listening.made().where());
      return answer(listening.made(), signals);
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
  if (const auto* signalled = std::get_if<EndingSignal>(&waited)) {
    return Stop{status_of_signal(signalled->number),
                ended_by_signal(signalled->number) + " while waiting for a caller on " +
                    listener.where()};
  }
  if (const auto* failed = std::get_if<CallerListener::Failed>(&waited)) {
    return Stop{setup_failed,
                "cannot take a caller on " + listener.where() + ": " + strerror(failed->error)};
  }
  CallerListener::Caller& caller = std::get<CallerListener::Caller>(waited);
  const int socket = caller.connection.get();
  CallerLink link(
      socket, socket,
      "the caller is connected: " + caller.from + " on " + caller.on + ", which listens no more");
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
