#include "io/channels.h"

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

#include "io/file_services.h"
#include "io/numbered_failure.h"
#include "io/strings.h"
#include "support/channel_node.h"
#include "support/child_process.h"
#include "support/error_of.h"
#include "support/faulty_files.h"
#include "support/string_room.h"
#include "support/temp_dir.h"

namespace tavik::testing {
namespace {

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
  std::replace(path.begin(), path.end(), '/', '\\');
  return "C:" + path;
}

TEST(OpenChannel, CreatesAMissingFileEmptyUpperCaseAndOwnerOnly) {
  struct CreateCase {
    const char* what;
    const char* name;
    const char* created;  // as the host spells it
  };
  static constexpr CreateCase kCases[] = {
      {"output", "newfile.dat", "NEWFILE.DAT"},
      {"output, lower-case drop file name", "pcboard.sys", "PCBOARD.SYS"},
      {"output, long name", "launchbatch", "LAUNCHBA.TCH"},
      {"output in a lower-case directory", "sub/Tavik.Dat", "sub/TAVIK.DAT"},
  };
  for (const CreateCase& c : kCases) {
    SCOPED_TRACE(c.what);
    Node node;
    std::filesystem::create_directory(node.dir.file("sub"));
    node.open(c.name, kOpenOutput, 1);
    ASSERT_TRUE(node.dir.exists(c.created));
    const struct stat created = node.status(c.created);
    EXPECT_TRUE(S_ISREG(created.st_mode));
    EXPECT_EQ(created.st_size, 0);
    EXPECT_EQ(created.st_mode & 07777, 0600u);
    node.close();
    EXPECT_EQ(node.dir.read(c.created), "");
    EXPECT_EQ(node.channels.find_channel(1), nullptr);
    // Exactly one file appeared, spelled as qualified.
    const std::vector<std::string> want_top = std::string_view(c.created).starts_with("sub/")
                                                  ? std::vector<std::string>{"sub"}
                                                  : std::vector<std::string>{c.created, "sub"};
    EXPECT_EQ(node.entries(), want_top);
  }
}

// Only output creates a missing file: a byte stream of one raises 53, asks the host for no
// open and leaves the directory as it was.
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
      {"byte stream in a lower-case directory", "sub/Tavik.Dat", kOpenByteStream,
       "sub/TAVIK.DAT"},
  };
  for (const MissingCase& c : kCases) {
    SCOPED_TRACE(c.what);
    Node node;
    std::filesystem::create_directory(node.dir.file("sub"));
    EXPECT_EQ(error_number_of([&] { node.open(c.name, c.mode_word, 1); }), 53);
    EXPECT_EQ(node.calls_named("open"), 0);
    EXPECT_EQ(node.channels.find_channel(1), nullptr);
    EXPECT_EQ(node.entries(), std::vector<std::string>{"sub"});
    EXPECT_TRUE(std::filesystem::is_empty(node.dir.file("sub")));
    // The number stays free: the same channel opens the file once it is there.
    node.dir.write(c.later, "AB");
    node.open(c.name, c.mode_word, 1);
    EXPECT_EQ(node.read(2), "AB");
    node.close();
  }
}

