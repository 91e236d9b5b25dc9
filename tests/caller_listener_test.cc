#include "door/links/caller_listener.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

namespace tavik::door {
namespace {

// The port of a listener's ADDRESS:PORT.
uint16_t port_of(const std::string& where) {
  return static_cast<uint16_t>(std::stoi(where.substr(where.rfind(':') + 1)));
}

// A caller's connection to 127.0.0.1:`port`; invalid, with errno, when it is refused.
UniqueFd connect_to(uint16_t port) {
  UniqueFd socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  if (::connect(socket.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    return UniqueFd();
  }
  return socket;
}

// The same to [::1]:`port`.
UniqueFd connect_to_six(uint16_t port) {
  UniqueFd socket(::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in6 address{};
  address.sin6_family = AF_INET6;
  address.sin6_addr = in6addr_loopback;
  address.sin6_port = htons(port);
  if (!socket ||
      ::connect(socket.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    return UniqueFd();
  }
  return socket;
}

// True where this host has ::1: a socket can be bound there.
bool host_has_ipv6_loopback() {
  UniqueFd socket(::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in6 address{};
  address.sin6_family = AF_INET6;
  address.sin6_addr = in6addr_loopback;
  return socket && ::bind(socket.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
}

std::string local_end(int fd) {
  sockaddr_in address{};
  socklen_t length = sizeof address;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  return "127.0.0.1:" + std::to_string(ntohs(address.sin_port));
}

// One caller is taken, named by where it came from, on a connection that blocks, is closed on
// exec and sends each write at once; then the port is closed, so that a second caller is
// refused.
TEST(CallerListener, TakesOneCallerAndStopsListening) {
  const std::optional<SignalPipe> signals = SignalPipe::catch_session_signals();
  ASSERT_TRUE(signals.has_value());
  Step<CallerListener> listening = CallerListener::listen("127.0.0.1", 0);
  ASSERT_FALSE(listening.stopped()) << listening.stop().why;
  CallerListener& listener = listening.made();
  const uint16_t port = port_of(listener.where());
  EXPECT_EQ(listener.where(), "127.0.0.1:" + std::to_string(port));

  const UniqueFd caller = connect_to(port);
  ASSERT_TRUE(caller);
  CallerListener::Waited waited = listener.wait_for_caller(*signals);
  auto* taken = std::get_if<CallerListener::Caller>(&waited);
  ASSERT_NE(taken, nullptr);
  EXPECT_EQ(taken->from, local_end(caller.get()));
  EXPECT_EQ(::fcntl(taken->connection.get(), F_GETFL) & O_NONBLOCK, 0);
  EXPECT_NE(::fcntl(taken->connection.get(), F_GETFD) & FD_CLOEXEC, 0);
  int delay_off = 0;
  socklen_t length = sizeof delay_off;
  ASSERT_EQ(::getsockopt(taken->connection.get(), IPPROTO_TCP, TCP_NODELAY, &delay_off, &length),
            0);
  EXPECT_NE(delay_off, 0);
  ASSERT_EQ(::write(caller.get(), "x", 1), 1);
  char got = 0;
  EXPECT_EQ(::read(taken->connection.get(), &got, 1), 1);
  EXPECT_EQ(got, 'x');

  EXPECT_FALSE(connect_to(port));
  EXPECT_EQ(errno, ECONNREFUSED);
}

// Every signal that ends a session ends the wait at once and closes the port; a child's end
// does not.
TEST(CallerListener, AnEndingSignalEndsTheWait) {
  const std::optional<SignalPipe> signals = SignalPipe::catch_session_signals();
  ASSERT_TRUE(signals.has_value());
  for (int signal_number : kEndingSignals) {
    SCOPED_TRACE(signal_number);
    Step<CallerListener> listening = CallerListener::listen("127.0.0.1", 0);
    ASSERT_FALSE(listening.stopped()) << listening.stop().why;
    CallerListener& listener = listening.made();
    ::raise(SIGCHLD);
    ::raise(signal_number);
    const CallerListener::Waited waited = listener.wait_for_caller(*signals);
    const auto* signalled = std::get_if<EndingSignal>(&waited);
    ASSERT_NE(signalled, nullptr);
    EXPECT_EQ(signalled->number, signal_number);
    EXPECT_FALSE(connect_to(port_of(listener.where())));
  }
}

// A caller who cannot be taken for want of a descriptor ends the wait with the cause, rather
// than waking it again and again for the same connection; the port is closed.
TEST(CallerListener, SaysWhyACallerCouldNotBeTaken) {
  const std::optional<SignalPipe> signals = SignalPipe::catch_session_signals();
  ASSERT_TRUE(signals.has_value());
  Step<CallerListener> listening = CallerListener::listen("127.0.0.1", 0);
  ASSERT_FALSE(listening.stopped()) << listening.stop().why;
  CallerListener& listener = listening.made();
  const UniqueFd caller = connect_to(port_of(listener.where()));
  ASSERT_TRUE(caller);
  // No descriptor is left below the limit: the lowest free one is the limit.
  const int lowest_free = ::dup(0);
  ASSERT_GE(lowest_free, 0);
  ::close(lowest_free);
  struct rlimit before {};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &before), 0);
  struct rlimit lowered = before;
  lowered.rlim_cur = static_cast<rlim_t>(lowest_free);
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &lowered), 0);
  const CallerListener::Waited waited = listener.wait_for_caller(*signals);
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &before), 0);
  const auto* failed = std::get_if<CallerListener::Failed>(&waited);
  ASSERT_NE(failed, nullptr);
  EXPECT_EQ(failed->error, EMFILE);
  EXPECT_FALSE(connect_to(port_of(listener.where())));
}

// Without an address, both loopback addresses listen on one port, so that `localhost` reaches
// tavik-door whichever it resolves to; a caller on either is taken, named by the address it
// came to, and then neither listens.
TEST(CallerListener, ListensOnBothLoopbackAddresses) {
  if (!host_has_ipv6_loopback()) GTEST_SKIP() << "this host has no ::1";
  const std::optional<SignalPipe> signals = SignalPipe::catch_session_signals();
  ASSERT_TRUE(signals.has_value());
  for (const bool by_six : {true, false}) {
    SCOPED_TRACE(by_six ? "a caller on ::1" : "a caller on 127.0.0.1");
    Step<CallerListener> listening = CallerListener::listen_on_loopback(0);
    ASSERT_FALSE(listening.stopped()) << listening.stop().why;
    CallerListener& listener = listening.made();
    const uint16_t port = port_of(listener.where());
    const std::string four = "127.0.0.1:" + std::to_string(port);
    const std::string six = "[::1]:" + std::to_string(port);
    EXPECT_EQ(listener.where(), four + " and " + six);

    const UniqueFd caller = by_six ? connect_to_six(port) : connect_to(port);
    ASSERT_TRUE(caller) << strerror(errno);
    CallerListener::Waited waited = listener.wait_for_caller(*signals);
    auto* taken = std::get_if<CallerListener::Caller>(&waited);
    ASSERT_NE(taken, nullptr);
    EXPECT_EQ(taken->on, by_six ? six : four);
    EXPECT_EQ(taken->from.rfind(by_six ? "[::1]:" : "127.0.0.1:", 0), 0u) << taken->from;
    EXPECT_FALSE(connect_to(port));
    EXPECT_FALSE(connect_to_six(port));
  }
}

// Where the port of ::1 is taken, tavik-door does not listen at all, and says where it could
// not: another socket there would answer every caller whose client tries ::1 first.
TEST(CallerListener, RefusesTheLoopbackWhereThePortOfOneIsTaken) {
  if (!host_has_ipv6_loopback()) GTEST_SKIP() << "this host has no ::1";
  Step<CallerListener> taker = CallerListener::listen("::1", 0);
  ASSERT_FALSE(taker.stopped()) << taker.stop().why;
  const uint16_t port = port_of(taker.made().where());
  const Step<CallerListener> refused = CallerListener::listen_on_loopback(port);
  ASSERT_TRUE(refused.stopped());
  EXPECT_EQ(refused.stop().why, "cannot listen for a caller on [::1]:" + std::to_string(port) +
                                    ": " + strerror(EADDRINUSE));
  EXPECT_FALSE(connect_to(port));
  EXPECT_EQ(errno, ECONNREFUSED);
}

// A port that another socket listens on cannot be had, and says so; so does an address that
// is none of this host's. IPv6 is shown in brackets.
TEST(CallerListener, SaysWhyItCannotListen) {
  Step<CallerListener> first = CallerListener::listen("127.0.0.1", 0);
  ASSERT_FALSE(first.stopped()) << first.stop().why;
  const std::string taken = first.made().where();
  const Step<CallerListener> second = CallerListener::listen("127.0.0.1", port_of(taken));
  ASSERT_TRUE(second.stopped());
  EXPECT_EQ(second.stop().status, 1);
  EXPECT_EQ(second.stop().why,
            "cannot listen for a caller on " + taken + ": " + strerror(EADDRINUSE));

  const Step<CallerListener> elsewhere = CallerListener::listen("192.0.2.1", 2323);
  ASSERT_TRUE(elsewhere.stopped());
  EXPECT_EQ(elsewhere.stop().why, std::string("cannot listen for a caller on 192.0.2.1:2323: ") +
                                      strerror(EADDRNOTAVAIL));

  Step<CallerListener> six = CallerListener::listen("::1", 0);
  if (!six.stopped()) {
    EXPECT_EQ(six.made().where().rfind("[::1]:", 0), 0u) << six.made().where();
  } else {  // a host without IPv6
    EXPECT_EQ(six.stop().why.rfind("cannot listen for a caller on [::1]:0: ", 0), 0u)
        << six.stop().why;
  }
}

}  // namespace
}  // namespace tavik::door
