#pragma once

#include <string>

#include "io/numbered_failure.h"

namespace tavik {

// The line that a failed run writes on standard error once the console is given back:
// "tavik: ", what failed, and "(error N: Text)". It names the file and the host's reason where
// the failure has them, never a byte of the caller's record.
std::string diagnostic_line(const Failure& failure);

}  // namespace tavik