TEST(OpenChannel, FailuresRaiseTheirNumberAndChangeNothing) {
  struct OpenFailure {
    const char* what;
    std::string name;
    int16_t channel;
    int16_t record_length;
    uint16_t mode_word;
    const char* held;  // a file already open on channel 1, or nullptr
    uint16_t held_mode_word;
    int want;
  };
  std::string over_long = "\\";
  for (int i = 0; i < 14; ++i) over_long += "ABCDEFGH\\";
  over_long += "X";  // C:\ + 14 * 9 + 1 = 130 characters
  const OpenFailure cases[] = {
      {"empty name", "", 1, -1, kOpenInput, nullptr, 0, 52},
      {"empty name, byte stream on channel 0", "", 0, -1, kOpenByteStream, nullptr, 0, 52},
      {"channel 0", "TAVIK.SET", 0, -1, kOpenInput, nullptr, 0, 52},
      {"channel 256", "TAVIK.SET", 256, -1, kOpenInput, nullptr, 0, 52},
      {"channel 0, output of a missing file", "NEW.DAT", 0, -1, kOpenOutput, nullptr, 0, 52},
      {"missing file, input", "MISSING.SET", 1, -1, kOpenInput, nullptr, 0, 53},
      {"missing file, lower case, input", "missing.set", 1, -1, kOpenInput, nullptr, 0, 53},
      {"missing directory, input", "NODIR\\TAVIK.SET", 1, -1, kOpenInput, nullptr, 0, 76},
      {"missing directory, output", "nodir/new.dat", 1, -1, kOpenOutput, nullptr, 0, 76},
      {"missing directory, byte stream", "NODIR\\NEW.DAT", 1, -1, kOpenSharedByteStream, nullptr, 0,
       76},
      {"missing directories, output", "a\\b\\c\\new.dat", 1, -1, kOpenOutput, nullptr, 0, 76},
      {"a file used as a directory", "TAVIK.SET\\X", 1, -1, kOpenOutput, nullptr, 0, 76},
      {"'*' in the last component", "*.SET", 1, -1, kOpenInput, nullptr, 0, 64},
      {"'?' in the last component, output", "TAVIK.SE?", 1, -1, kOpenOutput, nullptr, 0, 64},
      {"'*' in a new name, byte stream", "NEW*", 1, -1, kOpenByteStream, nullptr, 0, 64},
      {"'<' in the name", "TA<IK.SET", 1, -1, kOpenOutput, nullptr, 0, 64},
      {"control character in the name", "TAVIK\x01.SET", 1, -1, kOpenOutput, nullptr, 0, 64},
      {"ninth character before .set", "ABCDEFGHI.set", 1, -1, kOpenInput, nullptr, 0, 64},
      {"ninth character before .set, output", "NODE12345.set", 1, -1, kOpenOutput, nullptr, 0, 64},
      {"more than 128 characters once qualified", over_long, 1, -1, kOpenOutput, nullptr, 0, 64},
      {"keyboard device", "KYBD:", 1, -1, kOpenInput, nullptr, 0, 68},
      {"screen device in lower case", "scrn:", 1, -1, kOpenOutput, nullptr, 0, 68},
      {"pipe device with a name", "PIPE:X", 1, -1, kOpenByteStream, nullptr, 0, 68},
      {"drive A", "A:TAVIK.SET", 1, -1, kOpenInput, nullptr, 0, 68},
      {"drive a, output", "a:\\new.dat", 1, -1, kOpenOutput, nullptr, 0, 68},
      {"record length 0", "TAVIK.SET", 1, 0, kOpenInput, nullptr, 0, 5},
      {"record length -2, output", "NEW.DAT", 1, -2, kOpenOutput, nullptr, 0, 5},
      {"record length -32768, byte stream", "NEW.DAT", 1, -32768, kOpenByteStream, nullptr, 0, 5},
      {"channel in use", "TAVIK.SET", 1, -1, kOpenInput, "TAVIK.SET", kOpenInput, 55},
      {"channel in use, another file for output", "NEW.DAT", 1, -1, kOpenOutput, "TAVIK.SET",
       kOpenInput, 55},
      {"file open for output on another channel", "tavik.set", 2, -1, kOpenOutput, "TAVIK.SET",
       kOpenOutput, 55},
      {"file open for input, opened for output", "TAVIK.SET", 2, -1, kOpenOutput, "TAVIK.SET",
       kOpenInput, 55},
      {"file open as byte stream, opened for output", "C:tavik.set", 2, -1, kOpenOutput,
       "TAVIK.SET", kOpenSharedByteStream, 55},
      // The order of the checks.
      {"bad name before the channel number", "*.SET", 0, -1, kOpenInput, nullptr, 0, 64},
      {"channel number before the device", "KYBD:", 300, -1, kOpenInput, nullptr, 0, 52},
      {"channel in use before the device", "KYBD:", 1, -1, kOpenInput, "TAVIK.SET", kOpenInput, 55},
      {"record length before the device", "LPT1:", 1, 0, kOpenOutput, nullptr, 0, 5},
      // An empty component passes the name check and names no path.
      {"double separator", "SUB\\\\X.SET", 1, -1, kOpenInput, nullptr, 0, 76},
      {"name ending in a separator, output", "NEW\\", 1, -1, kOpenOutput, nullptr, 0, 76},
      {"drive alone, byte stream", "C:", 1, -1, kOpenByteStream, nullptr, 0, 76},
      {"channel number before the record length", "TAVIK.SET", 0, 0, kOpenInput, nullptr, 0, 52},
      {"channel in use before the record length", "TAVIK.SET", 1, 0, kOpenInput, "TAVIK.SET",
       kOpenInput, 55},
      {"record length before the missing file", "MISSING.SET", 1, 0, kOpenInput, nullptr, 0, 5},
      {"record length before the same-file check", "TAVIK.SET", 2, 0, kOpenOutput, "TAVIK.SET",
       kOpenOutput, 5},
  };
  for (const OpenFailure& c : cases) {
    SCOPED_TRACE(c.what);
    Node node;
    node.dir.write("TAVIK.SET", "SETTINGS\r\n");
    if (c.held != nullptr) node.open(c.held, c.held_mode_word, 1);
    const std::vector<std::string> before = node.entries();

    EXPECT_EQ(error_number_of([&] { node.open(c.name, c.mode_word, c.channel, c.record_length); }),
              c.want);

    EXPECT_EQ(node.entries(), before);
    if (c.channel != 1 || c.held == nullptr) {
      EXPECT_EQ(node.channels.find_channel(c.channel), nullptr);
    }
    if (c.held != nullptr) {
      // The channel already open is left untouched.
      const Channel* held = node.channels.find_channel(1);
      ASSERT_NE(held, nullptr);
      EXPECT_EQ(static_cast<uint8_t>(held->mode), c.held_mode_word & 0xFF);
      EXPECT_EQ(held->qualified_name, qualified_cwd() + "\\TAVIK.SET");
      if (c.held_mode_word != kOpenOutput) {
        EXPECT_EQ(node.read(3), "SET");
      }
    }
    node.close_all();
    EXPECT_EQ(node.dir.read("TAVIK.SET"), c.held_mode_word == kOpenOutput ? "" : "SETTINGS\r\n");
  }
}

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
    const std::vector<std::string> before = node.entries();
    node.open(c.name, kOpenOutput, 1);
    node.put("NEW");
    node.close();
    EXPECT_EQ(node.dir.read(c.host), "NEW");
    EXPECT_EQ(node.entries(), before);  // rewritten, not created beside it
  }
}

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
      ASSERT_EQ(error_number_of([&] { got = node.read(1); }), 0);
      EXPECT_EQ(got, i < 100 ? content.substr(i, 1) : "");
    }
    const Channel* channel = node.channels.find_channel(1);
    EXPECT_EQ(channel->position, 100);
    EXPECT_FALSE(channel->more_data);
    // One read call per read of characters, at the channel's own position.
    EXPECT_EQ(node.calls_named("pread"), 129);
    EXPECT_EQ(node.calls_named("read"), 0);
  }
}

