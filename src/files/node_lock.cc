/*
 * Asks for the lock without waiting and sorts the failures: EWOULDBLOCK means another holder, any
 * other errno not_supported.
 */
#include "files/node_lock.h"

#include <sys/file.h>

#include <cerrno>

#include "files/host_call.h"

namespace tavik {

NodeLock lock_node(HostFiles& host, int directory) {
  if (retry_interrupted([&] { return host.flock(directory, LOCK_EX | LOCK_NB); }) == 0) {
    return NodeLock::taken;
  }
  return errno == EWOULDBLOCK ? NodeLock::held_by_another : NodeLock::not_supported;
}

}  // namespace tavik
