#include "support/run_in_process.h"

#include <span>
#include <vector>

#include "run/run_sequence.h"

namespace tavik::testing {

RunOutcome run_in_process(HostFiles& files, FakeConsoleDevice& device,
                          std::initializer_list<const char*> words) {
  const std::vector<const char*> list(words);
  RunOutcome outcome;
  {
    Runtime runtime(files, device);
    outcome.exit_status = run(runtime, CommandTail::from_words(std::span<const char* const>(list)));
  }
  outcome.console = device.output;
  outcome.diagnostic = device.error_output;
  return outcome;
}

}  // namespace tavik::testing
