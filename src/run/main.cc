#include <signal.h>

#include <optional>
#include <span>
#include <string_view>

#include "io/console_device.h"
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
  ::signal(SIGPIPE, SIG_IGN);
  tavik::PosixFiles files;
  tavik::PosixConsoleDevice device;
  tavik::Runtime runtime(files, device);
  tavik::run(runtime, tavik::CommandTail::from_words(words));
}
