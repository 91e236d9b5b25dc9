#include "door/base/child_end.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "door/base/child_process.h"

namespace tavik::door {
namespace {

// The one table: each child's end → tavik-door's status, for tavik and for the emulator. A
// process that could not be made, or whose end was never learnt, is the session's own failure
// for either, and never reads as an exit.
TEST(ChildEnd, MapsEachEndToOneStatusForEachChild) {
  struct Row {
    ChildEnd end;
    ChildEnd::How how;
    std::string text;
    int tavik;
    int emulator;
  };
  const Row rows[] = {
      {ChildEnd::from_wait_status(0), ChildEnd::How::exited, "exited with status 0", 0, 0},
      {ChildEnd::from_wait_status(53 << 8), ChildEnd::How::exited, "exited with status 53", 53, 83},
      {ChildEnd::from_wait_status(SIGTERM), ChildEnd::How::signalled, "was ended by signal TERM",
       143, 83},
      {ChildEnd::ran_out_of_time(30), ChildEnd::How::out_of_time, "ran out of its 30 s", 137, 83},
      {ChildEnd::never_started(EAGAIN), ChildEnd::How::not_started,
       "could not be started: Resource temporarily unavailable", 1, 1},
      {ChildEnd::never_learnt(ECHILD), ChildEnd::How::not_learnt,
       "ended unseen: No child processes", 1, 1},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(row.end.how(), row.how) << row.text;
    EXPECT_EQ(row.end.text(), row.text);
    EXPECT_EQ(row.end.succeeded(), row.text == "exited with status 0") << row.text;
    EXPECT_EQ(door_status_of(row.end, Child::tavik), row.tavik) << row.text;
    EXPECT_EQ(door_status_of(row.end, Child::emulator), row.emulator) << row.text;
  }
}

// A real child's end as the wait learns it; a wait for a process that is no child of ours
// learns nothing, which is never an exit with 0.
TEST(ChildEnd, IsWhatTheWaitLearns) {
  const std::variant<ChildProcess, ChildEnd> started =
      ChildProcess::start({"/bin/sh", "-c", "exit 7"}, {});
  ASSERT_TRUE(std::holds_alternative<ChildProcess>(started));
  const ChildProcess& child = std::get<ChildProcess>(started);
  EXPECT_EQ(child.reap(), ChildEnd::from_wait_status(7 << 8));
  const ChildEnd again = child.reap();
  EXPECT_EQ(again.how(), ChildEnd::How::not_learnt);
  EXPECT_EQ(again.number(), ECHILD);
  EXPECT_FALSE(again.succeeded());
  EXPECT_EQ(child.try_reap(), again);
}

// A child that leads a group of its own: nothing while it runs; once it has ended, whatever it
// left in its group is ended with it before it is reaped; a program that cannot be started
// ends its child with 127.
TEST(ChildProcess, TriesToReapAndEndsWhatItsGroupLeft) {
  int report[2];
  ASSERT_EQ(::pipe(report), 0);
  ChildSetup setup;
  setup.own_process_group = true;
  setup.output = report[1];
  // Its leftover holds no descriptor of the test's runner.
  const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  setup.error = null;
  // The shell says its leftover's number and then waits for it.
  const std::variant<ChildProcess, ChildEnd> started = ChildProcess::start(
      {"/bin/sh", "-c", "sleep 1000 & echo $!; wait"}, setup);
  ::close(report[1]);
  ::close(null);
  ASSERT_TRUE(std::holds_alternative<ChildProcess>(started));
  const ChildProcess& child = std::get<ChildProcess>(started);
  char said[32] = {};
  ASSERT_GT(::read(report[0], said, sizeof said - 1), 0);
  ::close(report[0]);
  const pid_t leftover = static_cast<pid_t>(std::atoi(said));
  EXPECT_EQ(child.try_reap(), std::nullopt);
  ::kill(child.pid(), SIGTERM);
  std::optional<ChildEnd> ended;
  while (!(ended = child.try_reap())) ::usleep(1000);
  EXPECT_EQ(*ended, ChildEnd::from_wait_status(SIGTERM));
  // The leftover was sent SIGKILL: soon gone, or a zombie for whoever reaps it now.
  const auto running = [&] {
    std::ifstream stat("/proc/" + std::to_string(leftover) + "/stat");
    std::string number, name;
    char state = 'Z';
    stat >> number >> name >> state;
    return static_cast<bool>(stat) && state != 'Z';
  };
  for (int tries = 0; tries < 5000 && running(); ++tries) ::usleep(1000);
  EXPECT_FALSE(running());
  if (running()) ::kill(leftover, SIGKILL);
  const std::variant<ChildProcess, ChildEnd> missing =
      ChildProcess::start({"/nonexistent/program"}, {});
  ASSERT_TRUE(std::holds_alternative<ChildProcess>(missing));
  EXPECT_EQ(std::get<ChildProcess>(missing).reap(), ChildEnd::from_wait_status(127 << 8));
}

}  // namespace
}  // namespace tavik::door
