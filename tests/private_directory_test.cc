#include "door/session/private_directory.h"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "support/child_process.h"
#include "support/temp_dir.h"

namespace tavik::door {
namespace {

using testing::TempDir;

// The names in the directory at `path`, sorted.
std::vector<std::string> names_in(const std::string& path) {
  std::vector<std::string> names;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(path, error)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// A tree `depth` directories deep under `top` (open), each named A with a file in it, the
// name that the removal gives a directory it moves among them, and at half the depth a link
// to `outside`; false when any part cannot be made.
bool make_deep_tree(int top, int depth, const std::string& outside) {
  UniqueFd at(::fcntl(top, F_DUPFD_CLOEXEC, 0));
  for (int level = 0; level < depth; ++level) {
    if (::mkdirat(at.get(), "A", 0755) != 0) return false;
    UniqueFd file(::openat(at.get(), "F.TXT", O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
    if (!file) return false;
    if (level == 3 && ::mkdirat(at.get(), "removing.0", 0755) != 0) return false;
    if (level == depth / 2 && ::symlinkat(outside.c_str(), at.get(), "OUT") != 0) return false;
    at.reset(::openat(at.get(), "A", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!at) return false;
  }
  return true;
}

constexpr int kDeep = 200;

// A door may make its drive D: tree as deep as it likes: the session removes all of it, and
// nothing that a link inside leads to.
TEST(PrivateDirectory, RemovesADoorsTreeHoweverDeep) {
  TempDir parent;
  TempDir outside;
  outside.write("KEPT", "x");
  Step<PrivateDirectory> made = PrivateDirectory::make(parent.path());
  ASSERT_FALSE(made.stopped()) << made.stop().why;
  PrivateDirectory& directory = made.made();
  ASSERT_FALSE(directory.fill(outside.path(), "[dosbox]\n").has_value());
  const UniqueFd steps(
      ::openat(directory.descriptor(), private_layout::kSteps, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  ASSERT_TRUE(make_deep_tree(steps.get(), kDeep, outside.path()));
  directory.remove();
  EXPECT_EQ(parent.entries(), std::vector<std::string>{});
  EXPECT_EQ(outside.read("KEPT"), "x");
}

// A dead session's directory with a tree as deep is removed whole by the next session, and so
// is what an interrupted removal left at its top: a `removing.0` that holds a directory and a
// file, whose name the next removal's first move would take were it to replace what is there.
TEST(PrivateDirectory, ADeadSessionsDeepTreeIsRemovedByTheNext) {
  TempDir parent;
  TempDir outside;
  outside.write("KEPT", "x");
  const std::string dead = parent.file("tavik-door.Dead0001");
  ASSERT_EQ(::mkdir(dead.c_str(), 0700), 0);
  const UniqueFd top(::open(dead.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  ASSERT_TRUE(UniqueFd(::openat(top.get(), "lock", O_WRONLY | O_CREAT | O_CLOEXEC, 0600)));
  ASSERT_EQ(::mkdirat(top.get(), "dos", 0700), 0);
  const UniqueFd steps(::openat(top.get(), "dos", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  ASSERT_TRUE(make_deep_tree(steps.get(), kDeep, outside.path()));
  ASSERT_EQ(::mkdirat(top.get(), "removing.0", 0700), 0);
  const UniqueFd left(::openat(top.get(), "removing.0", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  ASSERT_EQ(::mkdirat(left.get(), "A", 0700), 0);
  ASSERT_TRUE(UniqueFd(::openat(left.get(), "A/F.TXT", O_WRONLY | O_CREAT | O_CLOEXEC, 0600)));
  ASSERT_TRUE(UniqueFd(::openat(left.get(), "F.TXT", O_WRONLY | O_CREAT | O_CLOEXEC, 0600)));

  Step<PrivateDirectory> next = PrivateDirectory::make(parent.path());
  ASSERT_FALSE(next.stopped()) << next.stop().why;
  EXPECT_EQ(parent.entries(), std::vector<std::string>{next.made().name()});
  EXPECT_EQ(outside.read("KEPT"), "x");
}

// A TMPDIR of another user's (not root's) is refused whatever its mode: its owner may rename
// what is in it, and change the mode; root's, as /tmp is, and one's own are taken.
TEST(PrivateDirectory, RefusesATmpdirThatAnotherUserOwns) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root can give a directory to another user";
  struct Case {
    mode_t mode;
    uid_t owner;
    bool refused;
  };
  const Case cases[] = {
      {0700, 65534, true},
      {01777, 65534, true},
      {0755, 0, false},
      {01777, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.mode) + " of user " + std::to_string(c.owner));
    TempDir parent;
    ASSERT_EQ(::chmod(parent.path().c_str(), c.mode), 0);
    ASSERT_EQ(::chown(parent.path().c_str(), c.owner, 0), 0);
    {
      Step<PrivateDirectory> made = PrivateDirectory::make(parent.path());
      EXPECT_EQ(made.stopped(), c.refused);
      if (made.stopped()) {
        EXPECT_EQ(made.stop().why, "TMPDIR " + parent.path() +
                                       " belongs to another user, who could swap the session's "
                                       "private directory; set TMPDIR to a directory of the "
                                       "node's user");
      }
    }
    EXPECT_EQ(parent.entries(), std::vector<std::string>{});
  }
}

// What cannot be removed (a directory of the door's that its user may not write, here) leaves
// the private directory with its lock file, so that a later session knows it for a dead
// session's and removes it once it can. Run as user 65534 when the tests run as root, whom the
// bits do not bind.
TEST(PrivateDirectory, ADirectoryThatCannotBeEmptiedKeepsItsLock) {
  TempDir parent;
  if (::geteuid() == 0) {
    ASSERT_EQ(::chown(parent.path().c_str(), 65534, 65534), 0);
  }
  const auto as_unprivileged = []() -> std::string {
    if (::geteuid() == 0 &&
        (::setgroups(0, nullptr) != 0 || ::setresgid(65534, 65534, 65534) != 0 ||
         ::setresuid(65534, 65534, 65534) != 0)) {
      return "cannot drop privileges";
    }
    return {};
  };
  const std::string report = testing::report_from_child(as_unprivileged, [&] {
    std::string said;
    std::string left;
    {
      Step<PrivateDirectory> made = PrivateDirectory::make(parent.path());
      if (made.stopped()) return said + "not made";
      PrivateDirectory& directory = made.made();
      left = parent.file(directory.name());
      const std::string stuck = left + "/STUCK";
      if (::mkdir(stuck.c_str(), 0755) != 0 || ::mkdir((stuck + "/A").c_str(), 0755) != 0 ||
          ::chmod(stuck.c_str(), 0555) != 0) {
        return said + "no tree";
      }
      directory.remove();
    }
    for (const std::string& name : names_in(left)) said += name + " ";
    said += "| ";
    ::chmod((left + "/STUCK").c_str(), 0755);
    Step<PrivateDirectory> next = PrivateDirectory::make(parent.path());
    if (next.stopped()) return said + "next not made";
    said += names_in(parent.path()) == std::vector<std::string>{next.made().name()} ? "removed"
                                                                                    : "left";
    return said;
  });
  if (report == "cannot drop privileges" || report == "child process failed") {
    GTEST_SKIP() << "cannot run a child process as the unprivileged user 65534";
  }
  EXPECT_EQ(report, "STUCK lock | removed");
}

}  // namespace
}  // namespace tavik::door
