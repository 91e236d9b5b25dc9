/*
 * Passes each call on to the host's own. Plain opens and directory listings share open_for, so
 * both follow the access-time setting. Failures come back as -1 with errno, which the listing
 * guards across its own clean-up calls.
 */
#include "files/host_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace tavik {

int PosixFiles::open(const char* path, int flags, mode_t mode) {
  return open_for(path, flags, mode);
}

int PosixFiles::open_for(const char* path, int flags, mode_t mode) const {
  if (access_times_ == AccessTimes::kept_where_allowed) {
    const int fd = ::open(path, flags | O_NOATIME, mode);
    // Only EPERM earns the plain second open: ENOENT, say, returns at once.
    if (fd >= 0 || errno != EPERM) return fd;
  }
  return ::open(path, flags, mode);
}

int PosixFiles::close(int fd) { return ::close(fd); }

ssize_t PosixFiles::read(int fd, void* buffer, size_t size) { return ::read(fd, buffer, size); }

ssize_t PosixFiles::pread(int fd, void* buffer, size_t size, off_t offset) {
  return ::pread(fd, buffer, size, offset);
}

ssize_t PosixFiles::write(int fd, const void* buffer, size_t size) {
  return ::write(fd, buffer, size);
}

int PosixFiles::ftruncate(int fd, off_t length) { return ::ftruncate(fd, length); }

int PosixFiles::fcntl(int fd, int command, int argument) { return ::fcntl(fd, command, argument); }

int PosixFiles::flock(int fd, int operation) { return ::flock(fd, operation); }

// One host call for the three looks at a file.
int PosixFiles::fstat(int fd, struct stat* status) {
  // With AT_EMPTY_PATH the empty path means fd itself.
  return ::fstatat(fd, "", status, AT_EMPTY_PATH);
}

int PosixFiles::stat(const char* path, struct stat* status) {
  return ::fstatat(AT_FDCWD, path, status, 0);
}

int PosixFiles::lstat(const char* path, struct stat* status) {
  return ::fstatat(AT_FDCWD, path, status, AT_SYMLINK_NOFOLLOW);
}

namespace {

DirectoryEntry::Type type_of(const dirent& entry) {
  switch (entry.d_type) {
    case DT_REG: return DirectoryEntry::Type::regular;
    case DT_LNK:
    // Neither type settles whether a regular file lies behind the name.
    case DT_UNKNOWN: return DirectoryEntry::Type::link_or_unknown;
    default: return DirectoryEntry::Type::other;
  }
}

}  // namespace

int PosixFiles::list_directory(const char* path, std::vector<DirectoryEntry>& entries) {
  const int fd = open_for(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
  if (fd < 0) return -1;
  DIR* directory = ::fdopendir(fd);
  if (directory == nullptr) {
    // A failed fdopendir leaves the descriptor to be closed here, and close may overwrite errno.
    const int open_errno = errno;
    ::close(fd);
    errno = open_errno;
    return -1;
  }
  entries.clear();
  // A node directory holds a handful of files: room for them at once.
  entries.reserve(16);
  // readdir returns null both at the end and on an error: only an errno cleared beforehand tells
  // them apart.
  errno = 0;
  while (const dirent* entry = ::readdir(directory)) {
    if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) {
      entries.push_back(DirectoryEntry{entry->d_name, type_of(*entry)});
    }
  }
  // closedir also closes fd and may change errno, so the loop's outcome is saved first. After an
  // error, entries keeps what was read.
  const int read_errno = errno;
  ::closedir(directory);
  errno = read_errno;
  return read_errno == 0 ? 0 : -1;
}

int PosixFiles::current_directory(std::string& path) {
  char buffer[PATH_MAX];
  // A path too long for the buffer fails with ERANGE and leaves path unchanged.
  if (::getcwd(buffer, sizeof buffer) == nullptr) return -1;
  path = buffer;
  return 0;
}

}  // namespace tavik
