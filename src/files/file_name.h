#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "files/result.h"

namespace tavik {

// A file name after the name check: drive C:, the components below the root, and the whole
// name as the disk operating system spells it, such as C:\NODES\NODE1\PCBOARD.SYS.
struct QualifiedName {
  static constexpr std::size_t kMaxLength = 128;

  std::vector<std::string> components;  // directories, then the file; none for the root
  std::string text;
};

// The current directory's components below the root, as the host spells them, kept where they
// outlive the call (the file services read them once); or why they could not be read.
using CurrentDirectory = Result<std::span<const std::string>>;

// True for a name that names a device (KYBD:, SCRN:, CONS:, COM1:, COM2:, LPT1:, LPT2:, LPT3:,
// PIPE:, letters in any case) rather than a disk file.
bool is_device_name(std::string_view name);

// Checks a disk file's name by the disk operating system's rules and qualifies it against the
// current directory. Raises 64 for a malformed name and 68 for a drive other than C:; the
// failure names the name and what is wrong with it. Only a relative name needs the current
// directory: one that could not be read raises 68 for it, with the cause of that failure.
QualifiedName qualify_name(std::string_view name, const CurrentDirectory& current_directory);

}  // namespace tavik
