#include <signal.h>

#include <span>

#include "io/console_device.h"
#include "io/host_files.h"
#include "run/run_sequence.h"

int main(int argc, char** argv) {
  // A reader that goes away must not end the run: console output never fails.
  ::signal(SIGPIPE, SIG_IGN);
  tavik::PosixFiles files;
  tavik::PosixConsoleDevice device;
  tavik::Runtime runtime(files, device);
  const auto words =
      argc > 1 ? std::span<const char* const>(argv + 1, argc - 1) : std::span<const char* const>();
  tavik::run(runtime, tavik::CommandTail::from_words(words));
}
