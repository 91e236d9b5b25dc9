#include "door/links/telnet.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tavik::testing {
namespace {

using door::TelnetFilter;
using namespace door::telnet;

// Telnet commands that carry no option.
constexpr int kNop = 241;
constexpr int kDataMark = 242;
constexpr int kBreak = 243;
constexpr int kInterruptProcess = 244;
constexpr int kAbortOutput = 245;
constexpr int kAreYouThere = 246;
constexpr int kEraseCharacter = 247;
constexpr int kEraseLine = 248;
constexpr int kGoAhead = 249;
// An option the caller's side commonly asks about, refused.
constexpr int kLineMode = 34;

std::string bytes(std::initializer_list<int> values) {
  std::string result;
  for (const int value : values) result += static_cast<char>(value);
  return result;
}

struct Filtered {
  std::string to_door;
  std::string to_caller;
};

// What one filter makes of the caller's bytes, read in the given chunks.
Filtered filter_chunks(const std::vector<std::string_view>& chunks) {
  TelnetFilter filter;
  Filtered result;
  for (const std::string_view chunk : chunks) {
    filter.from_caller(chunk, result.to_door, result.to_caller);
  }
  return result;
}

Filtered filter_all(std::string_view input) { return filter_chunks({input}); }

struct Case {
  const char* name;
  std::string input;
  std::string to_door;
  std::string to_caller;
};

void expect_cases(const std::vector<Case>& cases) {
  for (const Case& each : cases) {
    SCOPED_TRACE(each.name);
    const Filtered got = filter_all(each.input);
    EXPECT_EQ(got.to_door, each.to_door);
    EXPECT_EQ(got.to_caller, each.to_caller);
  }
}

TEST(TelnetFromCaller, PlainBytesPassAndAreAppended) {
  std::string plain;
  for (int value = 0; value < kIac; ++value) {
    if (value != kCarriageReturn && value != kDelete) plain += static_cast<char>(value);
  }
  TelnetFilter filter;
  std::string to_door = "kept";
  std::string to_caller = "kept";
  filter.from_caller(plain, to_door, to_caller);
  EXPECT_EQ(to_door, "kept" + plain);
  EXPECT_EQ(to_caller, "kept");
}

TEST(TelnetFromCaller, EscapesLineEndsAndPlainCommands) {
  expect_cases({
      {"IAC IAC is one 0xFF", bytes({'a', kIac, kIac, 'b'}), bytes({'a', kIac, 'b'}), ""},
      {"two doubled 0xFF", bytes({kIac, kIac, kIac, kIac}), bytes({kIac, kIac}), ""},
      {"CR NUL is CR", bytes({'a', kCarriageReturn, kNul, 'b'}), "a\rb", ""},
      {"CR LF is CR", "a\r\nb", "a\rb", ""},
      {"CR LF LF", "\r\n\n", "\r\n", ""},
      {"LF alone is data", "a\nb", "a\nb", ""},
      {"DEL, Backspace on a today's terminal, is BS", "ab\x7f", "ab\b", ""},
      {"CR then a letter", "a\rb", "a\rb", ""},
      {"CR CR NUL", bytes({kCarriageReturn, kCarriageReturn, kNul}), "\r\r", ""},
      {"NUL after CR NUL is data", bytes({kCarriageReturn, kNul, kNul}), bytes({'\r', kNul}), ""},
      {"NUL alone is data", bytes({'a', kNul}), bytes({'a', kNul}), ""},
      {"CR then IAC IAC", bytes({kCarriageReturn, kIac, kIac}), bytes({'\r', kIac}), ""},
      {"CR at the very end", "a\r", "a\r", ""},
      {"NOP", bytes({'a', kIac, kNop, 'b'}), "ab", ""},
      {"DM", bytes({'a', kIac, kDataMark, 'b'}), "ab", ""},
      {"BRK", bytes({'a', kIac, kBreak, 'b'}), "ab", ""},
      {"IP", bytes({'a', kIac, kInterruptProcess, 'b'}), "ab", ""},
      {"AO", bytes({'a', kIac, kAbortOutput, 'b'}), "ab", ""},
      {"AYT", bytes({'a', kIac, kAreYouThere, 'b'}), "ab", ""},
      {"EC", bytes({'a', kIac, kEraseCharacter, 'b'}), "ab", ""},
      {"EL", bytes({'a', kIac, kEraseLine, 'b'}), "ab", ""},
      {"GA", bytes({'a', kIac, kGoAhead, 'b'}), "ab", ""},
      {"SE with no SB", bytes({'a', kIac, kSe, 'b'}), "ab", ""},
      {"IAC and a non-command", bytes({'a', kIac, 'x', 'b'}), "ab", ""},
  });
}

TEST(TelnetFromCaller, CarriageReturnAtTheEndOfAChunk) {
  EXPECT_EQ(filter_chunks({"a\r", bytes({kNul, 'b'})}).to_door, "a\rb");
  EXPECT_EQ(filter_chunks({"a\r", "\nb"}).to_door, "a\rb");
  EXPECT_EQ(filter_chunks({"a\r", "b"}).to_door, "a\rb");
  // The NUL that ends a CR NUL is taken once: a second NUL in the next chunk is data.
  EXPECT_EQ(filter_chunks({"\r", bytes({kNul}), bytes({kNul})}).to_door, bytes({'\r', kNul}));
}

TEST(TelnetFromCaller, ACallerInBinaryModeHasItsBytesPassedAsTheyAre) {
  // A file sent in binary mode may hold CR NUL, CR LF and DEL, and the door must get every
  // byte; once the caller leaves binary mode, they are text again.
  const std::string input = bytes({kIac, kWill, kBinary, '\r', kNul, '\r', '\n', kDelete, kIac,
                                   kWont, kBinary, '\r', kNul, '\r', '\n', kDelete});
  EXPECT_EQ(filter_all(input).to_door,
            bytes({'\r', kNul, '\r', '\n', kDelete, '\r', '\r', kBackspace}));
}

TEST(TelnetFromCaller, NegotiationsAreAnsweredByPolicy) {
  expect_cases({
      // The caller asks us to start an option.
      {"DO ECHO", bytes({kIac, kDo, kEcho}), "", bytes({kIac, kWill, kEcho})},
      {"DO SGA", bytes({kIac, kDo, kSuppressGoAhead}), "", bytes({kIac, kWill, kSuppressGoAhead})},
      {"DO BINARY", bytes({kIac, kDo, kBinary}), "", bytes({kIac, kWill, kBinary})},
      {"DO TERMINAL-TYPE", bytes({kIac, kDo, kTerminalType}), "",
       bytes({kIac, kWont, kTerminalType})},
      {"DO LINEMODE", bytes({kIac, kDo, kLineMode}), "", bytes({kIac, kWont, kLineMode})},
      {"DO option 255", bytes({kIac, kDo, kIac, 'a'}), "a", bytes({kIac, kWont, kIac})},
      // The caller offers an option of its own.
      {"WILL SGA", bytes({kIac, kWill, kSuppressGoAhead}), "",
       bytes({kIac, kDo, kSuppressGoAhead})},
      {"WILL BINARY", bytes({kIac, kWill, kBinary}), "", bytes({kIac, kDo, kBinary})},
      {"WILL ECHO", bytes({kIac, kWill, kEcho}), "", bytes({kIac, kDont, kEcho})},
      {"WILL NAWS", bytes({kIac, kWill, kWindowSize}), "", bytes({kIac, kDo, kWindowSize})},
      {"WILL TERMINAL-TYPE, asked for at once", bytes({kIac, kWill, kTerminalType}), "",
       bytes({kIac, kDo, kTerminalType, kIac, kSb, kTerminalType, kSend, kIac, kSe})},
      {"WILL LINEMODE", bytes({kIac, kWill, kLineMode}), "", bytes({kIac, kDont, kLineMode})},
      // Stopping what is off is already so.
      {"DONT ECHO while off", bytes({kIac, kDont, kEcho}), "", ""},
      {"DONT TERMINAL-TYPE", bytes({kIac, kDont, kTerminalType}), "", ""},
      {"WONT SGA while off", bytes({kIac, kWont, kSuppressGoAhead}), "", ""},
      {"WONT NAWS", bytes({kIac, kWont, kWindowSize}), "", ""},
      // Stopping what is on is acknowledged.
      {"DO then DONT ECHO", bytes({kIac, kDo, kEcho, kIac, kDont, kEcho}), "",
       bytes({kIac, kWill, kEcho, kIac, kWont, kEcho})},
      {"WILL then WONT BINARY", bytes({kIac, kWill, kBinary, kIac, kWont, kBinary}), "",
       bytes({kIac, kDo, kBinary, kIac, kDont, kBinary})},
      {"ECHO back on after off", bytes({kIac, kDo, kEcho, kIac, kDont, kEcho, kIac, kDo, kEcho}),
       "", bytes({kIac, kWill, kEcho, kIac, kWont, kEcho, kIac, kWill, kEcho})},
      // Our side and the caller's side of one option are apart.
      {"DO SGA and WILL SGA", bytes({kIac, kDo, kSuppressGoAhead, kIac, kWill, kSuppressGoAhead}),
       "", bytes({kIac, kWill, kSuppressGoAhead, kIac, kDo, kSuppressGoAhead})},
      {"WILL SGA then DONT SGA",
       bytes({kIac, kWill, kSuppressGoAhead, kIac, kDont, kSuppressGoAhead}), "",
       bytes({kIac, kDo, kSuppressGoAhead})},
      {"DO BINARY then WONT BINARY", bytes({kIac, kDo, kBinary, kIac, kWont, kBinary}), "",
       bytes({kIac, kWill, kBinary})},
      {"amid data", bytes({'a', kIac, kDo, kEcho, 'b', '\r', '\n'}), "ab\r",
       bytes({kIac, kWill, kEcho})},
  });
}

TEST(TelnetFromCaller, RepeatedStatesGetNoSecondReply) {
  expect_cases({
      {"DO ECHO twice", bytes({kIac, kDo, kEcho, kIac, kDo, kEcho}), "",
       bytes({kIac, kWill, kEcho})},
      {"WILL SGA twice", bytes({kIac, kWill, kSuppressGoAhead, kIac, kWill, kSuppressGoAhead}), "",
       bytes({kIac, kDo, kSuppressGoAhead})},
      {"DONT ECHO twice", bytes({kIac, kDo, kEcho, kIac, kDont, kEcho, kIac, kDont, kEcho}), "",
       bytes({kIac, kWill, kEcho, kIac, kWont, kEcho})},
      {"WONT BINARY twice",
       bytes({kIac, kWill, kBinary, kIac, kWont, kBinary, kIac, kWont, kBinary}), "",
       bytes({kIac, kDo, kBinary, kIac, kDont, kBinary})},
      // A refused option is refused once: asking again gets nothing.
      {"DO TERMINAL-TYPE twice", bytes({kIac, kDo, kTerminalType, kIac, kDo, kTerminalType}), "",
       bytes({kIac, kWont, kTerminalType})},
      {"WILL LINEMODE twice", bytes({kIac, kWill, kLineMode, kIac, kWill, kLineMode}), "",
       bytes({kIac, kDont, kLineMode})},
      {"WILL TERMINAL-TYPE twice", bytes({kIac, kWill, kTerminalType, kIac, kWill, kTerminalType}),
       "", bytes({kIac, kDo, kTerminalType, kIac, kSb, kTerminalType, kSend, kIac, kSe})},
      {"WILL ECHO, WONT ECHO, WILL ECHO",
       bytes({kIac, kWill, kEcho, kIac, kWont, kEcho, kIac, kWill, kEcho}), "",
       bytes({kIac, kDont, kEcho})},
  });
  // The state lasts from one chunk to the next, as it does from one read to the next.
  const Filtered apart = filter_chunks({bytes({kIac, kDo, kEcho}), bytes({kIac, kDo, kEcho})});
  EXPECT_EQ(apart.to_caller, bytes({kIac, kWill, kEcho}));
}

// However often a caller asks, a request that changes nothing is answered by nothing: a
// caller who floods requests and never reads gets one answer per option, not one per request.
TEST(TelnetFromCaller, AFloodOfRequestsGetsOneAnswerPerOption) {
  const struct {
    const char* name;
    std::string request;
    std::string answer;
  } cases[] = {
      {"DO 5", bytes({kIac, kDo, 5}), bytes({kIac, kWont, 5})},
      {"WILL LINEMODE", bytes({kIac, kWill, kLineMode}), bytes({kIac, kDont, kLineMode})},
      {"WILL TERMINAL-TYPE", bytes({kIac, kWill, kTerminalType}),
       bytes({kIac, kDo, kTerminalType, kIac, kSb, kTerminalType, kSend, kIac, kSe})},
      {"DO ECHO", bytes({kIac, kDo, kEcho}), bytes({kIac, kWill, kEcho})},
      {"WILL BINARY", bytes({kIac, kWill, kBinary}), bytes({kIac, kDo, kBinary})},
  };
  for (const auto& each : cases) {
    SCOPED_TRACE(each.name);
    TelnetFilter filter;
    std::string to_door;
    std::string to_caller;
    std::string flood;
    for (int i = 0; i < 10000; ++i) flood += each.request;
    for (int i = 0; i < 10; ++i) filter.from_caller(flood, to_door, to_caller);
    EXPECT_EQ(to_door, "");
    EXPECT_EQ(to_caller, each.answer);
  }
}

// The session's offers, as a board's telnet server makes them: the door echoes, no go-aheads,
// and the terminal's type and window asked for. A client that agrees, or that agreed to a
// board's own offer before and so says nothing, gets no answer (but the question for its
// terminal's type, which it sends only when asked); one that declines is taken at its word, and
// may ask again.
TEST(TelnetOffers, AreEchoSuppressGoAheadTerminalTypeAndWindowAndTheirAnswersGetNone) {
  TelnetFilter filter;
  std::string to_caller = "kept";
  filter.offer(to_caller);
  EXPECT_EQ(to_caller, "kept" + bytes({kIac, kWill, kEcho, kIac, kWill, kSuppressGoAhead, kIac, kDo,
                                       kTerminalType, kIac, kDo, kWindowSize}));

  const struct {
    const char* name;
    std::string input;
    std::string to_caller;
  } cases[] = {
      {"agreed", bytes({kIac, kDo, kEcho, kIac, kDo, kSuppressGoAhead}), ""},
      {"agreed, then asked again", bytes({kIac, kDo, kEcho, kIac, kDo, kEcho}), ""},
      {"agreed earlier: nothing comes", "", ""},
      {"nothing, then asked", bytes({kIac, kDo, kEcho}), ""},
      {"declined", bytes({kIac, kDont, kEcho, kIac, kDont, kSuppressGoAhead}), ""},
      {"declined, then asked", bytes({kIac, kDont, kEcho, kIac, kDo, kEcho}),
       bytes({kIac, kWill, kEcho})},
      {"agreed, then turned off", bytes({kIac, kDo, kEcho, kIac, kDont, kEcho}),
       bytes({kIac, kWont, kEcho})},
      {"the client's own SGA beside ours",
       bytes({kIac, kDo, kSuppressGoAhead, kIac, kWill, kSuppressGoAhead}),
       bytes({kIac, kDo, kSuppressGoAhead})},
      {"BINARY both ways", bytes({kIac, kDo, kBinary, kIac, kWill, kBinary}),
       bytes({kIac, kWill, kBinary, kIac, kDo, kBinary})},
      {"type and window agreed", bytes({kIac, kWill, kTerminalType, kIac, kWill, kWindowSize}),
       bytes({kIac, kSb, kTerminalType, kSend, kIac, kSe})},
      {"type and window declined", bytes({kIac, kWont, kTerminalType, kIac, kWont, kWindowSize}),
       ""},
      {"others refused once each",
       bytes({kIac, kDo, kTerminalType, kIac, kWill, kLineMode, kIac, kDo, kTerminalType, kIac,
              kWill, kLineMode, kIac, kWill, kEcho, kIac, kWill, kEcho}),
       bytes({kIac, kWont, kTerminalType, kIac, kDont, kLineMode, kIac, kDont, kEcho})},
  };
  for (const auto& each : cases) {
    SCOPED_TRACE(each.name);
    TelnetFilter offered;
    std::string offers;
    offered.offer(offers);
    std::string to_door;
    std::string answers;
    offered.from_caller(each.input, to_door, answers);
    EXPECT_EQ(to_door, "");
    EXPECT_EQ(answers, each.to_caller);
  }
}

TEST(TelnetFromCaller, SubnegotiationsAreDroppedWhole) {
  expect_cases({
      {"terminal type", bytes({'a', kIac, kSb, kTerminalType, 1, kIac, kSe, 'b'}), "ab", ""},
      {"empty", bytes({kIac, kSb, kIac, kSe, 'b'}), "b", ""},
      {"window size with IAC IAC inside",
       bytes({kIac, kSb, kWindowSize, 0, 80, kIac, kIac, 0, 24, kIac, kSe, 'b'}), "b", ""},
      {"IAC IAC just before the end", bytes({kIac, kSb, kWindowSize, kIac, kIac, kIac, kSe, 'b'}),
       "b", ""},
      {"bytes that look like commands",
       bytes({kIac, kSb, kTerminalType, kDo, kEcho, '\r', kSe, kIac, kSe, 'b'}), "b", ""},
      // A caller that never sends IAC SE must not silence itself for the rest of the session.
      {"cut short by a negotiation", bytes({kIac, kSb, kTerminalType, 'x', kIac, kDo, kEcho, 'b'}),
       "b", bytes({kIac, kWill, kEcho})},
      {"cut short by a NOP", bytes({kIac, kSb, kTerminalType, kIac, kNop, 'b'}), "b", ""},
  });
  const Filtered split = filter_chunks({bytes({'a', kIac}), bytes({kSb, kWindowSize, 0, kIac}),
                                        bytes({kIac}), bytes({0, 24, kIac}), bytes({kSe, 'b'})});
  EXPECT_EQ(split.to_door, "ab");
  EXPECT_EQ(split.to_caller, "");
}

// What the caller tells of its terminal: the first type it names (at most 40 bytes), the last
// window it gives; only once it has agreed to tell it, and told whenever each is given or
// declined.
TEST(TelnetFromCaller, TellsTheTerminalsTypeAndWindow) {
  const std::string agreed = bytes({kIac, kWill, kTerminalType, kIac, kWill, kWindowSize});
  const std::string type = bytes({kIac, kSb, kTerminalType, kIs}) + "XTERM" + bytes({kIac, kSe});
  const std::string window = bytes({kIac, kSb, kWindowSize, 0, 132, 0, 43, kIac, kSe});
  const struct {
    const char* name;
    std::string input;
    std::optional<std::string> type;
    std::optional<std::pair<unsigned, unsigned>> window;
    bool told;
  } cases[] = {
      {"nothing yet", "", std::nullopt, std::nullopt, false},
      {"both", agreed + type + window, "XTERM", std::pair(132u, 43u), true},
      {"type alone", agreed + type, "XTERM", std::nullopt, false},
      {"type, the window declined", agreed + type + bytes({kIac, kWont, kWindowSize}), "XTERM",
       std::nullopt, true},
      {"both declined", bytes({kIac, kWont, kTerminalType, kIac, kWont, kWindowSize}), std::nullopt,
       std::nullopt, true},
      {"a second type is not taken",
       agreed + type + bytes({kIac, kSb, kTerminalType, kIs}) + "VT100" + bytes({kIac, kSe}),
       "XTERM", std::nullopt, false},
      {"the last window counts",
       agreed + window + bytes({kIac, kSb, kWindowSize, 0, 40, 0, 12, kIac, kSe}), std::nullopt,
       std::pair(40u, 12u), false},
      {"a window of 255 columns, its IAC doubled",
       agreed + bytes({kIac, kSb, kWindowSize, 0, kIac, kIac, 0, 24, kIac, kSe}), std::nullopt,
       std::pair(255u, 24u), false},
      {"a long type cut to 40",
       agreed + bytes({kIac, kSb, kTerminalType, kIs}) + std::string(100, 'A') + bytes({kIac, kSe}),
       std::string(40, 'A'), std::nullopt, false},
      {"told before agreeing: not taken", type + window, std::nullopt, std::nullopt, false},
      {"a short window: not taken", agreed + bytes({kIac, kSb, kWindowSize, 0, 80, kIac, kSe}),
       std::nullopt, std::nullopt, false},
      {"a window of three bytes, one short: not taken",
       agreed + bytes({kIac, kSb, kWindowSize, 0, 80, 0, kIac, kSe}), std::nullopt, std::nullopt,
       false},
      {"0 by 0 sends no window, and tells it",
       agreed + type + bytes({kIac, kSb, kWindowSize, 0, 0, 0, 0, kIac, kSe}), "XTERM",
       std::nullopt, true},
      {"0 by 0 after a window sends none",
       agreed + window + bytes({kIac, kSb, kWindowSize, 0, 0, 0, 0, kIac, kSe}), std::nullopt,
       std::nullopt, false},
      {"one dimension of 0 kept as not sent",
       agreed + bytes({kIac, kSb, kWindowSize, 0, 0, 0, 24, kIac, kSe}), std::nullopt,
       std::pair(0u, 24u), false},
  };
  for (const auto& each : cases) {
    SCOPED_TRACE(each.name);
    TelnetFilter filter;
    std::string offers;
    filter.offer(offers);
    std::string to_door;
    std::string to_caller;
    filter.from_caller(each.input, to_door, to_caller);
    EXPECT_EQ(to_door, "");
    EXPECT_EQ(filter.terminal_type(), each.type);
    ASSERT_EQ(filter.window().has_value(), each.window.has_value());
    if (each.window) {
      EXPECT_EQ(filter.window()->columns, each.window->first);
      EXPECT_EQ(filter.window()->rows, each.window->second);
    }
    EXPECT_EQ(filter.terminal_told(), each.told);
  }
}

// A subnegotiation that never ends holds no more than its room, however many reads it runs
// over, and what comes after its end is the door's again.
TEST(TelnetFromCaller, HoldsAnEndlessSubnegotiationWithinItsRoom) {
  TelnetFilter filter;
  std::string offers;
  filter.offer(offers);
  std::string to_door;
  std::string to_caller;
  filter.from_caller(bytes({kIac, kWill, kTerminalType, kIac, kSb, kTerminalType, kIs}), to_door,
                     to_caller);
  const std::string read(4096, 'A');
  for (int i = 0; i < 256; ++i) {
    filter.from_caller(read, to_door, to_caller);
    ASSERT_LE(filter.held(), TelnetFilter::kSubnegotiationRoom);
  }
  EXPECT_EQ(filter.held(), TelnetFilter::kSubnegotiationRoom);
  filter.from_caller(bytes({kIac, kSe}) + "b", to_door, to_caller);
  EXPECT_EQ(to_door, "b");
  EXPECT_EQ(filter.terminal_type(), std::string(40, 'A'));
}

TEST(TelnetFromCaller, AnySplitGivesTheSameResult) {
  const std::string input = "hi" + bytes({kIac, kIac,  kCarriageReturn,
                                          kNul, '\r',  '\n',
                                          kIac, kDo,   kEcho,
                                          kIac, kWill, kSuppressGoAhead,
                                          kIac, kSb,   kTerminalType,
                                          0,    kIac,  kIac,
                                          'v',  kIac,  kSe,
                                          kIac, kNop,  'z',
                                          kIac, kDont, kEcho,
                                          kIac, kWill, kTerminalType,
                                          kIac, kDo,   kEcho,
                                          kIac, kDo,   kEcho,
                                          '\r', 'o',   '\r'});
  const Filtered whole = filter_all(input);
  EXPECT_EQ(whole.to_door, "hi" + bytes({kIac, '\r', '\r', 'z', '\r', 'o', '\r'}));
  EXPECT_EQ(whole.to_caller,
            bytes({kIac, kWill, kEcho,         kIac, kDo, kSuppressGoAhead, kIac,  kWont, kEcho,
                   kIac, kDo,   kTerminalType, kIac, kSb, kTerminalType,    kSend, kIac,  kSe,
                   kIac, kWill, kEcho}));

  const std::string_view view = input;
  for (std::size_t first = 0; first <= view.size(); ++first) {
    for (std::size_t second = first; second <= view.size(); ++second) {
      SCOPED_TRACE("split at " + std::to_string(first) + " and " + std::to_string(second));
      const Filtered split = filter_chunks(
          {view.substr(0, first), view.substr(first, second - first), view.substr(second)});
      ASSERT_EQ(split.to_door, whole.to_door);
      ASSERT_EQ(split.to_caller, whole.to_caller);
    }
  }

  std::vector<std::string_view> single_bytes;
  for (std::size_t at = 0; at < view.size(); ++at) single_bytes.push_back(view.substr(at, 1));
  const Filtered one_by_one = filter_chunks(single_bytes);
  EXPECT_EQ(one_by_one.to_door, whole.to_door);
  EXPECT_EQ(one_by_one.to_caller, whole.to_caller);
}

TEST(TelnetFromDoor, DoublesOnlyTheIacByte) {
  const struct {
    const char* name;
    std::string door;
    std::string caller;
  } cases[] = {
      {"nothing", "", ""},
      {"text", "abc\r\n", "abc\r\n"},
      {"CR and NUL as they are", bytes({'\r', kNul, '\r'}), bytes({'\r', kNul, '\r'})},
      {"one 0xFF", bytes({kIac}), bytes({kIac, kIac})},
      {"0xFF twice", bytes({kIac, kIac}), bytes({kIac, kIac, kIac, kIac})},
      {"0xFF amid text", bytes({'a', kIac, 'b'}), bytes({'a', kIac, kIac, 'b'})},
      {"other high bytes", bytes({kSe, kSb, kWill, kDont, 0x80}),
       bytes({kSe, kSb, kWill, kDont, 0x80})},
  };
  for (const auto& each : cases) {
    SCOPED_TRACE(each.name);
    std::string to_caller = "kept";
    TelnetFilter::from_door(each.door, to_caller);
    EXPECT_EQ(to_caller, "kept" + each.caller);
  }
}

TEST(TelnetFromDoor, EveryByteComesBackThroughTheCallersFilter) {
  std::string every_byte;
  for (int value = 0; value <= 255; ++value) every_byte += static_cast<char>(value);
  std::string on_the_link;
  TelnetFilter::from_door(every_byte, on_the_link);
  const Filtered back = filter_all(on_the_link);
  std::string as_text = every_byte;
  as_text[kDelete] = static_cast<char>(kBackspace);  // NVT's text: DEL is the caller's Backspace
  EXPECT_EQ(back.to_door, as_text);
  EXPECT_EQ(back.to_caller, "");
}

}  // namespace
}  // namespace tavik::testing
