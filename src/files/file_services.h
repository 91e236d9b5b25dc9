#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "files/disk_service_reason.h"
#include "files/file_name.h"
#include "files/host_call.h"
#include "files/host_files.h"
#include "files/result.h"

namespace tavik {

enum class Access : uint8_t { read = 0, write = 1, read_write = 2 };

// The file services, as a failure names the one that failed.
enum class Service : uint8_t { open, create, close, read, write, truncate };
const char* service_name(Service service);

// An open file: the host's file descriptor, the host path that the name found, and whether the
// host reports it as a character device.
struct OpenedFile {
  int handle = -1;
  std::string path;
  bool character_device = false;
};

// The file services of the disk operating system that the channels were made for, over the
// host's files: qualified names find their files on the host, and the host's failures come back
// as that system's reasons, each with the host's errno, the service and the path behind it:
// every errno that a file service meets becomes a reason here, by dos_error_from_errno. Each
// call that a signal interrupts is made again, and every write stores all its bytes, by the
// rules of host_call.h. Handles are the host's file descriptors.
//
// Names: drive C: is the host's root directory. Each component is found by an exact match
// first, else by a match without regard to the letter case of a to z; the host is searched only
// for a name that is missing as spelt. A file that does not exist is created as the qualified
// name spells it, with owner-only permissions, since the files of a run hold the caller's
// password.
class FileServices {
 public:
  explicit FileServices(HostFiles& host) : host_(host) {}
  FileServices(const FileServices&) = delete;
  FileServices& operator=(const FileServices&) = delete;
  // Gives the directory's lock back.
  ~FileServices();

  // Opens an existing file.
  Result<OpenedFile> open(const QualifiedName& name, Access access);
  // Makes a new empty file at the host path where a failed open found none (the path of its
  // reason file_not_found) and returns it open. Reason file_exists when a file of that name has
  // appeared meanwhile, or a link of that name points nowhere: no file is made through it.
  Result<OpenedFile> create(const std::string& path);
  // After a close that the host interrupted, the descriptor is gone all the same: no failure.
  Result<Done> close(int handle);
  // Reads at the handle's current position; fewer bytes than asked at the end of the file.
  Result<std::size_t> read(int handle, void* buffer, std::size_t size);
  // Sets the position, then reads, in one call; a position that cannot be set fails with
  // reason seek_error. The run's one-byte reads come this way, so it costs little more than
  // the host's call.
  Result<std::size_t> read_at(int handle, void* buffer, std::size_t size, int64_t position) {
    const ssize_t got = retry_interrupted(
        [&] { return host_.pread(handle, buffer, size, static_cast<off_t>(position)); });
    if (got < 0) return read_failure(errno);
    return static_cast<std::size_t>(got);
  }
  // Writes all the bytes at the current position. On a full disk the host keeps what fitted
  // and the reason is disk_full; so too when a write stores nothing.
  Result<Done> write(int handle, const void* buffer, std::size_t size);
  // A second descriptor of the handle's open file, closed on exec.
  Result<int> duplicate(int handle);
  // Cuts the file off after `length` bytes, as a write of zero bytes at that position does.
  Result<Done> truncate(int handle, int64_t length);
  // The current directory's components below the root, read from the host once: nothing in a
  // run changes it. They stay valid for as long as the services live. A directory that cannot
  // be read fails with the host's errno for "getcwd", and is asked for again next time.
  Result<std::span<const std::string>> current_directory();
  // Cuts every regular file of the current directory whose name is `name` in any letter case
  // to 0 bytes in place, keeping its inode, owner and permissions. Works on the host's names
  // alone, so no length of the directory's path keeps it from the files. A missing file is not
  // made; a FIFO, a device or a file that cannot be cut is left as it is; nothing is reported.
  void empty_regular_files_named(std::string_view name);

  // Takes the current directory for this run alone, without waiting, for as long as the
  // services live: an exclusive lock on the directory itself, no lock file. A caller that holds
  // the lock for longer than the run, as the door launcher does for its whole session, names
  // the descriptor that it hands down: the run then takes the lock on that one alone, which
  // must be a descriptor of the current directory, and never makes a lock of its own. A
  // directory that may not be read cannot be locked, nor its names listed.
  enum class DirectoryLock { taken, held_by_another, unreadable, not_supported, not_the_node };
  DirectoryLock lock_current_directory(std::optional<int> handed_down = std::nullopt);

 private:
  static DosError read_failure(int error);
  // The lock on the descriptor that the caller handed down: not_the_node unless it is a
  // descriptor of the current directory.
  DirectoryLock take_handed_down_lock(int handle);
  struct Located {
    std::string path;  // the host path of the file, or where a missing file would go
    bool exists = false;
  };
  // The name as spelt, or path not found for a name with an empty component.
  Result<std::string> spelt_path(const QualifiedName& name, Service service);
  // Where a name that is missing as spelt is found without regard to case.
  Result<Located> locate_without_case(const QualifiedName& name, Service service);
  // The file that an open without waiting has returned, looked at before it is used.
  Result<OpenedFile> opened(int handle, std::string path);
  void empty_if_regular(const DirectoryEntry& entry);
  // The directory's entry for the component, spelt as the host spells it.
  std::optional<std::string> find_entry(const std::string& directory, const std::string& component);

  HostFiles& host_;
  std::optional<std::vector<std::string>> current_directory_;
  int directory_lock_ = -1;        // the descriptor that holds the lock
  bool lock_handed_down_ = false;  // the caller's descriptor, the caller's to close
};

// The reason of a failed host call, by its errno and the service that made it: on a create, no
// room on the disk means no room for a directory entry; elsewhere it is a full disk.
DosError dos_error_from_errno(int error, Service service, std::string path = {});

}  // namespace tavik
