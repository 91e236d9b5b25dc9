#pragma once

#include "files/host_files.h"

namespace tavik {

// How a take of the node's lock came out.
enum class NodeLock {
  taken,            // this descriptor holds it now, or held it already
  held_by_another,  // another open of the directory holds it
  not_supported,    // the file system cannot lock
};

// The node's lock, as tavik, tavik-door and tavik-door's check all take it: an exclusive flock
// on a descriptor of the node's directory itself, no lock file, so that nothing is made in the
// node and the lock goes with the last descriptor that holds it, however its holder ends.
// Taken without waiting, and again after a signal interrupts the call.
NodeLock lock_node(HostFiles& host, int directory);

}  // namespace tavik
