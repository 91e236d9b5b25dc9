#include "door/session/private_directory.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <vector>

#include "door/base/exit_status.h"
#include "door/base/programs.h"
#include "door/dos/session_steps.h"
#include "files/host_call.h"

namespace tavik::door {

namespace {

constexpr std::string_view kPrefix = "tavik-door.";
// Held locked while the session lives. It is made under another name and renamed once locked,
// so that no session ever finds a live one's lock file unlocked.
constexpr char kLockName[] = "lock";
constexpr char kNewLockName[] = "lock.new";
// What a directory found inside is renamed to, at the private directory's top, to be
// emptied from there: a name that no step of the session's ever gives an entry.
constexpr std::string_view kMovedPrefix = "removing.";

std::vector<std::string> entries_of(int directory) {
  std::vector<std::string> names;
  // The listing takes a descriptor of its own; it shares the offset, so it starts from the top.
  DIR* listing = ::fdopendir(::fcntl(directory, F_DUPFD_CLOEXEC, 0));
  if (listing == nullptr) return names;
  ::rewinddir(listing);
  while (const dirent* entry = ::readdir(listing)) {
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
  }
  ::closedir(listing);
  return names;
}

// Moves the directory `name` in `from` up to the top of `top`, the private directory, under a
// new name, replacing nothing; the name it has there, or nothing when it cannot be moved.
std::optional<std::string> move_to_top(int from, const std::string& name, int top,
                                       unsigned& moves) {
  while (true) {
    std::string moved = std::string(kMovedPrefix) + std::to_string(moves++);
    if (::renameat2(from, name.c_str(), top, moved.c_str(), RENAME_NOREPLACE) == 0) return moved;
    if (errno != EEXIST) return std::nullopt;
  }
}

// Removes every entry of `directory` but, at the top, the lock file. Each directory within
// is moved up to the top and its name added to `to_empty`, so that however deep a door
// makes its tree, every directory is emptied at depth one, through two descriptors, and none
// is reached again by a path that a rename could change.
void remove_entries(int directory, int top, std::vector<std::string>& to_empty, unsigned& moves) {
  const bool at_top = directory == top;
  for (const std::string& name : entries_of(directory)) {
    if (at_top && name == kLockName) continue;
    if (::unlinkat(directory, name.c_str(), 0) == 0 || errno != EISDIR) continue;
    if (at_top) {
      to_empty.push_back(name);
    } else if (std::optional<std::string> moved = move_to_top(directory, name, top, moves)) {
      to_empty.push_back(std::move(*moved));
    }
  }
}

// A name in `parent` that the session's rule would have made.
bool is_private_name(std::string_view name) {
  return name.size() == kPrefix.size() + 8 && name.substr(0, kPrefix.size()) == kPrefix;
}

// Removes `name` in `parent` when it is a directory of this user's whose lock can be taken:
// its session, and its guard, are gone. Anything else (another user's, a link, a live one, one
// without a lock file, which may be a session making its own) is left as it is.
void remove_if_dead(int parent, const std::string& name) {
  struct stat seen {};
  if (::fstatat(parent, name.c_str(), &seen, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(seen.st_mode) ||
      seen.st_uid != ::geteuid()) {
    return;
  }
  UniqueFd directory(
      ::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  struct stat opened {};
  if (!directory || ::fstat(directory.get(), &opened) != 0 || opened.st_uid != ::geteuid()) return;
  UniqueFd lock(::openat(directory.get(), kLockName,
                         O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  struct stat lock_status {};
  if (!lock || ::fstat(lock.get(), &lock_status) != 0 || !S_ISREG(lock_status.st_mode)) return;
  if (retry_interrupted([&] { return ::flock(lock.get(), LOCK_EX | LOCK_NB); }) != 0) return;
  remove_private_directory(parent, name, directory.get());
}

// Eight letters and digits from the system's random source.
std::string random_name() {
  constexpr std::string_view letters =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  unsigned char bytes[8] = {};
  if (::getrandom(bytes, sizeof bytes, 0) != sizeof bytes) return {};
  std::string name(kPrefix);
  for (unsigned char byte : bytes) name += letters[byte % letters.size()];
  return name;
}

}  // namespace

void remove_private_directory(int parent, const std::string& name, int directory) {
  std::vector<std::string> to_empty;
  unsigned moves = 0;
  remove_entries(directory, directory, to_empty, moves);
  while (!to_empty.empty()) {
    const std::string inner_name = std::move(to_empty.back());
    to_empty.pop_back();
    UniqueFd inner(
        ::openat(directory, inner_name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (inner) remove_entries(inner.get(), directory, to_empty, moves);
    ::unlinkat(directory, inner_name.c_str(), AT_REMOVEDIR);
  }
  // The lock file goes last, and only from a directory that holds nothing else: one that
  // could not be emptied keeps it, so that a later session knows it for a dead session's and
  // tries again.
  const std::vector<std::string> left = entries_of(directory);
  if (!left.empty() &&
      (left.size() > 1 || left[0] != kLockName || ::unlinkat(directory, kLockName, 0) != 0)) {
    return;
  }
  ::unlinkat(parent, name.c_str(), AT_REMOVEDIR);
}

std::string private_directory_parent() {
  const char* tmpdir = std::getenv("TMPDIR");
  return absolute_path(tmpdir != nullptr && tmpdir[0] != '\0' ? tmpdir : "/tmp");
}

Step<PrivateDirectory> PrivateDirectory::make(const std::string& parent) {
  PrivateDirectory made;
  switch (made.make_under(parent)) {
    case Made::made: return made;
    case Made::parent_unsafe:
      return Stop{setup_failed,
                  "TMPDIR " + parent +
                      " may be written by others and has no sticky bit, so they could swap the "
                      "session's private directory; set TMPDIR to a directory of the node's "
                      "user, or give it the sticky bit"};
    case Made::parent_others:
      return Stop{setup_failed, "TMPDIR " + parent +
                                    " belongs to another user, who could swap the session's "
                                    "private directory; set TMPDIR to a directory of the node's "
                                    "user"};
    case Made::failed:
      return Stop{setup_failed, "cannot make the session's private directory under " + parent +
                                    ": " + strerror(errno)};
  }
  __builtin_unreachable();  // every Made returns above, as -Wswitch holds the switch to it
}

PrivateDirectory& PrivateDirectory::operator=(PrivateDirectory&& other) {
  if (this != &other) {
    remove();
    parent_ = std::move(other.parent_);
    directory_ = std::move(other.directory_);
    lock_ = std::move(other.lock_);
    name_ = std::move(other.name_);
    path_ = std::move(other.path_);
  }
  return *this;
}

PrivateDirectory::Made PrivateDirectory::make_under(const std::string& parent) {
  parent_.reset(::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  // A TMPDIR that may be searched but not read takes a directory all the same; what dead
  // sessions left there cannot be listed.
  if (!parent_ && errno == EACCES) {
    parent_.reset(::open(parent.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  }
  struct stat status {};
  if (!parent_ || ::fstat(parent_.get(), &status) != 0) return Made::failed;
  // Without the sticky bit, anyone who may write the directory may rename what is in it; its
  // owner may, whatever its mode, and may change the mode too. Root owns /tmp, and may do
  // anything anywhere.
  if ((status.st_mode & (S_IWGRP | S_IWOTH)) != 0 && (status.st_mode & S_ISVTX) == 0) {
    parent_.reset();
    return Made::parent_unsafe;
  }
  if (status.st_uid != ::geteuid() && status.st_uid != 0) {
    parent_.reset();
    return Made::parent_others;
  }
  for (const std::string& name : entries_of(parent_.get())) {
    if (is_private_name(name)) remove_if_dead(parent_.get(), name);
  }
  for (int tries = 0; tries < 100; ++tries) {
    std::string name = random_name();
    if (name.empty()) return Made::failed;
    if (::mkdirat(parent_.get(), name.c_str(), 0700) == 0) {
      name_ = std::move(name);
      break;
    }
    if (errno != EEXIST) return Made::failed;
  }
  if (name_.empty()) return Made::failed;
  path_ = parent + "/" + name_;
  directory_.reset(
      ::openat(parent_.get(), name_.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!directory_ || ::fstat(directory_.get(), &status) != 0 || status.st_uid != ::geteuid() ||
      (status.st_mode & 077) != 0) {
    // Not the directory just made: nothing of it is touched.
    if (directory_) errno = EEXIST;
    directory_.reset();
    name_.clear();
    return Made::failed;
  }
  UniqueFd lock = create_owner_only_file(directory_.get(), kNewLockName);
  if (!lock || retry_interrupted([&] { return ::flock(lock.get(), LOCK_EX | LOCK_NB); }) != 0 ||
      ::renameat(directory_.get(), kNewLockName, directory_.get(), kLockName) != 0) {
    const int why = errno;
    remove();
    errno = why;
    return Made::failed;
  }
  lock_ = std::move(lock);
  return Made::made;
}

std::optional<Stop> PrivateDirectory::fill(const std::string& node_path,
                                           const std::string& configuration) {
  using namespace private_layout;
  // The private directory is this user's alone (0700), so no one can swap `dos` under the
  // names inside it.
  const int directory = directory_.get();
  if (write_owner_only_file(directory, kConfiguration, configuration) &&
      ::mkdirat(directory, kSteps, 0700) == 0 &&
      write_owner_only_file(directory, kReadyStepFile, kReadyStep) &&
      write_owner_only_file(directory, kEndedStepFile, kEndedStep) &&
      write_owner_only_file(directory, kFossilDriverFile, kFossilDriver) &&
      write_owner_only_file(directory, kEndMark, "") &&
      ::symlinkat(node_path.c_str(), directory, kNodeLink) == 0) {
    return std::nullopt;
  }
  return Stop{setup_failed, "cannot write the emulator's configuration and steps in " + path_ +
                                ": " + strerror(errno)};
}

UniqueFd PrivateDirectory::create_file(std::string_view name) const {
  const std::string relative(name);
  return create_owner_only_file(directory_.get(), relative.c_str());
}

UniqueFd PrivateDirectory::open_file(std::string_view name) const {
  const std::string relative(name);
  return UniqueFd(::openat(directory_.get(), relative.c_str(),
                           O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
}

bool PrivateDirectory::batch_ended() const {
  struct stat status {};
  return ::fstatat(directory_.get(), private_layout::kEndMark, &status, AT_SYMLINK_NOFOLLOW) == 0 &&
         S_ISREG(status.st_mode) && status.st_size > 0;
}

bool PrivateDirectory::has_mark(const char* name) const {
  struct stat status {};
  return ::fstatat(directory_.get(), name, &status, AT_SYMLINK_NOFOLLOW) == 0;
}

bool PrivateDirectory::watchdog_on() const { return has_mark(private_layout::kWatchdogMark); }

bool PrivateDirectory::door_hung_up() const { return has_mark(private_layout::kHangUpMark); }

void PrivateDirectory::remove() {
  if (directory_) remove_private_directory(parent_.get(), name_, directory_.get());
  directory_.reset();
  // The lock goes last: until the directory is gone, no other session takes it for dead.
  lock_.reset();
  parent_.reset();
  name_.clear();
  path_.clear();
}

}  // namespace tavik::door
