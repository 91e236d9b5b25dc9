#include "io/file_services.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>

#include "io/numbered_failure.h"

namespace tavik {

namespace {

constexpr mode_t kOwnerOnly = S_IRUSR | S_IWUSR;

// The host call again for as long as a signal interrupts it.
template <class Call>
auto retrying(Call call) {
  while (true) {
    const auto outcome = call();
    if (outcome >= 0 || errno != EINTR) return outcome;
  }
}

bool equal_without_case(std::string_view host_name, std::string_view component) {
  if (host_name.size() != component.size()) return false;
  for (std::size_t i = 0; i < host_name.size(); ++i) {
    char c = host_name[i];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    if (c != component[i]) return false;
  }
  return true;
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

const std::vector<std::string>& FileServices::current_directory() {
  if (current_directory_) return *current_directory_;
  std::string path;
  if (host_.current_directory(path) != 0 || path.empty() || path.front() != '/') {
    const int error = errno;
    raise(ErrorNumber::device_unavailable,
          FailureCause{.call = "getcwd",
                       .host_errno = error,
                       .reason = "the current directory cannot be read"});
  }
  std::vector<std::string> components;
  std::size_t start = 1;
  while (start < path.size()) {
    const std::size_t end = std::min(path.find('/', start), path.size());
    if (end > start) components.push_back(path.substr(start, end - start));
    start = end + 1;
  }
  return current_directory_.emplace(std::move(components));
}

bool FileServices::find_entry(const std::string& directory, const std::string& component,
                              std::string& found) {
  struct stat status {};
  if (host_.lstat(child(directory, component).c_str(), &status) == 0) {
    found = component;
    return true;
  }
  std::vector<std::string> names;
  if (host_.list_directory(directory.c_str(), names) != 0) return false;
  std::sort(names.begin(), names.end());  // the same match every run when several differ in case
  for (const std::string& name : names) {
    if (equal_without_case(name, component)) {
      found = name;
      return true;
    }
  }
  return false;
}

Result<FileServices::Located> FileServices::locate(const QualifiedName& name, Service service) {
  std::string path(1, '/');
  for (const std::string& component : name.components) path = child(path, component);
  const auto no_path = [&](const std::string& where) {
    DosError error = dos_error_from_errno(ENOENT, service, where);
    error.reason = DosReason::path_not_found;
    return error;
  };
  for (const std::string& component : name.components) {
    if (component.empty()) return no_path(path);
  }
  // Names that the host spells exactly as qualified, the usual case, need no search.
  struct stat status {};
  if (host_.lstat(path.c_str(), &status) == 0) return Located{path, true};
  {
    const DosError error = dos_error_from_errno(errno, service, path);
    // Only a name that is missing as spelt may be there in other letter cases.
    if (error.reason != DosReason::file_not_found && error.reason != DosReason::path_not_found) {
      return error;
    }
  }
  if (name.components.empty()) return dos_error_from_errno(ENOENT, service, path);

  path.assign(1, '/');
  const std::size_t last = name.components.size() - 1;
  for (std::size_t i = 0; i < last; ++i) {
    std::string found;
    if (!find_entry(path, name.components[i], found)) {
      return no_path(child(path, name.components[i]));
    }
    path = child(path, found);
    if (host_.stat(path.c_str(), &status) != 0) {
      DosError error = dos_error_from_errno(errno, service, path);
      if (error.reason == DosReason::file_not_found) error.reason = DosReason::path_not_found;
      return error;
    }
    if (!S_ISDIR(status.st_mode)) return dos_error_from_errno(ENOTDIR, service, path);
  }
  std::string found;
  if (find_entry(path, name.components[last], found)) return Located{child(path, found), true};
  return Located{child(path, name.components[last]), false};
}

Result<OpenedFile> FileServices::open(const QualifiedName& name, Access access) {
  Result<Located> located = locate(name, Service::open);
  if (!located.ok()) return located.error();
  std::string path = located.value().path;
  if (!located.value().exists) return dos_error_from_errno(ENOENT, Service::open, path);
  static constexpr int kFlags[] = {O_RDONLY, O_WRONLY, O_RDWR};
  // Without waiting: the open of a FIFO would wait for its other end, and nothing may stop
  // the node's run. What was opened is looked at before it is used.
  const int handle = host_.open(
      path.c_str(), kFlags[static_cast<int>(access)] | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, 0);
  if (handle < 0) return dos_error_from_errno(errno, Service::open, path);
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

Result<OpenedFile> FileServices::create(const QualifiedName& name) {
  const Result<Located> located = locate(name, Service::create);
  if (!located.ok()) return located.error();
  const std::string& path = located.value().path;
  // O_EXCL: a file that appeared meanwhile, or a link that points nowhere, is never created
  // through; the open that follows the create finds what is really there.
  const int handle =
      host_.open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, kOwnerOnly);
  if (handle < 0) return dos_error_from_errno(errno, Service::create, path);
  return OpenedFile{handle, path};
}

Result<Done> FileServices::close(int handle) {
  if (host_.close(handle) != 0 && errno != EINTR) {
    return dos_error_from_errno(errno, Service::close);
  }
  return Done{};
}

Result<std::size_t> FileServices::read(int handle, void* buffer, std::size_t size) {
  const ssize_t got = retrying([&] { return host_.read(handle, buffer, size); });
  if (got < 0) return dos_error_from_errno(errno, Service::read);
  return static_cast<std::size_t>(got);
}

Result<std::size_t> FileServices::read_at(int handle, void* buffer, std::size_t size,
                                          int64_t position) {
  const ssize_t got =
      retrying([&] { return host_.pread(handle, buffer, size, static_cast<off_t>(position)); });
  if (got < 0) return dos_error_from_errno(errno, Service::read);
  return static_cast<std::size_t>(got);
}

Result<Done> FileServices::write(int handle, const void* buffer, std::size_t size) {
  const auto* bytes = static_cast<const char*>(buffer);
  std::size_t stored = 0;
  while (stored < size) {
    const ssize_t put =
        retrying([&] { return host_.write(handle, bytes + stored, size - stored); });
    // A write that stores nothing has met a full disk as surely as one that says so.
    if (put == 0) return dos_error_from_errno(ENOSPC, Service::write);
    if (put < 0) return dos_error_from_errno(errno, Service::write);
    stored += static_cast<std::size_t>(put);
  }
  return Done{};
}

Result<Done> FileServices::truncate_here(int handle) {
  const off_t position = host_.lseek(handle, 0, SEEK_CUR);
  if (position < 0) return dos_error_from_errno(errno, Service::truncate);
  if (host_.ftruncate(handle, position) != 0) return dos_error_from_errno(errno, Service::truncate);
  return Done{};
}

FileServices::~FileServices() {
  if (directory_lock_ >= 0) host_.close(directory_lock_);
}

FileServices::DirectoryLock FileServices::lock_current_directory() {
  if (directory_lock_ >= 0) return DirectoryLock::taken;
  const int handle = host_.open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOCTTY, 0);
  if (handle < 0) return DirectoryLock::not_supported;
  if (retrying([&] { return host_.flock(handle, LOCK_EX | LOCK_NB); }) != 0) {
    const int error = errno;
    host_.close(handle);
    return error == EWOULDBLOCK ? DirectoryLock::held_by_another : DirectoryLock::not_supported;
  }
  directory_lock_ = handle;
  return DirectoryLock::taken;
}

void FileServices::empty_regular_files_named(std::string_view name) {
  std::vector<std::string> names;
  if (host_.list_directory(".", names) != 0) {
    // A directory that may be searched but not listed still gives up the name as spelt.
    names.assign(1, std::string(name));
  }
  for (const std::string& entry : names) {
    if (equal_without_case(entry, name)) empty_if_regular(entry.c_str());
  }
}

void FileServices::empty_if_regular(const char* path) {
  // Only a regular file: an open for writing would wait on a FIFO for its reader, and a device
  // is not the run's to touch.
  struct stat status {};
  if (host_.stat(path, &status) != 0 || !S_ISREG(status.st_mode)) return;
  const int handle = host_.open(path, O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0);
  if (handle < 0) return;
  // The name may have been given to something else between the look and the open.
  if (host_.fstat(handle, &status) == 0 && S_ISREG(status.st_mode)) host_.ftruncate(handle, 0);
  host_.close(handle);
}

}  // namespace tavik
