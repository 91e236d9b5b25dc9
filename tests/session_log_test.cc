#include "door/base/session_log.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>

#include "support/child_process.h"
#include "support/temp_dir.h"

namespace tavik::testing {
namespace {

using door::escape_control_bytes;
using door::SessionLog;

struct EscapeCase {
  const char* name;
  std::string text;
  std::string shown;
};

TEST(SessionLogLines, ShowEveryControlByteEscaped) {
  const EscapeCase cases[] = {
      {"plain text", "session on /bbs/node 1", "session on /bbs/node 1"},
      {"a newline", "/bbs/a\nb", "/bbs/a\\nb"},
      {"a carriage return", "node\r", "node\\r"},
      {"a tab", "a\tb", "a\\tb"},
      {"an escape sequence", "node\x1b[2J", "node\\x1b[2J"},
      {"NUL", std::string("a\0b", 3), "a\\x00b"},
      {"the last control byte", "\x1f", "\\x1f"},
      {"delete", "\x7f", "\\x7f"},
      {"a backslash, so that no escape is ambiguous", "C:\\n", "C:\\\\n"},
      {"UTF-8 above U+009F as it is", "caf\xc3\xa9 \xd1\x80 \xe2\x95\x9b",
       "caf\xc3\xa9 \xd1\x80 \xe2\x95\x9b"},
      {"CSI, OSC and ST in UTF-8",
       "xterm\xc2\x9b"
       "2J\xc2\x9d"
       "0;x\xc2\x9c",
       "xterm\\xc2\\x9b"
       "2J\\xc2\\x9d"
       "0;x\\xc2\\x9c"},
      {"the first and last C1 in UTF-8", "\xc2\x80\xc2\x9f", "\\xc2\\x80\\xc2\\x9f"},
      {"C1 bytes by themselves",
       "a\x9b"
       "2J\x80\x9f",
       "a\\x9b"
       "2J\\x80\\x9f"},
      {"a C1 byte after a cut UTF-8 lead", "\xe2\x9b", "\xe2\\x9b"},
      {"bytes from A0h by themselves as they are", "\xa0\xff\xc3", "\xa0\xff\xc3"},
  };
  for (const EscapeCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(escape_control_bytes(c.text), c.shown);
  }
}

TEST(SessionLogFile, IsMadeForTheOwnerAloneAndAppendedToLineByLine) {
  const TempDir dir;
  {
    SessionLog log;
    ASSERT_EQ(log.append_to(dir.file("door.log")), std::nullopt);
    log.say("the first line");
  }
  struct stat status {};
  ASSERT_EQ(::stat(dir.file("door.log").c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 07777, 0600u);
  {
    SessionLog log;
    ASSERT_EQ(log.append_to(dir.file("door.log")), std::nullopt);
    log.say("session on /bbs/a\nb\x1b[2J");
  }
  const std::string text = dir.read("door.log");
  const std::size_t first = text.find('\n');
  ASSERT_NE(first, std::string::npos);
  EXPECT_NE(text.substr(0, first).find("]: the first line"), std::string::npos) << text;
  // The second line is one line, its control bytes shown, not sent.
  EXPECT_NE(text.substr(first + 1).find("]: session on /bbs/a\\nb\\x1b[2J\n"), std::string::npos)
      << text;
  EXPECT_EQ(text.find('\x1b'), std::string::npos);
  EXPECT_EQ(text.find('\n', first + 1), text.size() - 1);
}

struct RefusedLogCase {
  const char* name;
  // Makes what the log's path names in `dir`, and returns that path.
  std::function<std::string(const TempDir& dir)> make;
  const char* said;
  bool reader = false;  // a reader holds the FIFO open meanwhile
};

// Each is refused at once: the open is tried in a child that an alarm ends should it wait.
TEST(SessionLogFile, RefusesAnythingButARegularFileAtOnce) {
  const RefusedLogCase cases[] = {
      {"a FIFO with no reader",
       [](const TempDir& dir) {
         EXPECT_EQ(::mkfifo(dir.file("fifo").c_str(), 0600), 0);
         return dir.file("fifo");
       },
       "is not a regular file"},
      {"a FIFO with a reader",
       [](const TempDir& dir) {
         EXPECT_EQ(::mkfifo(dir.file("fifo").c_str(), 0600), 0);
         return dir.file("fifo");
       },
       "is not a regular file", true},
      {"a device", [](const TempDir&) { return std::string("/dev/null"); },
       "is not a regular file"},
      {"a directory",
       [](const TempDir& dir) {
         EXPECT_EQ(::mkdir(dir.file("logs").c_str(), 0700), 0);
         return dir.file("logs");
       },
       "is not a regular file"},
      {"a symbolic link to a file",
       [](const TempDir& dir) {
         dir.write("elsewhere", "");
         EXPECT_EQ(::symlink(dir.file("elsewhere").c_str(), dir.file("door.log").c_str()), 0);
         return dir.file("door.log");
       },
       "is a symbolic link"},
      {"a dangling symbolic link",
       [](const TempDir& dir) {
         EXPECT_EQ(::symlink(dir.file("elsewhere").c_str(), dir.file("door.log").c_str()), 0);
         return dir.file("door.log");
       },
       "is a symbolic link"},
      {"a missing directory", [](const TempDir& dir) { return dir.file("none/door.log"); },
       "cannot append to it: No such file or directory"},
  };
  for (const RefusedLogCase& c : cases) {
    SCOPED_TRACE(c.name);
    const TempDir dir;
    const std::string path = c.make(dir);
    const bool elsewhere = dir.exists("elsewhere");
    const std::string said = report_from_child(
        [&] {
          ::alarm(10);
          // Open for the child's life.
          if (c.reader) static_cast<void>(::open(path.c_str(), O_RDONLY | O_NONBLOCK));
          return std::string();
        },
        [&path] {
          SessionLog log;
          return log.append_to(path).value_or("taken");
        });
    EXPECT_NE(said.find("--log: " + path), std::string::npos) << said;
    EXPECT_NE(said.find(c.said), std::string::npos) << said;
    // Nothing was made or written through a link.
    EXPECT_EQ(dir.exists("elsewhere"), elsewhere);
    if (elsewhere) {
      EXPECT_EQ(dir.read("elsewhere"), "");
    }
    EXPECT_FALSE(dir.exists("none"));
  }
}

}  // namespace
}  // namespace tavik::testing
