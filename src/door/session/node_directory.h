#pragma once

#include <cstdint>
#include <string>

#include "door/base/descriptors.h"

namespace tavik::door {

// The node's directory, held for one session: opened, locked, and the current directory from
// then on, so that tavik, the batch's cut and the emulator's drive C: all meet the directory
// that was locked, whatever its path holds.
class NodeDirectory {
 public:
  enum class Opened : uint8_t {
    locked,       // opened, locked and entered
    lockless,     // opened and entered on a file system that cannot lock at all, as tavik goes on
    missing,      // no such directory
    unreadable,   // it may not be read, so neither the lock nor every spelling of the batch
    not_entered,  // opened and locked, but it cannot be the current directory
    busy,         // another session, or a tavik run, holds the lock
  };

  // Opens `path` and takes its lock (tavik's own, files/node_lock.h), then changes into it.
  Opened open(const std::string& path);
  // The directory's absolute path, as the host resolved it when it was opened.
  const std::string& path() const { return path_; }
  // The descriptor that holds the lock, to hand down to tavik and the session's guard.
  int lock_descriptor() const { return lock_.get(); }
  // Cuts every spelling of TAVIK.BAT in the node to 0 bytes, as tavik cuts it: it holds the
  // caller's password.
  static void cut_batch();

 private:
  UniqueFd lock_;
  std::string path_;
};

}  // namespace tavik::door
