#include "run/command_line_help.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>

#include "io/posix_write.h"

namespace tavik {

std::string usage_text() {
  return "Usage: tavik [SETTINGS]\n"
         "Rebuilds the node's PCBOARD.SYS in the 14.5 format from its first 129 bytes and\n"
         "TAVIK.DAT, then writes the door's launch batch TAVIK.BAT from the nine lines of\n"
         "SETTINGS.SET (TAVIK.SET without an argument) and the caller's names and password.\n"
         "Run it in the node's directory; it asks nothing.\n"
         "\n"
         "  SETTINGS   the settings file's base name, up to eight characters\n"
         "  --help     print this help and exit\n"
         "  --version  print the version and exit\n"
         "\n"
         "Exit status: 0 after a complete run; otherwise the error number that the run\n"
         "reported, with the cause on standard error. Start the door only on 0.\n"
         "Manual: man tavik\n";
}

std::string version_text() { return std::string("tavik ") + TAVIK_VERSION + "\n"; }

std::optional<int> answer_help_or_version(std::span<const char* const> words) {
  if (words.size() != 1) return std::nullopt;
  const std::string_view word = words[0];
  std::string text;
  if (word == "--help") {
    text = usage_text();
  } else if (word == "--version") {
    text = version_text();
  } else {
    return std::nullopt;
  }
  if (write_all(STDOUT_FILENO, text)) return 0;
  const std::string complaint = std::string("tavik: write error: ") + std::strerror(errno) + "\n";
  write_all(STDERR_FILENO, complaint);
  return 1;
}

}  // namespace tavik
