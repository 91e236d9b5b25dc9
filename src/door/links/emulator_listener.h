#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>

#include "door/base/descriptors.h"
#include "door/base/session_step.h"

namespace tavik::door {

// The emulator's end of COM1: tavik-door listens on a port of the loopback address that the
// system picks, and the emulator's null modem dials it. Any local user can reach a loopback
// port, and the caller types a password over this link, so only the emulator's own connection
// is taken: one whose other end is a socket that the emulator's process holds. Any other is
// closed at once, and the port goes on listening.
class EmulatorListener {
 public:
  // Listens on a port of 127.0.0.1 that the system picks; why the session stops (1) when no
  // socket can be had.
  static Step<EmulatorListener> listen();
  uint16_t port() const { return port_; }
  // The listener, for poll, while no connection has been taken.
  int descriptor() const { return listener_.get(); }
  // Takes one waiting connection. Returns it once its other end proves to be a socket of the
  // process `emulator`, and closes the listener; returns an invalid descriptor for a connection
  // refused, or none waiting.
  UniqueFd accept_emulator(pid_t emulator);
  // How many connections were refused as not the emulator's.
  int refused() const { return refused_; }

 private:
  UniqueFd listener_;
  uint16_t port_ = 0;
  int refused_ = 0;
};

// One end of a TCP connection on the loopback address, as the kernel's socket diagnostics tell
// it. A socket that its process has closed but the kernel still holds (FIN_WAIT2, TIME_WAIT)
// is held by no process: the kernel gives its inode as 0, and in TIME_WAIT its owner as root.
struct LoopbackSocket {
  uid_t owner = 0;
  uint64_t inode = 0;
  bool established = false;
};

// The socket whose local end is 127.0.0.1:`from_port` and whose remote end is
// 127.0.0.1:`to_port`, found by one request for that socket; none when there is no such
// socket or the kernel does not say.
std::optional<LoopbackSocket> loopback_socket(uint16_t from_port, uint16_t to_port);

// True when `inode` is a socket among the open descriptors of `process`, as /proc lists them.
bool process_holds_socket(pid_t process, uint64_t inode);

}  // namespace tavik::door
