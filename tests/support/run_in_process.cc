#include "support/run_in_process.h"

#include <signal.h>

#include <span>
#include <vector>

#include "run/run_sequence.h"

namespace tavik::testing {

RunOutcome run_in_process(HostFiles& files, FakeConsoleDevice& device,
                          std::initializer_list<const char*> words,
                          std::optional<int> handed_down_lock) {
  const std::vector<const char*> list(words);
  RunOutcome outcome;
  // The program holds the ending signals back from its status to its end; the test goes on.
  sigset_t mask;
  ::sigprocmask(SIG_SETMASK, nullptr, &mask);
  outcome.exit_status =
      run_program(files, device, std::span<const char* const>(list), handed_down_lock);
  ::sigprocmask(SIG_SETMASK, &mask, nullptr);
  outcome.console = device.output;
  outcome.diagnostic = device.error_output;
  return outcome;
}

}  // namespace tavik::testing
