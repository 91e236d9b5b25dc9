/*
 * Checks the two steps that turn a host errno into a numbered error. dos_error_from_errno() first
 * combines the errno with the file service that met it; channel_error_number() then weighs that
 * result with what the channel asked for, its mode and its kind of device. One table drives the
 * single test, and each row supplies the arguments of both calls. The same errno leads to
 * different numbers in different rows, so a change to either step has to be held against the whole
 * table.
 */
#include "files/disk_service_reason.h"

#include <gtest/gtest.h>

#include <cerrno>

#include "errors/numbered_failure.h"
#include "files/file_services.h"

namespace tavik {
namespace {

// One errno on its way through both steps: host_errno and service go into the first call, asked,
// mode and kind into the second.
struct NumberCase {
  const char* what;
  int host_errno;
  Service service;  // the file service that met the errno
  // Finer than the service, because one service can be used for two purposes: Service::open stands
  // under both open and open_created, and Service::close under both close and close_created.
  // ENOTDIR gives path_not_found for the first kind of open but too_many_files for the second.
  ChannelService asked;
  ChannelMode mode;
  DeviceKind kind;
  ErrorNumber want;
};

constexpr auto kDisk = DeviceKind::disk;
// The device kind can change the number for the same errno. A write that meets ENOSPC is disk_full
// on a disk but device_io_error here, and a read that is denied is an access error only on a disk.
constexpr auto kCharacter = DeviceKind::character;
constexpr auto kInput = ChannelMode::input;
constexpr auto kOutput = ChannelMode::output;
// The byte stream has a row of its own where a position matters: ESPIPE on a read is
// bad_record_number in this mode and path_file_access_error for input.
constexpr auto kStream = ChannelMode::byte_stream;

// Neighbouring rows often differ in one field, to show what that field decides. EMFILE on an open
// has no number of its own, so the mode picks it: file_not_found for input, too_many_files for
// output, path_file_access_error for a byte stream. ETXTBSY is permission_denied on an open but
// path_file_access_error on a create. ENOSPC is disk_full for a write or an ordinary close on a
// disk, yet path_file_access_error when closing a file just created.
constexpr NumberCase kCases[] = {
    // The open, by mode for "any other reason".
    {"open: missing file", ENOENT, Service::open, ChannelService::open, kInput, kDisk,
     ErrorNumber::file_not_found},
    {"open: missing path", ENOTDIR, Service::open, ChannelService::open, kOutput, kDisk,
     ErrorNumber::path_not_found},
    {"open created: missing path", ENOTDIR, Service::open, ChannelService::open_created, kOutput,
     kDisk, ErrorNumber::too_many_files},
    {"open: denied", EACCES, Service::open, ChannelService::open, kStream, kDisk,
     ErrorNumber::path_file_access_error},
    {"open: sharing violation", ETXTBSY, Service::open, ChannelService::open, kInput, kDisk,
     ErrorNumber::permission_denied},
    {"open: read-only file system", EROFS, Service::open, ChannelService::open, kOutput, kDisk,
     ErrorNumber::permission_denied},
    {"open: too many files, input", EMFILE, Service::open, ChannelService::open, kInput, kDisk,
     ErrorNumber::file_not_found},
    {"open: too many files, output", EMFILE, Service::open, ChannelService::open, kOutput, kDisk,
     ErrorNumber::too_many_files},
    {"open: too many files, byte stream", EMFILE, Service::open, ChannelService::open, kStream,
     kDisk, ErrorNumber::path_file_access_error},
    {"open: I/O error", EIO, Service::open, ChannelService::open, kInput, kDisk,
     ErrorNumber::device_io_error},
    {"open: no medium", ENOMEDIUM, Service::open, ChannelService::open, kInput, kDisk,
     ErrorNumber::disk_not_ready},
    {"open: no such unit", ENXIO, Service::open, ChannelService::open, kStream, kDisk,
     ErrorNumber::device_unavailable},
    // The create of a missing output file.
    {"create: no directory entry", ENOSPC, Service::create, ChannelService::create, kOutput, kDisk,
     ErrorNumber::too_many_files},
    {"create: denied", EACCES, Service::create, ChannelService::create, kOutput, kDisk,
     ErrorNumber::path_file_access_error},
    {"create: sharing violation", ETXTBSY, Service::create, ChannelService::create, kOutput, kDisk,
     ErrorNumber::path_file_access_error},
    {"create: missing file", ENOENT, Service::create, ChannelService::create, kOutput, kDisk,
     ErrorNumber::file_not_found},
    {"create: too many files", EMFILE, Service::create, ChannelService::create, kOutput, kDisk,
     ErrorNumber::too_many_files},
    {"create's close: full disk", ENOSPC, Service::close, ChannelService::close_created, kOutput,
     kDisk, ErrorNumber::path_file_access_error},
    // Reads.
    {"read: no position, byte stream", ESPIPE, Service::read, ChannelService::read, kStream, kDisk,
     ErrorNumber::bad_record_number},
    {"read: no position, input", ESPIPE, Service::read, ChannelService::read, kInput, kDisk,
     ErrorNumber::path_file_access_error},
    {"read: I/O error", EIO, Service::read, ChannelService::read, kInput, kDisk,
     ErrorNumber::device_io_error},
    {"read: denied, character device", EACCES, Service::read, ChannelService::read, kInput,
     kCharacter, ErrorNumber::device_io_error},
    {"read: not ready, character device", ENOMEDIUM, Service::read, ChannelService::read, kStream,
     kCharacter, ErrorNumber::device_timeout},
    // The flush and the close: a full disk, by the device.
    {"write: full disk", ENOSPC, Service::write, ChannelService::write, kOutput, kDisk,
     ErrorNumber::disk_full},
    {"write: full character device", ENOSPC, Service::write, ChannelService::write, kOutput,
     kCharacter, ErrorNumber::device_io_error},
    {"write: quota", EDQUOT, Service::write, ChannelService::write, kOutput, kDisk,
     ErrorNumber::disk_full},
    {"write: denied", EACCES, Service::write, ChannelService::write, kOutput, kDisk,
     ErrorNumber::path_file_access_error},
    {"write: busy", EBUSY, Service::write, ChannelService::write, kOutput, kDisk,
     ErrorNumber::permission_denied},
    {"close: full disk", ENOSPC, Service::close, ChannelService::close, kOutput, kDisk,
     ErrorNumber::disk_full},
    {"close: full disk, byte stream", ENOSPC, Service::close, ChannelService::close, kStream, kDisk,
     ErrorNumber::disk_full},
    {"close: full character device", ENOSPC, Service::close, ChannelService::close, kOutput,
     kCharacter, ErrorNumber::device_io_error},
    {"close: I/O error", EIO, Service::close, ChannelService::close, kInput, kDisk,
     ErrorNumber::device_io_error},
    // The cut of the old content is a write of zero bytes: it cannot store less than asked.
    {"cut: full disk", ENOSPC, Service::truncate, ChannelService::cut, kOutput, kDisk,
     ErrorNumber::path_file_access_error},
    {"cut: read-only file system", EROFS, Service::truncate, ChannelService::cut, kOutput, kDisk,
     ErrorNumber::permission_denied},
};

TEST(ChannelErrorNumber, ByReasonServiceModeAndDevice) {
  for (const NumberCase& c : kCases) {
    SCOPED_TRACE(c.what);
    // The service has to be the one that met the errno, not the channel's request, since the
    // second call receives the request separately.
    const DosError error = dos_error_from_errno(c.host_errno, c.service);
    EXPECT_EQ(channel_error_number(error, c.asked, c.mode, c.kind), c.want);
  }
}

}  // namespace
}  // namespace tavik
