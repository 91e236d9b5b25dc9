#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace tavik {

// An entry of a directory as the listing gives it: the name, and the type where the file
// system tells it without a look at the file.
struct DirectoryEntry {
  enum class Type : uint8_t { regular, link_or_unknown, other };
  std::string name;
  Type type = Type::link_or_unknown;
};

// The only way from the services to the host's file system, but for the writes of the console
// and of the signals' handlers (posix_write.h) and the terminal's own calls; abstract so that tests
// can inject faults (a full disk, an I/O error, a failing close) at any call. Each call keeps its
// POSIX meaning: -1 and errno on failure.
class HostFiles {
 public:
  virtual ~HostFiles() = default;

  virtual int open(const char* path, int flags, mode_t mode) = 0;
  virtual int close(int fd) = 0;
  virtual ssize_t read(int fd, void* buffer, size_t size) = 0;
  virtual ssize_t pread(int fd, void* buffer, size_t size, off_t offset) = 0;
  virtual ssize_t write(int fd, const void* buffer, size_t size) = 0;
  virtual int ftruncate(int fd, off_t length) = 0;
  // F_GETFL, F_SETFL and F_DUPFD_CLOEXEC: a descriptor's flags, and a second descriptor.
  virtual int fcntl(int fd, int command, int argument) = 0;
  virtual int flock(int fd, int operation) = 0;
  virtual int fstat(int fd, struct stat* status) = 0;
  virtual int stat(const char* path, struct stat* status) = 0;
  virtual int lstat(const char* path, struct stat* status) = 0;
  // The entries of a directory, "." and ".." left out.
  virtual int list_directory(const char* path, std::vector<DirectoryEntry>& entries) = 0;
  virtual int current_directory(std::string& path) = 0;
};

// The host's own calls, one line each (host_files.cc).
class PosixFiles final : public HostFiles {
 public:
  // Whether a read moves a file's access time. Only the file's owner (or root) may keep it: for
  // anyone else the open goes on as a plain one.
  enum class AccessTimes : uint8_t { updated, kept_where_allowed };
  explicit PosixFiles(AccessTimes access_times = AccessTimes::updated)
      : access_times_(access_times) {}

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
  int open_for(const char* path, int flags, mode_t mode) const;

  AccessTimes access_times_;
};

}  // namespace tavik
