#include "door/session/node_directory.h"

#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <unistd.h>

#include <vector>

#include "support/temp_dir.h"

namespace tavik::door {
namespace {

using testing::ScopedCurrentDirectory;
using testing::TempDir;

// Only a path that names no directory is a missing node: a host out of descriptors is said as
// it is, never as "no node directory".
TEST(NodeDirectory, IsMissingOnlyWhereNoDirectoryIs) {
  TempDir node;
  node.write("file", "");
  ScopedCurrentDirectory back_here(node.path());
  EXPECT_EQ(NodeDirectory().open(node.file("gone")), NodeDirectory::Opened::missing);
  EXPECT_EQ(NodeDirectory().open(node.file("file")), NodeDirectory::Opened::missing);

  struct rlimit kept {};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &kept), 0);
  std::vector<int> filled;
  struct rlimit few = kept;
  few.rlim_cur = 16;
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &few), 0);
  for (int fd; (fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;) filled.push_back(fd);
  NodeDirectory none;
  const NodeDirectory::Opened opened = none.open(node.path());
  const int error = errno;
  for (int fd : filled) ::close(fd);
  ::setrlimit(RLIMIT_NOFILE, &kept);
  EXPECT_EQ(opened, NodeDirectory::Opened::failed);
  EXPECT_EQ(error, EMFILE);
}

// A look (--check's) enters the node and holds no lock: a node another holds is entered all the
// same and said busy; one nobody holds is free for a session the moment the look is over.
TEST(NodeDirectory, ALookHoldsNoLock) {
  TempDir node;
  ScopedCurrentDirectory back_here(node.path());
  {
    NodeDirectory looked;
    EXPECT_EQ(looked.open(node.path(), NodeDirectory::Hold::look_only),
              NodeDirectory::Opened::locked);
    EXPECT_EQ(looked.path(), node.path());
    NodeDirectory session;
    EXPECT_EQ(session.open(node.path()), NodeDirectory::Opened::locked);
    NodeDirectory second;
    EXPECT_EQ(second.open(node.path()), NodeDirectory::Opened::busy);
    NodeDirectory looked_again;
    EXPECT_EQ(looked_again.open(node.path(), NodeDirectory::Hold::look_only),
              NodeDirectory::Opened::busy);
    EXPECT_EQ(looked_again.path(), node.path());
  }
}

}  // namespace
}  // namespace tavik::door
