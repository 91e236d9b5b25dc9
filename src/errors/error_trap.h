// The error trap that takes a run's one failure.
#pragma once

#include <cstdint>
#include <optional>

#include "errors/numbered_failure.h"

namespace tavik {

// The one error trap of the run. Once armed, it takes one failure: the run then goes on at the
// final report. A failure that it does not take is an untrapped failure, which ends the program
// through the untrapped failure report.
class ErrorTrap {
 public:
  static constexpr uint16_t kHighestTrappedNumber = 255;

  void arm() { armed_ = true; }

  // True when the trap is armed, no failure is being handled, and the number is 1 to 255.
  bool takes(const Failure& failure) const;
  // Takes a failure: its number stays for the final report, and no later failure is trapped.
  void take(Failure failure);
  // Records a failure that the trap did not take, whose untrapped failure report the run then
  // shows; its number stays to the end. A failure met from here on may be trapped again if the
  // trap is armed.
  void record_untrapped(Failure failure);
  // Starts the end of run: no failure is trapped from here on. After the final report the error
  // number reads 0 again; after an untrapped failure it keeps that failure's.
  void begin_end_of_run();

  // The number that the final report shows: 0 when nothing failed, and 0 again once the end of
  // run has begun after the final report.
  ErrorNumber error_number() const;
  // True once a failure has escaped the trap: the run then ends with the exit prompt.
  bool failure_escaped() const { return escaped_; }
  // The failure that the final report or the untrapped failure report showed, for the
  // diagnostic on standard error; none after a complete run.
  const std::optional<Failure>& failure() const { return failure_; }
  // The process's exit status: 0 for a complete run, else that failure's number.
  int exit_status() const;

 private:
  bool armed_ = false;
  bool handling_ = false;
  bool escaped_ = false;
  bool number_cleared_ = false;
  std::optional<Failure> failure_;
};

}  // namespace tavik
