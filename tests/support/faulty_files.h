#pragma once

#include <cerrno>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "files/host_files.h"

namespace tavik::testing {

// The host's files with faults switched on by a test. Each fault fails like the kernel: a full
// disk stores what fits, then fails with ENOSPC.
class FaultyFiles final : public HostFiles {
 public:
  // Every call, counted from 1; with fail_call set, that call alone fails with fail_errno.
  int calls = 0;
  int fail_call = 0;
  int fail_errno = EIO;

  // While set, every call of that kind fails with this errno.
  int open_errno = 0;
  int read_errno = 0;  // read and pread
  int write_errno = 0;
  int close_errno = 0;  // the descriptor is closed all the same, as the kernel does
  int truncate_errno = 0;
  int flock_errno = 0;
  int current_directory_errno = 0;

  // With signal_at_call set, that call first raises the signal in this process, as a signal
  // that comes while the host works on the call.
  int signal_at_call = 0;
  int signal_number = 0;

  // The bytes that writes may still store before the disk is full.
  std::optional<std::size_t> free_space;
  // The next this many writes store nothing and return 0, as a write may that meets a full
  // disk after storing a part of its bytes.
  int writes_storing_nothing = 0;

  // While set, list_directory throws std::bad_alloc: the host's own gathers the names in the
  // host's memory, and this is how it fails when that memory runs out.
  bool listing_out_of_memory = false;

  // The names of the calls made, in order: "open", "read", ...
  std::vector<std::string> log;

  int open(const char* path, int flags, mode_t mode) override;
  int close(int fd) override;
  ssize_t read(int fd, void* buffer, size_t size) override;
  ssize_t pread(int fd, void* buffer, size_t size, off_t offset) override;
  ssize_t write(int fd, const void* buffer, size_t size) override;
  int ftruncate(int fd, off_t length) override;
  int fcntl(int fd, int command, int argument) override;
  int flock(int fd, int operation) override;
  int fstat(int fd, struct stat* status) override;
  int stat(const char* path, struct stat* status) override;
  int lstat(const char* path, struct stat* status) override;
  int list_directory(const char* path, std::vector<DirectoryEntry>& entries) override;
  int current_directory(std::string& path) override;

 private:
  // True when this call is to fail; errno is then set.
  bool fails(const char* name, int kind_errno);

  PosixFiles host_;
};

}  // namespace tavik::testing
