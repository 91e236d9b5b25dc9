#include "door/session/session_report.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <string>
#include <vector>

namespace tavik::door {
namespace {

using Lines = std::vector<std::string>;

ChildEnd exited(int status) { return ChildEnd::from_wait_status(status << 8); }
ChildEnd signalled(int number) { return ChildEnd::from_wait_status(number); }

SessionOutcome ended(SessionEndedBy end) {
  SessionOutcome outcome;
  outcome.end = end;
  outcome.emulator_connected = true;
  return outcome;
}

// Why the session ended × how the emulator ended × the batch's end mark → the status and the
// lines. Only a door that ended by itself is judged by the emulator: a clean exit after the
// mark ran well, anything else failed (83); every other end keeps its own status whatever the
// emulator did once it was ended.
TEST(SessionReport, GivesTheStatusAndLinesOfEachEnding) {
  const std::string well = "the door ended: dosbox exited with status 0";
  const std::string early = "the door ended: dosbox exited with status 0, before the batch's end";
  const std::string killed = "the door ended: dosbox was ended by signal KILL";
  struct Row {
    SessionOutcome outcome;
    ChildEnd emulator;
    BatchEnd batch;
    int status;
    Lines lines;
  };
  const Row rows[] = {
      {ended(SessionEnd::emulator_ended), exited(0), BatchEnd::reached, 0, {well}},
      {ended(SessionEnd::emulator_ended), exited(0), BatchEnd::not_reached, 83, {early}},
      {ended(SessionEnd::emulator_ended),
       exited(3),
       BatchEnd::not_reached,
       83,
       {"the door ended: dosbox exited with status 3, before the batch's end"}},
      {ended(SessionEnd::emulator_ended),
       exited(3),
       BatchEnd::reached,
       83,
       {"the door ended: dosbox exited with status 3"}},
      {ended(SessionEnd::emulator_ended), signalled(SIGKILL), BatchEnd::reached, 83, {killed}},
      {ended(SessionEnd::caller_hung_up),
       signalled(SIGKILL),
       BatchEnd::not_reached,
       81,
       {"the caller hung up", killed}},
      {ended(SessionEnd::caller_hung_up),
       exited(0),
       BatchEnd::reached,
       81,
       {"the caller hung up", well}},
      {ended(SessionEnd::door_hung_up),
       exited(0),
       BatchEnd::reached,
       81,
       {"the door hung up (DTR lowered): the caller's link was closed", well}},
      {ended(SessionEnd::time_limit),
       exited(0),
       BatchEnd::not_reached,
       82,
       {"the time limit was reached", early}},
      {ended(SessionEnd::idle_limit),
       exited(0),
       BatchEnd::not_reached,
       82,
       {"the idle limit was reached: nothing came from the caller", early}},
      {ended(EndingSignal{SIGTERM}),
       exited(0),
       BatchEnd::not_reached,
       143,
       {"ended by signal TERM", early}},
      {ended(EndingSignal{SIGHUP}),
       signalled(SIGKILL),
       BatchEnd::not_reached,
       129,
       {"ended by signal HUP", killed}},
      {ended(WaitFailed{ENOMEM}),
       signalled(SIGKILL),
       BatchEnd::not_reached,
       83,
       {"the session's wait failed: Cannot allocate memory; the door was ended", killed}},
  };
  for (const Row& row : rows) {
    const Report report = report_session({row.outcome, row.emulator, row.batch, 0});
    EXPECT_EQ(report.status, row.status) << row.lines.back();
    EXPECT_EQ(report.lines, row.lines) << "for status " << row.status;
  }
}

// An emulator that never dialled, and strangers on its port, are said besides the ending.
TEST(SessionReport, SaysWhenTheEmulatorNeverDialledAndWhoWasRefused) {
  SessionOutcome outcome = ended(SessionEnd::emulator_ended);
  outcome.emulator_connected = false;
  const Report report = report_session({outcome, exited(0), BatchEnd::reached, 2});
  EXPECT_EQ(report.status, 0);
  EXPECT_EQ(report.lines,
            (Lines{"the emulator's COM1 never dialled the session: the door had no caller (does "
                   "--conf set serial1?)",
                   "refused 2 connection(s) to the emulator's port that were not the emulator's",
                   "the door ended: dosbox exited with status 0"}));
}

TEST(SessionReport, TotalsTheBytesAndTheTime) {
  SessionOutcome outcome;
  outcome.bytes_to_caller = 960;
  outcome.bytes_from_caller = 9;
  EXPECT_EQ(session_totals(outcome, std::chrono::milliseconds(35'249)),
            "960 bytes to the caller, 9 from the caller, in 35.2 s");
}

// tavik's end × a signal to the session meanwhile → the status and the line. A signal that
// ended the session is named, never passed off as tavik's own status; a tavik that could not be
// run is the session's own failure (1), never "not installed".
TEST(SessionReport, GivesTheStatusAndLineOfTavikRun) {
  struct Row {
    TavikEnd end;
    int status;
    Lines lines;
  };
  const Row rows[] = {
      {{exited(0), std::nullopt}, 0, {}},
      {{exited(53), std::nullopt},
       53,
       {"tavik ended with status 53; the door is not started (see tavik(1), EXIT STATUS)"}},
      {{exited(143), SIGTERM},
       143,
       {"ended by signal TERM while tavik ran; the door is not started"}},
      {{exited(0), SIGINT}, 130, {"ended by signal INT while tavik ran; the door is not started"}},
      {{signalled(SIGKILL), std::nullopt},
       137,
       {"tavik was ended by signal KILL; the door is not started"}},
      {{ChildEnd::never_started(EAGAIN), std::nullopt},
       1,
       {"tavik could not be started: Resource temporarily unavailable; the door is not started"}},
      {{ChildEnd::never_learnt(ECHILD), std::nullopt},
       1,
       {"tavik ended unseen: No child processes; the door is not started"}},
  };
  for (const Row& row : rows) {
    const Report report = report_tavik_run(row.end);
    EXPECT_EQ(report.status, row.status);
    EXPECT_EQ(report.lines, row.lines) << "for status " << row.status;
  }
}

}  // namespace
}  // namespace tavik::door
