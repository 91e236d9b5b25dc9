#include "door/base/programs.h"

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>

namespace tavik::door {

namespace {

Program look_at(const std::string& path) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) return {Program::Found::missing, path};
  if (S_ISDIR(status.st_mode) || ::access(path.c_str(), X_OK) != 0) {
    return {Program::Found::not_executable, path};
  }
  return {Program::Found::yes, path};
}

}  // namespace

std::string absolute_path(const std::string& path) {
  if (path.empty() || path[0] == '/') return path;
  char here[PATH_MAX];
  if (::getcwd(here, sizeof here) == nullptr) return path;
  return std::string(here) + "/" + path;
}

Program find_program(const std::string& name) {
  if (name.find('/') != std::string::npos) return look_at(absolute_path(name));
  const char* path = std::getenv("PATH");
  std::string directories = path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin";
  std::size_t start = 0;
  while (start <= directories.size()) {
    std::size_t end = directories.find(':', start);
    if (end == std::string::npos) end = directories.size();
    const std::string entry = directories.substr(start, end - start);
    start = end + 1;
    // An empty entry is the current directory, as a shell reads PATH. It and a relative entry
    // name where tavik-door was started (a node directory, say, which a caller's upload may
    // reach): no place to look for a program here.
    const std::string directory = entry.empty() ? "." : entry;
    if (directory[0] != '/') continue;
    const Program program = look_at(directory + "/" + name);
    if (program.found == Program::Found::yes) return program;
  }
  return {Program::Found::missing, name};
}

std::optional<std::string> tavik_refusal(const Program& tavik) {
  constexpr char kFix[] = "; set TAVIK= to the path of the tavik program";
  switch (tavik.found) {
    case Program::Found::yes: return std::nullopt;
    case Program::Found::missing:
      return tavik.path.find('/') != std::string::npos
                 ? "TAVIK=" + tavik.path + ": no such file" + kFix
                 : tavik.path + " is not installed or not on PATH" + kFix;
    case Program::Found::not_executable:
      return "TAVIK=" + tavik.path + " is not an executable program" + kFix;
  }
  __builtin_unreachable();  // every Found returns above, as -Wswitch holds the switch to it
}

}  // namespace tavik::door
