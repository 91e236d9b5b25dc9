#pragma once

#include <initializer_list>
#include <optional>
#include <string>

#include "files/host_files.h"
#include "support/fake_console_device.h"

namespace tavik::testing {

struct RunOutcome {
  int exit_status = -1;
  std::string console;     // everything written to standard output
  std::string diagnostic;  // everything written to standard error
};

// Runs the whole program in this process, in the current directory, with these words as its
// command line and, when set, the lock handed down on that descriptor.
RunOutcome run_in_process(HostFiles& files, FakeConsoleDevice& device,
                          std::initializer_list<const char*> words = {},
                          std::optional<int> handed_down_lock = std::nullopt);

}  // namespace tavik::testing
