#include "door/check/door_program.h"

#include <sys/stat.h>

#include <vector>

#include "text/ascii.h"

namespace tavik::door {

namespace {

// The names in a directory that are `name` in any letter case, as the run's listing gives
// them.
std::vector<DirectoryEntry> spellings(HostFiles& host, const std::string& directory,
                                      std::string_view name) {
  std::vector<DirectoryEntry> entries;
  if (host.list_directory(directory.c_str(), entries) != 0) return {};
  std::erase_if(entries,
                [&](const DirectoryEntry& entry) { return !equal_without_case(entry.name, name); });
  return entries;
}

}  // namespace

std::string first_word(std::string_view line) {
  const std::size_t start = line.find_first_not_of(' ');
  if (start == std::string_view::npos) return "";
  const std::size_t end = line.find(' ', start);
  return std::string(line.substr(start, end == std::string_view::npos ? end : end - start));
}

bool is_internal_command(std::string_view word) {
  if (!word.empty() && word[0] == '@') word.remove_prefix(1);
  static constexpr std::string_view kCommands[] = {
      "BREAK",  "CALL",  "CD",    "CHDIR", "CHOICE", "CLS",    "COPY", "DATE", "DEL",
      "DIR",    "ECHO",  "ERASE", "EXIT",  "FOR",    "GOTO",   "IF",   "LH",   "LOADHIGH",
      "MD",     "MKDIR", "MOUNT", "PATH",  "PAUSE",  "PROMPT", "RD",   "REM",  "REN",
      "RENAME", "RMDIR", "SET",   "SHIFT", "TIME",   "TYPE",   "VER",  "VOL"};
  if (word.empty() || word[0] == ':') return true;
  // A drive's letter and a colon alone change the current drive.
  const char drive = upper_case_ascii(word[0]);
  if (word.size() == 2 && word[1] == ':' && drive >= 'A' && drive <= 'Z') return true;
  for (std::string_view command : kCommands) {
    if (equal_without_case(word, command)) return true;
  }
  return false;
}

std::string find_door_program(HostFiles& host, const std::string& node, std::string_view word) {
  if (word.size() >= 2 && word[1] == ':') {
    if (upper_case_ascii(word[0]) != 'C') return "";
    word.remove_prefix(2);
  }
  while (!word.empty() && word[0] == '\\') word.remove_prefix(1);
  if (word.empty()) return "";
  std::vector<std::string_view> parts;
  for (std::size_t start = 0; start <= word.size();) {
    std::size_t end = word.find('\\', start);
    if (end == std::string_view::npos) end = word.size();
    parts.push_back(word.substr(start, end - start));
    start = end + 1;
  }
  std::string directory = node;
  std::string found;
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    if (parts[i].empty() || parts[i] == "." || parts[i] == "..") return "";
    const std::vector<DirectoryEntry> names = spellings(host, directory, parts[i]);
    if (names.empty()) return "";
    directory += "/" + names[0].name;
    found += names[0].name + "\\";
  }
  const std::string_view last = parts.back();
  std::vector<std::string> candidates;
  const std::size_t dot = last.rfind('.');
  if (dot != std::string_view::npos) {
    const std::string_view extension = last.substr(dot);
    if (!equal_without_case(extension, ".COM") && !equal_without_case(extension, ".EXE") &&
        !equal_without_case(extension, ".BAT")) {
      return "";
    }
    candidates.emplace_back(last);
  } else {
    for (const char* extension : {".COM", ".EXE", ".BAT"}) {
      candidates.push_back(std::string(last) + extension);
    }
  }
  for (const std::string& candidate : candidates) {
    for (const DirectoryEntry& entry : spellings(host, directory, candidate)) {
      struct stat status {};
      if (host.stat((directory + "/" + entry.name).c_str(), &status) == 0 &&
          S_ISREG(status.st_mode)) {
        return found + entry.name;
      }
    }
  }
  return "";
}

}  // namespace tavik::door
