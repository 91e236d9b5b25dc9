#pragma once

#include <cstdint>
#include <string>

namespace tavik::door {

// A program to run, found before anything runs, so that a session that could not start it
// leaves nothing behind.
struct Program {
  enum class Found : uint8_t { yes, missing, not_executable };
  Found found = Found::missing;
  std::string path;  // absolute, when found; else as it was looked for
};

// `path` made absolute against the current directory; as it is when that cannot be read.
std::string absolute_path(const std::string& path);

// `name` as a shell finds it: a name with a slash as the path it is (made absolute against
// the current directory), which may be missing or no program; any other in the directories
// of PATH, where only a program counts, so that it is found or missing.
Program find_program(const std::string& name);

}  // namespace tavik::door
