#include "door/base/programs.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <span>

#include "door/base/descriptors.h"
#include "door/base/session_signals.h"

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

// In the child, between fork and exec: only calls that are safe there.
[[noreturn]] void become(const std::vector<std::string>& arguments, const ChildSetup& setup,
                         pid_t parent) {
  if (setup.own_process_group) ::setpgid(0, 0);
  if (setup.parent_death_signal != 0) {
    ::prctl(PR_SET_PDEATHSIG, setup.parent_death_signal);
    // Should the parent have died before the call, the signal would never come.
    if (::getppid() != parent) ::_exit(127);
  }
  restore_default_signals();
  if (!setup.directory.empty() && ::chdir(setup.directory.c_str()) != 0) ::_exit(127);
  if (setup.directory_descriptor >= 0 && ::fchdir(setup.directory_descriptor) != 0) ::_exit(127);
  const int null = ::open("/dev/null", O_RDWR);
  const int input = setup.input >= 0 ? setup.input : null;
  const int output = setup.output >= 0 ? setup.output : STDOUT_FILENO;
  // Each lands on its number in turn; a source already there keeps its place.
  if (::dup2(input, STDIN_FILENO) < 0 || ::dup2(output, STDOUT_FILENO) < 0) ::_exit(127);
  if (setup.error >= 0 && ::dup2(setup.error, STDERR_FILENO) < 0) ::_exit(127);
  const int kept[] = {kKeptDescriptorNumber};
  std::span<const int> keep;
  if (setup.kept_descriptor >= 0) {
    if (setup.kept_descriptor == kKeptDescriptorNumber) {
      ::fcntl(kKeptDescriptorNumber, F_SETFD, 0);
    } else if (::dup2(setup.kept_descriptor, kKeptDescriptorNumber) < 0) {
      ::_exit(127);
    }
    keep = kept;
  }
  close_all_but(keep);
  for (const std::string& entry : setup.environment) ::putenv(const_cast<char*>(entry.c_str()));
  std::vector<char*> argv;
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  ::execv(argv[0], argv.data());
  ::_exit(127);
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

std::variant<pid_t, ChildEnd> start_child(const std::vector<std::string>& arguments,
                                          const ChildSetup& setup) {
  const pid_t parent = ::getpid();
  const pid_t child = ::fork();
  if (child < 0) return ChildEnd::never_started(errno);
  if (child == 0) become(arguments, setup, parent);
  // Set on both sides, so that the group is there before either goes on.
  if (setup.own_process_group) ::setpgid(child, child);
  return child;
}

ChildEnd wait_for_child(pid_t child) {
  int status = 0;
  while (::waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) return ChildEnd::never_learnt(errno);
  }
  return ChildEnd::from_wait_status(status);
}

}  // namespace tavik::door
