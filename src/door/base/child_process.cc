#include "door/base/child_process.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <span>

#include "door/base/descriptors.h"
#include "door/base/session_signals.h"

namespace tavik::door {

namespace {

// In the child, between fork and exec: only calls that are safe there.
[[noreturn]] void become(const std::vector<std::string>& arguments, const ChildSetup& setup,
                         pid_t parent) {
  if (setup.own_process_group) ::setpgid(0, 0);
  if (setup.parent_death_signal) {
    ::prctl(PR_SET_PDEATHSIG, *setup.parent_death_signal);
    // Should the parent have died before the call, the signal would never come.
    if (::getppid() != parent) ::_exit(127);
  }
  restore_default_signals();
  if (setup.directory && ::chdir(setup.directory->c_str()) != 0) ::_exit(127);
  if (setup.directory_descriptor && ::fchdir(*setup.directory_descriptor) != 0) ::_exit(127);
  const int null = ::open("/dev/null", O_RDWR);
  const int input = setup.input.value_or(null);
  const int output = setup.output.value_or(STDOUT_FILENO);
  // Each lands on its number in turn; a source already there keeps its place.
  if (::dup2(input, STDIN_FILENO) < 0 || ::dup2(output, STDOUT_FILENO) < 0) ::_exit(127);
  if (setup.error && ::dup2(*setup.error, STDERR_FILENO) < 0) ::_exit(127);
  const int kept[] = {kKeptDescriptorNumber};
  std::span<const int> keep;
  if (setup.kept_descriptor) {
    if (*setup.kept_descriptor == kKeptDescriptorNumber) {
      ::fcntl(kKeptDescriptorNumber, F_SETFD, 0);
    } else if (::dup2(*setup.kept_descriptor, kKeptDescriptorNumber) < 0) {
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

std::variant<ChildProcess, ChildEnd> ChildProcess::start(const std::vector<std::string>& arguments,
                                                         const ChildSetup& setup) {
  const pid_t parent = ::getpid();
  const pid_t child = ::fork();
  if (child < 0) return ChildEnd::never_started(errno);
  if (child == 0) become(arguments, setup, parent);
  // Set on both sides, so that the group is there before either goes on.
  if (setup.own_process_group) ::setpgid(child, child);
  return ChildProcess(child, setup.own_process_group ? ProcessGroup::own : ProcessGroup::shared);
}

void ChildProcess::signal(int signal_number) const {
  ::kill(group_ == ProcessGroup::own ? -pid_ : pid_, signal_number);
}

void ChildProcess::end_group() const {
  if (group_ == ProcessGroup::own) ::kill(-pid_, SIGKILL);
  ::kill(pid_, SIGKILL);
}

std::optional<ChildEnd> ChildProcess::try_reap() const {
  siginfo_t info{};
  while (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) != 0) {
    if (errno != EINTR) return ChildEnd::never_learnt(errno);
  }
  if (info.si_pid == 0) return std::nullopt;
  if (group_ == ProcessGroup::own) ::kill(-pid_, SIGKILL);
  return reap();
}

ChildEnd ChildProcess::reap() const {
  int status = 0;
  while (::waitpid(pid_, &status, 0) < 0) {
    if (errno != EINTR) return ChildEnd::never_learnt(errno);
  }
  return ChildEnd::from_wait_status(status);
}

}  // namespace tavik::door
