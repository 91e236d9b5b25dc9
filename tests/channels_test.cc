/*
 * Exercises opening, reading, selecting, flushing and closing numbered channels against real files
 * in a temporary directory. A typical test builds a Node, puts files on the host through node.dir,
 * drives the channels by number, and then checks three things: the error number raised, what the
 * directory holds, and how many host calls of a given name were logged. The call counts matter as
 * much as the data, since they pin down when buffers are filled, flushed or left alone. Output
 * reaches the host only on a flush, so the moment at which a test reads the file back, before or
 * after the close, is part of what it checks.
 */
#include "files/channels.h"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "errors/numbered_failure.h"
#include "files/file_services.h"
#include "support/channel_node.h"
#include "support/child_process.h"
#include "support/error_of.h"
#include "support/faulty_files.h"
#include "support/string_room.h"
#include "support/temp_dir.h"
#include "text/strings.h"

namespace tavik::testing {
namespace {

// Byte i is (i * 7 + 3) % 256, which gives 3, 10, 17 and so on. Because 7 is odd, the pattern
// repeats only after 256 bytes, so a lost, doubled or shifted byte shows up in a comparison. A
// shorter result is a prefix of a longer one, which the buffer tests rely on when they compare 64
// bytes on disk with 65 bytes put.
std::string numbered_bytes(std::size_t count) {
  std::string bytes;
  for (std::size_t i = 0; i < count; ++i) bytes += static_cast<char>((i * 7 + 3) % 256);
  return bytes;
}

using Node = ChannelNode;

// The current directory as a qualified name's prefix: C:\tmp\tavik.XXXXXX
std::string qualified_cwd() {
  char buffer[4096];
  std::string path = ::getcwd(buffer, sizeof buffer);
  // Only the separators change. The directory letters keep the host's case, and the qualified name
  // of an open channel is expected to keep it too.
  std::replace(path.begin(), path.end(), '/', '\\');
  return "C:" + path;
}

// Opens a missing name for output and looks at the host file twice: while the channel is open, to
// show that the open itself creates it, and after the close, to show that closing adds nothing.
TEST(OpenChannel, CreatesAMissingFileEmptyUpperCaseAndOwnerOnly) {
  struct CreateCase {
    const char* what;
    const char* name;
    const char* created;  // as the host spells it
  };
  // Only the last component is put in upper case; "sub" stays as the host has it. A name without a
  // dot is split after its eighth character, so "launchbatch" becomes LAUNCHBA plus the extension
  // TCH.
  static constexpr CreateCase kCases[] = {
      {"output", "newfile.dat", "NEWFILE.DAT"},
      {"output, lower-case drop file name", "pcboard.sys", "PCBOARD.SYS"},
      {"output, long name", "launchbatch", "LAUNCHBA.TCH"},
      {"output in a lower-case directory", "sub/Tavik.Dat", "sub/TAVIK.DAT"},
  };
  for (const CreateCase& c : kCases) {
    SCOPED_TRACE(c.what);
    Node node;
    // Made for each row, even those that don't use it, so the expected listing below has "sub" in
    // it either way.
    std::filesystem::create_directory(node.dir.file("sub"));
    node.open(c.name, kOpenOutput, 1);
    ASSERT_TRUE(node.dir.exists(c.created));
    const struct stat created = node.status(c.created);
    EXPECT_TRUE(S_ISREG(created.st_mode));
    EXPECT_EQ(created.st_size, 0);
    // The mask 07777 strips the file-type bits from st_mode and leaves the permission bits, with
    // set-id and sticky, so a stray special bit would fail the comparison too.
    EXPECT_EQ(created.st_mode & 07777, 0600u);
    node.close();
    EXPECT_EQ(node.dir.read(c.created), "");
    EXPECT_EQ(node.channels.find_channel(1), nullptr);
    // Exactly one file appeared, spelled as qualified.
    const std::vector<std::string> want_top = std::string_view(c.created).starts_with("sub/")
                                                  ? std::vector<std::string>{"sub"}
                                                  : std::vector<std::string>{c.created, "sub"};
    // Whole vectors are compared, so order counts: the upper-case file name stands before "sub".
    // The listing covers the top level only, which is why a file created inside "sub" leaves just
    // "sub" here.
    EXPECT_EQ(node.dir.entries(), want_top);
  }
}

// Only output creates a missing file: a byte stream of one raises 53, asks the host for no
// open but that of the name as spelt, and leaves the directory as it was.
TEST(OpenChannel, AByteStreamOfAMissingFileRaises53AndCreatesNothing) {
  struct MissingCase {
    const char* what;
    const char* name;
    uint16_t mode_word;
    const char* later;  // the file as another program writes it afterwards
  };
  static constexpr MissingCase kCases[] = {
      {"byte stream", "newfile.dat", kOpenByteStream, "NEWFILE.DAT"},
      {"shared byte stream", "pcboard.sys", kOpenSharedByteStream, "PCBOARD.SYS"},
      {"byte stream in a lower-case directory", "sub/Tavik.Dat", kOpenByteStream, "sub/TAVIK.DAT"},
  };
  for (const MissingCase& c : kCases) {
    SCOPED_TRACE(c.what);
    Node node;
    std::filesystem::create_directory(node.dir.file("sub"));
    EXPECT_EQ(error_of([&] { node.open(c.name, c.mode_word, 1); }), ErrorNumber::file_not_found);
    // A missing file ends the attempt at the first host open. The read-only file in the last test
    // takes three, so the retries depend on why the open failed.
    EXPECT_EQ(node.calls_named("open"), 1);
    EXPECT_EQ(node.channels.find_channel(1), nullptr);
    EXPECT_EQ(node.dir.entries(), std::vector<std::string>{"sub"});
    // entries() doesn't look inside "sub", so the directory needs its own check to catch a file
    // created there.
    EXPECT_TRUE(std::filesystem::is_empty(node.dir.file("sub")));
    // The number stays free: the same channel opens the file once it is there.
    node.dir.write(c.later, "AB");
    // Uses the same node and number as the failed open, so a channel entry left behind by the
    // failure would make this raise instead of opening.
    node.open(c.name, c.mode_word, 1);
    EXPECT_EQ(node.read(2), "AB");
    node.close();
  }
}

// Runs one failing open per row on a fresh node, then checks that the directory listing, the
// channel table, any channel already open and the content of TAVIK.SET are as they were.
TEST(OpenChannel, FailuresRaiseTheirNumberAndChangeNothing) {
  // Rows use designated initializers and leave out what doesn't matter: channel 1, the default
  // record length and no held file are the defaults. mode_word and want have no initializer here,
  // so a new row must name both; leaving one out would make it zero.
  struct OpenFailure {
    const char* what;
    // A std::string and not a literal pointer because one row uses a name built at run time. That
    // also keeps the table from being constexpr like the others.
    std::string name;
    int16_t channel = 1;
    int16_t record_length = kDefaultRecordLength;
    uint16_t mode_word;
    const char* held = nullptr;  // a file already open on channel 1
    uint16_t held_mode_word = 0;
    ErrorNumber want;
  };
  std::string over_long = "\\";
  // Each component is eight characters, which is within the limit for a name, so length is the
  // only thing wrong. The directories don't exist either: without the length check the open would
  // raise path_not_found, and the row would fail.
  for (int i = 0; i < 14; ++i) over_long += "ABCDEFGH\\";
  over_long += "X";  // C:\ + 14 * 9 + 1 = 130 characters
  // Rows that break two rules at once fix the order of the checks: the name, then the channel's
  // range, then whether it is in use, then the record length, and after those the device, the
  // missing file and the same-file conflict. For example, "LPT1:" with record length 0 must raise
  // illegal_function_call, not device_unavailable. Moving a check in the code under test shows up
  // here as the wrong number.
  const OpenFailure cases[] = {
      {.what = "empty name",
       .name = "",
       .mode_word = kOpenInput,
       .want = ErrorNumber::bad_file_name_or_number},
      {.what = "empty name, byte stream on channel 0",
       .name = "",
       .channel = 0,
       .mode_word = kOpenByteStream,
       .want = ErrorNumber::bad_file_name_or_number},
      {.what = "channel 0",
       .name = "TAVIK.SET",
       .channel = 0,
       .mode_word = kOpenInput,
       .want = ErrorNumber::bad_file_name_or_number},
      {.what = "channel 256",
       .name = "TAVIK.SET",
       .channel = 256,
       .mode_word = kOpenInput,
       .want = ErrorNumber::bad_file_name_or_number},
      {.what = "channel 0, output of a missing file",
       .name = "NEW.DAT",
       .channel = 0,
       .mode_word = kOpenOutput,
       .want = ErrorNumber::bad_file_name_or_number},
      {.what = "missing file, input",
       .name = "MISSING.SET",
       .mode_word = kOpenInput,
       .want = ErrorNumber::file_not_found},
      {.what = "missing file, lower case, input",
       .name = "missing.set",
       .mode_word = kOpenInput,
       .want = ErrorNumber::file_not_found},
      {.what = "missing directory, input",
       .name = "NODIR\\TAVIK.SET",
       .mode_word = kOpenInput,
       .want = ErrorNumber::path_not_found},
      {.what = "missing directory, output",
       .name = "nodir/new.dat",
       .mode_word = kOpenOutput,
       .want = ErrorNumber::path_not_found},
      {.what = "missing directory, byte stream",
       .name = "NODIR\\NEW.DAT",
       .mode_word = kOpenSharedByteStream,
       .want = ErrorNumber::path_not_found},
      {.what = "missing directories, output",
       .name = "a\\b\\c\\new.dat",
       .mode_word = kOpenOutput,
       .want = ErrorNumber::path_not_found},
      {.what = "a file used as a directory",
       .name = "TAVIK.SET\\X",
       .mode_word = kOpenOutput,
       .want = ErrorNumber::path_not_found},
      {.what = "'*' in the last component",
       .name = "*.SET",
       .mode_word = kOpenInput,
       .want = ErrorNumber::bad_file_name},
      {.what = "'?' in the last component, output",
       .name = "TAVIK.SE?",
       .mode_word = kOpenOutput,
       .want = ErrorNumber::bad_file_name},
      {.what = "'*' in a new name, byte stream",
       .name = "NEW*",
       .mode_word = kOpenByteStream,
       .want = ErrorNumber::bad_file_name},
      {.what = "'<' in the name",
       .name = "TA<IK.SET",
       .mode_word = kOpenOutput,
       .want = ErrorNumber::bad_file_name},
      {.what = "control character in the name",
       .name = "TAVIK\x01.SET",
       .mode_word = kOpenOutput,
       .want = ErrorNumber::bad_file_name},
      {.what = "ninth character before .set",
       .name = "ABCDEFGHI.set",
       .mode_word = kOpenInput,
       .want = ErrorNumber::bad_file_name},
      {.what = "ninth character before .set, output",
       .name = "NODE12345.set",
       .mode_word = kOpenOutput,
       .want = ErrorNumber::bad_file_name},
      {.what = "more than 128 characters once qualified",
       .name = over_long,
       .mode_word = kOpenOutput,
       .want = ErrorNumber::bad_file_name},
      {.what = "keyboard device",
       .name = "KYBD:",
       .mode_word = kOpenInput,
       .want = ErrorNumber::device_unavailable},
      {.what = "screen device in lower case",
       .name = "scrn:",
       .mode_word = kOpenOutput,
       .want = ErrorNumber::device_unavailable},
      {.what = "pipe device with a name",
       .name = "PIPE:X",
       .mode_word = kOpenByteStream,
       .want = ErrorNumber::device_unavailable},
      {.what = "drive A",
       .name = "A:TAVIK.SET",
       .mode_word = kOpenInput,
       .want = ErrorNumber::device_unavailable},
      {.what = "drive a, output",
       .name = "a:\\new.dat",
       .mode_word = kOpenOutput,
       .want = ErrorNumber::device_unavailable},
      {.what = "record length 0",
       .name = "TAVIK.SET",
       .record_length = 0,
       .mode_word = kOpenInput,
       .want = ErrorNumber::illegal_function_call},
      {.what = "record length -2, output",
       .name = "NEW.DAT",
       .record_length = -2,
       .mode_word = kOpenOutput,
       .want = ErrorNumber::illegal_function_call},
      {.what = "record length -32768, byte stream",
       .name = "NEW.DAT",
       .record_length = -32768,
       .mode_word = kOpenByteStream,
       .want = ErrorNumber::illegal_function_call},
      {.what = "channel in use",
       .name = "TAVIK.SET",
       .mode_word = kOpenInput,
       .held = "TAVIK.SET",
       .held_mode_word = kOpenInput,
       .want = ErrorNumber::file_already_open},
      {.what = "channel in use, another file for output",
       .name = "NEW.DAT",
       .mode_word = kOpenOutput,
       .held = "TAVIK.SET",
       .held_mode_word = kOpenInput,
       .want = ErrorNumber::file_already_open},
      {.what = "file open for output on another channel",
       .name = "tavik.set",
       .channel = 2,
       .mode_word = kOpenOutput,
       .held = "TAVIK.SET",
       .held_mode_word = kOpenOutput,
       .want = ErrorNumber::file_already_open},
      {.what = "file open for input, opened for output",
       .name = "TAVIK.SET",
       .channel = 2,
       .mode_word = kOpenOutput,
       .held = "TAVIK.SET",
       .held_mode_word = kOpenInput,
       .want = ErrorNumber::file_already_open},
      {.what = "file open as byte stream, opened for output",
       .name = "C:tavik.set",
       .channel = 2,
       .mode_word = kOpenOutput,
       .held = "TAVIK.SET",
       .held_mode_word = kOpenSharedByteStream,
       .want = ErrorNumber::file_already_open},
      // The order of the checks.
      {.what = "bad name before the channel number",
       .name = "*.SET",
       .channel = 0,
       .mode_word = kOpenInput,
       .want = ErrorNumber::bad_file_name},
      {.what = "channel number before the device",
       .name = "KYBD:",
       .channel = 300,
       .mode_word = kOpenInput,
       .want = ErrorNumber::bad_file_name_or_number},
      {.what = "channel in use before the device",
       .name = "KYBD:",
       .mode_word = kOpenInput,
       .held = "TAVIK.SET",
       .held_mode_word = kOpenInput,
       .want = ErrorNumber::file_already_open},
      {.what = "record length before the device",
       .name = "LPT1:",
       .record_length = 0,
       .mode_word = kOpenOutput,
       .want = ErrorNumber::illegal_function_call},
      // An empty component passes the name check and names no path.
      {.what = "double separator",
       .name = "SUB\\\\X.SET",
       .mode_word = kOpenInput,
       .want = ErrorNumber::path_not_found},
      {.what = "name ending in a separator, output",
       .name = "NEW\\",
       .mode_word = kOpenOutput,
       .want = ErrorNumber::path_not_found},
      {.what = "drive alone, byte stream",
       .name = "C:",
       .mode_word = kOpenByteStream,
       .want = ErrorNumber::path_not_found},
      {.what = "channel number before the record length",
       .name = "TAVIK.SET",
       .channel = 0,
       .record_length = 0,
       .mode_word = kOpenInput,
       .want = ErrorNumber::bad_file_name_or_number},
      {.what = "channel in use before the record length",
       .name = "TAVIK.SET",
       .record_length = 0,
       .mode_word = kOpenInput,
       .held = "TAVIK.SET",
       .held_mode_word = kOpenInput,
       .want = ErrorNumber::file_already_open},
      {.what = "record length before the missing file",
       .name = "MISSING.SET",
       .record_length = 0,
       .mode_word = kOpenInput,
       .want = ErrorNumber::illegal_function_call},
      {.what = "record length before the same-file check",
       .name = "TAVIK.SET",
       .channel = 2,
       .record_length = 0,
       .mode_word = kOpenOutput,
       .held = "TAVIK.SET",
       .held_mode_word = kOpenOutput,
       .want = ErrorNumber::illegal_function_call},
  };
  for (const OpenFailure& c : cases) {
    SCOPED_TRACE(c.what);
    Node node;
    node.dir.write("TAVIK.SET", "SETTINGS\r\n");
    // The held file goes on channel 1. A row that leaves its own channel at 1 therefore tests a
    // number in use, while a row with channel 2 tests a conflict over the file itself.
    if (c.held != nullptr) node.open(c.held, c.held_mode_word, 1);
    // Taken after the held file is opened, so anything that open did to the directory isn't blamed
    // on the failing one.
    const std::vector<std::string> before = node.dir.entries();

    EXPECT_EQ(error_of([&] { node.open(c.name, c.mode_word, c.channel, c.record_length); }),
              c.want);

    EXPECT_EQ(node.dir.entries(), before);
    // Skipped only where the failing open aimed at the held channel, since number 1 is then
    // rightly occupied. For numbers such as 0, 256 or 300 the lookup must return null and not
    // fail.
    if (c.channel != 1 || c.held == nullptr) {
      EXPECT_EQ(node.channels.find_channel(c.channel), nullptr);
    }
    if (c.held != nullptr) {
      // The channel already open is left untouched.
      const Channel* held = node.channels.find_channel(1);
      // Stops the row here, because the checks below dereference the pointer.
      ASSERT_NE(held, nullptr);
      // A channel reports just the low byte of the mode word it was opened with, so the upper byte
      // is masked off before comparing.
      EXPECT_EQ(static_cast<uint8_t>(held->mode()), c.held_mode_word & 0xFF);
      EXPECT_EQ(held->qualified_name(), qualified_cwd() + "\\TAVIK.SET");
      // An output channel can't be read. For the other modes, getting the first three bytes shows
      // that the failed open didn't move the held channel's position.
      if (c.held_mode_word != kOpenOutput) {
        EXPECT_EQ(node.read(3), "SET");
      }
    }
    // Must come before the content check: a file held for output keeps its old bytes until a flush
    // or a close.
    node.close_all();
    // Held for output with nothing put, the file is empty after the close. In the other rows it
    // must keep its text, which would show a failing open that had cut it.
    EXPECT_EQ(node.dir.read("TAVIK.SET"), c.held_mode_word == kOpenOutput ? "" : "SETTINGS\r\n");
  }
}

// The reverse of the conflict rows above: output comes first, and later opens for reading are
// allowed. Both readers still find "SET" because opening for output doesn't cut the file; that
// waits for the first flush or the close. The second argument of read is the channel number.
TEST(OpenChannel, AFileOpenForOutputMayBeOpenedForInputElsewhere) {
  Node node;
  node.dir.write("TAVIK.SET", "SETTINGS");
  node.open("TAVIK.SET", kOpenOutput, 1);
  node.open("tavik.set", kOpenInput, 2);
  node.open("TAVIK.SET", kOpenByteStream, 3);
  EXPECT_EQ(node.read(3, 2), "SET");
  EXPECT_EQ(node.read(3, 3), "SET");
}

TEST(OpenChannel, NamesThatDifferInLetterCaseOpenTheSameFile) {
  struct SpellingCase {
    const char* host;  // the file as the host spells it
    const char* name;  // as the run spells it
  };
  // The rows cover host names in upper, lower and mixed case, and directories matched without
  // regard to case. The last one adds a drive letter with a relative path, forward slashes and a
  // ".." step that leads back to the same directory.
  static constexpr SpellingCase kCases[] = {
      {"TAVIK.SET", "tavik.set"},
      {"TAVIK.SET", "TAVIK.SET"},
      {"tavik.set", "TAVIK.SET"},
      {"Tavik.Set", "tAVIK.sET"},
      {"Nodes/Node1/pcboard.SYS", "nodes\\NODE1\\PCBoard.sys"},
      {"Nodes/Node1/pcboard.SYS", "C:nodes/node1/../node1/pcboard.sys"},
  };
  for (const SpellingCase& c : kCases) {
    SCOPED_TRACE(::testing::Message() << c.name << " for " << c.host);
    // A new node per mode, so a channel or file left by one mode can't help the next.
    for (const uint16_t mode_word : {kOpenInput, kOpenByteStream, kOpenSharedByteStream}) {
      Node node;
      std::filesystem::create_directories(node.dir.file("Nodes/Node1"));
      node.dir.write(c.host, "OLD DATA");
      node.open(c.name, mode_word, 1);
      EXPECT_EQ(node.read(3), "OLD");
      node.close();
    }
    Node node;
    std::filesystem::create_directories(node.dir.file("Nodes/Node1"));
    node.dir.write(c.host, "OLD DATA");
    const std::vector<std::string> before = node.dir.entries();
    node.open(c.name, kOpenOutput, 1);
    // Shorter than the old text on purpose: if the file were overwritten without being cut, it
    // would read "NEW DATA".
    node.put("NEW");
    node.close();
    // For the nested names this is the check that counts, because the listing below sees the top
    // level only and would miss a second file inside Nodes/Node1.
    EXPECT_EQ(node.dir.read(c.host), "NEW");
    EXPECT_EQ(node.dir.entries(), before);  // rewritten, not created beside it
  }
}

// Makes 129 one-character reads of a 100-byte file: the first 100 return data and the other 29
// return empty strings without an error. An input channel behaves differently and raises 62 at its
// end.
TEST(ByteStream, OneCharacterReadsDeliverTheFileThenEmptyStrings) {
  for (const uint16_t mode_word : {kOpenByteStream, kOpenSharedByteStream}) {
    SCOPED_TRACE(mode_word);
    Node node;
    const std::string content = numbered_bytes(100);
    node.dir.write("PCBOARD.SYS", content);
    node.open("pcboard.sys", mode_word, 1);
    for (int i = 0; i < 129; ++i) {
      SCOPED_TRACE(::testing::Message() << "read " << i + 1);
      std::string got;
      // error_number_of gives 0 when nothing is raised. The assertion stops the test at the first
      // failing read instead of reporting the same fault for the rest of the loop.
      ASSERT_EQ(error_number_of([&] { got = node.read(1); }), 0);
      EXPECT_EQ(got, i < 100 ? content.substr(i, 1) : "");
    }
    const Channel* channel = node.channels.find_channel(1);
    EXPECT_EQ(channel->position(), 100);
    EXPECT_FALSE(channel->more_data());
    // One read call per read of characters, at the channel's own position.
    EXPECT_EQ(node.calls_named("pread"), 129);
    // Byte streams go to the host through pread and input channels through read, so a count under
    // the other name would mean the wrong path was taken.
    EXPECT_EQ(node.calls_named("read"), 0);
  }
}

// Traces the position over 8 bytes: 5 after the first read, still 5 after the read of 0, then 8
// after a read that asks for 5 and gets 3. Reads at the end leave it at 8 and don't add the count
// asked for.
TEST(ByteStream, AShortReadReturnsWhatIsLeft) {
  Node node;
  node.dir.write("TAVIK.DAT", "ABCDEFGH");
  node.open("tavik.dat", kOpenByteStream, 1);
  EXPECT_EQ(node.read(5), "ABCDE");
  // Three bytes are left at this point. The flag must turn false once the short read has taken
  // them, without waiting for an empty read.
  EXPECT_TRUE(node.channels.find_channel(1)->more_data());
  EXPECT_EQ(node.read(0), "");
  EXPECT_EQ(node.read(5), "FGH");
  EXPECT_FALSE(node.channels.find_channel(1)->more_data());
  EXPECT_EQ(node.read(5), "");
  EXPECT_EQ(node.read(1), "");
  EXPECT_EQ(node.channels.find_channel(1)->position(), 8);
}

TEST(ByteStream, EveryByteValueComesUnchanged) {
  // The explicit length is needed because the first byte is zero; built from the bare literal, the
  // string would be empty.
  const std::string content("\x00\x0A\x0D\x1A\x0D\x0A\x1A\x00\xFF\x80Z", 11);
  Node node;
  node.dir.write("TAVIK.DAT", content);
  node.open("tavik.dat", kOpenByteStream, 1);
  std::string one_at_a_time;
  for (std::size_t i = 0; i < content.size(); ++i) one_at_a_time += node.read(1);
  EXPECT_EQ(one_at_a_time, content);
  EXPECT_EQ(node.read(1), "");
  node.close();
  // Reopening starts at the beginning again, so the same bytes are compared once more, now
  // delivered by a single read that asks for more than the file holds.
  node.open("tavik.dat", kOpenByteStream, 1);
  EXPECT_EQ(node.read(100), content);
}

// An input channel treats the byte 0x1A as the end of the text, so "CD" behind it can't be
// reached. Reading on raises 62, and raises it again on a repeat.
TEST(InputChannel, ReadsInBlocksAndEndsAtTheEndOfTextByte) {
  Node node;
  // The literal is split because a hex escape takes as many hex digits as follow it: "\x1ACD"
  // would be one escape, not three characters. The length 5 counts the marker and the two bytes
  // after it.
  node.dir.write("TAVIK.SET", std::string("AB\x1A"
                                          "CD",
                                          5));
  node.open("TAVIK.SET", kOpenInput, 1);
  EXPECT_EQ(node.read(2), "AB");
  EXPECT_EQ(error_number_of([&] { node.read(1); }), 62);
  EXPECT_EQ(error_number_of([&] { node.read(1); }), 62);
  EXPECT_EQ(node.calls_named("read"), 1);  // the end is known: the host is not asked again

  node.close();
  // Without an end-of-text byte, the end of the file itself must lead to the same error.
  node.dir.write("TAVIK.SET", "AB");
  node.open("TAVIK.SET", kOpenInput, 1);
  EXPECT_EQ(node.read(2), "AB");
  EXPECT_EQ(error_number_of([&] { node.read(1); }), 62);
}

TEST(InputChannel, ReadsTheFileInBlocksOfTheRecordLength) {
  struct BlockCase {
    int16_t record_length;
    int reads;  // of the host, for the first 1000 bytes
  };
  // The number of reads is 1000 divided by the block size, rounded up: 64 gives 15.6 and so 16,
  // and 1000 gives 1. The default needs 2.
  static constexpr BlockCase kCases[] = {{kDefaultRecordLength, 2}, {64, 16}, {1000, 1}};
  // replace swaps four characters for four, so the length stays 1000 while the start can be told
  // from the rest.
  const std::string content = std::string(1000, 'x').replace(0, 4, "LINE");
  for (const BlockCase& c : kCases) {
    SCOPED_TRACE(c.record_length);
    Node node;
    node.dir.write("TAVIK.SET", content);
    node.open("TAVIK.SET", kOpenInput, 1, c.record_length);
    // Asks for exactly what the file holds, so no further host read to find the end of the file
    // enters the count.
    EXPECT_EQ(node.read(1000), content);
    EXPECT_EQ(node.calls_named("read"), c.reads);
  }
}

TEST(ReadChars, Failures) {
  struct ReadFailure {
    const char* what;
    uint16_t opened;  // the mode word of channel 1, or 0 for none open
    int16_t count;
    int16_t channel;
    int want;
  };
  // The two negative counts with different results show the order of the checks: on an output
  // channel the mode is refused first with 62, and only a channel that can be read gets as far as
  // 5 for the count. In the last row two bytes come before the end-of-text byte, and asking for
  // three raises 62 where a byte stream would return a short string.
  static constexpr ReadFailure kCases[] = {
      {"no channel open", 0, 1, 1, 52},
      {"channel 2 not open", kOpenByteStream, 1, 2, 52},
      {"channel 256", kOpenByteStream, 1, 256, 52},
      {"output channel", kOpenOutput, 1, 1, 62},
      {"output channel, negative count", kOpenOutput, -1, 1, 62},
      {"negative count, byte stream", kOpenByteStream, -1, 1, 5},
      {"negative count, input", kOpenInput, -1, 1, 5},
      {"input past the end of the text", kOpenInput, 3, 1, 62},
  };
  for (const ReadFailure& c : kCases) {
    SCOPED_TRACE(c.what);
    Node node;
    node.dir.write("TAVIK.SET", std::string("AB\x1A"
                                            "CD",
                                            5));
    if (c.opened != 0) node.open("TAVIK.SET", c.opened, 1);
    EXPECT_EQ(error_number_of([&] { node.read(c.count, c.channel); }), c.want);
    // A byte stream gives the 0x1A and what follows as plain data, so getting the whole five bytes
    // shows that the position is still 0.
    if (c.opened == kOpenByteStream) {
      // A failed read leaves the channel open where it was.
      ASSERT_NE(node.channels.find_channel(1), nullptr);
      EXPECT_EQ(node.read(5), std::string("AB\x1A"
                                          "CD",
                                          5));
    }
  }

  // A closed channel must fail like one that was not opened at all, even though its file is still
  // there.
  Node node;
  node.dir.write("TAVIK.SET", "AB");
  node.open("TAVIK.SET", kOpenByteStream, 1);
  node.close();
  EXPECT_EQ(error_number_of([&] { node.read(1); }), 52);
}

// After "AB" the position is 2. A read of 4 with room for 3 fails, and the next read must continue
// with "CDE"; if the position moved before the room was secured, those bytes would be skipped.
TEST(ReadChars, NoRoomForTheResultRaises14AndLeavesThePosition) {
  Node node;
  node.dir.write("TAVIK.DAT", "ABCDEFGH");
  node.open("tavik.dat", kOpenByteStream, 1);
  EXPECT_EQ(node.read(2), "AB");
  {
    const StringRoom room(3);
    EXPECT_EQ(error_number_of([&] { node.read(4); }), 14);
  }
  EXPECT_EQ(node.channels.find_channel(1)->position(), 2);
  EXPECT_EQ(node.read(3), "CDE");
}

// Room is claimed for the count asked for, before the host is read. With 2 bytes left and 4 asked
// for, room for 3 raises 14 though the data would fit, and room for 4 returns "GH".
TEST(ReadChars, TheResultNeedsRoomForEveryByteAskedForEvenWhereTheFileHoldsFewer) {
  Node node;
  node.dir.write("TAVIK.DAT", "ABCDEFGH");
  node.open("tavik.dat", kOpenByteStream, 1);
  EXPECT_EQ(node.read(6), "ABCDEF");
  {
    const StringRoom room(3);  // room for the 2 bytes left, not for the 4 asked for
    EXPECT_EQ(error_number_of([&] { node.read(4); }), 14);
  }
  EXPECT_EQ(node.channels.find_channel(1)->position(), 6);
  EXPECT_EQ(node.calls_named("pread"), 1);  // no read was made for the refused one
  {
    const StringRoom room(4);
    EXPECT_EQ(node.read(4), "GH");
  }
  EXPECT_FALSE(node.channels.find_channel(1)->more_data());
}

// The second read asks for 32767, the largest count an int16_t holds, and gets the 60 bytes left.
// Two preads in total show that a long read isn't split into blocks and that no extra call looks
// for the end.
TEST(ByteStream, ALongReadIsOneReadCall) {
  Node node;
  const std::string content = numbered_bytes(100);
  node.dir.write("TAVIK.DAT", content);
  node.open("tavik.dat", kOpenByteStream, 1);
  EXPECT_EQ(node.read(40), content.substr(0, 40));
  EXPECT_EQ(node.read(32767), content.substr(40));
  EXPECT_EQ(node.calls_named("pread"), 2);
  EXPECT_EQ(node.channels.find_channel(1)->position(), 100);
}

// Two stages can refuse output. An input channel is turned away with 54 when it is selected, but a
// byte stream can be selected and raises the same 54 only when a byte is put. Numbers that are out
// of range or not open give 52 at the first stage.
TEST(SelectOutputChannel, RefusesChannelsThatCannotTakeOutput) {
  struct SelectCase {
    const char* what;
    uint16_t opened;  // the mode word of channel 1, or 0 for none open
    int16_t channel;
    int select_error;
    int put_error;  // of a byte put once selected
  };
  static constexpr SelectCase kCases[] = {
      {"channel 1 not open", 0, 1, 52, 0},
      {"channel 0", kOpenOutput, 0, 52, 0},
      {"channel 256", kOpenOutput, 256, 52, 0},
      {"channel 2 not open", kOpenOutput, 2, 52, 0},
      {"input channel", kOpenInput, 1, 54, 0},
      {"byte stream", kOpenByteStream, 1, 0, 54},
      {"shared byte stream", kOpenSharedByteStream, 1, 0, 54},
      {"output channel", kOpenOutput, 1, 0, 0},
  };
  for (const SelectCase& c : kCases) {
    SCOPED_TRACE(c.what);
    Node node;
    node.dir.write("TAVIK.BAT", "OLD");
    if (c.opened != 0) node.open("TAVIK.BAT", c.opened, 1);
    Channel* selected = nullptr;
    // select_output_channel returns a reference, and its address is kept for the put below. When
    // the call raises, the pointer stays null, so the loop has to move on before using it.
    EXPECT_EQ(error_number_of([&] { selected = &node.channels.select_output_channel(c.channel); }),
              c.select_error);
    if (c.select_error != 0) continue;
    EXPECT_EQ(selected, node.channels.find_channel(c.channel));
    EXPECT_EQ(error_number_of([&] { node.channels.put_bytes(*selected, "X"); }), c.put_error);
    // The byte put is still in the buffer; without this close the output row would find "OLD" and
    // not "X".
    node.close_all();
    EXPECT_EQ(node.dir.read("TAVIK.BAT"), c.put_error == 0 ? "X" : "OLD");
  }
}

TEST(OutputChannel, RewritesAFileInPlaceKeepingItsPermissions) {
  Node node;
  node.dir.write("PCBOARD.SYS", numbered_bytes(300));
  // Chosen to differ from the 0600 of a newly created file, so replacing the old file with a new
  // one would show in the mode as well as in the inode.
  ASSERT_EQ(::chmod(node.dir.file("PCBOARD.SYS").c_str(), 0644), 0);
  const struct stat before = node.status("PCBOARD.SYS");

  // Both strings come from the same pattern, so the first four bytes are changed to tell new from
  // old. At 159 bytes against 300, the new content also shows that the old tail is cut off.
  const std::string content = std::string(numbered_bytes(159)).replace(0, 4, "NEW!");
  node.open("pcboard.sys", kOpenOutput, 1);
  node.put(content);
  EXPECT_EQ(node.dir.read("PCBOARD.SYS"), numbered_bytes(300));  // nothing flushed yet
  node.close();

  EXPECT_EQ(node.dir.read("PCBOARD.SYS"), content);
  const struct stat after = node.status("PCBOARD.SYS");
  // The same inode number means that the file was rewritten and not replaced by another under its
  // name.
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(after.st_mode & 07777, 0644u);
  EXPECT_EQ(node.dir.entries(), std::vector<std::string>{"PCBOARD.SYS"});
}

// Follows 600 bytes through a 512-byte buffer. The first 512 fill it without a host call, byte 513
// forces it out, the remaining 87 join that byte to make 88 waiting, and the close writes those
// 88: two writes in all.
TEST(OutputChannel, WritesFullBuffersWhenOneMoreBytePutsAndTheRestAtTheClose) {
  Node node;
  node.dir.write("TAVIK.BAT", std::string(700, 'o'));
  const std::string content = numbered_bytes(600);
  node.open("tavik.bat", kOpenOutput, 1);

  node.put(content.substr(0, 512));
  EXPECT_EQ(node.calls_named("write"), 0);
  EXPECT_EQ(node.calls_named("ftruncate"), 0);
  EXPECT_EQ(node.dir.read("TAVIK.BAT"), std::string(700, 'o'));  // old content until a flush

  node.put(content.substr(512, 1));
  // The cut comes with the first flush. Of the 700 old bytes none may be left behind the 512 new
  // ones.
  EXPECT_EQ(node.calls_named("ftruncate"), 1);
  EXPECT_EQ(node.calls_named("write"), 1);
  EXPECT_EQ(node.dir.read("TAVIK.BAT"), content.substr(0, 512));

  node.put(content.substr(513));
  EXPECT_EQ(node.calls_named("write"), 1);
  node.close();
  EXPECT_EQ(node.calls_named("write"), 2);
  // Still one: a second cut at a later flush could throw away what was already written.
  EXPECT_EQ(node.calls_named("ftruncate"), 1);
  EXPECT_EQ(node.dir.read("TAVIK.BAT"), content);
}

// With 64 as the record length, byte 65 pushes out the first 64 and waits alone until the close.
TEST(OutputChannel, ARecordLengthSetsTheBufferSize) {
  Node node;
  node.open("TAVIK.BAT", kOpenOutput, 1, 64);
  node.put(numbered_bytes(65));
  EXPECT_EQ(node.dir.read("TAVIK.BAT"), numbered_bytes(64));
  node.close();
  EXPECT_EQ(node.dir.read("TAVIK.BAT"), numbered_bytes(65));
}

// Since cutting the old content is put off until a flush, a channel that gets no output relies on
// the close to do it. The result must be an empty file without any write call.
TEST(OutputChannel, NothingPutLeavesAnEmptyFile) {
  struct EmptyCase {
    const char* what;
    const char* old_content;  // nullptr: the file is missing
    bool close_all;
  };
  static constexpr EmptyCase kCases[] = {
      {"existing file, closed by number", "OLD CONTENT\r\n", false},
      {"existing file, closed with all", "OLD CONTENT\r\n", true},
      {"missing file", nullptr, false},
  };
  for (const EmptyCase& c : kCases) {
    SCOPED_TRACE(c.what);
    Node node;
    if (c.old_content != nullptr) node.dir.write("TAVIK.BAT", c.old_content);
    node.open("tavik.bat", kOpenOutput, 1);
    // While the channel is open, an existing file still shows its old text; a missing one has been
    // created empty by the open.
    EXPECT_EQ(node.dir.read("TAVIK.BAT"), c.old_content != nullptr ? c.old_content : "");
    if (c.close_all) {
      node.close_all();
    } else {
      node.close();
    }
    EXPECT_EQ(node.dir.read("TAVIK.BAT"), "");
    EXPECT_EQ(node.calls_named("write"), 0);
  }
}

TEST(OutputChannel, StoresEveryByteUnchangedAndAddsNothing) {
  // The literal is split before the letter A, which would otherwise be read as part of the hex
  // escape. The length is given because of the zero byte at the start. A regular file keeps the
  // 0x1A, unlike a character device, and gets none added at the close.
  const std::string content(
      "\x00\x0A\x0D\x1A"
      "A\r\n",
      7);
  Node node;
  node.open("TAVIK.BAT", kOpenOutput, 1);
  node.put(content);
  node.close();
  EXPECT_EQ(node.dir.read("TAVIK.BAT"), content);
}

TEST(CloseChannels, ClosesTheListedOpenChannelsInOrder) {
  Node node;
  node.dir.write("TAVIK.SET", "SETTINGS");
  node.open("TAVIK.SET", kOpenInput, 1);
  node.open("TAVIK.BAT", kOpenOutput, 2);
  node.dir.write("PCBOARD.SYS", "DROP");
  // 255 is the highest channel number; the tables above refuse 256.
  node.open("PCBOARD.SYS", kOpenByteStream, 255);
  node.put("BATCH", 2);

  // Mixes numbers that aren't open (3 and 200) with 2 listed twice. The unopened ones must not
  // stop the rest from being closed, and the second 2 finds its channel gone and is passed over.
  const int16_t some[] = {3, 2, 200, 2};
  node.channels.close_channels(some);
  EXPECT_EQ(node.channels.find_channel(2), nullptr);
  EXPECT_NE(node.channels.find_channel(1), nullptr);
  EXPECT_NE(node.channels.find_channel(255), nullptr);
  // "BATCH" was only buffered until now, so finding it in the file shows that the close flushed
  // it.
  EXPECT_EQ(node.dir.read("TAVIK.BAT"), "BATCH");

  node.open("TAVIK.BAT", kOpenOutput, 2);  // the number is free again
  node.put("AGAIN", 2);
  node.close_all();
  for (const int16_t channel : {int16_t{1}, int16_t{2}, int16_t{255}}) {
    EXPECT_EQ(node.channels.find_channel(channel), nullptr);
  }
  EXPECT_EQ(node.dir.read("TAVIK.BAT"), "AGAIN");
}

// Closing a number that isn't open, or is out of range, is no error and makes no host call. The
// empty log proves the second part, which an error number of 0 alone would not.
TEST(CloseChannels, ClosingChannelsThatAreNotOpenDoesNothing) {
  Node node;
  EXPECT_EQ(error_number_of([&] { node.close(1); }), 0);
  EXPECT_EQ(error_number_of([&] { node.close_all(); }), 0);
  EXPECT_EQ(error_number_of([&] { node.channels.close_all_channels(); }), 0);
  const int16_t out_of_range[] = {0, 256, -1};
  EXPECT_EQ(error_number_of([&] { node.channels.close_channels(out_of_range); }), 0);
  EXPECT_TRUE(node.host.log.empty());

  node.open("TAVIK.BAT", kOpenOutput, 1);
  node.close();
  // The open and first close have logged calls by now, so the repeated close is checked against
  // this count and not against an empty log.
  const std::size_t calls = node.host.log.size();
  EXPECT_EQ(error_number_of([&] { node.close(1); }), 0);
  EXPECT_EQ(node.host.log.size(), calls);
}

// A character device gets a one-byte buffer whatever record length is given, so the rows pair the
// modes with 64 and the default and expect the same counts. Closing must not call ftruncate
// either, although closing a regular output file that got nothing does cut it.
TEST(CharacterDevice, IsFlaggedPassesABytePerHostCallAndIsNeverCut) {
  struct DeviceCase {
    uint16_t mode_word;
    int16_t record_length;
  };
  static constexpr DeviceCase kCases[] = {
      {kOpenInput, kDefaultRecordLength},
      {kOpenInput, 64},
      {kOpenOutput, kDefaultRecordLength},
      {kOpenOutput, 64},
      {kOpenByteStream, 64},
      {kOpenSharedByteStream, kDefaultRecordLength},
  };
  for (const DeviceCase& c : kCases) {
    SCOPED_TRACE(::testing::Message()
                 << "mode word " << c.mode_word << ", record length " << c.record_length);
    Node node;
    // Reads of /dev/zero give zeros, and it takes every write.
    ASSERT_EQ(::symlink("/dev/zero", node.dir.file("DEVICE").c_str()), 0);
    node.open("device", c.mode_word, 1, c.record_length);
    const Channel* channel = node.channels.find_channel(1);
    ASSERT_NE(channel, nullptr);
    EXPECT_TRUE(channel->character_device());
    if (c.mode_word == kOpenOutput) {
      node.put("AB");  // B finds the one-byte buffer full
      EXPECT_EQ(node.calls_named("write"), 1);
    } else {
      EXPECT_EQ(node.read(3), std::string(3, '\0'));
      // Three bytes cost an input channel three host reads, one per buffer fill. A byte stream
      // doesn't go through that buffer and takes them in one pread.
      EXPECT_EQ(node.calls_named(c.mode_word == kOpenInput ? "read" : "pread"),
                c.mode_word == kOpenInput ? 3 : 1);
    }
    node.close();
    EXPECT_EQ(node.calls_named("ftruncate"), 0);
  }
}

// On a device, a byte still waiting at the close is dropped, while a regular file gets its
// remainder written. The write count is therefore checked after every step: A goes out when B
// arrives, B only on the explicit flush, and C not at all.
TEST(CharacterDevice, OutputDropsTheEndOfTextByteAndIsNotFlushedAtTheClose) {
  Node node;
  ASSERT_EQ(::symlink("/dev/null", node.dir.file("SINK").c_str()), 0);
  node.open("SINK", kOpenOutput, 1);
  node.put("A");
  EXPECT_EQ(node.calls_named("write"), 0);
  node.put("B");  // the one-byte buffer is full: A goes out
  EXPECT_EQ(node.calls_named("write"), 1);
  node.put("\x1A");  // dropped: B still waits
  EXPECT_EQ(node.calls_named("write"), 1);
  // The one byte waiting is B. Had 0x1A been stored, B would have gone out to make room for it and
  // the write count would be 2.
  EXPECT_EQ(node.channels.find_channel(1)->pending_output(), 1);
  node.channels.flush_channel(*node.channels.find_channel(1));
  EXPECT_EQ(node.calls_named("write"), 2);
  node.put("C");
  node.close();
  EXPECT_EQ(node.calls_named("write"), 2);
  EXPECT_EQ(node.calls_named("ftruncate"), 0);
}

// Puts the markers before, between and after the data in a single item. Only A, B and C reach the
// buffer, so there are two writes and C is left waiting.
TEST(CharacterDevice, AnItemLosesItsEndOfTextBytesAndGoesOutAByteAtATime) {
  Node node;
  ASSERT_EQ(::symlink("/dev/null", node.dir.file("SINK").c_str()), 0);
  node.open("SINK", kOpenOutput, 1);
  node.put(
      "\x1A"
      "AB\x1A\x1A"
      "C\x1A");
  // A and B went out as B and C found the one-byte buffer full; the end-of-text bytes never
  // took a place in it.
  EXPECT_EQ(node.calls_named("write"), 2);
  const Channel& channel = *node.channels.find_channel(1);
  EXPECT_EQ(channel.pending_output(), 1);
}

// Zero bytes from the device count as data, not as the end of the input, and three of them cost
// three host reads.
TEST(CharacterDevice, InputReadsOneByteAtATime) {
  Node node;
  ASSERT_EQ(::symlink("/dev/zero", node.dir.file("ZERO").c_str()), 0);
  node.open("ZERO", kOpenInput, 1);
  EXPECT_EQ(node.read(3), std::string(3, '\0'));
  EXPECT_EQ(node.calls_named("read"), 3);
}

// Runs `check` in a child process as the unprivileged user 65534 (dropped to when the tests run
// as root, since permission bits do not bind root) and returns what it reported, or nullopt
// when the privileges cannot be dropped.
std::optional<std::string> run_unprivileged(const std::function<std::string()>& check) {
  // Doubles as the child's report and as the value the parent looks for below, so both sides must
  // use this one constant.
  constexpr const char* kCannotDrop = "cannot drop privileges";
  const auto prepare = [&]() -> std::string {
    // The order is needed: groups and group id are changed while the process is still root,
    // because after the user id is dropped it may no longer change them. Setting the real,
    // effective and saved ids together leaves no way back to root. A process that isn't root skips
    // these calls and runs the check as it is.
    if (::geteuid() == 0 &&
        (::setgroups(0, nullptr) != 0 || ::setresgid(65534, 65534, 65534) != 0 ||
         ::setresuid(65534, 65534, 65534) != 0)) {
      return kCannotDrop;
    }
    return {};
  };
  const std::string report = report_from_child(prepare, check);
  // Both texts mean that the check gave no result, and the caller answers nullopt by skipping the
  // test. They are compared as plain strings, so a check must not return either of them itself.
  if (report == kCannotDrop || report == "child process failed") return std::nullopt;
  return report;
}

TEST(OpenChannel, AReadOnlyFileOpensAsByteStreamAtTheThirdAttempt) {
  TempDir dir;
  ScopedCurrentDirectory here(dir.path());
  ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);  // the unprivileged user may look inside
  dir.write("PCBOARD.SYS", "DROP FILE");
  // Read-only for the owner too, so the file can't be opened for writing even when the
  // unprivileged user owns it.
  ASSERT_EQ(::chmod(dir.file("PCBOARD.SYS").c_str(), 0444), 0);

