#pragma once

#include <memory>
#include <optional>
#include <span>

#include "console/console.h"
#include "console/console_device.h"
#include "errors/error_trap.h"
#include "files/channels.h"
#include "files/file_services.h"
#include "files/host_files.h"
#include "run/argument_text.h"
#include "run/launch_batch.h"
#include "statements/line_input.h"
#include "statements/print.h"

namespace tavik {

// Everything one run works with, made at start-up over the host's files and console. A caller
// that holds the node's lock for longer than the run names the descriptor that it hands down.
struct Runtime {
  Runtime(HostFiles& host_files, ConsoleDevice& console_device,
          std::optional<int> handed_down_lock = std::nullopt);
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  ConsoleDevice& device;
  std::optional<int> handed_down_lock;
  FileServices files;
  LaunchBatch launch_batch;
  Channels channels;
  std::unique_ptr<Console> console;
  Printer printer;
  LineInput line_input;
  ErrorTrap trap;
};

// True when the run ends with the exit prompt: a failure escaped the trap, and someone at a
// terminal reads the report and can answer: standard input and standard output are both one.
bool ends_with_exit_prompt(const ErrorTrap& trap, const ConsoleDevice& device);

// The whole run, from the cleared screen to the end of run: rebuilds the drop file, writes the
// launch batch, and gives back the exit status: 0 only with the complete batch, else the number
// of the failure that the run reported.
int run(Runtime& runtime, const CommandTail& tail);

// The program past --help and --version, from its command line's words to its exit status: the
// run, then its end. From the run's status to the process's end the signals that end a run are
// held back, so that the process ends with that status and the batch stays as the run left it.
int run_program(HostFiles& host_files, ConsoleDevice& console_device,
                std::span<const char* const> words, std::optional<int> handed_down_lock);

// The descriptor that TAVIK_LOCK_FD names, from its value: none when the variable is not set,
// -1 (no descriptor) for a value that is not a decimal number of a descriptor.
std::optional<int> handed_down_lock_named(const char* value);

}  // namespace tavik