TEST(ByteStream, AShortReadReturnsWhatIsLeft) {
  Node node;
  node.dir.write("TAVIK.DAT", "ABCDEFGH");
  node.open("tavik.dat", kOpenByteStream, 1);
  EXPECT_EQ(node.read(5), "ABCDE");
  EXPECT_TRUE(node.channels.find_channel(1)->more_data);
  EXPECT_EQ(node.read(0), "");
  EXPECT_EQ(node.read(5), "FGH");
  EXPECT_FALSE(node.channels.find_channel(1)->more_data);
  EXPECT_EQ(node.read(5), "");
  EXPECT_EQ(node.read(1), "");
  EXPECT_EQ(node.channels.find_channel(1)->position, 8);
}

TEST(ByteStream, EveryByteValueComesUnchanged) {
  const std::string content("\x00\x0A\x0D\x1A\x0D\x0A\x1A\x00\xFF\x80Z", 11);
  Node node;
  node.dir.write("TAVIK.DAT", content);
  node.open("tavik.dat", kOpenByteStream, 1);
  std::string one_at_a_time;
  for (std::size_t i = 0; i < content.size(); ++i) one_at_a_time += node.read(1);
  EXPECT_EQ(one_at_a_time, content);
  EXPECT_EQ(node.read(1), "");
  node.close();
  node.open("tavik.dat", kOpenByteStream, 1);
  EXPECT_EQ(node.read(100), content);
}

