// The error trap that takes a run's one failure, the final report, and the untrapped failure
// report.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "io/numbered_failure.h"

namespace tavik {

class Printer;

// The one error trap of the run, and what the end of run must do. Once armed, the trap takes
// one failure: the run then goes on at the final report. A failure that it does not take ends
// the program through the untrapped failure report.
class ErrorTrap {
 public:
  static constexpr uint16_t kHighestTrappedNumber = 255;

  void arm() { armed_ = true; }
  ErrorNumber error_number() const { return error_number_; }

  // True when the trap is armed, no failure is being handled, and the number is 1 to 255.
  bool takes(const Failure& failure) const;
  // Takes a failure: its number stays for the final report, and no later failure is trapped.
  void take(Failure failure);
  // Starts the untrapped failure report of a failure; its number stays to the end.
  void report_untrapped(Failure failure);
  // Starts the end of run. After the final report the number goes back to 0; after an untrapped
  // failure it is kept. From here on no failure is trapped.
  enum class Keep : bool { no, yes };
  void begin_end_of_run(Keep keep);

  // The process's exit status: 0 for a complete run, else the number of the failure that the
  // final report or the untrapped failure report showed.
  int exit_status() const;
  // That failure, for the diagnostic on standard error; none after a complete run.
  const std::optional<Failure>& reported_failure() const { return reported_; }

  // The steps that the end of run carries out, in the order they were added.
  void add_end_of_run_step(std::function<void()> step) { steps_.push_back(std::move(step)); }
  void carry_out_end_of_run_steps() const;

 private:
  bool armed_ = false;
  bool handling_ = false;
  ErrorNumber error_number_ = ErrorNumber::none;
  std::optional<Failure> reported_;
  std::vector<std::function<void()>> steps_;
};

// Prints "Error " and the number item on the console when the error number is above 0.
void final_report(const ErrorTrap& trap, Printer& printer);

// The untrapped failure report's bytes: carriage return and line feed, the number's text, the
// location of the failure in the module, carriage return and line feed. Made in a buffer of its
// own, since the failure may be that the host's memory has run out.
class UntrappedFailureReport {
 public:
  explicit UntrappedFailureReport(const Failure& failure);
  std::string_view bytes() const { return {bytes_, size_}; }

 private:
  void add(std::string_view piece);

  char bytes_[128];
  std::size_t size_ = 0;
};

// Where a failure was raised, as two groups of four upper-case hexadecimal digits: a checksum
// of the source file's name, and the line.
std::string code_location(const Failure& failure);

}  // namespace tavik
