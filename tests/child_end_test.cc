#include "door/base/child_end.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include "door/base/programs.h"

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
  const std::variant<pid_t, ChildEnd> started = start_child({"/bin/sh", "-c", "exit 7"}, {});
  ASSERT_TRUE(std::holds_alternative<pid_t>(started));
  const pid_t child = std::get<pid_t>(started);
  EXPECT_EQ(wait_for_child(child), ChildEnd::from_wait_status(7 << 8));
  const ChildEnd again = wait_for_child(child);
  EXPECT_EQ(again.how(), ChildEnd::How::not_learnt);
  EXPECT_EQ(again.number(), ECHILD);
  EXPECT_FALSE(again.succeeded());
}

}  // namespace
}  // namespace tavik::door