TEST(InputChannel, ReadsInBlocksAndEndsAtTheEndOfTextByte) {
  Node node;
  node.dir.write("TAVIK.SET", std::string("AB\x1A"
                                          "CD",
                                          5));
  node.open("TAVIK.SET", kOpenInput, 1);
  EXPECT_EQ(node.read(2), "AB");
  EXPECT_EQ(error_number_of([&] { node.read(1); }), 62);
  EXPECT_EQ(error_number_of([&] { node.read(1); }), 62);
  EXPECT_EQ(node.calls_named("read"), 1);  // the end is known: the host is not asked again

  node.close();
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
  static constexpr BlockCase kCases[] = {{kDefaultRecordLength, 2}, {64, 16}, {1000, 1}};
  const std::string content = std::string(1000, 'x').replace(0, 4, "LINE");
  for (const BlockCase& c : kCases) {
    SCOPED_TRACE(c.record_length);
    Node node;
    node.dir.write("TAVIK.SET", content);
    node.open("TAVIK.SET", kOpenInput, 1, c.record_length);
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
    if (c.opened == kOpenByteStream) {
      // A failed read leaves the channel open where it was.
      ASSERT_NE(node.channels.find_channel(1), nullptr);
      EXPECT_EQ(node.read(5), std::string("AB\x1A"
                                          "CD",
                                          5));
    }
  }

  Node node;
  node.dir.write("TAVIK.SET", "AB");
  node.open("TAVIK.SET", kOpenByteStream, 1);
  node.close();
  EXPECT_EQ(error_number_of([&] { node.read(1); }), 52);
}

TEST(ReadChars, NoRoomForTheResultRaises14AndLeavesThePosition) {
  Node node;
  node.dir.write("TAVIK.DAT", "ABCDEFGH");
  node.open("tavik.dat", kOpenByteStream, 1);
  EXPECT_EQ(node.read(2), "AB");
  {
    const StringRoom room(3);
    EXPECT_EQ(error_number_of([&] { node.read(4); }), 14);
  }
  EXPECT_EQ(node.channels.find_channel(1)->position, 2);
  EXPECT_EQ(node.read(3), "CDE");
}

TEST(ReadChars, TheResultNeedsRoomForEveryByteAskedForEvenWhereTheFileHoldsFewer) {
  Node node;
  node.dir.write("TAVIK.DAT", "ABCDEFGH");
  node.open("tavik.dat", kOpenByteStream, 1);
  EXPECT_EQ(node.read(6), "ABCDEF");
  {
    const StringRoom room(3);  // room for the 2 bytes left, not for the 4 asked for
    EXPECT_EQ(error_number_of([&] { node.read(4); }), 14);
  }
  EXPECT_EQ(node.channels.find_channel(1)->position, 6);
  EXPECT_EQ(node.calls_named("pread"), 1);  // no read was made for the refused one
  {
    const StringRoom room(4);
    EXPECT_EQ(node.read(4), "GH");
  }
  EXPECT_FALSE(node.channels.find_channel(1)->more_data);
}

