#pragma once

#include <memory>

#include "io/channels.h"
#include "io/console.h"
#include "io/console_device.h"
#include "io/error_trap.h"
#include "io/file_services.h"
#include "io/host_files.h"
#include "io/line_input.h"
#include "io/print.h"
#include "run/argument_text.h"

namespace tavik {

// Everything one run works with, made at start-up over the host's files and console.
struct Runtime {
  Runtime(HostFiles& host_files, ConsoleDevice& console_device);
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;
  ~Runtime();

  ConsoleDevice& device;
  FileServices files;
  Channels channels;
  std::unique_ptr<Console> console;
  Printer printer;
  LineInput line_input;
  ErrorTrap trap;
  // Set once the launch batch is open for output: from then on a failed run must empty it.
  bool launch_batch_opened = false;
};

// The whole run, from the cleared screen to the end of run: rebuilds the drop file, writes the
// launch batch, and gives back the exit status: 0 only with the complete batch, else the number
// of the failure that the run reported.
int run(Runtime& runtime, const CommandTail& tail);

}  // namespace tavik
