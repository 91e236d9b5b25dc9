#include "files/file_services.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>

#include "files/host_call.h"
#include "files/node_lock.h"
#include "text/ascii.h"

namespace tavik {

namespace {

constexpr mode_t kOwnerOnly = S_IRUSR | S_IWUSR;

// Only a name that is missing as spelt may be there in other letter cases.
bool missing_as_spelt(const DosError& error) {
  return error.reason == DosReason::file_not_found || error.reason == DosReason::path_not_found;
}

std::string parent_of(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == 0 ? std::string(1, '/') : path.substr(0, slash);
}

std::string child(const std::string& directory, const std::string& name) {
  std::string path = directory;
  if (path.back() != '/') path += '/';
  path += name;
  return path;
}

}  // namespace

const char* service_name(Service service) {
  switch (service) {
    case Service::open: return "open";
    case Service::create: return "create";
    case Service::close: return "close";
    case Service::read: return "read";
    case Service::write: return "write";
    case Service::truncate: return "truncate";
  }
  return "";
}

DosError dos_error_from_errno(int error, Service service, std::string path) {
  DosError mapped;
  switch (error) {
    case ENOENT: mapped.reason = DosReason::file_not_found; break;
    case ENOTDIR:
    case ELOOP:
    case ENAMETOOLONG: mapped.reason = DosReason::path_not_found; break;
    case EMFILE:
    case ENFILE: mapped.reason = DosReason::too_many_open_files; break;
    case EACCES:
    case EPERM:
    case EISDIR: mapped.reason = DosReason::access_denied; break;
    case ETXTBSY:
    case EBUSY:
      mapped.reason = DosReason::access_denied;
      mapped.extended = ExtendedError::sharing_violation;
      break;
    case EAGAIN:
      mapped.reason = DosReason::access_denied;
      mapped.extended = ExtendedError::lock_violation;
      break;
    case EEXIST: mapped.reason = DosReason::file_exists; break;
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      // A full disk refuses a new file by having no room for one more directory entry.
      if (service == Service::create) {
        mapped.reason = DosReason::access_denied;
        mapped.extended = ExtendedError::cannot_make_directory_entry;
      } else {
        mapped.reason = DosReason::disk_full;
      }
      break;
    case EBADF: mapped.reason = DosReason::invalid_handle; break;
    case ESPIPE:
    case EINVAL:
    case EOVERFLOW: mapped.reason = DosReason::seek_error; break;
    case EROFS:
      mapped.reason = DosReason::access_denied;
      mapped.critical = CriticalCode::write_protected;
      break;
    case EIO: mapped.critical = CriticalCode::general_failure; break;
    case ENOMEDIUM: mapped.critical = CriticalCode::not_ready; break;
    case EMEDIUMTYPE: mapped.critical = CriticalCode::unknown_media; break;
    case ENXIO:
    case ENODEV: mapped.critical = CriticalCode::unknown_unit; break;
    default: break;
  }
  mapped.host_errno = error;
  mapped.call = service_name(service);
  mapped.path = std::move(path);
  return mapped;
}

Result<std::span<const std::string>> FileServices::current_directory() {
  if (current_directory_) return std::span<const std::string>(*current_directory_);
  std::string path;
  if (host_.current_directory(path) != 0 || path.empty() || path.front() != '/') {
    return DosError{
        .host_errno = errno, .call = "getcwd", .what = "the current directory cannot be read"};
  }
  std::vector<std::string> components;
  std::size_t start = 1;
  while (start < path.size()) {
    const std::size_t end = std::min(path.find('/', start), path.size());
    if (end > start) components.push_back(path.substr(start, end - start));
    start = end + 1;
  }
  return std::span<const std::string>(current_directory_.emplace(std::move(components)));
}

std::optional<std::string> FileServices::find_entry(const std::string& directory,
                                                    const std::string& component) {
  struct stat status {};
  if (host_.lstat(child(directory, component).c_str(), &status) == 0) return component;
  std::vector<DirectoryEntry> entries;
  if (host_.list_directory(directory.c_str(), entries) != 0) return std::nullopt;
  // The same match every run when several differ in case.
  std::optional<std::string> found;
  for (DirectoryEntry& entry : entries) {
    if (equal_without_case(entry.name, component) && (!found || entry.name < *found)) {
      found = std::move(entry.name);
    }
  }
  return found;
}

Result<std::string> FileServices::spelt_path(const QualifiedName& name, Service service) {
  std::size_t size = 1;
  for (const std::string& component : name.components) size += component.size() + 1;
  std::string path(1, '/');
  path.reserve(size);
  for (const std::string& component : name.components) {
    if (path.size() > 1) path += '/';
    path += component;
  }
  for (const std::string& component : name.components) {
    if (component.empty()) {
      DosError error = dos_error_from_errno(ENOENT, service, path);
      error.reason = DosReason::path_not_found;
      return error;
    }
  }
  return path;
}

Result<FileServices::Located> FileServices::locate_without_case(const QualifiedName& name,
                                                                Service service) {
  // The name as spelt, the usual case, has been tried: only now is the host searched.
  const std::string spelt = spelt_path(name, service).value();
  struct stat status {};
  if (host_.lstat(spelt.c_str(), &status) == 0) return Located{spelt, true};
  {
    const DosError error = dos_error_from_errno(errno, service, spelt);
    if (!missing_as_spelt(error)) return error;
  }
  if (name.components.empty()) return dos_error_from_errno(ENOENT, service, spelt);
  const std::string& last = name.components.back();
  std::string path = parent_of(spelt);
  // Directories as spelt, the usual case, leave only the file's own name to find.
  if (host_.stat(path.c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) {
    path.assign(1, '/');
    for (std::size_t i = 0; i + 1 < name.components.size(); ++i) {
      const std::optional<std::string> found = find_entry(path, name.components[i]);
      if (!found) {
        DosError error = dos_error_from_errno(ENOENT, service, child(path, name.components[i]));
        error.reason = DosReason::path_not_found;
        return error;
      }
      path = child(path, *found);
      if (host_.stat(path.c_str(), &status) != 0) {
        DosError error = dos_error_from_errno(errno, service, path);
        if (error.reason == DosReason::file_not_found) error.reason = DosReason::path_not_found;
        return error;
      }
      if (!S_ISDIR(status.st_mode)) return dos_error_from_errno(ENOTDIR, service, path);
    }
  }
  if (const std::optional<std::string> found = find_entry(path, last)) {
    return Located{child(path, *found), true};
  }
  return Located{child(path, last), false};
}

Result<OpenedFile> FileServices::open(const QualifiedName& name, Access access) {
  Result<std::string> spelt = spelt_path(name, Service::open);
  if (!spelt.ok()) return spelt.error();
  static constexpr int kFlags[] = {O_RDONLY, O_WRONLY, O_RDWR};
  // Without waiting: the open of a FIFO would wait for its other end, and nothing may stop
  // the node's run. What was opened is looked at before it is used.
  const int flags = kFlags[static_cast<int>(access)] | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;
  std::string path = std::move(spelt).value();
  int handle = host_.open(path.c_str(), flags, 0);
  if (handle >= 0) return opened(handle, std::move(path));
  const DosError refused = dos_error_from_errno(errno, Service::open, path);
  // A name that is there as spelt keeps the open's own reason.
  const Result<Located> located = locate_without_case(name, Service::open);
  if (!located.ok()) return located.error();
  if (!located.value().exists) {
    return dos_error_from_errno(ENOENT, Service::open, located.value().path);
  }
  if (located.value().path == path) return refused;
  path = located.value().path;
  handle = host_.open(path.c_str(), flags, 0);
  if (handle < 0) return dos_error_from_errno(errno, Service::open, path);
  return opened(handle, std::move(path));
}

Result<OpenedFile> FileServices::opened(int handle, std::string path) {
  // A directory is no file: its open is denied, as the disk operating system denies it. The same
  // look tells a character device, whose bytes the channel passes one at a time.
  struct stat status {};
  if (host_.fstat(handle, &status) != 0) {
    DosError error = dos_error_from_errno(errno, Service::open, path);
    host_.close(handle);
    return error;
  }
  if (S_ISDIR(status.st_mode)) {
    host_.close(handle);
    return dos_error_from_errno(EISDIR, Service::open, path);
  }
  // A FIFO or a socket has no end of its own: a read could wait for ever, or never end.
  if (S_ISFIFO(status.st_mode) || S_ISSOCK(status.st_mode)) {
    host_.close(handle);
    DosError error = dos_error_from_errno(ENXIO, Service::open, path);
    error.host_errno = 0;
    error.what = "a FIFO or socket, which the run does not wait on";
    return error;
  }
  const bool character_device = S_ISCHR(status.st_mode);
  // A terminal is read as it is written to, waiting for its bytes like a file.
  if (character_device) {
    const int flags = host_.fcntl(handle, F_GETFL, 0);
    if (flags < 0 || host_.fcntl(handle, F_SETFL, flags & ~O_NONBLOCK) != 0) {
      DosError error = dos_error_from_errno(errno, Service::open, path);
      host_.close(handle);
      return error;
    }
  }
  return OpenedFile{handle, std::move(path), character_device};
}

Result<OpenedFile> FileServices::create(const std::string& path) {
  // O_EXCL: a file that appeared meanwhile, or a link that points nowhere, is never created
  // through; the open that follows the create finds what is really there.
  const int handle =
      host_.open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, kOwnerOnly);
  if (handle < 0) return dos_error_from_errno(errno, Service::create, path);
  return OpenedFile{handle, path};
}

Result<Done> FileServices::close(int handle) {
  if (closed_once([&] { return host_.close(handle); }) != 0) {
    return dos_error_from_errno(errno, Service::close);
  }
  return Done{};
}

Result<std::size_t> FileServices::read(int handle, void* buffer, std::size_t size) {
  const ssize_t got = retry_interrupted([&] { return host_.read(handle, buffer, size); });
  if (got < 0) return dos_error_from_errno(errno, Service::read);
  return static_cast<std::size_t>(got);
}

DosError FileServices::read_failure(int error) {
  return dos_error_from_errno(error, Service::read);
}

Result<Done> FileServices::write(int handle, const void* buffer, std::size_t size) {
  const auto write = [&](const void* rest, std::size_t left) {
    return host_.write(handle, rest, left);
  };
  if (write_whole(buffer, size, write) != 0) return dos_error_from_errno(errno, Service::write);
  return Done{};
}

Result<int> FileServices::duplicate(int handle) {
  const int copy = host_.fcntl(handle, F_DUPFD_CLOEXEC, 0);
  if (copy < 0) return dos_error_from_errno(errno, Service::open);
  return copy;
}

Result<Done> FileServices::truncate(int handle, int64_t length) {
  if (host_.ftruncate(handle, static_cast<off_t>(length)) != 0) {
    return dos_error_from_errno(errno, Service::truncate);
  }
  return Done{};
}

namespace {

using DirectoryLock = FileServices::DirectoryLock;

DirectoryLock directory_lock_from(NodeLock lock) {
  if (lock == NodeLock::taken) return DirectoryLock::taken;
  return lock == NodeLock::held_by_another ? DirectoryLock::held_by_another
                                           : DirectoryLock::not_supported;
}

}  // namespace

FileServices::~FileServices() {
  if (directory_lock_ >= 0 && !lock_handed_down_) host_.close(directory_lock_);
}

FileServices::DirectoryLock FileServices::lock_current_directory(std::optional<int> handed_down) {
  if (directory_lock_ >= 0) return DirectoryLock::taken;
  if (handed_down) return take_handed_down_lock(*handed_down);
  const int handle = host_.open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOCTTY, 0);
  if (handle < 0) {
    return errno == EACCES ? DirectoryLock::unreadable : DirectoryLock::not_supported;
  }
  const DirectoryLock lock = directory_lock_from(lock_node(host_, handle));
  if (lock != DirectoryLock::taken) {
    host_.close(handle);
    return lock;
  }
  directory_lock_ = handle;
  return DirectoryLock::taken;
}