TEST(ByteStream, ALongReadIsOneReadCall) {
  Node node;
  const std::string content = numbered_bytes(100);
  node.dir.write("TAVIK.DAT", content);
  node.open("tavik.dat", kOpenByteStream, 1);
  EXPECT_EQ(node.read(40), content.substr(0, 40));
  EXPECT_EQ(node.read(32767), content.substr(40));
  EXPECT_EQ(node.calls_named("pread"), 2);
  EXPECT_EQ(node.channels.find_channel(1)->position, 100);
}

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
    EXPECT_EQ(error_number_of([&] { selected = &node.channels.select_output_channel(c.channel); }),
              c.select_error);
    if (c.select_error != 0) continue;
    EXPECT_EQ(selected, node.channels.find_channel(c.channel));
    EXPECT_EQ(error_number_of([&] { node.channels.put_byte(*selected, 'X'); }), c.put_error);
    node.close_all();
    EXPECT_EQ(node.dir.read("TAVIK.BAT"), c.put_error == 0 ? "X" : "OLD");
  }
}

TEST(OutputChannel, RewritesAFileInPlaceKeepingItsPermissions) {
  Node node;
  node.dir.write("PCBOARD.SYS", numbered_bytes(300));
  ASSERT_EQ(::chmod(node.dir.file("PCBOARD.SYS").c_str(), 0644), 0);
  const struct stat before = node.status("PCBOARD.SYS");

  const std::string content = std::string(numbered_bytes(159)).replace(0, 4, "NEW!");
  node.open("pcboard.sys", kOpenOutput, 1);
  node.put(content);
  EXPECT_EQ(node.dir.read("PCBOARD.SYS"), numbered_bytes(300));  // nothing flushed yet
  node.close();

  EXPECT_EQ(node.dir.read("PCBOARD.SYS"), content);
  const struct stat after = node.status("PCBOARD.SYS");
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(after.st_mode & 07777, 0644u);
  EXPECT_EQ(node.entries(), std::vector<std::string>{"PCBOARD.SYS"});
}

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
  EXPECT_EQ(node.calls_named("ftruncate"), 1);
  EXPECT_EQ(node.calls_named("write"), 1);
  EXPECT_EQ(node.dir.read("TAVIK.BAT"), content.substr(0, 512));

  node.put(content.substr(513));
  EXPECT_EQ(node.calls_named("write"), 1);
  node.close();
  EXPECT_EQ(node.calls_named("write"), 2);
  EXPECT_EQ(node.calls_named("ftruncate"), 1);
  EXPECT_EQ(node.dir.read("TAVIK.BAT"), content);
}

TEST(OutputChannel, ARecordLengthSetsTheBufferSize) {
  Node node;
  node.open("TAVIK.BAT", kOpenOutput, 1, 64);
  node.put(numbered_bytes(65));
  EXPECT_EQ(node.dir.read("TAVIK.BAT"), numbered_bytes(64));
  node.close();
  EXPECT_EQ(node.dir.read("TAVIK.BAT"), numbered_bytes(65));
}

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

TEST(OutputChannel, ColumnCountsPrintableBytesSinceTheCarriageReturn) {
  Node node;
  node.open("TAVIK.BAT", kOpenOutput, 1);
  const Channel& channel = *node.channels.find_channel(1);
  node.put("AB\x01 ");
  EXPECT_EQ(channel.column, 3);
  node.put("\n");
  EXPECT_EQ(channel.column, 3);
  node.put("\r");
  EXPECT_EQ(channel.column, 0);
  node.put("\r\nxy\xE9");
  EXPECT_EQ(channel.column, 3);
}

TEST(CloseChannels, ClosesTheListedOpenChannelsInOrder) {
  Node node;
  node.dir.write("TAVIK.SET", "SETTINGS");
  node.open("TAVIK.SET", kOpenInput, 1);
  node.open("TAVIK.BAT", kOpenOutput, 2);
  node.dir.write("PCBOARD.SYS", "DROP");
  node.open("PCBOARD.SYS", kOpenByteStream, 255);
  node.put("BATCH", 2);

  const int16_t some[] = {3, 2, 200, 2};
  node.channels.close_channels(some);
  EXPECT_EQ(node.channels.find_channel(2), nullptr);
  EXPECT_NE(node.channels.find_channel(1), nullptr);
  EXPECT_NE(node.channels.find_channel(255), nullptr);
  EXPECT_EQ(node.dir.read("TAVIK.BAT"), "BATCH");

  node.open("TAVIK.BAT", kOpenOutput, 2);  // the number is free again
  node.put("AGAIN", 2);
  node.close_all();
  for (const int16_t channel : {int16_t{1}, int16_t{2}, int16_t{255}}) {
    EXPECT_EQ(node.channels.find_channel(channel), nullptr);
  }
  EXPECT_EQ(node.dir.read("TAVIK.BAT"), "AGAIN");
}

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
  const std::size_t calls = node.host.log.size();
  EXPECT_EQ(error_number_of([&] { node.close(1); }), 0);
  EXPECT_EQ(node.host.log.size(), calls);
}

