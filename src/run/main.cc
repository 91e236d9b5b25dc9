#include <signal.h>

#include <optional>
#include <span>
#include <string_view>

#include "console/console_device.h"
#include "files/host_files.h"
#include "files/standard_descriptors.h"
#include "run/command_line_help.h"
#include "run/run_sequence.h"

namespace {

// The value of the environment's variable `name`, or null. Looked up here, since the C
// library's own lookup costs the run's start more than the few entries it reads.
const char* environment_value(char** environment, std::string_view name) {
  for (char** entry = environment; *entry != nullptr; ++entry) {
    // Compared a byte at a time: most entries differ at their first.
    const char* text = *entry;
    std::size_t same = 0;
    while (same < name.size() && text[same] == name[same]) ++same;
    if (same == name.size() && text[same] == '=') return text + same + 1;
  }
  return nullptr;
}

}  // namespace

int main(int argc, char** argv, char** environment) {
  const auto words =
      argc > 1 ? std::span<const char* const>(argv + 1, argc - 1) : std::span<const char* const>();
  // Asked for help or the version, the program answers and does nothing else: no file and no
  // terminal mode is touched.
  if (const std::optional<int> status = tavik::answer_help_or_version(words)) return *status;

  // Without /dev/null a closed descriptor stays closed, and the run goes on as it was started.
  tavik::open_closed_standard_descriptors();
  // A reader that goes away must not end the run: console output never fails.
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  ::sigaction(SIGPIPE, &ignore, nullptr);
  tavik::PosixFiles files;
  tavik::PosixConsoleDevice device;
  return tavik::run_program(
      files, device, words,
      tavik::handed_down_lock_named(environment_value(environment, "TAVIK_LOCK_FD")));
}
