#include "door/session/session_ending.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace tavik::door {
namespace {

using std::chrono::microseconds;
using std::chrono::seconds;

// Value-initialised, so moments in the tables are the same on every run and do not depend on a
// real clock.
constexpr Moment kStart{};
Moment at(long long micros) { return kStart + microseconds(micros); }

// What happens to the session at a moment.
enum class Event : unsigned char {
  tick,            // advance(): the loop woke
  active,          // the caller's bytes reached the door
  hang_up,         // the caller's side closed
  sighup,          // SIGHUP: a hang-up's way
  sigterm,         // at once
  sigint,          // at once
  emulator_ended,  // the emulator was reaped
  last_bytes,      // nothing of the door's is left for the caller
  watched,         // the loop found the door's watchdog on as a grace began
};

struct Step {
  long long at;  // microseconds from the session's start
  Event event;
  // Must be none for active, emulator_ended and last_bytes, because happen() supplies that value
  // for them itself.
  GroupAction action;                            // what the loop is told to do to the group
  SessionPhase phase;                            // where the session stands then
  // Left out means "not checked", not "no deadline"; a step cannot state that there is no
  // deadline.
  std::optional<long long> next = std::nullopt;  // next_deadline(), when it is checked
};

struct Case {
  const char* name;
  std::vector<Step> steps;
  SessionReason end;
};

GroupAction happen(SessionEnding& ending, Event event, Moment now) {
  switch (event) {
    case Event::tick: return ending.advance(now);
    case Event::active: ending.caller_active(now); return GroupAction::none;
    case Event::hang_up:
      return ending.begin(SessionEnd::caller_hung_up, EndingWay::after_grace, now);
    case Event::sighup: return ending.begin(EndingSignal{SIGHUP}, EndingWay::after_grace, now);
    case Event::sigterm: return ending.begin(EndingSignal{SIGTERM}, EndingWay::at_once, now);
    case Event::sigint: return ending.begin(EndingSignal{SIGINT}, EndingWay::at_once, now);
    case Event::emulator_ended: ending.emulator_ended(now); return GroupAction::none;
    case Event::last_bytes: ending.last_bytes_passed(); return GroupAction::none;
    case Event::watched: return ending.door_watched(now);
  }
  return GroupAction::none;
}

void expect_cases(const SessionRules& rules, const std::vector<Case>& cases) {
  for (const Case& each : cases) {
    SCOPED_TRACE(each.name);
    SessionEnding ending(rules, kStart);
    for (const Step& step : each.steps) {
      SCOPED_TRACE("at " + std::to_string(step.at) + " us");
      EXPECT_EQ(happen(ending, step.event, at(step.at)), step.action);
      EXPECT_EQ(ending.phase(), step.phase);
      if (step.next) {
        ASSERT_TRUE(ending.next_deadline().has_value());
        EXPECT_EQ(*ending.next_deadline(), at(*step.next));
      }
    }
    EXPECT_EQ(ending.end(), each.end);
  }
}

using enum Event;
using enum GroupAction;
using enum SessionPhase;

// The session's own times, as a BBS and its sysop depend on them: SIGKILL 2 s after SIGTERM,
// a door's last bytes for 5 s, the grace as the command line gives it.
TEST(SessionEnding, KeepsTheSessionsOwnTimes) {
  const SessionRules rules;
  const long long two_seconds = microseconds(seconds(2)).count();
  const long long five_seconds = microseconds(seconds(5)).count();
  expect_cases(rules, {
                          {"TERM, then KILL 2 s later",
                           {{0, sigterm, terminate, terminating, two_seconds},
                            {two_seconds - 1, tick, none, terminating},
                            {two_seconds, tick, kill, killing},
                            {two_seconds + 1, emulator_ended, none, done}},
                           EndingSignal{SIGTERM}},
                          {"a grace of 5 s",
                           {{0, hang_up, none, grace, five_seconds},
                            {five_seconds - 1, tick, none, grace},
                            {five_seconds, tick, terminate, terminating}},
                           SessionEnd::caller_hung_up},
                          {"the last bytes for 5 s",
                           {{0, emulator_ended, none, draining, five_seconds},
                            {five_seconds - 1, tick, none, draining},
                            {five_seconds, tick, none, done}},
                           SessionEnd::emulator_ended},
                      });
  EXPECT_FALSE(SessionEnding(rules, kStart).next_deadline().has_value())
      << "a session without limits has nothing to wake for";
}

// Every way to the end, in microseconds: grace 100, TERM to KILL 50, the last bytes 30, the
// time limit 1000, the idle limit 500.
TEST(SessionEnding, TakesEachWayToTheEnd) {
  SessionRules rules;
  rules.hangup_grace = microseconds(100);
  rules.term_to_kill = microseconds(50);
  rules.last_bytes = microseconds(30);
  rules.time_limit = microseconds(1000);
  rules.idle_limit = microseconds(500);
  expect_cases(rules,
               {
                   {"a hang-up; the door ends in its grace; its last bytes go nowhere",
                    {{0, tick, none, running, 500},
                     {10, hang_up, none, grace, 110},
                     {60, emulator_ended, none, draining, 90},
                     {61, last_bytes, none, done}},
                    SessionEnd::caller_hung_up},
                   {"a hang-up; a door that ignores its grace and SIGTERM",
                    {{10, hang_up, none, grace, 110},
                     {109, tick, none, grace},
                     {110, tick, terminate, terminating, 160},
                     {159, tick, none, terminating},
                     {160, tick, kill, killing},
                     {170, tick, none, killing},
                     {171, emulator_ended, none, done}},
                    SessionEnd::caller_hung_up},
                   {"the time limit, then the grace",
                    {{0, active, none, running},
                     {400, active, none, running},
                     {899, active, none, running, 1000},
                     {999, tick, none, running},
                     {1000, tick, none, grace, 1100},
                     {1100, tick, terminate, terminating},
                     {1120, emulator_ended, none, done}},
                    SessionEnd::time_limit},
                   {"the idle limit, counted from the last byte for the door",
                    {{400, active, none, running, 900},
                     {500, tick, none, running},
                     {899, tick, none, running},
                     {900, tick, none, grace, 1000},
                     {950, emulator_ended, none, draining, 980},
                     {980, tick, none, done}},
                    SessionEnd::idle_limit},
                   {"SIGTERM: at once, with no grace",
                    {{10, sigterm, terminate, terminating, 60}, {20, emulator_ended, none, done}},
                    EndingSignal{SIGTERM}},
                   {"SIGINT during the grace cuts it short and is the reason",
                    {{10, hang_up, none, grace},
                     {20, sigint, terminate, terminating, 70},
                     {70, tick, kill, killing}},
                    EndingSignal{SIGINT}},
                   {"SIGHUP during the grace changes nothing",
                    {{10, hang_up, none, grace, 110}, {20, sighup, none, grace, 110}},
                    SessionEnd::caller_hung_up},
                   {"SIGHUP: a hang-up's way",
                    {{10, sighup, none, grace, 110}, {110, tick, terminate, terminating}},
                    EndingSignal{SIGHUP}},
                   {"a second signal at once changes nothing",
                    {{10, sigterm, terminate, terminating, 60},
                     {20, sigint, none, terminating, 60},
                     {60, tick, kill, killing}},
                    EndingSignal{SIGTERM}},
                   {"SIGINT after the limit's SIGTERM is the reason; the KILL stays when it was",
                    {{1000, tick, none, grace},
                     {1100, tick, terminate, terminating, 1150},
                     {1120, sigint, none, terminating, 1150},
                     {1150, tick, kill, killing}},
                    EndingSignal{SIGINT}},
                   {"the door ended by itself: its last bytes until they are passed",
                    {{10, emulator_ended, none, draining, 40},
                     {20, tick, none, draining},
                     {25, last_bytes, none, done}},
                    SessionEnd::emulator_ended},
                   {"the door ended by itself: its last bytes until their time is up",
                    {{10, emulator_ended, none, draining},
                     {39, tick, none, draining},
                     {40, tick, none, done}},
                    SessionEnd::emulator_ended},
                   {"SIGTERM during the last bytes ends the session at once",
                    {{10, emulator_ended, none, draining}, {20, sigterm, none, done}},
                    EndingSignal{SIGTERM}},
                   {"a hang-up during the last bytes ends them, and leaves the door's own end",
                    {{10, emulator_ended, none, draining}, {15, hang_up, none, done}},
                    SessionEnd::emulator_ended},
                   {"SIGHUP during the last bytes ends them, and is the reason",
                    {{10, emulator_ended, none, draining}, {15, sighup, none, done}},
                    EndingSignal{SIGHUP}},
                   {"no limit during the last bytes",
                    {{990, emulator_ended, none, draining}, {1000, tick, none, draining}},
                    SessionEnd::emulator_ended},
                   {"an emulator ended by the session has no last bytes",
                    {{10, sigterm, terminate, terminating}, {30, emulator_ended, none, done}},
                    EndingSignal{SIGTERM}},
                   {"nothing moves a session that is done",
                    {{10, sigterm, terminate, terminating},
                     {30, emulator_ended, none, done},
                     {40, sigint, none, done},
                     {50, hang_up, none, done},
                     {2000, tick, none, done}},
                    EndingSignal{SIGTERM}},
               });
}

// A grace of 0 ends the door at once, but as a hang-up does.
TEST(SessionEnding, AGraceOfNothingIsOverAtOnce) {
  SessionRules rules;
  // Zero is a real length, not "unset": the hang-up itself returns terminate, without a tick or a
  // visible grace phase, and the KILL follows at 10 + 50 = 60.
  rules.hangup_grace = microseconds(0);
  rules.term_to_kill = microseconds(50);
  expect_cases(rules, {{"a hang-up",
                        {{10, hang_up, terminate, terminating, 60}, {60, tick, kill, killing}},
                        SessionEnd::caller_hung_up}});
}

// A door with its FOSSIL watchdog on gets no grace, whatever the rules give, when carrier
// drops for it: the loop says so as a hang-up's or a limit's grace begins, which ends it as a
// watched machine would reboot, and the reason stays the hang-up's or the limit's. Said in any
// other phase it changes nothing.
TEST(SessionEnding, AWatchedDoorGetsNoGrace) {
  SessionRules rules;
  rules.hangup_grace = microseconds(1000);
  rules.term_to_kill = microseconds(50);
  rules.idle_limit = microseconds(500);
  expect_cases(rules,
               {{"a hang-up",
                 {{10, hang_up, none, grace, 1010},
                  {10, watched, terminate, terminating, 60},
                  {60, tick, kill, killing}},
                 SessionEnd::caller_hung_up},
                {"the idle limit",
                 {{500, tick, none, grace}, {500, watched, terminate, terminating, 550}},
                 SessionEnd::idle_limit},
                {"while running",
                 {{10, watched, none, running}, {20, hang_up, none, grace, 1020}},
                 SessionEnd::caller_hung_up},
                {"once terminating",
                 {{10, sigterm, terminate, terminating, 60}, {20, watched, none, terminating, 60}},
                 EndingSignal{SIGTERM}},
                {"without the watchdog",
                 {{10, hang_up, none, grace, 1010}, {1010, tick, terminate, terminating}},
                 SessionEnd::caller_hung_up}});
}

// The command line's seconds as the session counts them, to the microsecond, and never so
// many that a moment plus them overflows.
TEST(SessionRules, TakeTheCommandLinesSecondsWithinACentury) {
  EXPECT_EQ(duration_of_seconds(3), seconds(3));
  EXPECT_EQ(duration_of_seconds(0.05 * 60), seconds(3));
  // The smallest length that counts must not be lost to zero.
  EXPECT_EQ(duration_of_seconds(0.000001), microseconds(1));
  EXPECT_EQ(duration_of_seconds(0), microseconds(0));
  // A negative length becomes zero, so it cannot put a deadline in the past.
  EXPECT_EQ(duration_of_seconds(-1), microseconds(0));
  // Far more than a 64-bit count can hold. Converting such a double to an integer is undefined in
  // C++, so the bound has to apply before the conversion.
  const Duration century = duration_of_seconds(1e300);
  // The ceiling is 100 years of 365 days, 3,153,600,000 seconds, with no leap days.
  EXPECT_EQ(century, duration_of_seconds(100.0 * 365 * 24 * 3600));
  // Uses the real clock because its present reading, unlike kStart, is what a running session adds
  // to; an overflow could give an earlier moment.
  EXPECT_GT(SessionClock::now() + century, SessionClock::now());
}

}  // namespace
}  // namespace tavik::door
