#include "door/base/session_wait.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <vector>

namespace tavik::door {
namespace {

using std::chrono::milliseconds;

struct Pipe {
  Pipe() {
    int ends[2];
    EXPECT_EQ(::pipe(ends), 0);
    read_end = UniqueFd(ends[0]);
    write_end = UniqueFd(ends[1]);
  }
  UniqueFd read_end;
  UniqueFd write_end;
};

// Each ending signal and a child's end come through the pipe, oldest first, and wake a wait
// that watches nothing else; a descriptor wakes it with its revents; a deadline ends it.
TEST(SessionWait, WakesForADescriptorASignalOrTheDeadline) {
  const std::optional<SignalPipe> signals = SignalPipe::catch_session_signals();
  ASSERT_TRUE(signals.has_value());

  Pipe pipe;
  struct pollfd watched = {pipe.read_end.get(), POLLIN, 0};
  EXPECT_EQ(wait_for(std::span(&watched, 1), *signals, SessionClock::now() + milliseconds(20)),
            Woken::deadline);
  EXPECT_EQ(watched.revents, 0);

  ASSERT_EQ(::write(pipe.write_end.get(), "x", 1), 1);
  EXPECT_EQ(wait_for(std::span(&watched, 1), *signals, std::nullopt), Woken::descriptor);
  EXPECT_EQ(watched.revents, POLLIN);

  for (int signal_number : {SIGTERM, SIGHUP, SIGCHLD, SIGQUIT, SIGINT}) ::raise(signal_number);
  EXPECT_EQ(wait_for({}, *signals, std::nullopt), Woken::signal);
  for (int signal_number : {SIGTERM, SIGHUP, SIGCHLD, SIGQUIT, SIGINT}) {
    const std::optional<CaughtSignal> caught = signals->next();
    ASSERT_TRUE(caught.has_value());
    EXPECT_EQ(caught->number, signal_number);
    EXPECT_EQ(caught->is_child_end(), signal_number == SIGCHLD);
    EXPECT_EQ(caught->is_hang_up(), signal_number == SIGHUP);
  }
  EXPECT_FALSE(signals->next().has_value());
  // SIGPIPE is ignored: a write to a closed pipe fails instead of ending the session.
  pipe.read_end.reset();
  EXPECT_EQ(::write(pipe.write_end.get(), "x", 1), -1);
  EXPECT_EQ(errno, EPIPE);
}

// The ending signals come off the pipe one a call, in the order they came, each child's end
// before them passed over; a pipe with only a child's end left gives none.
TEST(SessionWait, TakesTheEndingSignalsAndPassesOverAChildsEnd) {
  const std::optional<SignalPipe> signals = SignalPipe::catch_session_signals();
  ASSERT_TRUE(signals.has_value());
  for (int signal_number : {SIGCHLD, SIGTERM, SIGCHLD, SIGCHLD, SIGHUP, SIGCHLD}) {
    ::raise(signal_number);
  }
  EXPECT_EQ(signals->take_ending(), SIGTERM);
  EXPECT_EQ(signals->take_ending(), SIGHUP);
  EXPECT_EQ(signals->take_ending(), std::nullopt);
  EXPECT_FALSE(signals->next().has_value());
}

// A deadline already past comes back at once, never as a wait for ever.
TEST(SessionWait, ADeadlineInThePastEndsTheWaitAtOnce) {
  const std::optional<SignalPipe> signals = SignalPipe::catch_session_signals();
  ASSERT_TRUE(signals.has_value());
  EXPECT_EQ(wait_for({}, *signals, SessionClock::now() - milliseconds(5)), Woken::deadline);
}

// The wait has room for kMostWatched descriptors: one more is refused before any poll, and
// the entries are left as they were.
TEST(SessionWait, RefusesMoreDescriptorsThanItHasRoomFor) {
  const std::optional<SignalPipe> signals = SignalPipe::catch_session_signals();
  ASSERT_TRUE(signals.has_value());
  Pipe pipe;
  ASSERT_EQ(::write(pipe.write_end.get(), "x", 1), 1);
  std::vector<struct pollfd> watched(kMostWatched, {pipe.read_end.get(), POLLIN, 0});
  EXPECT_EQ(wait_for(watched, *signals, std::nullopt), Woken::descriptor);
  for (const struct pollfd& entry : watched) EXPECT_EQ(entry.revents, POLLIN);
  watched.assign(kMostWatched + 1, {pipe.read_end.get(), POLLIN, 0});
  errno = 0;
  EXPECT_EQ(wait_for(watched, *signals, std::nullopt), Woken::failed);
  EXPECT_EQ(errno, EINVAL);
  for (const struct pollfd& entry : watched) EXPECT_EQ(entry.revents, 0);
}

}  // namespace
}  // namespace tavik::door
