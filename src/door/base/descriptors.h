#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "files/posix_write.h"

namespace tavik::door {

// A file descriptor that closes itself.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    reset(std::exchange(other.fd_, -1));
    return *this;
  }
  ~UniqueFd() { reset(); }

  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  void reset(int fd = -1);
  // Gives the descriptor up to another owner.
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_ = -1;
};

// Whole writes are tavik's own (files/posix_write.h): every byte, again after a signal and on
// from a short write; false and errno when a write fails. For blocking descriptors only.
using tavik::write_all;

// Closes every descriptor from 3 up but those in `kept`; safe in a child between fork and exec.
void close_all_but(std::span<const int> kept);

// Sets or clears O_NONBLOCK; false and errno when the flags cannot be read or set.
bool set_nonblocking(int fd, bool nonblocking);

// Has a TCP socket send each write at once (TCP_NODELAY), where the kernel would hold a small
// write back until the peer acknowledged the last one, up to 40 ms on a peer that delays its
// acknowledgements: a door's bytes often come as two small packets a millisecond apart.
// Changes nothing on any other descriptor.
void send_at_once(int fd);

// A new file `name` in `directory` (AT_FDCWD for a path), owner-only, opened for reading and
// writing; never through a link, never one that was there. Invalid, and errno, when it cannot be
// made.
UniqueFd create_owner_only_file(int directory, const char* name);
// The same, holding `bytes`; false and errno when it cannot be made or written.
bool write_owner_only_file(int directory, const char* name, std::string_view bytes);

// At most `limit` bytes of `fd` from its start, as far as they can be read.
std::string read_from_start(int fd, std::size_t limit);

}  // namespace tavik::door
