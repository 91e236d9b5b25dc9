#pragma once

#include "errors/error_trap.h"
#include "statements/print.h"

namespace tavik {

// Prints "Error " and the number item on the console when the error number is above 0.
void final_report(const ErrorTrap& trap, Printer& printer);

}  // namespace tavik
