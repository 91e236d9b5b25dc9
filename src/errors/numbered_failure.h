// The system's numbered failures: the error numbers and their texts, and the raised failure
// with what it came from.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tavik {

// The numbered failures of the system, each that the run can raise. The final report shows the
// number alone; the diagnostic on standard error says what failed.
enum class ErrorNumber : uint16_t {
  none = 0,
  illegal_function_call = 5,
  out_of_memory = 7,
  out_of_string_space = 14,
  device_timeout = 24,
  bad_file_name_or_number = 52,
  file_not_found = 53,
  bad_file_mode = 54,
  file_already_open = 55,
  device_io_error = 57,
  disk_full = 61,
  input_past_end_of_file = 62,
  bad_record_number = 63,
  bad_file_name = 64,
  too_many_files = 67,
  device_unavailable = 68,
  permission_denied = 70,
  disk_not_ready = 71,
  disk_media_error = 72,
  path_file_access_error = 75,
  path_not_found = 76,
};

// The text of a number, as the untrapped failure report and the diagnostic show it; empty for
// none.
std::string_view error_text(ErrorNumber number);

// A place in the program's source: the file and the line.
struct SourcePlace {
  static constexpr SourcePlace here(const char* file = __builtin_FILE(),
                                    unsigned line = __builtin_LINE()) {
    return SourcePlace{file, line};
  }

  const char* file;
  unsigned line;
};

// What a failure came from, for the line that the run writes on standard error after it: the
// file, the host call that failed and the host's errno, or the reason in words where no host
// call failed. Never a byte of the caller's record. The call and the reason are fixed texts, so
// that a failure of the host's memory can be carried without taking any.
struct FailureCause {
  std::string file;         // the host path where one was reached, else the name as given
  const char* call = "";    // the host service that failed: "open", "read", "write", ...
  int host_errno = 0;       // 0 when no host call failed
  const char* reason = "";  // in words, where no host call failed
  std::string reason_text;  // in words made for this failure, in place of the reason
  const char* hint = "";    // what to try, after the number
};

// A raised failure: the number, what it came from, and the place in the program that raised it.
class Failure {
 public:
  Failure(ErrorNumber number, SourcePlace where, FailureCause cause = {})
      : number_(number), where_(where), cause_(std::move(cause)) {}

  ErrorNumber number() const { return number_; }
  const SourcePlace& where() const { return where_; }
  const FailureCause& cause() const { return cause_; }

  // Says more of a failure on its way to the top level, where the step that raised it could
  // not know it.
  void set_reason_text(std::string text) { cause_.reason_text = std::move(text); }
  void add_hint(const char* hint) { cause_.hint = hint; }

 private:
  ErrorNumber number_;
  SourcePlace where_;
  FailureCause cause_;
};

// The host's memory has run out for good: the system's own "Out of memory". Made without taking
// any memory.
Failure out_of_memory_failure(SourcePlace where = SourcePlace::here());

// Abandons the failing step: throws the failure, which only the run's top level catches. Each
// failure says what it came from, for the diagnostic.
[[noreturn]] void raise(ErrorNumber number, FailureCause cause,
                        SourcePlace where = SourcePlace::here());

}  // namespace tavik
