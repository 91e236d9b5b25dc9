#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "io/dos_error.h"
#include "io/file_name.h"
#include "io/host_files.h"

namespace tavik {

// The outcome of a file service: a value, or the reason it failed.
template <class T>
class Result {
 public:
  Result(T value) : outcome_(std::move(value)) {}
  Result(DosError error) : outcome_(error) {}

  bool ok() const { return outcome_.index() == 0; }
  const T& value() const { return std::get<0>(outcome_); }
  const DosError& error() const { return std::get<1>(outcome_); }

 private:
  std::variant<T, DosError> outcome_;
};

struct Done {};

enum class Access : uint8_t { read = 0, write = 1, read_write = 2 };

// The file services of the disk operating system that the channels were made for, over the
// host's files: qualified names find their files on the host, and the host's failures come back
// as that system's reasons. Handles are the host's file descriptors.
//
// Names: drive C: is the host's root directory. Each component is found by an exact match
// first, else by a match without regard to the letter case of a to z. A file that does not exist
// is created as the qualified name spells it, with owner-only permissions, since the files of a
// run hold the caller's password.
class FileServices {
 public:
  explicit FileServices(HostFiles& host) : host_(host) {}

  // Opens an existing file.
  Result<int> open(const QualifiedName& name, Access access);
  // Makes a new empty file and returns a handle to it; none when a file of that name has
  // appeared meanwhile, or a link of that name points nowhere: no file is made through it.
  Result<std::optional<int>> create(const QualifiedName& name);
  Result<Done> close(int handle);
  // Reads at the handle's current position; fewer bytes than asked at the end of the file.
  Result<std::size_t> read(int handle, void* buffer, std::size_t size);
  // Sets the position, then reads, in one call; a position that cannot be set fails with
  // reason seek_error.
  Result<std::size_t> read_at(int handle, void* buffer, std::size_t size, int64_t position);
  // Writes at the current position and gives the number of bytes stored, fewer than asked when
  // the disk is full.
  Result<std::size_t> write(int handle, const void* buffer, std::size_t size);
  // A write of zero bytes: cuts the file off at the current position.
  Result<Done> truncate_here(int handle);
  Result<bool> is_character_device(int handle);
  // The host's character devices pass every byte unchanged already, so raw mode asks nothing
  // more of them; the call only checks that the handle is open.
  Result<Done> set_raw_mode(int handle);
  // The current directory's components below the root. Raises 68 when it cannot be read.
  std::vector<std::string> current_directory();

 private:
  struct Located {
    std::string path;  // the host path of the file, or where a missing file would go
    bool exists = false;
  };
  Result<Located> locate(const QualifiedName& name);
  bool find_entry(const std::string& directory, const std::string& component, std::string& found);

  HostFiles& host_;
};

// The reason of a failed host call, by its errno.
DosError dos_error_from_errno(int error);

}  // namespace tavik
