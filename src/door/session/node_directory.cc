#include "door/session/node_directory.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/file.h>
#include <unistd.h>

#include "files/host_files.h"
#include "files/node_lock.h"
#include "run/launch_batch.h"

namespace tavik::door {

NodeDirectory::Opened NodeDirectory::open(const std::string& path, Hold hold) {
  const int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOCTTY;
  const bool looking = hold == Hold::look_only;
  lock_.reset(::open(path.c_str(), flags | (looking ? O_NOATIME : 0)));
  // O_NOATIME is for the directory's owner alone.
  if (!lock_ && looking && errno == EPERM) lock_.reset(::open(path.c_str(), flags));
  if (!lock_) {
    switch (errno) {
      case ENOENT:
      case ENOTDIR: return Opened::missing;
      case EACCES: return Opened::unreadable;
      default: return Opened::failed;
    }
  }
  // Where the file system cannot lock, the session goes on, as tavik's run does.
  PosixFiles host;
  Opened opened = Opened::locked;
  switch (lock_node(host, lock_.get())) {
    case NodeLock::taken:
      if (looking) ::flock(lock_.get(), LOCK_UN);
      break;
    case NodeLock::held_by_another:
      if (!looking) return Opened::busy;
      opened = Opened::busy;
      break;
    case NodeLock::not_supported: opened = Opened::lockless; break;
  }
  if (::fchdir(lock_.get()) != 0) return Opened::not_entered;
  char resolved[PATH_MAX];
  if (::getcwd(resolved, sizeof resolved) == nullptr) return Opened::not_entered;
  path_ = resolved;
  return opened;
}

void NodeDirectory::cut_batch() {
  PosixFiles host;
  FileServices files(host);
  LaunchBatch::empty_every_spelling(files);
}

}  // namespace tavik::door
