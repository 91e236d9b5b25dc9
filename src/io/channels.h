#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "io/disk_service_reason.h"
#include "io/file_services.h"
#include "io/strings.h"

namespace tavik {

// The mode byte of an open-mode word.
enum class ChannelMode : uint8_t { input = 0x01, output = 0x02, byte_stream = 0x20 };

// The open-mode words that the run hands to the open: the mode, with sharing mode 4 (deny
// none) in the shared byte stream's top bits.
inline constexpr uint16_t kOpenInput = 0x0001;
inline constexpr uint16_t kOpenOutput = 0x0002;
inline constexpr uint16_t kOpenByteStream = 0x0020;
inline constexpr uint16_t kOpenSharedByteStream = 0x4020;
// The record length that selects the default buffer.
inline constexpr int16_t kDefaultRecordLength = -1;

// One open file, reached by its channel number.
struct Channel {
  static constexpr uint16_t kDefaultBufferSize = 512;

  uint8_t number = 0;
  ChannelMode mode = ChannelMode::input;
  int handle = -1;
  uint8_t width = 255;            // no automatic line end on a channel
  bool more_data = true;          // cleared when a read meets the end of the file
  bool truncate_pending = false;  // an output file keeps its old content until the first flush
  bool character_device = false;  // the host reports the handle as a character device
  uint16_t buffer_size = kDefaultBufferSize;
  int32_t position = 0;     // byte stream: the offset of the next byte to read
  uint16_t fill_count = 0;  // input: bytes in the buffer
  uint16_t index = 0;       // input: the next byte to deliver; output: the bytes waiting
  uint8_t column = 0;  // output: bytes put since the last carriage return, counting 0x20 and up
  std::vector<uint8_t> buffer;
  std::string qualified_name;
  std::string host_path;  // where the name found its file, for what a failure names

  DeviceKind device_kind() const {
    return character_device ? DeviceKind::character : DeviceKind::disk;
  }
};

// The channel table: numbers 1 to 255, each with at most one open channel. Every failure
// raises its error number; a failure while a channel is being closed, or a short write, first
// releases the channel, so that a later close never meets it again.
class Channels {
 public:
  static constexpr int kLastChannel = 255;

  explicit Channels(FileServices& files) : files_(files) {}
  Channels(const Channels&) = delete;
  Channels& operator=(const Channels&) = delete;
  // Gives back the handles of channels left open without writing their pending output.
  ~Channels();

  // Opens the named file on the channel. The open-mode word holds the mode (1 input, 2 output,
  // 0x20 byte stream), the access request and the sharing mode; a record length of -1 selects
  // the default buffer.
  void open_channel(const String& name, int16_t channel, int16_t record_length,
                    uint16_t open_mode_word);

  // A new string of at most `count` bytes. A byte stream reads at the channel's own position
  // and returns fewer bytes, down to none, at the end of the file; an input channel raises 62
  // there.
  String read_chars(int16_t count, int16_t channel);

  Channel* find_channel(int16_t channel);

  // The next byte of an input channel, or none at the end of the file (also at a byte 0x1A on
  // a disk file).
  std::optional<uint8_t> get_byte(Channel& channel);
  // Gives back the byte that get_byte has just delivered.
  void unget_byte(Channel& channel);
  // Puts the bytes of a print item into an output channel's buffer, writing the buffer out
  // when a byte finds it full. Raises 54 for a channel in another mode.
  void put_bytes(Channel& channel, std::string_view bytes);
  void put_byte(Channel& channel, uint8_t byte) {
    const auto c = static_cast<char>(byte);
    put_bytes(channel, std::string_view(&c, 1));
  }
  void flush_channel(Channel& channel);

  // Closes each listed open channel in list order; an empty list closes all of them.
  void close_channels(std::span<const int16_t> channels);
  void close_all_channels();

  // The channel that a print statement is about to write to. Raises 52 for a channel that is
  // not open and 54 for one in input mode.
  Channel& select_output_channel(int16_t channel);

 private:
  enum class Closing : bool { no, yes };

  OpenedFile open_file(const QualifiedName& name, ChannelMode mode,
                       std::span<const Access> accesses);
  void create_missing(const QualifiedName& name, ChannelMode mode);
  void flush(Channel& channel, Closing closing);
  void close_channel(Channel& channel);
  // Closes the handle and destroys the record, whatever the host says.
  void release(Channel& channel);
  // Destroys the record; the channel number is free again.
  void forget(Channel& channel);
  // Raises the number of a failed service on the channel; when closing, releases it first.
  [[noreturn]] void fail(Channel& channel, ErrorNumber number, const DosError& error,
                         Closing closing);

  FileServices& files_;
  std::array<std::unique_ptr<Channel>, kLastChannel + 1> table_;
  int open_count_ = 0;  // records in the table, so that closing all stops at the last one
};

}  // namespace tavik
