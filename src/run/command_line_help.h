#pragma once

#include <optional>
#include <span>
#include <string>

namespace tavik {

// The usage that --help prints.
std::string usage_text();
// What --version prints: "tavik" and the version, one line.
std::string version_text();

// When the whole argument is exactly --help or --version, prints the usage or the version on
// standard output and gives the exit status: 0, or 1 when standard output cannot take it. Any
// other command line is the settings file's base name (even -h, a valid name): none.
std::optional<int> answer_help_or_version(std::span<const char* const> words);

}  // namespace tavik
