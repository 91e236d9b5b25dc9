// Host failures met by the channels, injected through FaultyFiles, and a real full and
// read-only file system in a private mount namespace.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "errors/numbered_failure.h"
#include "files/channels.h"
#include "files/file_services.h"
#include "support/channel_node.h"
#include "support/child_process.h"
#include "support/error_of.h"
#include "support/faulty_files.h"
#include "support/node_files.h"
#include "support/run_in_process.h"
#include "support/temp_dir.h"
#include "text/strings.h"

namespace tavik::testing {
namespace {

// A byte stream that asks for read access (1) in bits 8 to 11.
constexpr uint16_t kByteStreamReadRequest = kOpenByteStream | 0x0100;

std::string numbered_bytes(std::size_t count) {
  std::string bytes;
  for (std::size_t i = 0; i < count; ++i) bytes += static_cast<char>('A' + i % 26);
  return bytes;
}

using Node = ChannelNode;

// A current directory that the host cannot read fails only the names that need it, with the
// host's own cause, and is asked for again: once read, it is kept.
TEST(CurrentDirectory, AnUnreadableOneRaises68ForARelativeNameAndIsAskedForAgain) {
  Node node;
  node.dir.write("TAVIK.SET", "settings");
  node.host.current_directory_errno = EACCES;
  try {
    node.open("tavik.set", kOpenInput);
    ADD_FAILURE() << "no failure";
  } catch (const Failure& failure) {
    EXPECT_EQ(failure.number(), ErrorNumber::device_unavailable);
    EXPECT_EQ(failure.cause().file, "");
    EXPECT_STREQ(failure.cause().call, "getcwd");
    EXPECT_EQ(failure.cause().host_errno, EACCES);
    EXPECT_STREQ(failure.cause().reason, "the current directory cannot be read");
  }
  EXPECT_EQ(node.calls_named("open"), 0);
  EXPECT_EQ(node.channels.find_channel(1), nullptr);

  node.host.current_directory_errno = 0;
  node.open("tavik.set", kOpenInput);
  EXPECT_EQ(node.read(8), "settings");
  node.host.current_directory_errno = EACCES;
  node.open("tavik.set", kOpenInput, 2);
  EXPECT_EQ(node.read(8, 2), "settings");
  EXPECT_EQ(node.calls_named("current_directory"), 2);
}

// In a whole run the first relative name is the drop file's: the run ends there with 68 and a
// diagnostic without a file, and the earlier batch is cut.
TEST(CurrentDirectory, AnUnreadableOneEndsTheRunAtTheDropFile) {
  TempDir dir;
  write_caller_node(dir, honest_caller());
  dir.write("TAVIK.BAT", "@ECHO OFF\r\nDOOR.EXE\r\n");
  ScopedCurrentDirectory here(dir.path());
  FaultyFiles files;
  files.current_directory_errno = ENOENT;
  FakeConsoleDevice device;

  const RunOutcome outcome = run_in_process(files, device);

  EXPECT_EQ(outcome.exit_status, 68);
  EXPECT_EQ(outcome.console, console_up_to_message(2) + "Error  68 \r\n");
  EXPECT_EQ(outcome.diagnostic,
            "tavik: the current directory cannot be read: getcwd: No such file or directory "
            "(error 68: Device unavailable)\n");
  EXPECT_EQ(dir.read("TAVIK.BAT"), "");
}

// How a failing read, write or close call of the host is numbered on a disk file.
struct TransferCase {
  const char* what;
  int host_errno;
  int want;
};
constexpr TransferCase kTransferCases[] = {
    {"I/O error", EIO, 57},
    {"access denied", EACCES, 75},
    {"operation not permitted", EPERM, 75},
    {"sharing violation, busy text file", ETXTBSY, 70},
    {"sharing violation, busy device", EBUSY, 70},
    {"bad descriptor", EBADF, 75},
};

TEST(ReadFailure, OnAByteStreamLeavesTheChannelOpenWhereItWas) {
  for (const TransferCase& c : kTransferCases) {
    SCOPED_TRACE(c.what);
    Node node;
    node.dir.write("PCBOARD.SYS", "ABCDEF");
    node.open("pcboard.sys", kOpenSharedByteStream);
    EXPECT_EQ(node.read(2), "AB");
    node.host.read_errno = c.host_errno;
    EXPECT_EQ(error_number_of([&] { node.read(1); }), c.want);
    EXPECT_EQ(error_number_of([&] { node.read(3); }), c.want);
    const Channel* channel = node.channels.find_channel(1);
    ASSERT_NE(channel, nullptr);
    EXPECT_EQ(channel->position(), 2);
    EXPECT_TRUE(channel->more_data());
    node.host.read_errno = 0;
    EXPECT_EQ(node.read(1), "C");
    EXPECT_EQ(node.read(10), "DEF");
  }
}

TEST(ReadFailure, OnAnInputChannelLeavesTheChannelOpen) {
  for (const TransferCase& c : kTransferCases) {
    SCOPED_TRACE(c.what);
    Node node;
    node.dir.write("TAVIK.SET", "LINE ONE");
    node.open("tavik.set", kOpenInput);
    node.host.read_errno = c.host_errno;
    EXPECT_EQ(error_number_of([&] { node.read(1); }), c.want);
    ASSERT_NE(node.channels.find_channel(1), nullptr);
    EXPECT_TRUE(node.channels.find_channel(1)->more_data());
    node.host.read_errno = 0;
    EXPECT_EQ(node.read(4), "LINE");
  }
}

TEST(ReadFailure, ASeekFailureOfAByteStreamRaises63) {
  for (const int host_errno : {ESPIPE, EINVAL, EOVERFLOW}) {
    SCOPED_TRACE(std::strerror(host_errno));
    Node node;
    node.dir.write("TAVIK.DAT", "ABCDEF");
    node.open("tavik.dat", kOpenByteStream);
    EXPECT_EQ(node.read(1), "A");
    node.host.read_errno = host_errno;
    EXPECT_EQ(error_number_of([&] { node.read(1); }), 63);
    ASSERT_NE(node.channels.find_channel(1), nullptr);
    EXPECT_EQ(node.channels.find_channel(1)->position(), 1);
    node.host.read_errno = 0;
    EXPECT_EQ(node.read(1), "B");
  }
}

TEST(CloseFailure, RaisesItsNumberReleasesTheChannelAndLeaksNoDescriptor) {
  struct CloseCase {
    const char* what;
    uint16_t mode_word;
    int host_errno;
    int want;
  };
  static constexpr CloseCase kCases[] = {
      {"input, I/O error", kOpenInput, EIO, 57},
      {"output, I/O error", kOpenOutput, EIO, 57},
      {"byte stream, I/O error", kOpenByteStream, EIO, 57},
      {"output, disk full", kOpenOutput, ENOSPC, 61},
      {"output, quota", kOpenOutput, EDQUOT, 61},
      {"input, access denied", kOpenInput, EACCES, 75},
      {"output, sharing violation", kOpenOutput, ETXTBSY, 70},
  };
  for (const CloseCase& c : kCases) {
    SCOPED_TRACE(c.what);
    Node node;
    node.dir.write("TAVIK.BAT", "OLD");
    const int descriptors = open_descriptor_count();
    node.open("TAVIK.BAT", c.mode_word);
    if (c.mode_word == kOpenOutput) node.put("NEW");
    node.host.close_errno = c.host_errno;
    EXPECT_EQ(error_number_of([&] { node.close(); }), c.want);
    EXPECT_EQ(node.channels.find_channel(1), nullptr);
    EXPECT_EQ(open_descriptor_count(), descriptors);
    EXPECT_EQ(node.calls_named("close"), 1);
    // The pending output was written before the handle went.
    EXPECT_EQ(node.dir.read("TAVIK.BAT"), c.mode_word == kOpenOutput ? "NEW" : "OLD");
    node.channels.close_all_channels();
    EXPECT_EQ(node.calls_named("close"), 1);
  }
}

// A character device that fills up, /dev/full here, is a device failure, 57, not a full disk:
// at the flush of its one-byte buffer, and at a close that reports no room.
TEST(CharacterDevice, ThatFillsUpRaises57AtTheFlushAndAtTheClose) {
  Node node;
  ASSERT_EQ(::symlink("/dev/full", node.dir.file("FULL").c_str()), 0);
  node.open("full", kOpenOutput);
  node.put("A");
  EXPECT_EQ(error_of([&] { node.put("B"); }), ErrorNumber::device_io_error);
  EXPECT_EQ(node.channels.find_channel(1), nullptr);  // released, as a full disk releases it
  EXPECT_EQ(node.calls_named("write"), 1);

  node.open("full", kOpenOutput);
  node.host.close_errno = ENOSPC;
  EXPECT_EQ(error_of([&] { node.close(); }), ErrorNumber::device_io_error);
  EXPECT_EQ(node.channels.find_channel(1), nullptr);
}

// What makes an output channel hand its buffer to the host: the close, or a 513th byte put
// into the full 512-byte buffer.
enum class Trigger { close, byte_513 };
// The fault switched on before the trigger: every call of a kind fails with an errno, the disk
// has only so many bytes left, or so many writes store nothing.
enum class Fault { write, truncate, free_space, writes_storing_nothing };

struct OutputFailureCase {
  const char* what;
  Trigger trigger;
  Fault fault;
  int value;  // the errno, or the bytes left on the disk
  int want;
  // The host call that failed, and after it the close of the handle when the channel is released.
  const char* failing_call;
  bool released;
  int min_writes;  // the write requests made from the trigger on
  int max_writes;
  int stored;  // the bytes of the new content in the file; -1: the old content is kept whole
};

// Each failing write, cut or position is numbered by the transfer rule of kTransferCases. The cut
// of the old content comes first, so nothing new is stored when a write fails; when a cut fails,
// no write is attempted and the old content stays. A full disk stores what fits, the host may be
// asked once more for the rest, and the channel is released at the 513th byte too.
constexpr OutputFailureCase kOutputFailureCases[] = {
    {"write: I/O error", Trigger::close, Fault::write, EIO, 57, "write", true, 1, 1, 0},
    {"write: access denied", Trigger::close, Fault::write, EACCES, 75, "write", true, 1, 1, 0},
    {"write: not permitted", Trigger::close, Fault::write, EPERM, 75, "write", true, 1, 1, 0},
    {"write: busy text file", Trigger::close, Fault::write, ETXTBSY, 70, "write", true, 1, 1, 0},
    {"write: busy device", Trigger::close, Fault::write, EBUSY, 70, "write", true, 1, 1, 0},
    {"write: bad descriptor", Trigger::close, Fault::write, EBADF, 75, "write", true, 1, 1, 0},
    {"write: I/O error", Trigger::byte_513, Fault::write, EIO, 57, "write", false, 1, 1, 0},
    {"write: access denied", Trigger::byte_513, Fault::write, EACCES, 75, "write", false, 1, 1, 0},
    {"write: not permitted", Trigger::byte_513, Fault::write, EPERM, 75, "write", false, 1, 1, 0},
    {"write: busy text file", Trigger::byte_513, Fault::write, ETXTBSY, 70, "write", false, 1, 1,
     0},
    {"write: busy device", Trigger::byte_513, Fault::write, EBUSY, 70, "write", false, 1, 1, 0},
    {"write: bad descriptor", Trigger::byte_513, Fault::write, EBADF, 75, "write", false, 1, 1, 0},
    {"cut: I/O error", Trigger::close, Fault::truncate, EIO, 57, "ftruncate", true, 0, 0, -1},
    {"cut: not permitted", Trigger::close, Fault::truncate, EPERM, 75, "ftruncate", true, 0, 0, -1},
    {"cut: read-only file system", Trigger::close, Fault::truncate, EROFS, 70, "ftruncate", true, 0,
     0, -1},
    {"cut: I/O error", Trigger::byte_513, Fault::truncate, EIO, 57, "ftruncate", false, 0, 0, -1},
    {"cut: not permitted", Trigger::byte_513, Fault::truncate, EPERM, 75, "ftruncate", false, 0, 0,
     -1},
    {"cut: read-only file system", Trigger::byte_513, Fault::truncate, EROFS, 70, "ftruncate",
     false, 0, 0, -1},
    {"full disk: 100 bytes left", Trigger::close, Fault::free_space, 100, 61, "write", true, 1, 2,
     100},
    {"full disk: no room at all, one write attempt", Trigger::close, Fault::free_space, 0, 61,
     "write", true, 1, 1, 0},
    {"full disk: 300 bytes left", Trigger::byte_513, Fault::free_space, 300, 61, "write", true, 1,
     2, 300},
    // A write that stores nothing is a full disk, not asked again.
    {"a write stores nothing", Trigger::close, Fault::writes_storing_nothing, 1, 61, "write", true,
     1, 1, 0},
    {"a write stores nothing", Trigger::byte_513, Fault::writes_storing_nothing, 1, 61, "write",
     true, 1, 1, 0},
};

TEST(OutputFailure, RaisesItsNumberAtTheFlushAndReleasesTheChannelWhenItMust) {
  const std::string content = numbered_bytes(600);
  for (const OutputFailureCase& c : kOutputFailureCases) {
    SCOPED_TRACE(::testing::Message()
                 << c.what << (c.trigger == Trigger::close ? ", at the close" : ", at byte 513"));
    Node node;
    const int descriptors = open_descriptor_count();
    node.dir.write("TAVIK.BAT", "OLD CONTENT");
    node.open("TAVIK.BAT", kOpenOutput);
    const std::size_t put = c.trigger == Trigger::close ? 159 : 512;
    node.put(content.substr(0, put));
    // Nothing reaches the file before the trigger.
    EXPECT_EQ(node.calls_named("write"), 0);
    EXPECT_EQ(node.calls_named("ftruncate"), 0);
    switch (c.fault) {
      case Fault::write: node.host.write_errno = c.value; break;
      case Fault::truncate: node.host.truncate_errno = c.value; break;
      case Fault::free_space: node.host.free_space = static_cast<std::size_t>(c.value); break;
      case Fault::writes_storing_nothing: node.host.writes_storing_nothing = c.value; break;
    }
    const std::size_t calls_before = node.host.log.size();

    EXPECT_EQ(error_number_of([&] {
                if (c.trigger == Trigger::close) {
                  node.close();
                } else {
                  node.put(content.substr(put, 1));
                }
              }),
              c.want);

    const std::vector<std::string> calls(node.host.log.begin() + calls_before, node.host.log.end());
    const auto writes = std::count(calls.begin(), calls.end(), "write");
    EXPECT_GE(writes, c.min_writes);
    EXPECT_LE(writes, c.max_writes);
    std::vector<std::string> want_last = {c.failing_call};
    if (c.released) want_last.emplace_back("close");
    ASSERT_GE(calls.size(), want_last.size());
    EXPECT_EQ(std::vector<std::string>(calls.end() - std::ssize(want_last), calls.end()),
              want_last);
    EXPECT_EQ(node.dir.read("TAVIK.BAT"),
              c.stored < 0 ? "OLD CONTENT" : content.substr(0, static_cast<std::size_t>(c.stored)));
    if (!c.released) {
      EXPECT_NE(node.channels.find_channel(1), nullptr);
      continue;
    }
    EXPECT_EQ(node.channels.find_channel(1), nullptr);
    EXPECT_EQ(open_descriptor_count(), descriptors);
    // Nothing is retried: a later close of everything finds no channel and asks the host nothing.
    const std::size_t calls_after = node.host.log.size();
    node.channels.close_all_channels();
    EXPECT_EQ(node.host.log.size(), calls_after);
    EXPECT_EQ(error_number_of([&] { node.channels.select_output_channel(1); }), 52);
    // The number is free again.
    node.host.write_errno = node.host.truncate_errno = node.host.writes_storing_nothing = 0;
    node.host.free_space.reset();
    node.open("TAVIK.BAT", kOpenOutput);
    node.put("NEW");
    node.close();
    EXPECT_EQ(node.dir.read("TAVIK.BAT"), "NEW");
  }
}

TEST(OpenFailure, HostReasonsByMode) {
  struct OpenCase {
    const char* what;
    bool file_exists;
    int open_errno;  // of every open call of the host, the create's included
    uint16_t mode_word;
    int want;
    int opens;  // open calls made
  };
  static constexpr OpenCase kCases[] = {
      {"access denied, input", true, EACCES, kOpenInput, 75, 1},
      {"access denied, output", true, EACCES, kOpenOutput, 75, 1},
      {"not permitted, output", true, EPERM, kOpenOutput, 75, 1},
      // Read and write, then write only, then read only.
      {"access denied, byte stream", true, EACCES, kOpenByteStream, 75, 3},
      {"access denied, shared byte stream", true, EACCES, kOpenSharedByteStream, 75, 3},
      {"access denied, byte stream with a read request", true, EACCES, kByteStreamReadRequest, 75,
       1},
      // With an access request, a denied access is final: the open asks for that access alone.
      {"access denied, byte stream with a write request", true, EACCES, kOpenByteStream | 0x0200,
       75, 1},
      {"access denied, byte stream with a read-write request", true, EACCES,
       kOpenByteStream | 0x0300, 75, 1},
      {"busy, shared byte stream with a read-write request", true, EBUSY, 0x4320, 70, 1},
      {"busy text file, input", true, ETXTBSY, kOpenInput, 70, 1},
      {"busy text file, output", true, ETXTBSY, kOpenOutput, 70, 1},
      {"busy, output", true, EBUSY, kOpenOutput, 70, 1},
      {"busy, byte stream", true, EBUSY, kOpenByteStream, 70, 3},
      {"too many open files, input", true, EMFILE, kOpenInput, 53, 1},
      {"too many open files, output", true, EMFILE, kOpenOutput, 67, 1},
      {"too many open files, byte stream", true, EMFILE, kOpenByteStream, 75, 1},
      {"file table full, output", true, ENFILE, kOpenOutput, 67, 1},
      {"read-only file system, output", true, EROFS, kOpenOutput, 70, 1},
      {"I/O error, input", true, EIO, kOpenInput, 57, 1},
      // The create of a missing file, after the open of its name as spelt.
      {"disk full on create, output", false, ENOSPC, kOpenOutput, 67, 2},
      // A byte stream creates no missing file: whatever the host would say of a create, it is
      // not asked, and the open raises 53. Each missing file costs the open of its name as spelt.
      {"missing file, byte stream, disk full", false, ENOSPC, kOpenByteStream, 53, 1},
      {"quota on create, output", false, EDQUOT, kOpenOutput, 67, 2},
      {"access denied on create, output", false, EACCES, kOpenOutput, 75, 2},
      {"missing file, shared byte stream, access denied", false, EACCES, kOpenSharedByteStream, 53,
       1},
      {"too many open files on create, output", false, EMFILE, kOpenOutput, 67, 2},
      {"missing file, byte stream, too many open files", false, EMFILE, kOpenByteStream, 53, 1},
      {"read-only file system on create, output", false, EROFS, kOpenOutput, 70, 2},
      {"missing file, byte stream, read-only file system", false, EROFS, kOpenByteStream, 53, 1},
      {"missing file on create, output", false, ENOENT, kOpenOutput, 53, 2},
  };
  for (const OpenCase& c : kCases) {
    SCOPED_TRACE(c.what);
    Node node;
    if (c.file_exists) node.dir.write("PCBOARD.SYS", "DROP");
    const std::vector<std::string> before = node.dir.entries();
    const int descriptors = open_descriptor_count();
    node.host.open_errno = c.open_errno;
    EXPECT_EQ(error_number_of([&] { node.open("pcboard.sys", c.mode_word); }), c.want);
    EXPECT_EQ(node.calls_named("open"), c.opens);
    EXPECT_EQ(node.channels.find_channel(1), nullptr);
    EXPECT_EQ(node.dir.entries(), before);
    EXPECT_EQ(open_descriptor_count(), descriptors);
    if (c.file_exists) {
      EXPECT_EQ(node.dir.read("PCBOARD.SYS"), "DROP");
    }
  }
}

TEST(OpenFailure, ADirectoryIsDeniedLikeAFile) {
  for (const uint16_t mode_word : {kOpenInput, kOpenOutput, kOpenByteStream}) {
    SCOPED_TRACE(mode_word);
    Node node;
    std::filesystem::create_directory(node.dir.file("NODE1"));
    const int descriptors = open_descriptor_count();
    EXPECT_EQ(error_number_of([&] { node.open("node1", mode_word); }), 75);
    EXPECT_EQ(open_descriptor_count(), descriptors);
  }
}

// The number of the `occurrence`th call named `name` in a log, counted from 1 as the host's
// calls are.
int call_number(const std::vector<std::string>& log, std::string_view name, int occurrence) {
  for (std::size_t i = 0; i < log.size(); ++i) {
    if (log[i] == name && --occurrence == 0) return static_cast<int>(i) + 1;
  }
  return 0;
}

TEST(OpenFailure, TheOpenAfterTheCreate) {
  struct AfterCreateCase {
    const char* what;
    const char* failing;  // the call that fails once
    int occurrence;
    int host_errno;
    int want;
  };
  // Output alone creates a missing file (the second open call, after the one of the name as
  // spelt), then opens what it created (the third).
  static constexpr AfterCreateCase kCases[] = {
      {"file gone again", "open", 3, ENOENT, 53},
      {"directory gone", "open", 3, ENOTDIR, 67},
      {"too many open files", "open", 3, EMFILE, 67},
      {"access denied", "open", 3, EACCES, 75},
      {"closing the created handle fails", "close", 1, EIO, 57},
  };
  for (const AfterCreateCase& c : kCases) {
    SCOPED_TRACE(c.what);
    // A run without faults shows which call to fail.
    int fail_call = 0;
    {
      Node node;
      node.open("new.dat", kOpenOutput);
      fail_call = call_number(node.host.log, c.failing, c.occurrence);
      ASSERT_NE(fail_call, 0);
    }
    Node node;
    const int descriptors = open_descriptor_count();
    node.host.fail_call = fail_call;
    node.host.fail_errno = c.host_errno;
    EXPECT_EQ(error_number_of([&] { node.open("new.dat", kOpenOutput); }), c.want);
    EXPECT_EQ(node.host.log[fail_call - 1], c.failing);
    EXPECT_EQ(node.channels.find_channel(1), nullptr);
    node.channels.close_all_channels();
    EXPECT_EQ(open_descriptor_count(), descriptors);
  }

  // A byte stream of a missing file creates nothing, so no open follows a create: with the
  // host's opens failing for each of those reasons, it raises 53 after the one open of the name
  // as spelt.
  for (const uint16_t mode_word : {kOpenByteStream, kOpenSharedByteStream}) {
    for (const int host_errno : {0, ENOENT, ENOTDIR, EMFILE, EACCES}) {
      SCOPED_TRACE(::testing::Message()
                   << "byte stream " << mode_word << ", open errno " << host_errno);
      Node node;
      const int descriptors = open_descriptor_count();
      node.host.open_errno = host_errno;
      EXPECT_EQ(error_number_of([&] { node.open("new.dat", mode_word); }), 53);
      EXPECT_EQ(node.calls_named("open"), 1);
      EXPECT_EQ(node.channels.find_channel(1), nullptr);
      EXPECT_TRUE(node.dir.entries().empty());
      EXPECT_EQ(open_descriptor_count(), descriptors);
    }
  }
}

TEST(Descriptors, NoneLeakThroughOpensFailuresAndCloses) {
  const int before = open_descriptor_count();
  ASSERT_GE(before, 0);
  {
    Node node;
    node.dir.write("TAVIK.SET", "SETTINGS\r\n");
    node.dir.write("PCBOARD.SYS", "DROP");
    node.open("TAVIK.SET", kOpenInput);
    node.open("PCBOARD.SYS", kOpenByteStream, 2);
    node.open("TAVIK.BAT", kOpenOutput, 3);
    node.put("BATCH", 3);
    EXPECT_EQ(error_number_of([&] { node.open("TAVIK.SET", kOpenInput); }), 55);
    EXPECT_EQ(error_number_of([&] { node.open("tavik.bat", kOpenOutput, 4); }), 55);
    EXPECT_EQ(error_number_of([&] { node.open("*.SET", kOpenInput, 4); }), 64);
    EXPECT_EQ(error_number_of([&] { node.open("MISSING.SET", kOpenInput, 4); }), 53);
    node.host.open_errno = EACCES;
    EXPECT_EQ(error_number_of([&] { node.open("TAVIK.SET", kOpenByteStream, 4); }), 75);
    node.host.open_errno = EMFILE;
    EXPECT_EQ(error_number_of([&] { node.open("NEW.DAT", kOpenOutput, 4); }), 67);
    node.host.open_errno = 0;
    EXPECT_EQ(error_number_of([&] { node.read(1, 2); }), 0);
    node.host.read_errno = EIO;
    EXPECT_EQ(error_number_of([&] { node.read(1, 1); }), 57);
    node.host.read_errno = 0;
    node.host.free_space = 2;
    EXPECT_EQ(error_number_of([&] { node.close(3); }), 61);
    node.host.free_space.reset();
    node.host.close_errno = EIO;
    EXPECT_EQ(error_number_of([&] { node.close(2); }), 57);
    node.host.close_errno = 0;
    node.open("TAVIK.BAT", kOpenOutput, 3);
    EXPECT_EQ(error_number_of([&] { node.open("OTHER.DAT", kOpenSharedByteStream, 200); }), 53);
    node.dir.write("OTHER.DAT", "");
    node.open("OTHER.DAT", kOpenSharedByteStream, 200);
    // Channel 1, 3 and 200 are still open: the table gives their handles back as it goes.
  }
  EXPECT_EQ(open_descriptor_count(), before);
}

// Runs `check` in a child process with a private mount namespace and a small file system of
// its own mounted on `mount_point`, and returns what it reported, or the reason why the
// namespace or the mount could not be had, starting with "skip: ".
std::string in_private_tmpfs(const std::string& mount_point, const char* options,
                             const std::function<std::string()>& check) {
  const auto prepare = [&]() -> std::string {
    if (::unshare(CLONE_NEWNS) != 0) {
      return std::string("skip: unshare of the mount namespace: ") + std::strerror(errno);
    }
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
      return std::string("skip: private mount propagation: ") + std::strerror(errno);
    }
    if (::mount("tmpfs", mount_point.c_str(), "tmpfs", 0, options) != 0) {
      return std::string("skip: mount of a tmpfs: ") + std::strerror(errno);
    }
    return {};
  };
  return report_from_child(prepare, check);
}

// Fills the file system of the current directory with FILL until it refuses more, then gives
// `pages` of the pages it took back.
bool fill_leaving_pages(int pages) {
  const int fd = ::open("FILL", O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (fd < 0) return false;
  const std::string block(65536, 'f');
  off_t size = 0;
  while (true) {
    const ssize_t put = ::write(fd, block.data(), block.size());
    if (put <= 0) break;
    size += put;
  }
  const bool full = errno == ENOSPC;
  const off_t page = ::sysconf(_SC_PAGESIZE);
  const off_t kept = ((size + page - 1) / page - pages) * page;
  const bool cut = ::ftruncate(fd, kept < 0 ? 0 : kept) == 0;
  ::close(fd);
  return full && cut;
}

std::string file_bytes(const char* name) {
  struct stat status {};
  if (::stat(name, &status) != 0) return "missing";
  return std::to_string(status.st_size) + " bytes";
}

TEST(RealFileSystem, FullAndReadOnly) {
  TempDir dir;
  const std::string mount_point = dir.file("mnt");
  ASSERT_TRUE(std::filesystem::create_directory(mount_point));
  const std::string content = numbered_bytes(5000);

  const std::string report = in_private_tmpfs(mount_point, "size=64k", [&] {
    ScopedCurrentDirectory here(mount_point);
    FaultyFiles host;
    FileServices files(host);
    Channels channels(files);
    std::string result;

    // One page left: eight buffers of 512 bytes go out, the ninth finds the disk full.
    if (!fill_leaving_pages(1)) return std::string("cannot fill the file system");
    channels.open_channel(String("tavik.bat"), 1, -1, kOpenOutput);
    Channel& channel = *channels.find_channel(1);
    std::size_t failed_at = 0;
    for (std::size_t i = 0; i < content.size() && failed_at == 0; ++i) {
      if (error_of([&] { channels.put_bytes(channel, std::string_view(&content[i], 1)); }) ==
          ErrorNumber::disk_full) {
        failed_at = i + 1;
      }
    }
    std::string stored(content.size(), '\0');
    const int fd = ::open("TAVIK.BAT", O_RDONLY);
    stored.resize(fd < 0 ? 0 : static_cast<std::size_t>(::read(fd, stored.data(), stored.size())));
    if (fd >= 0) ::close(fd);
    result += "put: 61 at byte " + std::to_string(failed_at) + ", released " +
              std::to_string(channels.find_channel(1) == nullptr) + ", file " +
              file_bytes("TAVIK.BAT") + ", prefix " +
              std::to_string(stored == content.substr(0, stored.size())) + "\n";

    // No room at all: the flush at the close.
    if (!fill_leaving_pages(0)) return std::string("cannot fill the file system");
    channels.open_channel(String("full.bat"), 1, -1, kOpenOutput);
    channels.put_bytes(*channels.find_channel(1), content.substr(0, 100));
    const int at_close = error_number_of([&] { channels.close_all_channels(); });
    result += "close: " + std::to_string(at_close) + ", released " +
              std::to_string(channels.find_channel(1) == nullptr) + ", file " +
              file_bytes("FULL.BAT") + "\n";

    // Read only: a byte stream settles for reading, writing is refused as write protection.
    if (::mount(nullptr, mount_point.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) != 0) {
      return result + "remount read-only: " + std::strerror(errno);
    }
    host.log.clear();
    channels.open_channel(String("tavik.bat"), 1, -1, kOpenSharedByteStream);
    const auto opens = std::count(host.log.begin(), host.log.end(), "open");
    const std::string first = std::string(channels.read_chars(3, 1).bytes());
    channels.close_all_channels();
    result += "read only: byte stream opens " + std::to_string(opens) + " reads " + first;
    result += ", output " + std::to_string(error_number_of([&] {
                channels.open_channel(String("tavik.bat"), 1, -1, kOpenOutput);
              }));
    result += ", new output " + std::to_string(error_number_of([&] {
                channels.open_channel(String("new.bat"), 1, -1, kOpenOutput);
              }));
    // A byte stream creates no missing file, on a read-only disk as on any: it is not found.
    result += ", new byte stream " + std::to_string(error_number_of([&] {
                channels.open_channel(String("new.dat"), 1, -1, kOpenByteStream);
              }));
    result += ", file " + file_bytes("TAVIK.BAT") + "\n";
    return result;
  });
  if (report.starts_with("skip: ")) GTEST_SKIP() << "no private tmpfs: " << report.substr(6);
  EXPECT_EQ(report,
            "put: 61 at byte 4609, released 1, file 4096 bytes, prefix 1\n"
            "close: 61, released 1, file 0 bytes\n"
            "read only: byte stream opens 3 reads ABC, output 70, new output 70, "
            "new byte stream 53, file 4096 bytes\n");
}

}  // namespace
}  // namespace tavik::testing
