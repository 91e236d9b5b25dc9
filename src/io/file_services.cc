#include "io/file_services.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>

#include "io/error.h"

namespace tavik {

namespace {

constexpr mode_t kOwnerOnly = S_IRUSR | S_IWUSR;

DosError failure_of_errno() { return dos_error_from_errno(errno); }

DosError reason(DosReason why) { return DosError{.reason = why}; }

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

DosError dos_error_from_errno(int error) {
  switch (error) {
    case ENOENT: return reason(DosReason::file_not_found);
    case ENOTDIR:
    case ELOOP:
    case ENAMETOOLONG: return reason(DosReason::path_not_found);
    case EMFILE:
    case ENFILE: return reason(DosReason::too_many_open_files);
    case EACCES:
    case EPERM:
    case EISDIR: return reason(DosReason::access_denied);
    case ETXTBSY:
    case EBUSY:
      return {.reason = DosReason::access_denied, .extended = ExtendedError::sharing_violation};
    case EAGAIN:
      return {.reason = DosReason::access_denied, .extended = ExtendedError::lock_violation};
    case ENOSPC:
    case EDQUOT: return reason(DosReason::disk_full);
    case EBADF: return reason(DosReason::invalid_handle);
    case ESPIPE:
    case EINVAL:
    case EOVERFLOW: return reason(DosReason::seek_error);
    case EROFS:
      return {.reason = DosReason::access_denied, .critical = CriticalCode::write_protected};
    case EIO: return {.reason = DosReason::other, .critical = CriticalCode::general_failure};
    case ENOMEDIUM: return {.reason = DosReason::other, .critical = CriticalCode::not_ready};
    case EMEDIUMTYPE: return {.reason = DosReason::other, .critical = CriticalCode::unknown_media};
    case ENXIO:
    case ENODEV: return {.reason = DosReason::other, .critical = CriticalCode::unknown_unit};
    default: return reason(DosReason::other);
  }
}

std::vector<std::string> FileServices::current_directory() {
  std::string path;
  if (host_.current_directory(path) != 0 || path.empty() || path.front() != '/') {
    raise(ErrorNumber::device_unavailable);
  }
  std::vector<std::string> components;
  std::size_t start = 1;
  while (start < path.size()) {
    const std::size_t end = std::min(path.find('/', start), path.size());
    if (end > start) components.push_back(path.substr(start, end - start));
    start = end + 1;
  }
  return components;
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

Result<FileServices::Located> FileServices::locate(const QualifiedName& name) {
  for (const std::string& component : name.components) {
    if (component.empty()) return reason(DosReason::path_not_found);
  }
  std::string path(1, '/');
  for (const std::string& component : name.components) path = child(path, component);
  // Names that the host spells exactly as qualified, the usual case, need no search.
  struct stat status {};
  if (host_.lstat(path.c_str(), &status) == 0) return Located{path, true};
  if (errno != ENOENT && errno != ENOTDIR) return failure_of_errno();
  if (name.components.empty()) return reason(DosReason::path_not_found);

  path.assign(1, '/');
  const std::size_t last = name.components.size() - 1;
  for (std::size_t i = 0; i < last; ++i) {
    std::string found;
    if (!find_entry(path, name.components[i], found)) return reason(DosReason::path_not_found);
    path = child(path, found);
    if (host_.stat(path.c_str(), &status) != 0) {
      DosError error = failure_of_errno();
      if (error.reason == DosReason::file_not_found) error.reason = DosReason::path_not_found;
      return error;
    }
    if (!S_ISDIR(status.st_mode)) return reason(DosReason::path_not_found);
  }
  std::string found;
  if (find_entry(path, name.components[last], found)) return Located{child(path, found), true};
  return Located{child(path, name.components[last]), false};
}

Result<int> FileServices::open(const QualifiedName& name, Access access) {
  const Result<Located> located = locate(name);
  if (!located.ok()) return located.error();
  if (!located.value().exists) return reason(DosReason::file_not_found);
  static constexpr int kFlags[] = {O_RDONLY, O_WRONLY, O_RDWR};
  const int handle = host_.open(located.value().path.c_str(),
                                kFlags[static_cast<int>(access)] | O_CLOEXEC | O_NOCTTY, 0);
  if (handle < 0) return failure_of_errno();
  // A directory is no file: its open is denied, as the disk operating system denies it.
  struct stat status {};
  if (host_.fstat(handle, &status) != 0) {
    const DosError error = failure_of_errno();
    host_.close(handle);
    return error;
  }
  if (S_ISDIR(status.st_mode)) {
    host_.close(handle);
    return reason(DosReason::access_denied);
  }
  return handle;
}

Result<std::optional<int>> FileServices::create(const QualifiedName& name) {
  const Result<Located> located = locate(name);
  if (!located.ok()) return located.error();
  // O_EXCL: a file that appeared meanwhile, or a link that points nowhere, is never created
  // through; the open that follows the create finds what is really there.
  const int handle = host_.open(located.value().path.c_str(),
                                O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, kOwnerOnly);
  if (handle < 0) {
    if (errno == EEXIST) return std::optional<int>();
    // No room for one more directory entry is how a full disk refuses a new file.
    if (errno == ENOSPC || errno == EDQUOT) {
      return DosError{.reason = DosReason::access_denied,
                      .extended = ExtendedError::cannot_make_directory_entry};
    }
    return failure_of_errno();
  }
  return std::optional<int>(handle);
}

Result<Done> FileServices::close(int handle) {
  // After EINTR the descriptor is gone all the same on this host, so it is no failure.
  if (host_.close(handle) != 0 && errno != EINTR) return failure_of_errno();
  return Done{};
}

Result<std::size_t> FileServices::read(int handle, void* buffer, std::size_t size) {
  while (true) {
    const ssize_t got = host_.read(handle, buffer, size);
    if (got >= 0) return static_cast<std::size_t>(got);
    if (errno != EINTR) return failure_of_errno();
  }
}

Result<std::size_t> FileServices::read_at(int handle, void* buffer, std::size_t size,
                                          int64_t position) {
  while (true) {
    const ssize_t got = host_.pread(handle, buffer, size, static_cast<off_t>(position));
    if (got >= 0) return static_cast<std::size_t>(got);
    if (errno != EINTR) return failure_of_errno();
  }
}

Result<std::size_t> FileServices::write(int handle, const void* buffer, std::size_t size) {
  const auto* bytes = static_cast<const char*>(buffer);
  std::size_t stored = 0;
  while (stored < size) {
    const ssize_t put = host_.write(handle, bytes + stored, size - stored);
    if (put > 0) {
      stored += static_cast<std::size_t>(put);
    } else if (put < 0 && errno == EINTR) {
      continue;
    } else if (put == 0 || errno == ENOSPC || errno == EDQUOT || errno == EFBIG) {
      break;  // the disk is full: the caller sees fewer bytes stored than asked
    } else {
      return failure_of_errno();
    }
  }
  return stored;
}

Result<Done> FileServices::truncate_here(int handle) {
  const off_t position = host_.lseek(handle, 0, SEEK_CUR);
  if (position < 0) return failure_of_errno();
  if (host_.ftruncate(handle, position) != 0) return failure_of_errno();
  return Done{};
}

Result<bool> FileServices::is_character_device(int handle) {
  struct stat status {};
  if (host_.fstat(handle, &status) != 0) return failure_of_errno();
  return S_ISCHR(status.st_mode);
}

Result<Done> FileServices::set_raw_mode(int handle) {
  struct stat status {};
  if (host_.fstat(handle, &status) != 0) return failure_of_errno();
  return Done{};
}

}  // namespace tavik
