#include "door/emulator_link.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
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

TEST(LoopbackConnectionOwner, IsTheUserOfThatEndAlone) {
  const LoopbackPair pair = connect_on_loopback();
  ASSERT_TRUE(pair.server);
  EXPECT_EQ(owner_of_loopback_connection(pair.client_port, pair.server_port), ::geteuid());
  EXPECT_EQ(owner_of_loopback_connection(pair.server_port, pair.client_port), ::geteuid());
  // Ports that make no connection, or the two ends' ports crossed with another, find no one.
  EXPECT_EQ(owner_of_loopback_connection(pair.client_port, pair.client_port), std::nullopt);
  EXPECT_EQ(owner_of_loopback_connection(pair.client_port, 1), std::nullopt);
}

// Connects to the link's port from a child process running as `uid`, and keeps the connection
// until the parent closes the pipe's writing end.
pid_t connect_as(uid_t uid, uint16_t port, const int hold[2]) {
  const pid_t child = ::fork();
  if (child != 0) return child;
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

UniqueFd accept_when_waiting(EmulatorLink& link) {
  struct pollfd waiting = {link.listener(), POLLIN, 0};
  if (::poll(&waiting, 1, 10000) != 1) return UniqueFd();
  return link.accept_own();
}

TEST(EmulatorLink, TakesThisUsersConnectionAndClosesTheListener) {
  EmulatorLink link;
  ASSERT_TRUE(link.listen());
  ASSERT_NE(link.port(), 0);
  int hold[2];
  ASSERT_EQ(::pipe(hold), 0);
  const pid_t child = connect_as(::geteuid(), link.port(), hold);
  const UniqueFd taken = accept_when_waiting(link);
  EXPECT_TRUE(taken);
  EXPECT_LT(link.listener(), 0);
  ::close(hold[1]);
  ::close(hold[0]);
  ::waitpid(child, nullptr, 0);
}

TEST(EmulatorLink, RefusesAnotherUsersConnectionAndKeepsListening) {
  // The caller types a password over this link: a local user other than the emulator's must
  // never get it. Only root can be that other user here.
  if (::geteuid() != 0) GTEST_SKIP() << "a connection from another user needs root to make";
  EmulatorLink link;
  ASSERT_TRUE(link.listen());
  int hold[2];
  ASSERT_EQ(::pipe(hold), 0);
  const pid_t stranger = connect_as(65534, link.port(), hold);
  EXPECT_FALSE(accept_when_waiting(link));
  EXPECT_GE(link.listener(), 0);
  EXPECT_EQ(link.refused(), 1);
  // The emulator's own connection still comes through after the refusal.
  const pid_t own = connect_as(0, link.port(), hold);
  EXPECT_TRUE(accept_when_waiting(link));
  ::close(hold[1]);
  ::close(hold[0]);
  ::waitpid(stranger, nullptr, 0);
  ::waitpid(own, nullptr, 0);
}

}  // namespace
}  // namespace tavik::door
