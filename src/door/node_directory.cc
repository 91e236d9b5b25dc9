/*
 * Claims a node's directory for a session: it is opened, locked through that descriptor and only
 * then entered, so a busy node is refused before the process changes directory.
 */
#include "door/node_directory.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/file.h>
#include <unistd.h>

#include "files/file_services.h"
#include "files/host_call.h"
#include "files/host_files.h"

namespace tavik::door {

NodeDirectory::Opened NodeDirectory::open(const std::string& path) {
  lock_.reset(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOCTTY));
  if (!lock_) return errno == EACCES ? Opened::unreadable : Opened::missing;
  Opened opened = Opened::locked;
  if (retry_interrupted([&] { return ::flock(lock_.get(), LOCK_EX | LOCK_NB); }) != 0) {
    if (errno == EWOULDBLOCK) return Opened::busy;
    // A file system that cannot lock: the session goes on, as tavik's run does.
    opened = Opened::lockless;
  }
  // Entering by descriptor instead of by path lands in the very directory that was locked, even if
  // the path has been renamed or relinked since.
  if (::fchdir(lock_.get()) != 0) return Opened::not_entered;
  char resolved[PATH_MAX];
  if (::getcwd(resolved, sizeof resolved) == nullptr) return Opened::not_entered;
  path_ = resolved;
  return opened;
}

void NodeDirectory::cut_batch() {
  PosixFiles host;
  FileServices(host).empty_regular_files_named("TAVIK.BAT");
}

}  // namespace tavik::door
