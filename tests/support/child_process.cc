/*
 * Runs two test steps in a forked child and brings their text back through a pipe, then judges how
 * the child ended.
 */
#include "support/child_process.h"

#include <sys/wait.h>
#include <unistd.h>

#include <exception>

#include "errors/numbered_failure.h"

namespace tavik::testing {

std::string report_from_child(const std::function<std::string()>& prepare,
                              const std::function<std::string()>& check) {
  int report[2];
  if (::pipe(report) != 0) return "child process failed";
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(report[0]);
    std::string result;
    try {
      result = prepare();
      if (result.empty()) result = check();
    } catch (const Failure& failure) {
      result = "unexpected error " + std::to_string(static_cast<int>(failure.number()));
    } catch (const std::exception& exception) {
      result = std::string("unexpected exception ") + exception.what();
    }
    const ssize_t ignored = ::write(report[1], result.data(), result.size());
    static_cast<void>(ignored);
    ::_exit(0);
  }
  ::close(report[1]);
  std::string result;
  char buffer[512];
  ssize_t got;
  // The loop ends when no write end is open, which is why the parent closed its own first. Reading
  // comes before waitpid: a child whose report overfills the pipe would otherwise block in write
  // while the parent waits for it.
  while ((got = ::read(report[0], buffer, sizeof buffer)) > 0) {
    result.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(report[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  if (child < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return "child process failed";
  return result;
}

}  // namespace tavik::testing
