#include "door/links/relay.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

namespace tavik::door {
namespace {

using namespace telnet;

constexpr unsigned char kNop = 241;

std::string bytes(std::initializer_list<int> values) {
  std::string result;
  for (const int value : values) result += static_cast<char>(value);
  return result;
}

// Only whole units go in, so no command is split at the end of a read: a unit of 6 bytes and a
// size of 20 give 18 bytes. The unit must not be empty, or the loop would not end.
std::string repeated(const std::string& unit, std::size_t size) {
  std::string result;
  while (result.size() + unit.size() <= size) result += unit;
  return result;
}

TEST(Relay, RawBytesGoBothWaysAsTheyAre) {
  Relay relay(CallerProtocol::raw);
  EXPECT_EQ(relay.toward_caller(), "");
  const std::string odd = bytes({'a', kIac, kIac, kDo, 1, '\r', 0});
  EXPECT_EQ(relay.from_caller(odd), odd.size());
  relay.from_door(odd);
  EXPECT_EQ(relay.toward_door(), odd);
  EXPECT_EQ(relay.toward_caller(), odd);
  relay.sent_to_door(2);
  relay.sent_to_caller(odd.size());
  EXPECT_EQ(relay.toward_door(), odd.substr(2));
  EXPECT_EQ(relay.toward_caller(), "");
  // The emulator's dial: its NUL goes before what the caller sent meanwhile.
  relay.door_dialled();
  EXPECT_EQ(relay.toward_door(), '\0' + odd.substr(2));
  relay.drop_toward_door();
  EXPECT_EQ(relay.toward_door(), "");
}

TEST(Relay, TelnetOffersComeFirstAndOnlyDataCountsForTheDoor) {
  Relay relay(CallerProtocol::telnet);
  EXPECT_EQ(relay.toward_caller(), bytes({kIac, kWill, kEcho, kIac, kWill, kSuppressGoAhead, kIac,
                                          kDo, kTerminalType, kIac, kDo, kWindowSize}));
  relay.sent_to_caller(relay.toward_caller().size());
  EXPECT_EQ(relay.from_caller(bytes({kIac, kNop, kIac, kDo, kEcho, kIac, kDo, 24})), 0U);
  EXPECT_EQ(relay.toward_door(), "");
  EXPECT_EQ(relay.toward_caller(), bytes({kIac, kWont, 24}));
  EXPECT_EQ(relay.from_caller(bytes({'k', kIac, kNop, kIac, kIac})), 2U);
  EXPECT_EQ(relay.toward_door(), bytes({'k', kIac}));
  relay.drop_toward_caller();
  relay.from_door(bytes({'x', kIac}));
  EXPECT_EQ(relay.toward_caller(), bytes({'x', kIac, kIac}));
}

// What may be written straight from the loop's read, without the queue: only bytes that go as
// they are, with nothing waiting before them on their way.
TEST(Relay, BytesPassStraightOnlyAsTheyAreAndWithNothingBefore) {
  Relay raw(CallerProtocol::raw);
  const std::string with_iac = bytes({'a', kIac});
  EXPECT_TRUE(raw.passes_from_caller());
  EXPECT_TRUE(raw.passes_from_door(with_iac));
  raw.from_caller("k");
  raw.from_door("x");
  EXPECT_FALSE(raw.passes_from_caller());
  EXPECT_FALSE(raw.passes_from_door("y"));
  raw.sent_to_door(1);
  raw.sent_to_caller(1);
  EXPECT_TRUE(raw.passes_from_caller());
  EXPECT_TRUE(raw.passes_from_door("y"));
  // The emulator's dial puts its NUL before anything of the caller's.
  raw.door_dialled();
  EXPECT_FALSE(raw.passes_from_caller());

  Relay telnet(CallerProtocol::telnet);
  // The offers wait for the caller first.
  EXPECT_FALSE(telnet.passes_from_door("x"));
  telnet.sent_to_caller(telnet.toward_caller().size());
  EXPECT_TRUE(telnet.passes_from_door("x\r\n"));
  EXPECT_FALSE(telnet.passes_from_door(with_iac));
  // The caller's bytes go through the filter, whatever they hold.
  EXPECT_FALSE(telnet.passes_from_caller());

  // In utf-8 the bytes are translated both ways.
  Relay utf8(CallerProtocol::raw, Charset::utf8);
  EXPECT_FALSE(utf8.passes_from_caller());
  EXPECT_FALSE(utf8.passes_from_door("x"));
  // While the terminal is asked, and while its answer may still come, the keys are looked
  // through.
  Relay asked(CallerProtocol::raw);
  asked.ask_terminal(Moment{});
  asked.sent_to_caller(asked.toward_caller().size());
  EXPECT_FALSE(asked.passes_from_caller());
  asked.settle(Charset::cp437);
  EXPECT_FALSE(asked.passes_from_caller());
  asked.from_caller("\x1B[24;2R");
  EXPECT_TRUE(asked.passes_from_caller());
  EXPECT_TRUE(asked.passes_from_door("x"));
}

// While the terminal is asked, the caller's keys wait and its answer is taken out of them;
// settled, the keys go on in the set found, and so does all that follows, both ways.
TEST(Relay, TheCallersKeysWaitWhileItsTerminalIsAsked) {
  const struct {
    const char* name;
    CallerProtocol protocol;
    Charset charset;
    std::string question;  // as the caller's link carries it
    std::string door;      // the door's bytes, after the set is settled
    std::string shown;     // as the caller's link carries them
    std::string keys;      // the door's bytes, from the keys typed meanwhile and after
  } cases[] = {
      {"raw, UTF-8", CallerProtocol::raw, Charset::utf8, std::string(kTerminalQuestion),
       "\xC9\xFF\x0C", "\xE2\x95\x94\xC2\xA0\x1B[2J\x1B[H", "\x82\x82\x08"},
      {"raw, CP437", CallerProtocol::raw, Charset::cp437, std::string(kTerminalQuestion),
       "\xC9\xFF\x0C", "\xC9\xFF\x0C", "\xC3\xA9\xC3\xA9\x7F"},
      // UTF-8 holds no 0xFF: only a CP437 door's needs doubling.
      {"telnet, UTF-8", CallerProtocol::telnet, Charset::utf8, std::string(kTerminalQuestion),
       "\xC9\xFF", "\xE2\x95\x94\xC2\xA0", "\x82\x82\x08"},
      {"telnet, CP437", CallerProtocol::telnet, Charset::cp437, std::string(kTerminalQuestion),
       "\xC9\xFF", "\xC9\xFF\xFF", "\xC3\xA9\xC3\xA9\x08"},
  };
  for (const auto& each : cases) {
    SCOPED_TRACE(each.name);
    Relay relay(each.protocol);
    relay.sent_to_caller(relay.toward_caller().size());
    relay.ask_terminal(Moment{});
    EXPECT_EQ(relay.toward_caller(), each.question);
    relay.sent_to_caller(relay.toward_caller().size());
    // A key, the answer cut in two, a key cut in two.
    EXPECT_EQ(relay.from_caller("\xC3\xA9\x1B[12;"), 2U);
    EXPECT_EQ(relay.from_caller("2R\xC3"), 1U);
    EXPECT_EQ(relay.cursor_answer().column(), 2U);
    EXPECT_EQ(relay.toward_door(), "");
    relay.settle(each.charset);
    relay.from_caller("\xA9\x7F");
    EXPECT_EQ(relay.toward_door(), each.keys);
    relay.from_door(each.door);
    EXPECT_EQ(relay.toward_caller(), each.shown);
  }
}

// A terminal that answers after the wait, over a slow link: its answer is still taken out,
// once, within the late window, whole or cut between reads; the start of one that a read ends
// with is held until the next read, and goes on there when no answer follows.
TEST(Relay, ALateAnswerIsTakenOutWithinItsWindow) {
  Relay relay(CallerProtocol::raw);
  relay.ask_terminal(Moment{});
  relay.from_caller("a\x1B[");
  relay.settle(Charset::utf8);
  EXPECT_EQ(relay.toward_door(), "a\x1B[");
  relay.sent_to_door(relay.toward_door().size());
  // An Escape key at a read's end waits for the next read.
  relay.from_caller("\x1B");
  EXPECT_EQ(relay.toward_door(), "");
  EXPECT_EQ(relay.late_answer_until(), Moment{} + kLateAnswerWindow);
  relay.from_caller("z");
  EXPECT_EQ(relay.toward_door(), "\x1Bz");
  EXPECT_EQ(relay.late_answer_until(), std::nullopt);
  // The answer straddles two reads, then three.
  relay.from_caller("b\x1B[24");
  EXPECT_EQ(relay.toward_door(), "\x1Bzb");
  relay.from_caller(";2R\xC3\xA9");
  EXPECT_EQ(relay.toward_door(), "\x1Bzb\x82");
  // Only the first answer is taken: the door's own question gets its answer.
  relay.from_caller("\x1B[24;2R");
  EXPECT_EQ(relay.toward_door(), "\x1Bzb\x82\x1B[24;2R");
  EXPECT_FALSE(relay.pass_time(Moment{} + kLateAnswerWindow));
}

TEST(Relay, ALateAnswerCutInThreeReadsIsTakenOutWhole) {
  Relay relay(CallerProtocol::raw);
  relay.ask_terminal(Moment{});
  relay.settle(Charset::cp437);
  for (const std::string_view read : {"x\x1B", "[12;", "2Ry"}) relay.from_caller(read);
  EXPECT_EQ(relay.toward_door(), "xy");
}

// The late window ends a few seconds after the question, or when the door asks the cursor's
// position itself: what was held as the start of an answer goes on then, and a key shaped
// like an answer (Shift-F3, ESC [ 1 ; 2 R) reaches the door after it.
TEST(Relay, TheLateWindowEndsByTimeOrByTheDoorsOwnQuestion) {
  const Moment asked = Moment{} + std::chrono::seconds(100);
  const struct {
    const char* name;
    bool door_asks;  // the door sends ESC [ 6 n; else the window's time passes
  } cases[] = {{"the window's end", false}, {"the door's own question", true}};
  for (const auto& each : cases) {
    SCOPED_TRACE(each.name);
    Relay relay(CallerProtocol::raw);
    relay.ask_terminal(asked);
    relay.settle(Charset::cp437);
    relay.sent_to_caller(relay.toward_caller().size());
    relay.from_caller("\x1B[1;");
    EXPECT_EQ(relay.toward_door(), "");
    EXPECT_FALSE(relay.passes_from_door("\x1B[6n"));
    if (each.door_asks) {
      relay.from_door("\x1B[6n");
      EXPECT_EQ(relay.toward_caller(), "\x1B[6n");
    } else {
      EXPECT_FALSE(relay.pass_time(asked + kLateAnswerWindow - std::chrono::milliseconds(1)));
      EXPECT_EQ(relay.toward_door(), "");
      EXPECT_TRUE(relay.pass_time(asked + kLateAnswerWindow));
    }
    EXPECT_EQ(relay.toward_door(), "\x1B[1;");
    EXPECT_EQ(relay.late_answer_until(), std::nullopt);
    relay.sent_to_door(relay.toward_door().size());
    relay.from_caller("\x1B[1;2R");
    EXPECT_EQ(relay.toward_door(), "\x1B[1;2R");
    relay.sent_to_door(relay.toward_door().size());
    relay.sent_to_caller(relay.toward_caller().size());
    EXPECT_TRUE(relay.passes_from_caller());
    EXPECT_TRUE(relay.passes_from_door("\x1B[6n"));
  }
}

// A side that never reads stops the other side's reads: read as the loop reads, while the
// relay takes them, the queue toward the door stays within its room and one read more, and
// the one toward the caller within its room and what one read adds to it (kMostTowardCaller),
// however much comes.
TEST(Relay, AQueueThatIsNotReadStopsTheReadsThatFillIt) {
  const std::string echo_on_and_off = bytes({kIac, kDo, kEcho, kIac, kDont, kEcho});
  // Each WILL gets DO and the question for the type, each WONT a DONT: twice the bytes.
  const std::string type_on_and_off =
      bytes({kIac, kWill, kTerminalType, kIac, kWont, kTerminalType});
  constexpr std::size_t kDoorRead = Relay::kRoom + Relay::kMostFromDoorRead;
  constexpr std::size_t kCallerRead = Relay::kRoom + Relay::kMostAnswersToCallerRead;
  const struct {
    const char* name;
    CallerProtocol protocol;
    std::string from_caller;  // one read's worth, again and again
    std::string from_door;
    std::size_t most_toward_caller;
    bool asked = false;  // the terminal is being asked: the keys wait in the relay
    Charset charset = Charset::cp437;
  } cases[] = {
      {"plain data toward a door that does not read", CallerProtocol::raw,
       std::string(Relay::kReadSize, 'a'), "", 0},
      {"telnet answers toward a caller that does not read", CallerProtocol::telnet,
       repeated(echo_on_and_off, Relay::kReadSize), "", kCallerRead},
      {"the type's answers and question, twice the bytes", CallerProtocol::telnet,
       repeated(type_on_and_off, Relay::kReadSize), "", kCallerRead},
      {"a door's 0xFF, doubled, toward a caller that does not read", CallerProtocol::telnet, "",
       std::string(Relay::kReadSize, static_cast<char>(kIac)), kDoorRead},
      {"a door's form feeds in utf-8, seven bytes each", CallerProtocol::raw, "",
       std::string(Relay::kReadSize, '\f'), kDoorRead, false, Charset::utf8},
      {"a door's form feeds in utf-8 over telnet", CallerProtocol::telnet, "",
       std::string(Relay::kReadSize, '\f'), kDoorRead, false, Charset::utf8},
      {"keys while the terminal is asked", CallerProtocol::raw, std::string(Relay::kReadSize, 'a'),
       "", Relay::kRoom, true},
  };
  for (const auto& each : cases) {
    SCOPED_TRACE(each.name);
    Relay relay(each.protocol, each.charset);
    if (each.asked) relay.ask_terminal(Moment{});
    int reads = 0;
    while (!each.from_caller.empty() && relay.takes_from_caller()) {
      relay.from_caller(each.from_caller);
      ASSERT_LT(++reads, 1000);
    }
    while (!each.from_door.empty() && relay.takes_from_door()) {
      relay.from_door(each.from_door);
      ASSERT_LT(++reads, 1000);
    }
    EXPECT_GT(reads, 1);
    EXPECT_LE(relay.toward_door().size(), Relay::kRoom + Relay::kReadSize);
    EXPECT_LE(relay.toward_caller().size(), each.most_toward_caller);
    EXPECT_LE(relay.toward_caller().size(), Relay::kMostTowardCaller);
    EXPECT_FALSE(relay.takes_from_caller());
    // Once the side reads again, there is room again.
    if (each.asked) relay.settle(Charset::cp437);
    EXPECT_LE(relay.toward_door().size(), Relay::kRoom + Relay::kReadSize);
    relay.sent_to_door(relay.toward_door().size());
    relay.sent_to_caller(relay.toward_caller().size());
    EXPECT_TRUE(relay.takes_from_caller());
    EXPECT_TRUE(relay.takes_from_door());
  }
}

}  // namespace
}  // namespace tavik::door
