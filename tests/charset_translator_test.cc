#include "door/links/charset_translator.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace tavik::door {
namespace {

// Unicode's published table of code page 437, bytes 80h to FFh.
constexpr char32_t kCodePage437High[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,  // 80
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,  // 88
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,  // 90
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,  // 98
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,  // A0
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,  // A8
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,  // B0
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,  // B8
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,  // C0
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,  // C8
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,  // D0
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,  // D8
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,  // E0
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,  // E8
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,  // F0
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,  // F8
};

std::string utf8(char32_t point) {
  std::string out;
  if (point < 0x80) {
    out += static_cast<char>(point);
  } else if (point < 0x800) {
    out += static_cast<char>(0xC0 | (point >> 6));
    out += static_cast<char>(0x80 | (point & 0x3F));
  } else if (point < 0x10000) {
    out += static_cast<char>(0xE0 | (point >> 12));
    out += static_cast<char>(0x80 | ((point >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (point & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (point >> 18));
    out += static_cast<char>(0x80 | ((point >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((point >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (point & 0x3F));
  }
  return out;
}

std::string shown(Charset charset, std::string_view door) {
  std::string out = "kept";
  CharsetTranslator(charset).from_door(door, out);
  return out.substr(4);
}

// What one translator makes of the caller's bytes, read in the given pieces.
std::string typed(Charset charset, const std::vector<std::string_view>& reads) {
  CharsetTranslator translator(charset);
  std::string out = "kept";
  for (const std::string_view read : reads) translator.from_caller(read, out);
  return out.substr(4);
}

TEST(CharsetTranslator, EveryHighByteBothWaysAsUnicodesTableGivesIt) {
  for (unsigned byte = 0x80; byte <= 0xFF; ++byte) {
    SCOPED_TRACE(byte);
    const std::string door(1, static_cast<char>(byte));
    const std::string character = utf8(kCodePage437High[byte - 0x80]);
    EXPECT_EQ(shown(Charset::utf8, door), character);
    EXPECT_EQ(typed(Charset::utf8, {character}), door);
  }
}

TEST(CharsetTranslator, BytesBelow80hPassButTheClearScreenAndBackspace) {
  std::string low;
  for (int byte = 0; byte < 0x80; ++byte) low += static_cast<char>(byte);
  std::string shown_low = low;
  shown_low.replace(0x0C, 1, "\x1B[2J\x1B[H");
  EXPECT_EQ(shown(Charset::utf8, low), shown_low);
  std::string typed_low = low;
  typed_low[0x7F] = '\x08';
  EXPECT_EQ(typed(Charset::utf8, {low}), typed_low);
  // An ANSI sequence amid the door's text, untouched.
  EXPECT_EQ(shown(Charset::utf8, "\x1B[1;33m\xDB\x1B[0m"), "\x1B[1;33m\xE2\x96\x88\x1B[0m");
}

TEST(CharsetTranslator, Cp437PassesEveryByteBothWays) {
  std::string every;
  for (int byte = 0; byte <= 0xFF; ++byte) every += static_cast<char>(byte);
  EXPECT_EQ(shown(Charset::cp437, every), every);
  EXPECT_EQ(typed(Charset::cp437, {every}), every);
}

TEST(CharsetTranslator, TheCallersCharactersAsTheDoorReadsThem) {
  const struct {
    const char* name;
    std::string input;
    std::string door;
  } cases[] = {
      {"letters and é", "caf\xC3\xA9!", "caf\x82!"},
      {"a box line", "\xE2\x95\x94\xE2\x95\x90", "\xC9\xCD"},
      {"the no-break space", "\xC2\xA0", "\xFF"},
      // Characters that code page 437 lacks.
      {"the euro sign", "\xE2\x82\xAC", "?"},
      {"a four-byte emoji", "\xF0\x9F\x98\x80", "?"},
      {"a C1 control", "\xC2\x85", "?"},
      // The pictures of the control bytes and of 7Fh are no key a door reads as such.
      {"the smiling face of 01h", "\xE2\x98\xBA", "?"},
      {"the house of 7Fh", "\xE2\x8C\x82", "?"},
      // Bytes that are no UTF-8 pass as they came.
      {"a lone continuation byte", "a\x80z", "a\x80z"},
      {"an overlong slash", "\xC0\xAF", "\xC0\xAF"},
      {"an overlong three-byte form", "\xE0\x80\xAF", "\xE0\x80\xAF"},
      {"a surrogate", "\xED\xA0\x80", "\xED\xA0\x80"},
      {"past U+10FFFF", "\xF4\x90\x80\x80", "\xF4\x90\x80\x80"},
      {"F5h and FFh", "\xF5\xFF", "\xF5\xFF"},
      {"cut short by a letter", "\xC3Z", "\xC3Z"},
      {"cut short by another start", "\xE2\x95\xC3\xA9", "\xE2\x95\x82"},
      {"cut short by DEL", "\xC3\x7F", "\xC3\x08"},
  };
  for (const auto& each : cases) {
    SCOPED_TRACE(each.name);
    EXPECT_EQ(typed(Charset::utf8, {each.input}), each.door);
  }
}

// A character cut between reads is joined, wherever the cut falls.
TEST(CharsetTranslator, ACharacterSplitOverReadsIsJoined) {
  const std::string input = "a\xC3\xA9\xE2\x95\x94\xF0\x9F\x98\x80\xC3Z";
  const std::string door = "a\x82\xC9?\xC3Z";
  const std::string_view view = input;
  for (std::size_t cut = 0; cut <= view.size(); ++cut) {
    SCOPED_TRACE(cut);
    EXPECT_EQ(typed(Charset::utf8, {view.substr(0, cut), view.substr(cut)}), door);
  }
  std::vector<std::string_view> one_by_one;
  for (std::size_t at = 0; at < view.size(); ++at) one_by_one.push_back(view.substr(at, 1));
  EXPECT_EQ(typed(Charset::utf8, one_by_one), door);
  // A character whose last byte has not come yet is held, never cut.
  EXPECT_EQ(typed(Charset::utf8, {"x\xE2\x95"}), "x");
}

}  // namespace
}  // namespace tavik::door
