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

// Two rows as the host lists them: a connection from 127.0.0.1:40000 to 127.0.0.1:5001 owned
// by uid 1000, and the other end of it, owned by uid 0.
constexpr char kTable[] =
    "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout "
    "inode\n"
    "   0: 0100007F:1389 0100007F:9C40 01 00000000:00000000 00:00000000 00000000     0        0 "
    "1234 1 0000000000000000 20 4 30 10 -1\n"
    "   1: 0100007F:9C40 0100007F:1389 01 00000000:00000000 00:00000000 00000000  1000        0 "
    "5678 1 0000000000000000 20 4 30 10 -1\n";

TEST(LoopbackConnectionOwner, FindsTheRowOfThatEndAlone) {
  EXPECT_EQ(owner_of_loopback_connection(kTable, 40000, 5001), uid_t{1000});
  EXPECT_EQ(owner_of_loopback_connection(kTable, 5001, 40000), uid_t{0});
  EXPECT_EQ(owner_of_loopback_connection(kTable, 40001, 5001), std::nullopt);
  EXPECT_EQ(owner_of_loopback_connection(kTable, 40000, 5002), std::nullopt);
  EXPECT_EQ(owner_of_loopback_connection("", 40000, 5001), std::nullopt);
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
