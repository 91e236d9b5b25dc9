#pragma once

#include "console/console_device.h"
#include "errors/numbered_failure.h"

namespace tavik {

// Writes the line that a failed run writes on standard error once the console is given back:
// "tavik: ", what failed, and "(error N: Text)". It names the file and the host's reason where
// the failure has them, never a byte of the caller's record. The line is made without taking
// any of the host's memory, so it is written whole when that memory has run out too.
void write_diagnostic(ConsoleDevice& device, const Failure& failure) noexcept;

}  // namespace tavik
