#pragma once

#include <string>

#include "io/console_device.h"
#include "io/numbered_failure.h"

namespace tavik {

// The line that a failed run writes on standard error once the console is given back:
// "tavik: ", what failed, and "(error N: Text)". It names the file and the host's reason where
// the failure has them, never a byte of the caller's record.
std::string diagnostic_line(const Failure& failure);

// Writes that line on standard error; where the host's memory has run out, a line of the number
// and the reason alone, which needs none.
void write_diagnostic(ConsoleDevice& device, const Failure& failure) noexcept;

}  // namespace tavik