FileServices::DirectoryLock FileServices::take_handed_down_lock(int handle) {
  struct stat handed {};
  struct stat here {};
  if (handle < 0 || host_.fstat(handle, &handed) != 0 || !S_ISDIR(handed.st_mode) ||
      host_.stat(".", &here) != 0 || handed.st_dev != here.st_dev || handed.st_ino != here.st_ino) {
    return DirectoryLock::not_the_node;
  }
  // The same lock again on the descriptor that holds it is granted; the lock of anyone else
  // refuses it.
  const DirectoryLock lock = directory_lock_from(lock_node(host_, handle));
  if (lock != DirectoryLock::taken) return lock;
  directory_lock_ = handle;
  lock_handed_down_ = true;
  return DirectoryLock::taken;
}

void FileServices::empty_regular_files_named(std::string_view name) {
  std::vector<DirectoryEntry> entries;
  if (host_.list_directory(".", entries) != 0) {
    // A listing that fails still leaves the name as spelt to be cut.
    entries.assign(1, DirectoryEntry{std::string(name)});
  }
  for (const DirectoryEntry& entry : entries) {
    if (equal_without_case(entry.name, name)) empty_if_regular(entry);
  }
}

void FileServices::empty_if_regular(const DirectoryEntry& entry) {
  // Only a regular file: an open for writing would wait on a FIFO for its reader, and a device
  // is not the run's to touch, not even to open. The listing tells a regular file without a
  // look of its own, and O_NOFOLLOW keeps the open to that entry; a link, or an entry whose
  // type the file system does not tell, is looked at first.
  int flags = O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
  struct stat status {};
  switch (entry.type) {
    case DirectoryEntry::Type::regular: flags |= O_NOFOLLOW; break;
    case DirectoryEntry::Type::link_or_unknown:
      if (host_.stat(entry.name.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return;
      break;
    case DirectoryEntry::Type::other: return;
  }
  const int handle = host_.open(entry.name.c_str(), flags, 0);
  if (handle < 0) return;
  // The name may have been given to something else between the look and the open.
  if (host_.fstat(handle, &status) == 0 && S_ISREG(status.st_mode)) host_.ftruncate(handle, 0);
  host_.close(handle);
}

}  // namespace tavik