  // The channels are built inside the child, after the privileges are gone. Results come back as
  // one string because the child's memory is separate: a failed expectation there would not be
  // recorded in the parent.
  const std::optional<std::string> report = run_unprivileged([] {
    FaultyFiles host;
    FileServices files(host);
    Channels channels(files);
    std::string result;
    for (const uint16_t mode_word : {kOpenByteStream, kOpenSharedByteStream}) {
      // Cleared for each mode, so the count below covers one open_channel call and not the sum of
      // both.
      host.log.clear();
      channels.open_channel(String("pcboard.sys"), 1, -1, mode_word);
      const int opens = static_cast<int>(std::count(host.log.begin(), host.log.end(), "open"));
      result += "opens " + std::to_string(opens) + ", read ";
      // Four bytes and then up to twenty give "DROP" and " FILE". The two reads together show that
      // the read-only open delivers the content from the start to the end.
      result += channels.read_chars(4, 1).bytes();
      result += channels.read_chars(20, 1).bytes();
      result += "; ";
      // Frees channel 1 for the next mode; without it the second open would fail because the
      // number is in use.
      channels.close_all_channels();
    }
    // Output can't fall back to a read-only open, so the same file raises 75 here.
    const int output =
        error_number_of([&] { channels.open_channel(String("pcboard.sys"), 1, -1, kOpenOutput); });
    result += "output " + std::to_string(output);
    return result;
  });
  if (!report) GTEST_SKIP() << "cannot run a child process as the unprivileged user 65534";
  EXPECT_EQ(*report, "opens 3, read DROP FILE; opens 3, read DROP FILE; output 75");
  EXPECT_EQ(dir.read("PCBOARD.SYS"), "DROP FILE");
}

}  // namespace
}  // namespace tavik::testing
