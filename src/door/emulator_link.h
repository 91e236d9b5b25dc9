#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>

#include "door/descriptors.h"

namespace tavik::door {

// The emulator's end of COM1: tavik-door listens on a port of the loopback address that the
// system picks, and the emulator's null modem dials it. Any local user can reach a loopback
// port, and the caller types a password over this link, so only a connection that a process
// of this user made is taken; any other is closed at once.
class EmulatorLink {
 public:
  // Listens on 127.0.0.1; false and errno when no socket can be had.
  bool listen();
  uint16_t port() const { return port_; }
  // The listener, for poll, while no connection has been taken.
  int listener() const { return listener_.get(); }
  // Takes one waiting connection. Returns it once it proves to be this user's, and closes the
  // listener; returns an invalid descriptor for a connection refused, or none waiting.
  UniqueFd accept_own();
  // How many connections were refused as another user's.
  int refused() const { return refused_; }

 private:
  UniqueFd listener_;
  uint16_t port_ = 0;
  int refused_ = 0;
};

// The owner of the TCP connection whose local end is 127.0.0.1:`from_port` and whose remote end
// is 127.0.0.1:`to_port`, as the kernel's socket diagnostics tell it for that one socket; none
// when there is no such connection or the kernel does not say.
std::optional<uid_t> owner_of_loopback_connection(uint16_t from_port, uint16_t to_port);

}  // namespace tavik::door
