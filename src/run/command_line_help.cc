/*
 * Answers the two options that need no run. answer_help_or_version matches the single word, has
 * usage_text or version_text build the whole text, and turns the outcome of one write into the
 * exit status. An empty result tells main to go on with the run.
 */
#include "run/command_line_help.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>

#include "files/posix_write.h"
#include "run/user_record.h"

namespace tavik {

std::string usage_text() {
  using std::to_string;
  // The byte counts come from the user_record constants that the drop file's rebuild also uses, so
  // a change there shows up here.
  return "Usage: tavik [SETTINGS]\n"
         "Rebuilds the node's PCBOARD.SYS in the 14.5 format from its first " +
         to_string(user_record::kKeptLength) +
         " bytes and\n"
         "TAVIK.DAT, then writes the door's launch batch TAVIK.BAT from the nine lines of\n"
         "SETTINGS.SET (TAVIK.SET without an argument) and the caller's names and password.\n"
         "Run it in the node's directory; it asks nothing.\n"
         "\n"
         "  SETTINGS   the settings file's base name, up to eight characters\n"
         "  --help     print this help and exit\n"
         "  --version  print the version and exit\n"
         "\n"
         "Exit status: 0 only with the complete batch for the caller in PCBOARD.SYS;\n"
         "otherwise the error number that the run reported, with the cause on standard\n"
         "error, and no batch that starts the door. Start the door only on 0. Among them:\n"
         "  53  PCBOARD.SYS, TAVIK.DAT or the settings file is missing (none is made)\n"
         "  62  a drop file under " +
         to_string(user_record::kShortestLength) + " bytes, a tail file under " +
         to_string(user_record::kTailLength) +
         ", or too few settings lines\n"
         "   5  the caller's name or password holds a control byte, < > or |\n"
         "  70  another run is using the node's directory\n"
         "Manual: man tavik\n";
}

std::string version_text() { return std::string("tavik ") + TAVIK_VERSION + "\n"; }

std::optional<int> answer_help_or_version(std::span<const char* const> words) {
  // With a second word, "--help" is no option: both words go into the command tail and a run
  // starts.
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
  // The message takes errno before the write to standard error can change it.
  const std::string complaint = std::string("tavik: write error: ") + std::strerror(errno) + "\n";
  // A failure of this write is ignored, as status 1 reports the first one anyway.
  write_all(STDERR_FILENO, complaint);
  return 1;
}

}  // namespace tavik
