#pragma once

#include <string>
#include <vector>

namespace tavik::testing {

// One start of the program as a node's batch file starts it.
struct BinaryRun {
  std::string directory;               // the working directory
  std::vector<std::string> arguments;  // the words behind the program's name
  // When the test runs as root: run the program as the unprivileged user 65534, so that
  // permission bits bind it. Without root the program runs as the test's own user.
  bool unprivileged = false;
  // NAME=VALUE entries put in the program's environment besides the test's own.
  std::vector<std::string> environment = {};
  // Standard input, output and error closed, as a caller may leave them: nothing is captured.
  bool standard_descriptors_closed = false;
};

struct BinaryOutcome {
  int exit_status = -1;  // the exit status, or 128 plus the number of the signal that ended it
  std::string out;       // everything written to standard output, a file
  std::string err;       // everything written to standard error, another file
  // Empty when the program ran; else the step that kept it from starting and its errno.
  std::string start_failure;
};

// Runs the program with standard input from /dev/null and standard output and standard error
// redirected to files, waits for it to end (at most ten seconds, then it is killed) and
// collects what it left.
BinaryOutcome run_binary(const BinaryRun& run);

}  // namespace tavik::testing
