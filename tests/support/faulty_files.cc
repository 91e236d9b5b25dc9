/*
 * Stands between a test and the real files. Each call first passes through fails(), which counts
 * and logs it and decides whether it fails; otherwise the host does the work, within the further
 * limits that write and list_directory apply.
 */
#include "support/faulty_files.h"

#include <signal.h>

#include <algorithm>
#include <new>

namespace tavik::testing {

bool FaultyFiles::fails(const char* name, int kind_errno) {
  ++calls;
  log.emplace_back(name);
  // The signal comes before errno is set, so a handler cannot disturb the error reported below.
  if (signal_at_call != 0 && calls == signal_at_call) ::raise(signal_number);
  // This test comes first, so at call number fail_call its errno wins over the one set for the
  // kind.
  if (fail_call != 0 && calls == fail_call) {
    errno = fail_errno;
    return true;
  }
  if (kind_errno != 0) {
    errno = kind_errno;
    return true;
  }
  return false;
}

int FaultyFiles::open(const char* path, int flags, mode_t mode) {
  if (fails("open", open_errno)) return -1;
  return host_.open(path, flags, mode);
}

int FaultyFiles::close(int fd) {
  if (fails("close", close_errno)) {
    // The real close may change errno, so the chosen error is put back after it.
    const int saved = errno;
    host_.close(fd);
    errno = saved;
    return -1;
  }
  return host_.close(fd);
}

ssize_t FaultyFiles::read(int fd, void* buffer, size_t size) {
  if (fails("read", read_errno)) return -1;
  return host_.read(fd, buffer, size);
}

ssize_t FaultyFiles::pread(int fd, void* buffer, size_t size, off_t offset) {
  if (fails("pread", read_errno)) return -1;
  return host_.pread(fd, buffer, size, offset);
}

ssize_t FaultyFiles::write(int fd, const void* buffer, size_t size) {
  if (fails("write", write_errno)) return -1;
  if (writes_storing_nothing > 0) {
    --writes_storing_nothing;
    return 0;
  }
  if (free_space) {
    if (*free_space == 0) {
      errno = ENOSPC;
      return -1;
    }
    // With 5 bytes free, a write of 8 stores 5 and returns 5; the next one finds 0 left and fails
    // with ENOSPC.
    size = std::min(size, *free_space);
  }
  const ssize_t put = host_.write(fd, buffer, size);
  // Only what the host really stored is taken off; a result of -1 cast to size_t would be a huge
  // number.
  if (put > 0 && free_space) *free_space -= static_cast<std::size_t>(put);
  return put;
}

int FaultyFiles::ftruncate(int fd, off_t length) {
  if (fails("ftruncate", truncate_errno)) return -1;
  return host_.ftruncate(fd, length);
}

int FaultyFiles::fcntl(int fd, int command, int argument) {
  // The 0 means that no errno is set for this kind, so only fail_call can make it fail.
  if (fails("fcntl", 0)) return -1;
  return host_.fcntl(fd, command, argument);
}

int FaultyFiles::flock(int fd, int operation) {
  if (fails("flock", flock_errno)) return -1;
  return host_.flock(fd, operation);
}

int FaultyFiles::fstat(int fd, struct stat* status) {
  if (fails("fstat", 0)) return -1;
  return host_.fstat(fd, status);
}

int FaultyFiles::stat(const char* path, struct stat* status) {
  if (fails("stat", 0)) return -1;
  return host_.stat(path, status);
}

int FaultyFiles::lstat(const char* path, struct stat* status) {
  if (fails("lstat", 0)) return -1;
  return host_.lstat(path, status);
}

int FaultyFiles::list_directory(const char* path, std::vector<DirectoryEntry>& entries) {
  if (fails("list_directory", 0)) return -1;
  // Thrown after fails(), so the call is already counted and logged.
  if (listing_out_of_memory) throw std::bad_alloc();
  return host_.list_directory(path, entries);
}

int FaultyFiles::current_directory(std::string& path) {
  if (fails("current_directory", current_directory_errno)) return -1;
  return host_.current_directory(path);
}

}  // namespace tavik::testing
