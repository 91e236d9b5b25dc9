#pragma once

#include <cstdint>
#include <string>

#include "door/base/descriptors.h"

namespace tavik::door {

// The node's directory, held for one session: opened, locked, and the current directory from
// then on, so that tavik, the batch's cut and the emulator's drive C: all meet the directory
// that was locked, whatever its path holds. --check opens it the same way, to look only.
class NodeDirectory {
 public:
  enum class Opened : uint8_t {
    locked,       // opened, locked and entered
    lockless,     // opened and entered on a file system that cannot lock at all, as tavik goes on
    missing,      // no such directory (errno ENOENT or ENOTDIR)
    unreadable,   // it may not be read, so neither the lock nor every spelling of the batch
    failed,       // it could not be opened for another reason (errno says why: EMFILE, say)
    not_entered,  // opened and locked, but it cannot be the current directory
    busy,         // another session, or a tavik run, holds the lock
  };

  // How long the lock is held.
  enum class Hold : uint8_t {
    session,    // until this ends; a busy node is not entered
    look_only,  // given back at once, and a busy node entered all the same (--check's), its
                // access time kept where the host lets this user
  };

  // Opens `path` and takes its lock (tavik's own, files/node_lock.h), then changes into it.
  Opened open(const std::string& path, Hold hold = Hold::session);
  // The directory's absolute path, as the host resolved it when it was opened.
  const std::string& path() const { return path_; }
  // The descriptor that holds the lock, to hand down to tavik and the session's guard; open on
  // the directory whatever the current one is.
  int lock_descriptor() const { return lock_.get(); }
  // Cuts every spelling of TAVIK.BAT in the node to 0 bytes, as tavik cuts it: it holds the
  // caller's password.
  static void cut_batch();

 private:
  UniqueFd lock_;
  std::string path_;
};

}  // namespace tavik::door
