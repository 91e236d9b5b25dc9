#pragma once

#include <cstdint>
#include <optional>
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

// What keeps tavik, as it was found, from being run, in the words that a session and --check
// both say, with what to do; nullopt when it was found. A path (a name with a slash) is
// TAVIK's; a bare name was looked for on PATH.
std::optional<std::string> tavik_refusal(const Program& tavik);

// What a session and --check both say when the emulator is not found.
inline constexpr char kEmulatorMissing[] = "dosbox is not installed or not on PATH";

}  // namespace tavik::door
