// The disk services' reasons for a failed request, as that operating system gives them, and
// the error numbers they stand for.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "errors/numbered_failure.h"
#include "files/channel_mode.h"

namespace tavik {

// Why a file service failed, in the codes of the disk operating system that the run was made for.
enum class DosReason : uint8_t {
  file_not_found = 2,
  path_not_found = 3,
  too_many_open_files = 4,
  access_denied = 5,
  invalid_handle = 6,
  seek_error = 25,
  other = 31,
  disk_full = 39,
  file_exists = 80,
};

// The operating system's extended error, where it names the cause of a denied access.
enum class ExtendedError : uint8_t {
  none = 0,
  sharing_violation = 32,
  lock_violation = 33,
  cannot_make_directory_entry = 82,
};

// The codes of a critical error: a failure of the device itself rather than of the request.
enum class CriticalCode : uint8_t {
  write_protected = 0x00,
  unknown_unit = 0x01,
  not_ready = 0x02,
  unknown_media = 0x07,
  general_failure = 0x0C,
};

enum class DeviceKind : uint8_t { disk, character };

// A failed file service: the reason the disk operating system would give, and where it came
// from on the host, which the failure keeps for the diagnostic.
struct DosError {
  DosReason reason = DosReason::other;
  ExtendedError extended = ExtendedError::none;
  std::optional<CriticalCode> critical;  // set when the device failed
  int host_errno = 0;                    // the host's errno behind the reason
  const char* call = "";                 // the service that failed: "open", "write", ...
  std::string path;                      // the host path, where the service reached one
  const char* what = "";                 // in words, where no host call failed
};

// What a channel asked of the file services when one failed; each has its own rule.
enum class ChannelService : uint8_t {
  open,           // the open of a file that is there
  open_created,   // the open of the file that the create has just made
  create,         // the create of a missing output file
  close_created,  // the close of the handle that the create returned
  read,
  write,  // a flush of the buffer
  cut,    // the first flush's cut of the old content
  close,
};

// The error number of a failed file service on a channel: the one place where a reason
// becomes a number.
//   open: a critical error by the critical rule (below) for a disk; path not found 76 (right
//     after the create, one more reason of any other kind), file not found 53, a denied access
//     by the access rule; any other reason 53 for input, 67 for output, 75 for a byte stream.
//   create: a critical error by the critical rule for a disk; no room for a directory entry
//     67, another denied access 75, file not found 53; any other reason 67 for output, else 75.
//   read: a position that cannot be set 63 on a byte stream; then as a transfer.
//   write and close: a full disk 57 on a character device, 61 on a disk file; then as a
//     transfer. cut, close_created: as a transfer.
//   A transfer: a critical error by the critical rule, else 57 on a character device and the
//     access rule on a disk file.
// The critical rule, first match of: sharing or lock violation 70, write protection 70, no such
// unit 68, a disk not ready 71, unknown media on a disk 72, a
// character device not ready 24, anything else 57. The access rule: 70 for a sharing or lock
// violation, 75 otherwise.
ErrorNumber channel_error_number(const DosError& error, ChannelService service, ChannelMode mode,
                                 DeviceKind kind);

// What the failure raised for this reason keeps of it: the path, the service, the errno.
FailureCause failure_cause(const DosError& error);

}  // namespace tavik
