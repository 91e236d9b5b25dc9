/*
 * Shows the error trap's number on the console, and prints nothing when the trap holds none.
 */
#include "run/final_report.h"

#include <cstdint>

namespace tavik {

void final_report(const ErrorTrap& trap, Printer& printer) {
  if (trap.error_number() == ErrorNumber::none) return;
  printer.print_item("Error ", Separator::none);
  printer.print_number_item(static_cast<int16_t>(trap.error_number()), Separator::line_end);
}

}  // namespace tavik
