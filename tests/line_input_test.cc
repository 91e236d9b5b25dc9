/*
 * Checks how lines are cut from a file opened on a channel, which errors end the reading and what
 * a failure leaves behind. Each test writes X.TXT into its own temporary directory and opens it on
 * channel 1; a read is then a select followed by read_line, and an error from either comes back as
 * a value. The selection serves one read, so the pair is repeated for each line. Table tests read
 * a file to its end, while the others provoke particular failures.
 */
#include "statements/line_input.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "errors/numbered_failure.h"
#include "files/channels.h"
#include "files/file_services.h"
#include "files/host_files.h"
#include "support/error_of.h"
#include "support/string_room.h"
#include "support/temp_dir.h"
#include "text/strings.h"

namespace tavik {
namespace {

using testing::error_of;

using namespace std::string_view_literals;
using testing::ScopedCurrentDirectory;
using testing::TempDir;

// A temporary directory holding X.TXT with the given bytes, opened for input on channel 1.
class TextFile {
 public:
  // The initialiser of here_ writes the file through make_dir, so X.TXT exists and its directory
  // is current before the relative name is opened.
  explicit TextFile(std::string_view bytes) : here_(make_dir(bytes)) {
    channels_.open_channel(String("X.TXT"sv), 1, kDefaultRecordLength, kOpenInput);
  }

  Channels& channels() { return channels_; }
  LineInput& input() { return input_; }
  const TempDir& dir() const { return dir_; }

  // One line read the way the run makes it: select channel 1, then read into the target.
  std::optional<ErrorNumber> read(String& target) {
    return error_of([&] {
      input_.select_input_channel(1);
      input_.read_line(target);
    });
  }

 private:
  const std::string& make_dir(std::string_view bytes) {
    dir_.write("X.TXT", bytes);
    return dir_.path();
  }

