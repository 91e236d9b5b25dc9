/*
 * Gives each error number its text and makes the failures that carry one. raise moves the cause
 * into a Failure and throws it, while out_of_memory_failure only returns one and leaves the rest
 * to its caller.
 */
#include "errors/numbered_failure.h"

#include <utility>

namespace tavik {

std::string_view error_text(ErrorNumber number) {
  switch (number) {
    case ErrorNumber::illegal_function_call: return "Illegal function call";
    case ErrorNumber::out_of_memory: return "Out of memory";
    case ErrorNumber::out_of_string_space: return "Out of string space";
    case ErrorNumber::device_timeout: return "Device timeout";
    case ErrorNumber::bad_file_name_or_number: return "Bad file name or number";
    case ErrorNumber::file_not_found: return "File not found";
    case ErrorNumber::bad_file_mode: return "Bad file mode";
    case ErrorNumber::file_already_open: return "File already open";
    case ErrorNumber::device_io_error: return "Device I/O error";
    case ErrorNumber::disk_full: return "Disk full";
    case ErrorNumber::input_past_end_of_file: return "Input past end of file";
    case ErrorNumber::bad_record_number: return "Bad record number";
    case ErrorNumber::bad_file_name: return "Bad file name";
    case ErrorNumber::too_many_files: return "Too many files";
    case ErrorNumber::device_unavailable: return "Device unavailable";
    case ErrorNumber::permission_denied: return "Permission denied";
    case ErrorNumber::disk_not_ready: return "Disk not ready";
    case ErrorNumber::disk_media_error: return "Disk-media error";
    case ErrorNumber::path_file_access_error: return "Path/File access error";
    case ErrorNumber::path_not_found: return "Path not found";
    // Without a default label, a compiler that warns of unhandled enumerators can point out a new
    // number that has no text.
    case ErrorNumber::none: break;
  }
  // A value outside the enumerators, such as 6 cast to the enum, ends here too and gets an empty
  // text.
  return {};
}

// Sets only the fixed reason: the cause's strings stay empty and need no heap.
Failure out_of_memory_failure(SourcePlace where) {
  return Failure(ErrorNumber::out_of_memory, where,
                 FailureCause{.reason = "the host has no memory left for the run"});
}

// Unless the caller passes a place, the header's default argument supplies the line of the call.
void raise(ErrorNumber number, FailureCause cause, SourcePlace where) {
  throw Failure(number, where, std::move(cause));
}

}  // namespace tavik
