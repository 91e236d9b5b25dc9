/*
 * Holds the flags that decide whether a failure is trapped, and the latest failure, from which the
 * error number and exit status are read.
 */
#include "errors/error_trap.h"

namespace tavik {

bool ErrorTrap::takes(const Failure& failure) const {
  const auto number = static_cast<uint16_t>(failure.number());
  return number >= 1 && number <= kHighestTrappedNumber && armed_ && !handling_;
}

void ErrorTrap::take(Failure failure) {
  handling_ = true;
  failure_ = std::move(failure);
}

void ErrorTrap::record_untrapped(Failure failure) {
  handling_ = false;
  escaped_ = true;
  failure_ = std::move(failure);
}

void ErrorTrap::begin_end_of_run() {
  handling_ = true;
  // Hides the number from error_number only: exit_status still reads the failure, so a trapped 53
  // exits with 53.
  number_cleared_ = !escaped_;
}

ErrorNumber ErrorTrap::error_number() const {
  return failure_ && !number_cleared_ ? failure_->number() : ErrorNumber::none;
}

int ErrorTrap::exit_status() const {
  return failure_ ? static_cast<int>(failure_->number()) & 0xFF : 0;
}

}  // namespace tavik
