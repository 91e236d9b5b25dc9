#include "door/links/emulator_listener.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tavik::door {
namespace {

// A connection of this process's own on the loopback address: its two ends' ports.
struct LoopbackPair {
  UniqueFd listener, client, server;
  uint16_t client_port = 0, server_port = 0;
};

LoopbackPair connect_on_loopback() {
  LoopbackPair pair;
  pair.listener.reset(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ::bind(pair.listener.get(), reinterpret_cast<sockaddr*>(&address), sizeof address);
  ::listen(pair.listener.get(), 1);
  ::getsockname(pair.listener.get(), reinterpret_cast<sockaddr*>(&address), &length);
  pair.server_port = ntohs(address.sin_port);
  pair.client.reset(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  ::connect(pair.client.get(), reinterpret_cast<sockaddr*>(&address), sizeof address);
  sockaddr_in peer{};
  length = sizeof peer;
  pair.server.reset(::accept(pair.listener.get(), reinterpret_cast<sockaddr*>(&peer), &length));
  pair.client_port = ntohs(peer.sin_port);
  return pair;
}

uint64_t inode_of(int fd) {
  struct stat status {};
  ::fstat(fd, &status);
  return status.st_ino;
}

TEST(LoopbackSocket, IsThatEndAloneWithItsOwnerAndInode) {
  const LoopbackPair pair = connect_on_loopback();
  ASSERT_TRUE(pair.server);
  const std::optional<LoopbackSocket> client = loopback_socket(pair.client_port, pair.server_port);
  ASSERT_TRUE(client);
  EXPECT_EQ(client->owner, ::geteuid());
  EXPECT_EQ(client->inode, inode_of(pair.client.get()));
  EXPECT_TRUE(client->established);
  const std::optional<LoopbackSocket> server = loopback_socket(pair.server_port, pair.client_port);
  ASSERT_TRUE(server);
  EXPECT_EQ(server->inode, inode_of(pair.server.get()));
  // Ports that make no connection, or the two ends' ports crossed with another, find nothing.
  EXPECT_EQ(loopback_socket(pair.client_port, pair.client_port), std::nullopt);
  EXPECT_EQ(loopback_socket(pair.client_port, 1), std::nullopt);
}

TEST(LoopbackSocket, ClosedByItsProcessIsHeldByNoOne) {
  // What a stranger's connect-and-close leaves on the port: the kernel still holds the end,
  // with no inode, and once it is in TIME_WAIT with root as its owner, so that an owner check
  // alone takes it for root's.
  LoopbackPair pair = connect_on_loopback();
  ASSERT_TRUE(pair.server);
  ASSERT_EQ(::write(pair.client.get(), "x", 1), 1);
  const uint64_t inode = inode_of(pair.client.get());
  pair.client.reset();
  const std::optional<LoopbackSocket> closed = loopback_socket(pair.client_port, pair.server_port);
  ASSERT_TRUE(closed);
  EXPECT_EQ(closed->inode, 0U);
  EXPECT_FALSE(closed->established);
  EXPECT_FALSE(process_holds_socket(::getpid(), inode));
}

TEST(ProcessHoldsSocket, OnlyWhileOneOfItsDescriptorsIsThatSocket) {
  LoopbackPair pair = connect_on_loopback();
  ASSERT_TRUE(pair.server);
  const uint64_t inode = inode_of(pair.client.get());
  EXPECT_TRUE(process_holds_socket(::getpid(), inode));
  EXPECT_FALSE(process_holds_socket(::getppid(), inode));
  pair.client.reset();
  EXPECT_FALSE(process_holds_socket(::getpid(), inode));
}

// A process that connects to `port` as `uid`, and keeps the connection until the parent
// closes the pipe's writing end.
struct Connector {
  pid_t process = -1;
  int hold[2] = {-1, -1};

  Connector(uid_t uid, uint16_t port) {
    if (::pipe(hold) != 0) return;
    process = ::fork();
    if (process != 0) return;
    ::close(hold[1]);
    if (uid != ::geteuid() && ::setuid(uid) != 0) ::_exit(2);
    const int socket = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    if (::connect(socket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) ::_exit(3);
    char byte;
    [[maybe_unused]] const ssize_t got = ::read(hold[0], &byte, 1);
    ::_exit(0);
  }
  ~Connector() {
    ::close(hold[1]);
    ::close(hold[0]);
    if (process > 0) ::waitpid(process, nullptr, 0);
  }
};

UniqueFd accept_when_waiting(EmulatorListener& listener, pid_t emulator) {
  struct pollfd waiting = {listener.descriptor(), POLLIN, 0};
  if (::poll(&waiting, 1, 10000) != 1) return UniqueFd();
  return listener.accept_emulator(emulator);
}

TEST(EmulatorListener, TakesTheEmulatorsConnectionAndClosesTheListener) {
  Step<EmulatorListener> listening = EmulatorListener::listen();
  ASSERT_FALSE(listening.stopped()) << listening.stop().why;
  EmulatorListener& listener = listening.made();
  ASSERT_NE(listener.port(), 0);
  const Connector emulator(::geteuid(), listener.port());
  const UniqueFd taken = accept_when_waiting(listener, emulator.process);
  ASSERT_TRUE(taken);
  EXPECT_LT(listener.descriptor(), 0);
  EXPECT_EQ(listener.refused(), 0);
  // Each write goes at once: a keystroke that follows another waits for no acknowledgement.
  int delay_off = 0;
  socklen_t length = sizeof delay_off;
  ASSERT_EQ(::getsockopt(taken.get(), IPPROTO_TCP, TCP_NODELAY, &delay_off, &length), 0);
  EXPECT_NE(delay_off, 0);
}

// Each refused connection leaves the port listening, and the emulator's own still comes
// through after it.
void expect_refused_then_emulator_taken(EmulatorListener& listener, pid_t emulator) {
  EXPECT_FALSE(accept_when_waiting(listener, emulator));
  EXPECT_GE(listener.descriptor(), 0);
  EXPECT_EQ(listener.refused(), 1);
  const Connector own(::geteuid(), listener.port());
  EXPECT_TRUE(accept_when_waiting(listener, own.process));
}

TEST(EmulatorListener, RefusesAConnectionOfThisUsersThatTheEmulatorDoesNotHold) {
  // Another process of the same user, live: the emulator is another process.
  Step<EmulatorListener> listening = EmulatorListener::listen();
  ASSERT_FALSE(listening.stopped()) << listening.stop().why;
  EmulatorListener& listener = listening.made();
  const Connector stranger(::geteuid(), listener.port());
  expect_refused_then_emulator_taken(listener, ::getpid());
}

// What a stranger of this process's own does with its connection before the session takes it.
enum class StrangerEnding { WritesAndCloses, ShutsDownItsSending };

struct StrangerCase {
  const char* name;
  StrangerEnding ending;
};

constexpr StrangerCase kStrangerCases[] = {
    // It connects, sends and closes. Its end is owned by no process then, and the kernel names
    // root as its owner: run as root, an owner check alone would take it.
    {"sent and closed at once", StrangerEnding::WritesAndCloses},
    // Held by the emulator's process, but no longer a link both ways: the end that sent its FIN
    // is past ESTABLISHED, and a COM1 that cannot carry the caller's bytes is no emulator's.
    {"shut down by its own process", StrangerEnding::ShutsDownItsSending},
};

TEST(EmulatorListener, RefusesAConnectionClosedOrShutDownBeforeItIsTaken) {
  for (const StrangerCase& c : kStrangerCases) {
    SCOPED_TRACE(c.name);
    Step<EmulatorListener> listening = EmulatorListener::listen();
    ASSERT_FALSE(listening.stopped()) << listening.stop().why;
    EmulatorListener& listener = listening.made();
    UniqueFd stranger(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(listener.port());
    ASSERT_EQ(::connect(stranger.get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    if (c.ending == StrangerEnding::WritesAndCloses) {
      ASSERT_EQ(::write(stranger.get(), "INJECTED", 8), 8);
      stranger.reset();
    } else {
      ASSERT_EQ(::shutdown(stranger.get(), SHUT_WR), 0);
    }
    // This very process, which made the stranger's socket, stands for the emulator.
    expect_refused_then_emulator_taken(listener, ::getpid());
  }
}

TEST(EmulatorListener, RefusesAnotherUsersConnection) {
  // The caller types a password over this link: a local user other than the emulator's must
  // never get it. Only root can make a process of another user; the rows above hold the rule
  // for strangers of this user's as any user.
  if (::geteuid() != 0) GTEST_SKIP() << "a connection from another user needs root to make";
  Step<EmulatorListener> listening = EmulatorListener::listen();
  ASSERT_FALSE(listening.stopped()) << listening.stop().why;
  EmulatorListener& listener = listening.made();
  const Connector stranger(65534, listener.port());
  // Even named as the emulator, another user's process is refused by its owner.
  expect_refused_then_emulator_taken(listener, stranger.process);
}

}  // namespace
}  // namespace tavik::door
