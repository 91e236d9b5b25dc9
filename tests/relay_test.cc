#include "door/links/relay.h"

#include <gtest/gtest.h>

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
  EXPECT_EQ(relay.toward_caller(), bytes({kIac, kWill, kEcho, kIac, kWill, kSuppressGoAhead}));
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

// A side that never reads stops the other side's reads: read as the loop reads, while the
// relay takes them, each queue stays within its room and one read more (two toward a telnet
// caller, where the door's 0xFF is doubled), however much comes.
TEST(Relay, AQueueThatIsNotReadStopsTheReadsThatFillIt) {
  const std::string echo_on_and_off = bytes({kIac, kDo, kEcho, kIac, kDont, kEcho});
  const struct {
    const char* name;
    CallerProtocol protocol;
    std::string from_caller;  // one read's worth, again and again
    std::string from_door;
  } cases[] = {
      {"plain data toward a door that does not read", CallerProtocol::raw,
       std::string(Relay::kReadSize, 'a'), ""},
      {"telnet answers toward a caller that does not read", CallerProtocol::telnet,
       repeated(echo_on_and_off, Relay::kReadSize), ""},
      {"a door's 0xFF, doubled, toward a caller that does not read", CallerProtocol::telnet, "",
       std::string(Relay::kReadSize, static_cast<char>(kIac))},
  };
  for (const auto& each : cases) {
    SCOPED_TRACE(each.name);
    Relay relay(each.protocol);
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
    EXPECT_LE(relay.toward_caller().size(), Relay::kRoom + 2 * Relay::kReadSize);
    EXPECT_FALSE(relay.takes_from_caller());
    // Once the side reads again, there is room again.
    relay.sent_to_door(relay.toward_door().size());
    relay.sent_to_caller(relay.toward_caller().size());
    EXPECT_TRUE(relay.takes_from_caller());
    EXPECT_TRUE(relay.takes_from_door());
  }
}

}  // namespace
}  // namespace tavik::door
