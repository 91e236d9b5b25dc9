#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <string>
#include <vector>

namespace tavik {

// The only way from src/io to the host's file system; abstract so that tests can inject faults
// (a full disk, an I/O error, a failing close) at any call. Each call keeps its POSIX meaning:
// -1 and errno on failure.
class HostFiles {
 public:
  virtual ~HostFiles() = default;

  virtual int open(const char* path, int flags, mode_t mode) = 0;
  virtual int close(int fd) = 0;
  virtual ssize_t read(int fd, void* buffer, size_t size) = 0;
  virtual ssize_t pread(int fd, void* buffer, size_t size, off_t offset) = 0;
  virtual ssize_t write(int fd, const void* buffer, size_t size) = 0;
  virtual off_t lseek(int fd, off_t offset, int whence) = 0;
  virtual int ftruncate(int fd, off_t length) = 0;
  // F_GETFL, F_SETFL and F_DUPFD_CLOEXEC: a descriptor's flags, and a second descriptor.
  virtual int fcntl(int fd, int command, int argument) = 0;
  virtual int flock(int fd, int operation) = 0;
  virtual int fstat(int fd, struct stat* status) = 0;
  virtual int stat(const char* path, struct stat* status) = 0;
  virtual int lstat(const char* path, struct stat* status) = 0;
  // The names in a directory, "." and ".." left out.
  virtual int list_directory(const char* path, std::vector<std::string>& names) = 0;
  virtual int current_directory(std::string& path) = 0;
};

// The host's own calls, one line each.
class PosixFiles final : public HostFiles {
 public:
  int open(const char* path, int flags, mode_t mode) override;
  int close(int fd) override;
  ssize_t read(int fd, void* buffer, size_t size) override;
  ssize_t pread(int fd, void* buffer, size_t size, off_t offset) override;
  ssize_t write(int fd, const void* buffer, size_t size) override;
  off_t lseek(int fd, off_t offset, int whence) override;
  int ftruncate(int fd, off_t length) override;
  int fcntl(int fd, int command, int argument) override;
  int flock(int fd, int operation) override;
  int fstat(int fd, struct stat* status) override;
  int stat(const char* path, struct stat* status) override;
  int lstat(const char* path, struct stat* status) override;
  int list_directory(const char* path, std::vector<std::string>& names) override;
  int current_directory(std::string& path) override;
};

}  // namespace tavik
