/*
 * Starts the program in a forked child and reports its exit status, its captured output and any
 * step that kept it from starting. The argument and environment arrays are built before the fork,
 * so that the child has nothing to allocate. A close-on-exec pipe tells the outcomes apart: a
 * successful execve closes it and the parent reads end of file, while a failed step sends a
 * StartFailure through it. The parent then waits with a deadline and reads the capture files.
 */
#include "support/run_binary.h"

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "support/temp_dir.h"

extern char** environ;

namespace tavik::testing {

namespace {

constexpr uid_t kUnprivilegedId = 65534;
constexpr auto kTimeout = std::chrono::seconds(10);

// What the child tells the parent through the pipe when it cannot start the program.
struct StartFailure {
  // An index into kSteps, so the numbers given to fail_start must follow that array's order.
  int step;
  int error;
};

constexpr const char* kSteps[] = {"redirect",  "setgroups", "setresgid",
                                  "setresuid", "chdir",     "execve"};

[[noreturn]] void fail_start(int pipe_fd, int step) {
  // errno is copied before the write, which could change it.
  const StartFailure failure{step, errno};
  // So small a write to a pipe is atomic: the parent gets the whole struct or nothing.
  [[maybe_unused]] const ssize_t ignored = ::write(pipe_fd, &failure, sizeof failure);
  ::_exit(127);
}

// In the forked child: only async-signal-safe calls until the program replaces it.
[[noreturn]] void start_child(const char* directory, char* const* argv, char* const* envp,
                              const int (&standard)[3], bool drop_privileges, int pipe_fd) {
  // A copy made by dup2 does not carry close-on-exec, so it stays open in the program while the
  // originals close at execve.
  for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
    if (standard[fd] < 0) {
      ::close(fd);
    } else if (::dup2(standard[fd], fd) < 0) {
      fail_start(pipe_fd, 0);
    }
  }
  if (drop_privileges) {
    // The user id goes last: without root's rights the process could no longer change its groups
    // or group id.
    if (::setgroups(0, nullptr) != 0) fail_start(pipe_fd, 1);
    if (::setresgid(kUnprivilegedId, kUnprivilegedId, kUnprivilegedId) != 0) {
      fail_start(pipe_fd, 2);
    }
    if (::setresuid(kUnprivilegedId, kUnprivilegedId, kUnprivilegedId) != 0) {
      fail_start(pipe_fd, 3);
    }
  }
  // After the drop, so that a directory the user cannot enter shows as a start failure.
  if (::chdir(directory) != 0) fail_start(pipe_fd, 4);
  ::execve(argv[0], argv, envp);
  fail_start(pipe_fd, 5);
}

int wait_for(pid_t pid) {
  const auto deadline = std::chrono::steady_clock::now() + kTimeout;
  int status = 0;
  while (true) {
    // Polling about once a millisecond leaves room to check the deadline, which a blocking wait
    // would not.
    const pid_t ended = ::waitpid(pid, &status, WNOHANG);
    if (ended == pid) break;
    if (ended < 0 && errno != EINTR) return -1;
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(pid, SIGKILL);
      // The wait after the kill reaps the child, so no zombie stays behind; a killed program
      // normally reports 128 + 9 = 137.
      while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
      break;
    }
    const timespec pause{0, 1'000'000};
    ::nanosleep(&pause, nullptr);
  }
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

}  // namespace

BinaryOutcome run_binary(const BinaryRun& run) {
  BinaryOutcome outcome;
  const TempDir captures;
  const std::string out_path = captures.file("stdout");
  const std::string err_path = captures.file("stderr");
  constexpr int kCaptureFlags = O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC;
  const int in_fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  const int out_fd = ::open(out_path.c_str(), kCaptureFlags, 0600);
  const int err_fd = ::open(err_path.c_str(), kCaptureFlags, 0600);
  int pipe_fds[2] = {-1, -1};
  if (in_fd < 0 || out_fd < 0 || err_fd < 0 || ::pipe2(pipe_fds, O_CLOEXEC) != 0) {
    outcome.start_failure = std::string("capture files: ") + std::strerror(errno);
    // A descriptor that was never opened is still -1 and is skipped.
    for (int fd : {in_fd, out_fd, err_fd, pipe_fds[0], pipe_fds[1]}) {
      if (fd >= 0) ::close(fd);
    }
    return outcome;
  }

  std::vector<std::string> words;
  words.emplace_back(TAVIK_BINARY);
  words.insert(words.end(), run.arguments.begin(), run.arguments.end());
  std::vector<char*> argv;
  // The pointers are taken only once words is complete, since a later insertion could move the
  // strings.
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  // A copy, because execve wants pointers to non-const char and run is const.
  std::vector<std::string> environment = run.environment;
  std::vector<char*> envp;
  for (char** entry = environ; *entry != nullptr; ++entry) envp.push_back(*entry);
  for (std::string& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);
  const int standard[3] = {run.standard_descriptors_closed ? -1 : in_fd,
                           run.standard_descriptors_closed ? -1 : out_fd,
                           run.standard_descriptors_closed ? -1 : err_fd};
  const bool drop_privileges = run.unprivileged && ::geteuid() == 0;

  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(pipe_fds[0]);
    start_child(run.directory.c_str(), argv.data(), envp.data(), standard, drop_privileges,
                pipe_fds[1]);
  }
  // Saved before the closes below can change it.
  const int fork_errno = errno;
  // The parent must give up its own write end before it reads, or the read would never meet end of
  // file after a successful execve.
  for (int fd : {in_fd, out_fd, err_fd, pipe_fds[1]}) ::close(fd);
  if (pid < 0) {
    ::close(pipe_fds[0]);
    outcome.start_failure = std::string("fork: ") + std::strerror(fork_errno);
    return outcome;
  }

  StartFailure failure{};
  ssize_t got;
  do {
    got = ::read(pipe_fds[0], &failure, sizeof failure);
  } while (got < 0 && errno == EINTR);
  ::close(pipe_fds[0]);
  // A child that failed to start is waited for as well; its status is then 127.
  outcome.exit_status = wait_for(pid);
  if (got == static_cast<ssize_t>(sizeof failure)) {
    outcome.start_failure = std::string(kSteps[failure.step]) + ": " + std::strerror(failure.error);
  }
  outcome.out = captures.read("stdout");
  outcome.err = captures.read("stderr");
  return outcome;
}

}  // namespace tavik::testing