TEST(CharacterDevice, GetsTheFlagAndAOneByteBuffer) {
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
    ASSERT_EQ(::symlink("/dev/null", node.dir.file("SINK").c_str()), 0);
    node.open("sink", c.mode_word, 1, c.record_length);
    const Channel* channel = node.channels.find_channel(1);
    ASSERT_NE(channel, nullptr);
    EXPECT_TRUE(channel->character_device);
    EXPECT_EQ(channel->buffer_size, 1);
    EXPECT_FALSE(channel->truncate_pending);
    node.close();
  }
}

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
  EXPECT_EQ(node.channels.find_channel(1)->index, 1);
  node.channels.flush_channel(*node.channels.find_channel(1));
  EXPECT_EQ(node.calls_named("write"), 2);
  node.put("C");
  node.close();
  EXPECT_EQ(node.calls_named("write"), 2);
  EXPECT_EQ(node.calls_named("ftruncate"), 0);
}

TEST(CharacterDevice, AnItemLosesItsEndOfTextBytesAndGoesOutAByteAtATime) {
  Node node;
  ASSERT_EQ(::symlink("/dev/null", node.dir.file("SINK").c_str()), 0);
  node.open("SINK", kOpenOutput, 1);
  node.put(
      "\x1A"
      "AB\x1A\x1A"
      "C\x1A");
  // A and B went out as B and C found the one-byte buffer full; the end-of-text bytes never
  // took a place in it, nor a column.
  EXPECT_EQ(node.calls_named("write"), 2);
  const Channel& channel = *node.channels.find_channel(1);
  EXPECT_EQ(channel.index, 1);
  EXPECT_EQ(channel.column, 3);
}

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
  constexpr const char* kCannotDrop = "cannot drop privileges";
  const auto prepare = [&]() -> std::string {
    if (::geteuid() == 0 &&
        (::setgroups(0, nullptr) != 0 || ::setresgid(65534, 65534, 65534) != 0 ||
         ::setresuid(65534, 65534, 65534) != 0)) {
      return kCannotDrop;
    }
    return {};
  };
  const std::string report = report_from_child(prepare, check);
  if (report == kCannotDrop || report == "child process failed") return std::nullopt;
  return report;
}

TEST(OpenChannel, AReadOnlyFileOpensAsByteStreamAtTheThirdAttempt) {
  TempDir dir;
  ScopedCurrentDirectory here(dir.path());
  ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);  // the unprivileged user may look inside
  dir.write("PCBOARD.SYS", "DROP FILE");
  ASSERT_EQ(::chmod(dir.file("PCBOARD.SYS").c_str(), 0444), 0);

  const std::optional<std::string> report = run_unprivileged([] {
    FaultyFiles host;
    FileServices files(host);
    Channels channels(files);
    std::string result;
    for (const uint16_t mode_word : {kOpenByteStream, kOpenSharedByteStream}) {
      host.log.clear();
      channels.open_channel(String("pcboard.sys"), 1, -1, mode_word);
      const int opens = static_cast<int>(std::count(host.log.begin(), host.log.end(), "open"));
      result += "opens " + std::to_string(opens) + ", read ";
      result += channels.read_chars(4, 1).bytes();
      result += channels.read_chars(20, 1).bytes();
      result += "; ";
      channels.close_all_channels();
    }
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
