#include "door/links/caller_link.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <pty.h>
#include <sys/socket.h>
#include <unistd.h>

namespace tavik::door {
namespace {

bool nonblocking(int fd) { return (::fcntl(fd, F_GETFL) & O_NONBLOCK) != 0; }

// A socket handed down to the session is shared with whoever handed it: the link sets it
// non-blocking for the session's loop, and gives it back as it came once the link ends.
TEST(CallerLink, GivesEachDescriptorItsFlagsBack) {
  int pair[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
  UniqueFd ours(pair[0]), handed(pair[1]);
  std::optional<SignalPipe> signals = SignalPipe::catch_session_signals();
  ASSERT_TRUE(signals.has_value());
  DoorOptions options;
  options.link = LinkKind::socket_fd;
  options.socket_fd = handed.get();
  SessionLog log;
  {
    Step<CallerLink> link = CallerLink::open(options, *signals, log);
    ASSERT_FALSE(link.stopped()) << link.stop().why;
    EXPECT_EQ(link.made().opened(),
              "the caller is connected: the socket on descriptor " + std::to_string(handed.get()));
    EXPECT_EQ(link.made().input, handed.get());
    // Moved on as the session holds it: the flags are still to come back, once.
    std::optional<CallerLink> held;
    held.emplace(std::move(link.made()));
    held->make_nonblocking();
    EXPECT_TRUE(nonblocking(handed.get()));
  }
  EXPECT_FALSE(nonblocking(handed.get()));
  // Not handed down to the session's children.
  EXPECT_NE(::fcntl(handed.get(), F_GETFD) & FD_CLOEXEC, 0);
}

// --com1's connection to the board blocks until the session's loop says otherwise, and sends
// each write at once: the door's second packet, a millisecond after the first, waits for no
// acknowledgement of it.
TEST(CallerLink, ConnectsToTheBoardOnASocketThatSendsAtOnce) {
  UniqueFd board(::socket(AF_INET, SOCK_STREAM, 0));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ASSERT_EQ(::bind(board.get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(board.get(), 1), 0);
  ASSERT_EQ(::getsockname(board.get(), reinterpret_cast<sockaddr*>(&address), &length), 0);
  std::optional<SignalPipe> signals = SignalPipe::catch_session_signals();
  ASSERT_TRUE(signals.has_value());
  DoorOptions options;
  options.link = LinkKind::com1;
  options.host = "127.0.0.1";
  options.port = ntohs(address.sin_port);
  SessionLog log;
  Step<CallerLink> link = CallerLink::open(options, *signals, log);
  ASSERT_FALSE(link.stopped()) << link.stop().why;
  const int socket = link.made().output;
  EXPECT_FALSE(nonblocking(socket));
  int delay_off = 0;
  length = sizeof delay_off;
  ASSERT_EQ(::getsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &delay_off, &length), 0);
  EXPECT_NE(delay_off, 0);
}

// A terminal is raw for the session and as it was afterwards.
TEST(CallerLink, GivesTheTerminalItsModeBack) {
  int controller = -1, terminal = -1;
  ASSERT_EQ(::openpty(&controller, &terminal, nullptr, nullptr, nullptr), 0);
  UniqueFd owned_controller(controller), owned_terminal(terminal);
  struct termios before {};
  ASSERT_EQ(::tcgetattr(terminal, &before), 0);
  {
    RawTerminal raw(terminal);
    EXPECT_TRUE(raw.is_terminal());
    RawTerminal moved(std::move(raw));
    struct termios during {};
    ASSERT_EQ(::tcgetattr(terminal, &during), 0);
    EXPECT_EQ(during.c_lflag & (ICANON | ECHO), 0U);
  }
  struct termios after {};
  ASSERT_EQ(::tcgetattr(terminal, &after), 0);
  EXPECT_EQ(after.c_lflag, before.c_lflag);
  EXPECT_EQ(after.c_iflag, before.c_iflag);
  EXPECT_EQ(after.c_oflag, before.c_oflag);
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  UniqueFd read_end(ends[0]), write_end(ends[1]);
  EXPECT_FALSE(RawTerminal(read_end.get()).is_terminal());
}

}  // namespace
}  // namespace tavik::door
