#include "door/session/emulator_hold.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace tavik::door {
namespace {

using std::chrono::microseconds;

constexpr Moment kStart{};
Moment at(long long micros) { return kStart + microseconds(micros); }
constexpr long long kHold = 24000;  // microseconds

enum class Event : unsigned char {
  door,    // bytes came from the emulator
  full,    // ... as many as the loop's read takes: more wait
  caller,  // bytes of the caller's reached the door
  look,    // the loop asks before its wait
};

struct Step {
  long long at;  // microseconds
  Event event;
  std::optional<long long> held_until;  // what held_until() says just after
};

struct Case {
  const char* name;
  std::vector<Step> steps;
};

TEST(EmulatorHold, HoldsTheEmulatorsLinkOnlyWhileItStreams) {
  const std::vector<Case> cases = {
      {"a lone packet, and the first of a burst, go at once",
       {{1000, Event::door, {}}, {60000, Event::door, {}}, {200000, Event::door, {}}}},
      {"a packet within two holds of the last starts a hold",
       {{1000, Event::door, {}},
        {2000, Event::door, 2000 + kHold},
        {2000 + kHold - 1, Event::look, 2000 + kHold},
        {2000 + kHold, Event::look, {}}}},
      {"two holds apart is still a stream, a microsecond more is not",
       {{0, Event::door, {}},
        {2 * kHold, Event::door, 3 * kHold},
        {4 * kHold + 1, Event::door, {}}}},
      {"what gathered in a hold, read when it ends, holds again: one read a hold",
       {{0, Event::door, {}},
        {1000, Event::door, 1000 + kHold},
        {1000 + kHold + 300, Event::door, 1000 + 2 * kHold + 300},
        {1000 + 2 * kHold + 300, Event::look, {}},
        {1000 + 2 * kHold + 600, Event::door, 1000 + 3 * kHold + 600}}},
      {"a stream that stops: its last read holds once more, then nothing is held",
       {{0, Event::door, {}},
        {1000, Event::door, 1000 + kHold},
        {1000 + kHold, Event::door, 1000 + 2 * kHold},
        {1000 + 2 * kHold, Event::look, {}},
        {500000, Event::look, {}},
        {500000, Event::door, {}}}},
      {"the caller's bytes end a hold at once, and the answer goes at once for one hold",
       {{0, Event::door, {}},
        {1000, Event::door, 1000 + kHold},
        {5000, Event::caller, {}},
        {5000, Event::look, {}},
        {6500, Event::door, {}},
        {7500, Event::door, {}},
        {5000 + kHold - 1, Event::door, {}},
        {5000 + kHold, Event::door, 5000 + 2 * kHold}}},
      {"a caller's byte between two packets keeps the second from holding",
       {{0, Event::door, {}}, {500, Event::caller, {}}, {1000, Event::door, {}}}},
      {"a full read holds nothing, and ends a hold: more is waiting at once",
       {{0, Event::door, {}},
        {1000, Event::full, {}},
        {1100, Event::door, 1100 + kHold},
        {1200, Event::full, {}}}},
      {"idle: nothing from either side holds nothing",
       {{0, Event::look, {}}, {10000000, Event::caller, {}}, {20000000, Event::look, {}}}},
  };
  for (const Case& each : cases) {
    SCOPED_TRACE(each.name);
    EmulatorHold hold{microseconds(kHold)};
    for (const Step& step : each.steps) {
      SCOPED_TRACE("at " + std::to_string(step.at) + " us");
      if (step.event == Event::door || step.event == Event::full) {
        hold.door_sent(at(step.at), step.event == Event::full);
      }
      if (step.event == Event::caller) hold.caller_sent(at(step.at));
      const std::optional<Moment> held = hold.held_until(at(step.at));
      EXPECT_EQ(held.has_value(), step.held_until.has_value());
      if (held && step.held_until) {
        EXPECT_EQ(*held, at(*step.held_until));
      }
    }
  }
}

// A hold of nothing leaves every packet to go at once, however close.
TEST(EmulatorHold, AHoldOfNothingNeverHolds) {
  EmulatorHold hold{microseconds(0)};
  for (long long micros : {0, 1, 2, 3}) {
    hold.door_sent(at(micros), false);
    EXPECT_FALSE(hold.held_until(at(micros)).has_value());
  }
}

}  // namespace
}  // namespace tavik::door
