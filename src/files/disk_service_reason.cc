/*
 * Turns the reason of a failed file service into the error number that a channel raises. The entry
 * point picks a rule by service: open and create have tables of their own, while read, write and
 * close first look for one special reason and then, like cut and close_created, share the transfer
 * rule. A device failure goes through one common rule, and sharing and lock violations come out as
 * 70 in each rule that looks for them. Nothing here keeps state or raises; the caller does that
 * with the number returned.
 */
#include "files/disk_service_reason.h"

namespace tavik {

namespace {

bool is_sharing_failure(const DosError& error) {
  return error.extended == ExtendedError::sharing_violation ||
         error.extended == ExtendedError::lock_violation;
}

ErrorNumber critical_error_number(const DosError& error, DeviceKind kind) {
  if (is_sharing_failure(error)) return ErrorNumber::permission_denied;
  // Callers come here only with a critical code set, so the fallback merely keeps the switch
  // total.
  switch (error.critical.value_or(CriticalCode::general_failure)) {
    case CriticalCode::write_protected: return ErrorNumber::permission_denied;
    case CriticalCode::unknown_unit: return ErrorNumber::device_unavailable;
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
  // Tests that a code is present, not its value: write_protected is 0 and still counts.
  if (error.critical) return critical_error_number(error, kind);
  if (kind == DeviceKind::character) return ErrorNumber::device_io_error;
  return access_failure_number(error);
}

ErrorNumber open_failure_number(const DosError& error, ChannelService service, ChannelMode mode) {
  // A failed open leaves no handle to tell the device kind by, so a device not ready gives 71
  // here, never 24.
  if (error.critical) return critical_error_number(error, DeviceKind::disk);
  switch (error.reason) {
    case DosReason::path_not_found:
      if (service == ChannelService::open) return ErrorNumber::path_not_found;
      break;
    case DosReason::file_not_found: return ErrorNumber::file_not_found;
    case DosReason::access_denied: return access_failure_number(error);
    default: break;
  }
  // EMFILE, for one, arrives as too_many_open_files and ends here: 53, 67 or 75 by mode.
  switch (mode) {
    case ChannelMode::input: return ErrorNumber::file_not_found;
    case ChannelMode::output: return ErrorNumber::too_many_files;
    case ChannelMode::byte_stream: break;
  }
  return ErrorNumber::path_file_access_error;
}

// Only an output channel creates a missing file.
ErrorNumber create_failure_number(const DosError& error) {
  if (error.critical) return critical_error_number(error, DeviceKind::disk);
  switch (error.reason) {
    case DosReason::access_denied:
      // ENOSPC on a create carries this extended code and gives 67; a plain EACCES gives 75.
      return error.extended == ExtendedError::cannot_make_directory_entry
                 ? ErrorNumber::too_many_files
                 : ErrorNumber::path_file_access_error;
    case DosReason::file_not_found: return ErrorNumber::file_not_found;
    default: break;
  }
  return ErrorNumber::too_many_files;
}

}  // namespace

ErrorNumber channel_error_number(const DosError& error, ChannelService service, ChannelMode mode,
                                 DeviceKind kind) {
  switch (service) {
    case ChannelService::open:
    case ChannelService::open_created: return open_failure_number(error, service, mode);
    case ChannelService::create: return create_failure_number(error);
    case ChannelService::read:
      if (error.reason == DosReason::seek_error && mode == ChannelMode::byte_stream) {
        return ErrorNumber::bad_record_number;
      }
      break;
    case ChannelService::write:
    case ChannelService::close:
      // A write, or a close, that cannot store all it holds has met a full disk.
      if (error.reason == DosReason::disk_full) {
        return kind == DeviceKind::character ? ErrorNumber::device_io_error
                                             : ErrorNumber::disk_full;
      }
      break;
    // A full disk has no case here: ENOSPC from the cut gives 75 on a disk file, not 61.
    case ChannelService::cut:
    case ChannelService::close_created: break;
  }
  return transfer_failure_number(error, kind);
}

FailureCause failure_cause(const DosError& error) {
  return FailureCause{
      .file = error.path, .call = error.call, .host_errno = error.host_errno, .reason = error.what};
}

}  // namespace tavik
