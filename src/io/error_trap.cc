/*
 * Keeps the state of a run's failure and formats what is shown of it. A caller asks takes() first,
 * then hands the failure to take() or report_untrapped(); both store it for the exit status.
 * final_report() reads the number, so it must run before begin_end_of_run(Keep::no) clears it.
 */
#include "io/error_trap.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "io/print.h"

namespace tavik {

namespace {

constexpr std::string_view kModuleName = "TAVIK13 ";

}  // namespace

bool ErrorTrap::takes(const Failure& failure) const {
  const auto number = static_cast<uint16_t>(failure.number());
  return number >= 1 && number <= kHighestTrappedNumber && armed_ && !handling_;
}

void ErrorTrap::take(Failure failure) {
  handling_ = true;
  error_number_ = failure.number();
  reported_ = std::move(failure);
}

void ErrorTrap::report_untrapped(Failure failure) {
  handling_ = false;
  error_number_ = failure.number();
  reported_ = std::move(failure);
}

// Clears only the number: reported_ stays, so exit_status() still gives the failure's number after
// a trapped failure.
void ErrorTrap::begin_end_of_run(Keep keep) {
  if (keep == Keep::no) error_number_ = ErrorNumber::none;
  handling_ = true;
}

int ErrorTrap::exit_status() const {
  return reported_ ? static_cast<int>(reported_->number()) & 0xFF : 0;
}

// A step that throws keeps the later ones from running.
void ErrorTrap::carry_out_end_of_run_steps() const {
  for (const auto& step : steps_) step();
}

void final_report(const ErrorTrap& trap, Printer& printer) {
  if (trap.error_number() == ErrorNumber::none) return;
  printer.print_item("Error ", Separator::none);
  printer.print_number_item(static_cast<int16_t>(trap.error_number()), Separator::line_end);
}

std::string code_location(const Failure& failure) {
  std::string_view file = failure.where().file;
  if (const auto slash = file.rfind('/'); slash != std::string_view::npos) {
    file.remove_prefix(slash + 1);
  }
  uint16_t checksum = 0;
  for (char c : file) checksum = static_cast<uint16_t>(checksum * 31 + static_cast<uint8_t>(c));
  char text[16];
  std::snprintf(text, sizeof text, "%04X:%04X", checksum, failure.where().line & 0xFFFFu);
  return text;
}

UntrappedFailureReport::UntrappedFailureReport(const Failure& failure) {
  add("\r\n");
  add(error_text(failure.number()));
  add(" in ");
  add("line ");
  add("No line number in ");
  add("module ");
  add(kModuleName);
  add(" at address ");
  add(code_location(failure));
  add("\r\n");
}

void UntrappedFailureReport::add(std::string_view piece) {
  // Cuts a piece to the room left, so a report past 128 bytes loses its end instead of overrunning
  // the buffer.
  const std::size_t size = std::min(piece.size(), sizeof bytes_ - size_);
  std::memcpy(bytes_ + size_, piece.data(), size);
  size_ += size;
}

}  // namespace tavik
