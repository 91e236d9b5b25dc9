#include "files/channels.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <new>

#include "errors/numbered_failure.h"
#include "files/file_name.h"
#include "text/control_bytes.h"

namespace tavik {

namespace {

// The open-mode word, taken apart: the mode in the low byte, the access request in bits 8 to 11.
// The sharing mode in the top bits asks nothing of this host, which always lets other programs
// use a file meanwhile.
struct OpenModeWord {
  explicit OpenModeWord(uint16_t word)
      : mode(static_cast<uint8_t>(word & 0xFF)), access_request((word >> 8) & 0x0F) {}

  uint8_t mode;
  unsigned access_request;  // 0 none, 1 read, 2 write, 3 read and write
};

bool is_valid_mode(uint8_t mode) {
  return mode == static_cast<uint8_t>(ChannelMode::input) ||
         mode == static_cast<uint8_t>(ChannelMode::output) ||
         mode == static_cast<uint8_t>(ChannelMode::byte_stream);
}

// The accesses that an open tries, in turn. A byte stream without an access request settles for
// less when it is denied: read and write, then write only, then read only.
constexpr Access kStepDown[] = {Access::read_write, Access::write, Access::read};
constexpr Access kReadOnly[] = {Access::read};
constexpr Access kWriteOnly[] = {Access::write};

std::span<const Access> accesses_to_try(ChannelMode mode, unsigned access_request) {
  if (mode == ChannelMode::input || access_request == 1) return kReadOnly;
  if (mode == ChannelMode::output || access_request == 2) return kWriteOnly;
  if (access_request == 0) return kStepDown;
  // An access request for reading and writing is taken as asked: a denied access is final.
  return std::span(kStepDown).first(1);
}

// Denied in a way that a lower access may pass. A read-only file system denies writing as well:
// the drop file can still be read from it.
bool lower_access_may_pass(const DosError& error) {
  return error.reason == DosReason::access_denied &&
         (!error.critical || *error.critical == CriticalCode::write_protected);
}

bool in_range(int16_t channel) { return channel >= 1 && channel <= Channels::kLastChannel; }

FailureCause cause_in(std::string_view file, const char* reason) {
  return FailureCause{.file = std::string(file), .reason = reason};
}

}  // namespace

// An open that has passed its checks: what the channel will be, before the host is asked.
struct Channels::OpenRequest {
  QualifiedName name;
  int16_t channel;
  ChannelMode mode;
  std::span<const Access> accesses;
  uint16_t buffer_size;
};

Channels::~Channels() {
  for (const auto& record : open_) files_.close(record->handle_);
}

void Channels::open_channel(const String& name, int16_t channel, int16_t record_length,
                            uint16_t open_mode_word) {
  const OpenRequest request = checked_request(name, channel, record_length, open_mode_word);
  set_up_channel(request, open_file(request));
}

Channels::OpenRequest Channels::checked_request(const String& name, int16_t channel,
                                                int16_t record_length, uint16_t open_mode_word) {
  const OpenModeWord word(open_mode_word);
  if (name.empty()) raise(ErrorNumber::bad_file_name_or_number, cause_in("", "an empty file name"));
  const bool names_device = is_device_name(name.bytes());
  QualifiedName qualified;
  if (!names_device) {
    qualified = qualify_name(name.bytes(), files_.current_directory());
    const auto is_wildcard = [](char c) { return c == '*' || c == '?'; };
    if (!qualified.components.empty() &&
        std::any_of(qualified.components.back().begin(), qualified.components.back().end(),
                    is_wildcard)) {
      raise(ErrorNumber::bad_file_name, cause_in(name.bytes(), "a wildcard in the file's name"));
    }
  }
  if (!in_range(channel)) {
    raise(ErrorNumber::bad_file_name_or_number, cause_in(name.bytes(), "no such channel"));
  }
  if (find_channel(channel) != nullptr) {
    raise(ErrorNumber::file_already_open, cause_in(name.bytes(), "the channel is in use"));
  }
  if (record_length != kDefaultRecordLength && record_length <= 0) {
    raise(ErrorNumber::illegal_function_call, cause_in(name.bytes(), "a record length below 1"));
  }
  if (!is_valid_mode(word.mode)) {
    raise(ErrorNumber::illegal_function_call, cause_in(name.bytes(), "no such open mode"));
  }
  // The run never opens a device for its files; a device name can only come from the argument,
  // and the devices are not to be had here.
  if (names_device) {
    raise(ErrorNumber::device_unavailable, cause_in(name.bytes(), "a device name"));
  }
  const auto mode = static_cast<ChannelMode>(word.mode);
  if (mode == ChannelMode::output) {
    for (const auto& record : open_) {
      if (record->qualified_name_ == qualified.text) {
        raise(ErrorNumber::file_already_open,
              cause_in(record->host_path_, "the file is open for output already"));
      }
    }
  }
  // A byte stream reads straight into its result; the others hold a record's worth.
  uint16_t buffer_size = Channel::kDefaultBufferSize;
  if (mode == ChannelMode::byte_stream) {
    buffer_size = 1;
  } else if (record_length != kDefaultRecordLength) {
    buffer_size = static_cast<uint16_t>(record_length);
  }
  return OpenRequest{.name = std::move(qualified),
                     .channel = channel,
                     .mode = mode,
                     .accesses = accesses_to_try(mode, word.access_request),
                     .buffer_size = buffer_size};
}

void Channels::set_up_channel(const OpenRequest& request, OpenedFile file) {
  // Raw mode asks nothing more of the host's character devices: they pass every byte as it is.
  const uint16_t buffer_size = file.character_device ? 1 : request.buffer_size;
  std::unique_ptr<Channel> record;
  try {
    record = std::make_unique<Channel>();
    if (buffer_size > Channel::kDefaultBufferSize) {
      record->longer_buffer_ = std::make_unique<uint8_t[]>(buffer_size);
    }
    record->qualified_name_ = request.name.text;
    record->host_path_ = std::move(file.path);
  } catch (const std::bad_alloc&) {
    files_.close(file.handle);
    raise(ErrorNumber::out_of_memory, cause_in(request.name.text, "no memory for the channel"));
  }
  record->number_ = static_cast<uint8_t>(request.channel);
  record->mode_ = request.mode;
  record->handle_ = file.handle;
  record->buffer_size_ = buffer_size;
  record->character_device_ = file.character_device;
  record->truncate_pending_ = !file.character_device && request.mode == ChannelMode::output;
  const auto after = std::find_if(open_.begin(), open_.end(), [&](const auto& open) {
    return open->number_ > record->number_;
  });
  open_.insert(after, std::move(record));
}

OpenedFile Channels::open_file(const OpenRequest& request) {
  auto service = ChannelService::open;
  std::size_t level = 0;
  while (true) {
    const Result<OpenedFile> opened = files_.open(request.name, request.accesses[level]);
    if (opened.ok()) return opened.value();
    const DosError& error = opened.error();
    if (lower_access_may_pass(error) && level + 1 < request.accesses.size()) {
      ++level;
    } else if (error.reason == DosReason::file_not_found && request.mode == ChannelMode::output &&
               service == ChannelService::open) {
      create_missing(error, request.mode);
      service = ChannelService::open_created;
    } else {
      raise(channel_error_number(error, service, request.mode, DeviceKind::disk),
            failure_cause(error));
    }
  }
}

void Channels::create_missing(const DosError& not_found, ChannelMode mode) {
  const Result<OpenedFile> created = files_.create(not_found.path);
  if (!created.ok()) {
    const DosError& error = created.error();
    // A file that has appeared meanwhile is the open's to find.
    if (error.reason == DosReason::file_exists) return;
    raise(channel_error_number(error, ChannelService::create, mode, DeviceKind::disk),
          failure_cause(error));
  }
  const Result<Done> closed = files_.close(created.value().handle);
  if (!closed.ok()) {
    FailureCause cause = failure_cause(closed.error());
    cause.file = created.value().path;
    raise(
        channel_error_number(closed.error(), ChannelService::close_created, mode, DeviceKind::disk),
        std::move(cause));
  }
}

String Channels::read_chars(int16_t count, int16_t channel) {
  Channel* record = find_channel(channel);
  if (record == nullptr) {
    raise(ErrorNumber::bad_file_name_or_number,
          cause_in("", "a read from a channel that is not open"));
  }
  if (record->mode_ == ChannelMode::output) {
    raise(ErrorNumber::input_past_end_of_file,
          cause_in(record->host_path_, "a read from an output channel"));
  }
  if (count < 0) {
    raise(ErrorNumber::illegal_function_call, cause_in(record->host_path_, "a negative count"));
  }
  if (count == 0) return String();
  if (record->mode_ == ChannelMode::byte_stream) return read_stream(*record, count);

  String result;
  for (int16_t i = 0; i < count; ++i) {
    const std::optional<uint8_t> byte = get_byte(*record);
    if (!byte) {
      raise(ErrorNumber::input_past_end_of_file,
            cause_in(record->host_path_, "the file ends before the bytes asked for"));
    }
    const char c = static_cast<char>(*byte);
    result.append(std::string_view(&c, 1));
  }
  return result;
}

String Channels::read_stream(Channel& channel, int16_t count) {
  const auto size = static_cast<std::size_t>(count);
  // The result needs room for all `count` bytes before the read, however few the file holds.
  StringStorage::instance().check_room(size);
  // The run reads a byte at a time, into bytes of its own; a longer read has a buffer.
  char bytes[8];
  std::unique_ptr<char[]> buffer;
  char* into = bytes;
  if (size > sizeof bytes) {
    buffer = std::make_unique<char[]>(size);
    into = buffer.get();
  }
  const Result<std::size_t> got = files_.read_at(channel.handle_, into, size, channel.position_);
  if (!got.ok()) fail(channel, ChannelService::read, got.error(), Closing::no);
  const std::size_t taken = got.value();
  const int64_t position = int64_t{channel.position_} + static_cast<int64_t>(taken);
  if (position > std::numeric_limits<int32_t>::max()) {
    raise(ErrorNumber::bad_record_number,
          cause_in(channel.host_path_, "a position past the largest a byte stream has"));
  }
  String result(std::string_view(into, taken));
  channel.position_ = static_cast<int32_t>(position);
  if (taken < size) channel.more_data_ = false;
  return result;
}

std::optional<uint8_t> Channels::get_byte_slowly(Channel& channel) {
  if (!channel.more_data_) return std::nullopt;
  if (channel.input_next_ >= channel.input_filled_) {
    const Result<std::size_t> got =
        files_.read(channel.handle_, channel.buffer(), channel.buffer_size_);
    if (!got.ok()) fail(channel, ChannelService::read, got.error(), Closing::no);
    if (got.value() == 0) {
      channel.more_data_ = false;
      return std::nullopt;
    }
    channel.input_filled_ = static_cast<uint16_t>(got.value());
    channel.input_next_ = 0;
  }
  const uint8_t byte = channel.buffer()[channel.input_next_++];
  // On a disk file 0x1A marks the end of the text: it and all behind it stay unread.
  if (byte == kEndOfText && !channel.character_device_) {
    --channel.input_next_;
    channel.more_data_ = false;
    return std::nullopt;
  }
  return byte;
}

void Channels::unget_byte(Channel& channel) {
  if (channel.input_next_ > 0) --channel.input_next_;
}

void Channels::put_bytes_slowly(Channel& channel, std::string_view bytes) {
  if (bytes.empty()) return;
  if (channel.mode_ != ChannelMode::output) {
    raise(ErrorNumber::bad_file_mode, cause_in(channel.host_path_, "a write to an input channel"));
  }
  // A character device drops the end-of-text byte and goes out a byte at a time.
  if (channel.character_device_) {
    for (const char c : bytes) {
      if (static_cast<uint8_t>(c) != kEndOfText) put_into_buffer(channel, std::string_view(&c, 1));
    }
    return;
  }
  put_into_buffer(channel, bytes);
}

void Channels::put_into_buffer(Channel& channel, std::string_view bytes) {
  while (!bytes.empty()) {
    // A full buffer goes out when one more byte comes, not before.
    if (channel.output_waiting_ >= channel.buffer_size_) flush(channel, Closing::no);
    const std::size_t room = channel.buffer_size_ - channel.output_waiting_;
    const std::string_view part = bytes.substr(0, room);
    copy_bytes(reinterpret_cast<char*>(channel.buffer()) + channel.output_waiting_, part.data(),
               part.size());
    channel.output_waiting_ = static_cast<uint16_t>(channel.output_waiting_ + part.size());
    bytes.remove_prefix(part.size());
  }
}

void Channels::flush_channel(Channel& channel) { flush(channel, Closing::no); }

void Channels::flush(Channel& channel, Closing closing) {
  if (channel.truncate_pending_) {
    channel.truncate_pending_ = false;
    // Nothing has been written yet, so the file is cut at its start.
    const Result<Done> cut = files_.truncate(channel.handle_, 0);
    if (!cut.ok()) fail(channel, ChannelService::cut, cut.error(), closing);
  }
  if (channel.output_waiting_ == 0) return;
  const Result<Done> written =
      files_.write(channel.handle_, channel.buffer(), channel.output_waiting_);
  if (!written.ok()) {
    // A write that could not store everything releases the channel, closing or not.
    const DosError& error = written.error();
    fail(channel, ChannelService::write, error,
         error.reason == DosReason::disk_full ? Closing::yes : closing);
  }
  channel.output_waiting_ = 0;
}

void Channels::fail(Channel& channel, ChannelService service, const DosError& error,
                    Closing closing) {
  const ErrorNumber number =
      channel_error_number(error, service, channel.mode_, channel.device_kind());
  FailureCause cause = failure_cause(error);
  if (closing == Closing::yes) {
    // Released before anything else can fail, so that no later close meets the channel again.
    if (cause.file.empty()) cause.file = std::move(channel.host_path_);
    release(channel);
  } else if (cause.file.empty()) {
    cause.file = channel.host_path_;
  }
  raise(number, std::move(cause));
}

void Channels::release(Channel& channel) {
  files_.close(channel.handle_);
  forget(channel);
}

void Channels::forget(Channel& channel) {
  std::erase_if(open_, [&](const auto& record) { return record.get() == &channel; });
}

void Channels::close_channel(Channel& channel) {
  if (channel.mode_ == ChannelMode::output && !channel.character_device_) {
    flush(channel, Closing::yes);
  }
  const int handle = channel.handle_;
  const ChannelMode mode = channel.mode_;
  const DeviceKind kind = channel.device_kind();
  std::string path = std::move(channel.host_path_);
  forget(channel);
  const Result<Done> closed = files_.close(handle);
  if (!closed.ok()) {
    FailureCause cause = failure_cause(closed.error());
    cause.file = std::move(path);
    raise(channel_error_number(closed.error(), ChannelService::close, mode, kind),
          std::move(cause));
  }
}

void Channels::close_channels(std::span<const int16_t> channels) {
  if (channels.empty()) {
    close_all_channels();
    return;
  }
  for (const int16_t number : channels) {
    if (Channel* record = find_channel(number)) close_channel(*record);
  }
}

void Channels::close_all_channels() {
  // Each close, failed or not, takes its channel off the list.
  while (!open_.empty()) close_channel(*open_.front());
}

void Channels::refuse_output(const Channel* channel) {
  if (channel == nullptr) {
    raise(ErrorNumber::bad_file_name_or_number,
          cause_in("", "a print to a channel that is not open"));
  }
  raise(ErrorNumber::bad_file_mode, cause_in(channel->host_path(), "a print to an input channel"));
}

}  // namespace tavik
