/*
 * Maps a failed service's DosError to the error number to raise, and copies its details into a
 * FailureCause. A transfer failure goes through the critical-error mapping when it carries a
 * critical code, and otherwise falls back on the device kind or the access mapping.
 */
#include "io/disk_service_reason.h"

namespace tavik {

namespace {

bool is_sharing_failure(const DosError& error) {
  return error.extended == ExtendedError::sharing_violation ||
         error.extended == ExtendedError::lock_violation;
}

}  // namespace

// A sharing or lock violation wins over the critical code. Without a code, the general failure
// applies and gives device_io_error.
ErrorNumber critical_error_number(const DosError& error, DeviceKind kind) {
  if (is_sharing_failure(error)) return ErrorNumber::permission_denied;
  switch (error.critical.value_or(CriticalCode::general_failure)) {
    case CriticalCode::write_protected: return ErrorNumber::permission_denied;
    case CriticalCode::unknown_unit: return ErrorNumber::device_unavailable;
    case CriticalCode::out_of_paper: return ErrorNumber::out_of_paper;
    case CriticalCode::write_fault: return ErrorNumber::device_fault;
    case CriticalCode::not_ready:
      return kind == DeviceKind::disk ? ErrorNumber::disk_not_ready : ErrorNumber::device_timeout;
    case CriticalCode::unknown_media:
      return kind == DeviceKind::disk ? ErrorNumber::disk_media_error
                                      : ErrorNumber::device_io_error;
    case CriticalCode::general_failure: break;
  }
  return ErrorNumber::device_io_error;
}

ErrorNumber access_failure_number(const DosError& error) {
  return is_sharing_failure(error) ? ErrorNumber::permission_denied
                                   : ErrorNumber::path_file_access_error;
}

ErrorNumber transfer_failure_number(const DosError& error, DeviceKind kind) {
  if (error.critical) return critical_error_number(error, kind);
  // This test precedes the sharing check, so a character device without a critical code gives
  // device_io_error even for a lock violation.
  if (kind == DeviceKind::character) return ErrorNumber::device_io_error;
  return access_failure_number(error);
}

FailureCause failure_cause(const DosError& error) {
  return FailureCause{
      .file = error.path, .call = error.call, .host_errno = error.host_errno, .reason = error.what};
}

}  // namespace tavik
