#pragma once

#include <cstdint>
#include <string_view>

namespace tavik {

// The numbered failures of the system. A failure is never described, only numbered; the final
// report shows the number.
enum class ErrorNumber : uint16_t {
  none = 0,
  illegal_function_call = 5,
  out_of_memory = 7,
  out_of_string_space = 14,
  device_timeout = 24,
  device_fault = 25,
  out_of_paper = 27,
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
  advanced_feature_unavailable = 73,
  path_file_access_error = 75,
  path_not_found = 76,
};

// The text of a number, as the untrapped failure report shows it; empty for a number that
// nothing raises.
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

// A raised failure: the number, and the place in the program that raised it.
class Failure {
 public:
  Failure(ErrorNumber number, SourcePlace where) : number_(number), where_(where) {}

  ErrorNumber number() const { return number_; }
  const SourcePlace& where() const { return where_; }

 private:
  ErrorNumber number_;
  SourcePlace where_;
};

// Abandons the failing step: throws the failure, which only the run's top level catches.
[[noreturn]] void raise(ErrorNumber number, SourcePlace where = SourcePlace::here());

}  // namespace tavik
