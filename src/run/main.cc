#include <signal.h>

#include <memory>
#include <new>
#include <optional>
#include <span>
#include <string_view>

#include "io/console_device.h"
#include "io/diagnostic.h"
#include "io/host_files.h"
#include "run/command_line_help.h"
#include "run/run_sequence.h"

int main(int argc, char** argv) {
  const auto words =
      argc > 1 ? std::span<const char* const>(argv + 1, argc - 1) : std::span<const char* const>();
  // Asked for help or the version, the program answers and does nothing else: no file and no
  // terminal mode is touched.
  if (const std::optional<int> status = tavik::answer_help_or_version(words)) return *status;

  // A reader that goes away must not end the run: console output never fails.
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  ::sigaction(SIGPIPE, &ignore, nullptr);
  tavik::PosixFiles files;
  tavik::PosixConsoleDevice device;
  std::unique_ptr<tavik::Runtime> runtime;
  std::optional<tavik::CommandTail> tail;
  try {
    tail = tavik::CommandTail::from_words(words);
    runtime = std::make_unique<tavik::Runtime>(files, device);
  } catch (const std::bad_alloc&) {
    // Without memory for the run's own state nothing is done, and the console is not yet one.
    const tavik::Failure failure = tavik::out_of_memory_failure();
    tavik::write_diagnostic(device, failure);
    return static_cast<int>(failure.number());
  }
  return tavik::run(*runtime, *tail);
}
