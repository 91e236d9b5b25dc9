/*
 * Checks how writes and closes behave when the host stores too little, is interrupted or refuses.
 * The write loop runs against a scripted callable that keeps the bytes it takes and counts its
 * calls, so each case can compare the return value, errno, the number of calls and the stored
 * prefix. The close is played by lambdas that set errno themselves, and the last test goes through
 * a real pipe.
 */
#include "files/host_call.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <string>
#include <vector>

#include "files/posix_write.h"

namespace tavik {
namespace {

// A write call that answers from a script, one answer a call: a count of bytes to store (as
// many as are left when it is larger), 0, or -1 with the errno beside it.
struct ScriptedWrite {
  struct Answer {
    ssize_t stored;
    int error = 0;
  };
  std::vector<Answer> script;
  std::string stored;
  std::size_t calls = 0;

  ssize_t operator()(const void* bytes, std::size_t size) {
    // Past the end of the script a call stores all it is offered, so an empty script means one
    // full write; after {3}, {3}, {3} of 10 bytes the fourth call is offered the last 1.
    const Answer answer =
        calls < script.size() ? script[calls] : Answer{static_cast<ssize_t>(size)};
    ++calls;
    if (answer.stored < 0) {
      errno = answer.error;
      return -1;
    }
    const auto taken = std::min(size, static_cast<std::size_t>(answer.stored));
    stored.append(static_cast<const char*>(bytes), taken);
    return static_cast<ssize_t>(taken);
  }
};

struct WriteCase {
  const char* what;
  std::vector<ScriptedWrite::Answer> script;
  int want;        // what write_whole returns
  int want_errno;  // when it fails
  std::size_t calls;
  std::size_t stored;
};

TEST(WriteWhole, GoesOnFromShortWritesAndInterruptionsAndStopsAtAWriteThatStoresNothing) {
  const WriteCase cases[] = {
      {"one write", {}, 0, 0, 1, 10},
      {"short writes", {{3}, {3}, {3}}, 0, 0, 4, 10},
      {"interrupted, then the rest", {{-1, EINTR}, {4}, {-1, EINTR}}, 0, 0, 4, 10},
      {"nothing stored at once", {{0}}, -1, ENOSPC, 1, 0},
      {"a short write, then nothing stored", {{6}, {0}}, -1, ENOSPC, 2, 6},
      {"a short write, then a failure", {{6}, {-1, EIO}}, -1, EIO, 2, 6},
      {"a failure that is no interruption", {{-1, EBADF}}, -1, EBADF, 1, 0},
  };
  for (const WriteCase& c : cases) {
    SCOPED_TRACE(c.what);
    ScriptedWrite write{.script = c.script};
    // A scripted 0 leaves errno alone, so ENOSPC after this reset can only come from write_whole
    // itself.
    errno = 0;
    const int outcome = write_whole(
        "0123456789", 10, [&](const void* bytes, std::size_t size) { return write(bytes, size); });
    EXPECT_EQ(outcome, c.want);
    if (c.want != 0) {
      EXPECT_EQ(errno, c.want_errno);
    }
    EXPECT_EQ(write.calls, c.calls);
    EXPECT_EQ(write.stored, std::string("0123456789").substr(0, c.stored));
  }
}

TEST(ClosedOnce, AnInterruptedCloseHasClosedTheDescriptor) {
  int calls = 0;
  const auto interrupted = [&] {
    ++calls;
    errno = EINTR;
    return -1;
  };
  EXPECT_EQ(closed_once(interrupted), 0);
  EXPECT_EQ(calls, 1);  // never made again: the descriptor may be another file's by now
  errno = 0;
  EXPECT_EQ(closed_once([] {
              errno = EIO;
              return -1;
            }),
            -1);
  EXPECT_EQ(errno, EIO);
}

TEST(WriteAll, WritesEveryByteToADescriptorAndReportsARefusal) {
  int pipe_ends[2];
  ASSERT_EQ(::pipe(pipe_ends), 0);
  EXPECT_TRUE(write_all(pipe_ends[1], "bytes"));
  // Eight zeroed bytes for five read leave a terminator for std::string(got).
  char got[8] = {};
  EXPECT_EQ(::read(pipe_ends[0], got, sizeof got), 5);
  EXPECT_EQ(std::string(got), "bytes");
  ::close(pipe_ends[0]);
  ::close(pipe_ends[1]);
  // Both ends are closed, so the number names no open descriptor and the write gets EBADF.
  errno = 0;
  EXPECT_FALSE(write_all(pipe_ends[1], "bytes"));
  EXPECT_EQ(errno, EBADF);
}

}  // namespace
}  // namespace tavik
