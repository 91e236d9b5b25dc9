#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "files/channel_mode.h"
#include "files/disk_service_reason.h"
#include "files/file_services.h"
#include "text/control_bytes.h"
#include "text/strings.h"

namespace tavik {

// The open-mode words that the run hands to the open: the mode, with sharing mode 4 (deny
// none) in the shared byte stream's top bits.
inline constexpr uint16_t kOpenInput = 0x0001;
inline constexpr uint16_t kOpenOutput = 0x0002;
inline constexpr uint16_t kOpenByteStream = 0x0020;
inline constexpr uint16_t kOpenSharedByteStream = 0x4020;
// The record length that selects the default buffer.
inline constexpr int16_t kDefaultRecordLength = -1;

// One open file, reached by its channel number. Its state is the table's to change; readers
// see what a statement needs of it.
class Channel {
 public:
  static constexpr uint16_t kDefaultBufferSize = 512;

  uint8_t number() const { return number_; }
  ChannelMode mode() const { return mode_; }
  int handle() const { return handle_; }
  // The host reports the handle as a character device.
  bool character_device() const { return character_device_; }
  DeviceKind device_kind() const {
    return character_device_ ? DeviceKind::character : DeviceKind::disk;
  }
  // Cleared when a read meets the end of the file.
  bool more_data() const { return more_data_; }
  // Byte stream: the offset of the next byte to read.
  int32_t position() const { return position_; }
  // Output: the bytes put that wait in the buffer for the next flush.
  uint16_t pending_output() const { return output_waiting_; }
  const std::string& qualified_name() const { return qualified_name_; }
  // Where the name found its file, for what a failure names.
  const std::string& host_path() const { return host_path_; }

 private:
  friend class Channels;

  uint8_t number_ = 0;
  ChannelMode mode_ = ChannelMode::input;
  int handle_ = -1;
  bool more_data_ = true;
  bool truncate_pending_ = false;  // an output file keeps its old content until the first flush
  bool character_device_ = false;
  uint16_t buffer_size_ = kDefaultBufferSize;
  int32_t position_ = 0;
  uint16_t input_filled_ = 0;  // input: bytes in the buffer
  uint16_t input_next_ = 0;    // input: the next of them to deliver
  uint16_t output_waiting_ = 0;
  // The default buffer stands in the record; a longer record length has one of its own.
  std::array<uint8_t, kDefaultBufferSize> default_buffer_;
  std::unique_ptr<uint8_t[]> longer_buffer_;
  uint8_t* buffer() { return longer_buffer_ ? longer_buffer_.get() : default_buffer_.data(); }
  std::string qualified_name_;
  std::string host_path_;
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

  Channel* find_channel(int16_t channel) {
    for (const auto& record : open_) {
      if (record->number_ == channel) return record.get();
    }
    return nullptr;
  }

  // The next byte of an input channel, or none at the end of the file (also at a byte 0x1A on
  // a disk file).
  std::optional<uint8_t> get_byte(Channel& channel) {
    // A byte the buffer holds, and that ends no text, is delivered at once; the rest asks more.
    if (channel.more_data_ && channel.input_next_ < channel.input_filled_) {
      const uint8_t byte = channel.buffer()[channel.input_next_];
      if (byte != kEndOfText || channel.character_device_) {
        ++channel.input_next_;
        return byte;
      }
    }
    return get_byte_slowly(channel);
  }
  // Gives back the byte that get_byte has just delivered.
  void unget_byte(Channel& channel);
  // Puts the bytes of a print item into an output channel's buffer, writing the buffer out
  // when a byte finds it full. Raises 54 for a channel in another mode.
  void put_bytes(Channel& channel, std::string_view bytes) {
    // Most items are a few bytes for a disk file's buffer, which has room for them.
    if (channel.mode_ == ChannelMode::output && !channel.character_device_ &&
        bytes.size() <= static_cast<std::size_t>(channel.buffer_size_ - channel.output_waiting_)) {
      copy_bytes(reinterpret_cast<char*>(channel.buffer()) + channel.output_waiting_, bytes.data(),
                 bytes.size());
      channel.output_waiting_ = static_cast<uint16_t>(channel.output_waiting_ + bytes.size());
      return;
    }
    put_bytes_slowly(channel, bytes);
  }
  void flush_channel(Channel& channel);

  // Closes each listed open channel in list order; an empty list closes all of them.
  void close_channels(std::span<const int16_t> channels);
  void close_all_channels();

  // The channel that a print statement is about to write to. Raises 52 for a channel that is
  // not open and 54 for one in input mode.
  Channel& select_output_channel(int16_t channel) {
    Channel* record = find_channel(channel);
    if (record == nullptr || record->mode_ == ChannelMode::input) refuse_output(record);
    return *record;
  }

 private:
  enum class Closing : bool { no, yes };
  struct OpenRequest;

  // The open's checks, in their order; raises the number of the first that fails.
  OpenRequest checked_request(const String& name, int16_t channel, int16_t record_length,
                              uint16_t open_mode_word);
  OpenedFile open_file(const OpenRequest& request);
  void create_missing(const DosError& not_found, ChannelMode mode);
  // Enters the opened file in the table as the request's channel.
  void set_up_channel(const OpenRequest& request, OpenedFile file);
  String read_stream(Channel& channel, int16_t count);
  std::optional<uint8_t> get_byte_slowly(Channel& channel);
  void put_bytes_slowly(Channel& channel, std::string_view bytes);
  void put_into_buffer(Channel& channel, std::string_view bytes);
  [[noreturn]] static void refuse_output(const Channel* channel);
  void flush(Channel& channel, Closing closing);
  void close_channel(Channel& channel);
  // Closes the handle and destroys the record, whatever the host says.
  void release(Channel& channel);
  // Destroys the record; the channel number is free again.
  void forget(Channel& channel);
  // Raises the number of a failed service on the channel; when closing, releases it first.
  [[noreturn]] void fail(Channel& channel, ChannelService service, const DosError& error,
                         Closing closing);

  FileServices& files_;
  // The open channels in the order of their numbers: a run has one at a time, so a short list
  // finds a channel sooner than a table of all 255 numbers would.
  std::vector<std::unique_ptr<Channel>> open_;
};

}  // namespace tavik
