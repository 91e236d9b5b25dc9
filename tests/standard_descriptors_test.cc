#include "files/standard_descriptors.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "support/child_process.h"

namespace tavik {
namespace {

using testing::report_from_child;

// What descriptor `fd` is, as the check below needs it: "closed", "null, read-write",
// "null, read-only"... or "other" for anything but /dev/null.
std::string what_is(int fd) {
  struct stat status {};
  struct stat null_device {};
  if (::fstat(fd, &status) != 0) return "closed";
  if (::stat("/dev/null", &null_device) != 0) return "no /dev/null";
  if (!S_ISCHR(status.st_mode) || status.st_rdev != null_device.st_rdev) return "other";
  switch (::fcntl(fd, F_GETFL) & O_ACCMODE) {
    case O_RDWR: return "null, read-write";
    case O_RDONLY: return "null, read-only";
    default: return "null, write-only";
  }
}

// A program started with some of 0 to 2 closed gets each on /dev/null, open both ways so that
// a write to standard output or error goes nowhere rather than failing; a descriptor that is
// open is left as it is.
TEST(StandardDescriptors, EachClosedOneIsOpenedOnDevNullForReadingAndWriting) {
  struct Case {
    const char* closed;  // of 0, 1 and 2
  };
  for (const Case& row : {Case{"012"}, Case{"1"}, Case{"2"}, Case{"02"}}) {
    const std::string closed = row.closed;
    std::string expected;
    for (const char fd : std::string("012")) {
      expected += std::string(1, fd) + ": " +
                  (closed.find(fd) != std::string::npos ? "null, read-write" : "other") + "\n";
    }
    const std::string seen = report_from_child(
        [&] {
          // Each open one on a pipe, which the opening must leave alone.
          int ends[2];
          if (::pipe(ends) != 0) return std::string("no pipe");
          for (int fd = 0; fd <= 2; ++fd) {
            if (closed.find(static_cast<char>('0' + fd)) != std::string::npos) {
              ::close(fd);
            } else {
              ::dup2(ends[1], fd);
            }
          }
          if (ends[0] > 2) ::close(ends[0]);
          if (ends[1] > 2) ::close(ends[1]);
          return std::string();
        },
        [] {
          const bool all_open = open_closed_standard_descriptors();
          std::string report = all_open ? "" : "not all open\n";
          for (int fd = 0; fd <= 2; ++fd) report += std::to_string(fd) + ": " + what_is(fd) + "\n";
          return report;
        });
    EXPECT_EQ(seen, expected) << "closed: " << closed;
  }
}

}  // namespace
}  // namespace tavik