  // The order of declaration matters: dir_ must be built before make_dir uses it, and files_,
  // channels_ and input_ each take the member above them. Destruction runs backwards, so the
  // channels go before the directory they read from.
  TempDir dir_;
  ScopedCurrentDirectory here_;
  PosixFiles host_;
  FileServices files_{host_};
  Channels channels_{files_};
  LineInput input_{channels_};
};

struct ReadOutcome {
  std::vector<std::string> lines;
  std::optional<ErrorNumber> ending;  // what the read after the last line raised
};

// Reads lines until a read fails. The bound of 20 stops a reader that never reports the end;
// ending is then empty and the caller's comparison fails.
ReadOutcome read_all(std::string_view bytes) {
  TextFile file(bytes);
  ReadOutcome outcome;
  for (int read = 0; read < 20; ++read) {
    String line(std::string_view("<kept>"));
    outcome.ending = file.read(line);
    if (outcome.ending) {
      EXPECT_EQ(line.bytes(), "<kept>"sv);
      break;
    }
    outcome.lines.emplace_back(line.bytes());
  }
  return outcome;
}

using Lines = std::vector<std::string>;

struct LineCase {
  const char* name;
  std::string_view bytes;
  Lines want;
};

// A carriage return ends a line and takes one line feed directly after it; a line feed before it
// makes it an ordinary byte. In \n\r\r the first carriage return therefore stays and the second
// ends the line, giving \n\r, while \r\r\n gives two empty lines. The sv suffix keeps embedded
// NULs in the length, and \x1A stands in its own literal before def because d, e and f would
// otherwise be read as more hex digits.
const LineCase kLineCases[] = {
    {"carriage return and line feed", "abc\r\ndef\r\n"sv, {"abc", "def"}},
    {"carriage return alone", "abc\rdef\r"sv, {"abc", "def"}},
    {"line feed alone stays in the line", "abc\ndef\n"sv, {"abc\ndef\n"}},
    {"line feed then carriage return stays in the line", "abc\n\rdef\n\r"sv, {"abc\n\rdef\n\r"}},
    {"line feeds then a carriage return", "a\n\n\rb\r\nc\r\n"sv, {"a\n\n\rb", "c"}},
    {"line feed, carriage return, carriage return", "\n\r\r"sv, {"\n\r"}},
    {"a line end alone", "\r\n"sv, {""}},
    {"carriage return, carriage return, line feed", "\r\r\n"sv, {"", ""}},
    {"two carriage returns", "\r\r"sv, {"", ""}},
    {"an empty line after a line", "abc\r\r\nx\r\n"sv, {"abc", "", "x"}},
    {"the byte after a lone carriage return begins the next line", "abc\rX"sv, {"abc", "X"}},
    {"NUL dropped", "a\0b\r"sv, {"ab"}},
    {"NUL after a line feed dropped", "\n\0x\r"sv, {"\nx"}},
    {"NUL bytes only", "\0\0\r\n"sv, {""}},
    {"a single NUL is a line", "\0"sv, {""}},
    {"0x1A ends the file",
     "abc\x1A"
     "def\r"sv,
     {"abc"}},
    {"0x1A right after a carriage return", "abc\r\x1A"sv, {"abc"}},
    {"0x1A at the start of a line",
     "abc\r\n\x1A"
     "def\r\n"sv,
     {"abc"}},
    {"0x1A after a line feed", "abc\n\x1A"sv, {"abc\n"}},
    {"last line without a line end", "abc\r\ndef"sv, {"abc", "def"}},
    {"a line feed at the end of the file", "abc\n"sv, {"abc\n"}},
    {"spaces and tabs stay", "  x\t\r\n\t y \r\n"sv, {"  x\t", "\t y "}},
    {"quotes and commas are bytes", "\"a,b\",c\r\n"sv, {"\"a,b\",c"}},
    {"high bytes pass", "\x80\xE1\xFF\r\n"sv, {"\x80\xE1\xFF"}},
};

TEST(ReadLine, LineEnds) {
  for (const LineCase& c : kLineCases) {
    SCOPED_TRACE(c.name);
    const ReadOutcome outcome = read_all(c.bytes);
    EXPECT_EQ(outcome.lines, c.want);
    EXPECT_EQ(outcome.ending, ErrorNumber::input_past_end_of_file);
  }
}

// A file of no bytes holds no line at all, whereas the single NUL in the table gives one empty
// line.
TEST(ReadLine, EmptyFileRaises62AndKeepsTheTarget) {
  TextFile file(""sv);
  String target(std::string_view("OLD"));
  EXPECT_EQ(file.read(target), ErrorNumber::input_past_end_of_file);
  EXPECT_EQ(target.bytes(), "OLD"sv);
  EXPECT_EQ(file.read(target), ErrorNumber::input_past_end_of_file);
  EXPECT_EQ(target.bytes(), "OLD"sv);
}

TEST(ReadLine, EveryReadAfterTheEndRaises62) {
  TextFile file("abc"sv);
  String target;
  EXPECT_EQ(file.read(target), std::nullopt);
  EXPECT_EQ(target.bytes(), "abc"sv);
  for (int read = 0; read < 3; ++read) {
    EXPECT_EQ(file.read(target), ErrorNumber::input_past_end_of_file);
    EXPECT_EQ(target.bytes(), "abc"sv);
  }
}

// Text of `size` bytes that changes along its length, so that a lost or repeated piece shows.
std::string text_of(std::size_t size, char first = 'a') {
  // The pattern repeats every 26 bytes and 512 is 19 * 26 + 18, so a dropped or doubled buffer
  // shifts the letters.
  std::string text;
  for (std::size_t i = 0; i < size; ++i) text += static_cast<char>(first + i % 26);
  return text;
}

struct LongLineCase {
  const char* name;
  std::string bytes;
  Lines want;
};

// The sizes put the line end on either side of both limits: 255 and 510 bytes fill one and two
// gathered pieces exactly, and 256 runs one byte over. After 511 bytes the carriage return is byte
// 512, the last of the first buffer, so its line feed has to be fetched by a refill. The last case
// is 2,295 bytes, which takes five buffers.
TEST(ReadLine, LongLinesAndBufferRefills) {
  // Channel 1 reads the file 512 bytes at a time; lines gather 255 bytes at a time.
  const LongLineCase cases[] = {
      {"300 bytes", text_of(300) + "\r\nnext\r\n", {text_of(300), "next"}},
      {"255 bytes", text_of(255) + "\r\n", {text_of(255)}},
      {"256 bytes", text_of(256) + "\r\n", {text_of(256)}},
      {"510 bytes", text_of(510) + "\r\n", {text_of(510)}},
      {"carriage return last in the buffer, line feed first in the next",
       text_of(511) + "\r\nnext\r\n",
       {text_of(511), "next"}},
      {"carriage return first in the next buffer, then line feed",
       text_of(512) + "\r\nnext\r\n",
       {text_of(512), "next"}},
      {"a lone carriage return last in the buffer",
       text_of(511) + "\rnext\r",
       {text_of(511), "next"}},
      {"line feed last in the buffer, carriage return first in the next",
       text_of(510) + "\n\rx\r\n",
       {text_of(510) + "\n\rx"}},
      {"0x1A first in the next buffer",
       text_of(512) + "\x1A"
                      "after\r\n",
       {text_of(512)}},
      {"NUL bytes across the refill",
       text_of(511) + std::string(2, '\0') + "z\r\n",
       {text_of(511) + "z"}},
      {"lines across several buffers",
       text_of(1500) + "\r\n" + text_of(700, 'A') + "\r" + text_of(90) + "\r\n",
       {text_of(1500), text_of(700, 'A'), text_of(90)}},
  };
  for (const LongLineCase& c : cases) {
    SCOPED_TRACE(c.name);
    const ReadOutcome outcome = read_all(c.bytes);
    EXPECT_EQ(outcome.lines, c.want);
    EXPECT_EQ(outcome.ending, ErrorNumber::input_past_end_of_file);
  }
}

// One byte decides: 32,767 bytes are read, 32,768 raise an error. Reading next afterwards shows
// that the longest line's own end was consumed with it.
TEST(ReadLine, LongestLineIs32767Bytes) {
  {
    TextFile file(text_of(32767) + "\r\nnext\r\n");
    String target;
    EXPECT_EQ(file.read(target), std::nullopt);
    EXPECT_EQ(target.bytes(), text_of(32767));
    EXPECT_EQ(file.read(target), std::nullopt);
    EXPECT_EQ(target.bytes(), "next"sv);
  }
  {
    TextFile file(text_of(32768) + "\r\n");
    String target(std::string_view("OLD"));
    EXPECT_EQ(file.read(target), ErrorNumber::illegal_function_call);
    EXPECT_EQ(target.bytes(), "OLD"sv);
  }
}

TEST(ReadLine, NoStringRoomRaises14AndKeepsTheTarget) {
  TextFile file(text_of(600) + "\r\n");
  String target(std::string_view("OLD"));
  const std::size_t before = StringStorage::instance().used();
  std::optional<ErrorNumber> raised;
  {
    // One byte short of the 600 that the line needs. The inner block ends the room before used()
    // is compared, so only what the failed read left behind could differ.
    const testing::StringRoom room(599);
    raised = file.read(target);
  }
  EXPECT_EQ(raised, ErrorNumber::out_of_string_space);
  EXPECT_EQ(target.bytes(), "OLD"sv);
  EXPECT_EQ(StringStorage::instance().used(), before);
}

TEST(ReadLine, EachReadNeedsItsOwnSelect) {
  TextFile file("abc\r\ndef\r\n"sv);
  String target;
  EXPECT_EQ(file.read(target), std::nullopt);
  EXPECT_EQ(target.bytes(), "abc"sv);

  // Without a fresh select the read has no channel: it fails and takes no byte.
  EXPECT_EQ(error_of([&] { file.input().read_line(target); }), ErrorNumber::illegal_function_call);
  EXPECT_EQ(target.bytes(), "abc"sv);

  EXPECT_EQ(file.read(target), std::nullopt);
  EXPECT_EQ(target.bytes(), "def"sv);
}

// The select of channel 1 succeeded, so a failed select of channel 2 has to clear it; otherwise
// the read would bring abc into the target. The last read still gets abc, so none of this moved
// the file's position.
TEST(ReadLine, AFailedSelectLeavesNoChannelSelected) {
  TextFile file("abc\r\ndef\r\n"sv);
  String target(std::string_view("OLD"));
  file.input().select_input_channel(1);
  EXPECT_EQ(error_of([&] { file.input().select_input_channel(2); }),
            ErrorNumber::bad_file_name_or_number);
  EXPECT_EQ(error_of([&] { file.input().read_line(target); }), ErrorNumber::illegal_function_call);
  EXPECT_EQ(target.bytes(), "OLD"sv);
  EXPECT_EQ(file.read(target), std::nullopt);
  EXPECT_EQ(target.bytes(), "abc"sv);
}

TEST(ReadLine, AFailedReadLeavesNoChannelSelected) {
  TextFile file(""sv);
  String target(std::string_view("OLD"));
  EXPECT_EQ(file.read(target), ErrorNumber::input_past_end_of_file);
  // The failed read dropped the selection: a read now fails without reaching the channel.
  EXPECT_EQ(error_of([&] { file.input().read_line(target); }), ErrorNumber::illegal_function_call);
  EXPECT_EQ(target.bytes(), "OLD"sv);
}

struct SelectCase {
  const char* name;
  int16_t channel;
  ErrorNumber want;
};

// Channels 2 and 3 are opened by the test, and their errors differ: an output channel is reported
// as past its end, a byte stream as a wrong mode.
constexpr SelectCase kSelectCases[] = {
    {"not open", 4, ErrorNumber::bad_file_name_or_number},
    {"channel 0", 0, ErrorNumber::bad_file_name_or_number},
    {"channel 256", 256, ErrorNumber::bad_file_name_or_number},
    {"a negative channel", -1, ErrorNumber::bad_file_name_or_number},
    {"output channel", 2, ErrorNumber::input_past_end_of_file},
    {"byte stream", 3, ErrorNumber::bad_file_mode},
};

TEST(SelectInputChannel, RefusesWhatIsNotAnInputChannel) {
  TextFile file("abc\r\n"sv);
  file.dir().write("S.DAT", "bytes");
  file.channels().open_channel(String("Y.TXT"sv), 2, kDefaultRecordLength, kOpenOutput);
  file.channels().open_channel(String("S.DAT"sv), 3, kDefaultRecordLength, kOpenByteStream);
  for (const SelectCase& c : kSelectCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(error_of([&] { file.input().select_input_channel(c.channel); }), c.want);
  }
  // The input channel itself is untouched by the refusals.
  String target;
  EXPECT_EQ(file.read(target), std::nullopt);
  EXPECT_EQ(target.bytes(), "abc"sv);
}

}  // namespace
}  // namespace tavik
