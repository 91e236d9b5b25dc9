#include "io/channels.h"

#include <cstdint>
#include <limits>
#include <new>

#include "io/control_bytes.h"
#include "io/error.h"
#include "io/file_name.h"

namespace tavik {

namespace {

Access lowered(Access access) {
  return access == Access::read_write ? Access::write : Access::read;
}

bool is_valid_mode(uint8_t mode) {
  return mode == static_cast<uint8_t>(ChannelMode::input) ||
         mode == static_cast<uint8_t>(ChannelMode::output) ||
         mode == static_cast<uint8_t>(ChannelMode::byte_stream);
}

// The failure of a channel that a mode table gives for "any other reason".
ErrorNumber other_open_failure(ChannelMode mode) {
  switch (mode) {
    case ChannelMode::input: return ErrorNumber::file_not_found;
    case ChannelMode::output: return ErrorNumber::too_many_files;
    case ChannelMode::byte_stream: break;
  }
  return ErrorNumber::path_file_access_error;
}

bool in_range(int16_t channel) { return channel >= 1 && channel <= Channels::kLastChannel; }

}  // namespace

Channels::~Channels() {
  for (auto& record : table_) {
    if (record) files_.close(record->handle);
  }
}

void Channels::open_channel(const String& name, int16_t channel, int16_t record_length,
                            uint16_t open_mode_word) {
  const auto mode_byte = static_cast<uint8_t>(open_mode_word & 0xFF);
  const unsigned access_request = (open_mode_word >> 8) & 0x0F;
  const bool access_requested = access_request != 0;
  // The host always offers file sharing, so a sharing mode is accepted and asks for nothing
  // more: other programs may use the file meanwhile in every mode.

  if (name.empty()) raise(ErrorNumber::bad_file_name_or_number);
  const bool names_device = device_code(name.bytes()).has_value();
  QualifiedName qualified;
  if (!names_device) {
    qualified = qualify_name(name.bytes(), [this] { return files_.current_directory(); });
    if (!qualified.components.empty() &&
        qualified.components.back().find_first_of("*?") != std::string::npos) {
      raise(ErrorNumber::bad_file_name);
    }
  }
  if (!in_range(channel)) raise(ErrorNumber::bad_file_name_or_number);
  if (table_[channel]) raise(ErrorNumber::file_already_open);
  if (record_length != kDefaultRecordLength && record_length <= 0) {
    raise(ErrorNumber::illegal_function_call);
  }
  if (!is_valid_mode(mode_byte)) raise(ErrorNumber::illegal_function_call);
  // The run never opens a device for its files; a device name can only come from the argument,
  // and the devices are not to be had here.
  if (names_device) raise(ErrorNumber::device_unavailable);
  const auto mode = static_cast<ChannelMode>(mode_byte);

  uint16_t buffer_size = record_length == kDefaultRecordLength
                             ? Channel::kDefaultBufferSize
                             : static_cast<uint16_t>(record_length);
  if (mode == ChannelMode::byte_stream) buffer_size = 1;

  if (mode == ChannelMode::output) {
    for (const auto& record : table_) {
      if (record && record->qualified_name == qualified.text) {
        raise(ErrorNumber::file_already_open);
      }
    }
  }

  Access access = Access::read_write;
  if (mode == ChannelMode::input || access_request == 1) {
    access = Access::read;
  } else if (mode == ChannelMode::output || access_request == 2) {
    access = Access::write;
  }

  const int handle = open_file(qualified, mode, access, access_requested, false);

  std::unique_ptr<Channel> record;
  try {
    record = std::make_unique<Channel>();
    record->buffer.resize(buffer_size);
    record->qualified_name = qualified.text;
  } catch (const std::bad_alloc&) {
    files_.close(handle);
    raise(ErrorNumber::out_of_memory);
  }
  record->number = static_cast<uint8_t>(channel);
  record->mode = mode;
  record->handle = handle;
  record->buffer_size = buffer_size;
  Channel& opened = *record;
  table_[channel] = std::move(record);

  const Result<bool> character_device = files_.is_character_device(handle);
  if (!character_device.ok()) {
    fail(opened, transfer_failure_number(character_device.error(), DeviceKind::disk), Closing::yes);
  }
  if (character_device.value()) {
    opened.character_device = true;
    if (!files_.set_raw_mode(handle).ok()) {
      fail(opened, ErrorNumber::device_io_error, Closing::yes);
    }
    if (mode != ChannelMode::byte_stream) opened.buffer_size = 1;
  } else if (mode == ChannelMode::output) {
    opened.truncate_pending = true;
  }
}

int Channels::open_file(const QualifiedName& name, ChannelMode mode, Access access,
                        bool access_requested, bool after_create) {
  const Result<int> opened = files_.open(name, access);
  if (opened.ok()) return opened.value();
  const DosError& error = opened.error();

  // A byte stream settles for less access when it is denied. A read-only file system denies
  // writing as well: the drop file can still be read from it.
  const bool may_lower =
      mode == ChannelMode::byte_stream && !access_requested && access != Access::read;
  if (error.critical && !(may_lower && error.critical == CriticalCode::write_protected)) {
    raise(critical_error_number(error, DeviceKind::disk));
  }
  switch (error.reason) {
    case DosReason::path_not_found:
      if (!after_create) raise(ErrorNumber::path_not_found);
      break;
    case DosReason::file_not_found:
      if (after_create || mode == ChannelMode::input) raise(ErrorNumber::file_not_found);
      create_missing(name, mode);
      return open_file(name, mode, access, access_requested, true);
    case DosReason::access_denied:
      if (may_lower) return open_file(name, mode, lowered(access), false, after_create);
      raise(access_failure_number(error));
    default: break;
  }
  raise(other_open_failure(mode));
}

void Channels::create_missing(const QualifiedName& name, ChannelMode mode) {
  const Result<std::optional<int>> created = files_.create(name);
  if (!created.ok()) {
    const DosError& error = created.error();
    if (error.critical) raise(critical_error_number(error, DeviceKind::disk));
    switch (error.reason) {
      case DosReason::access_denied:
        if (error.extended == ExtendedError::cannot_make_directory_entry) {
          raise(ErrorNumber::too_many_files);
        }
        raise(ErrorNumber::path_file_access_error);
      case DosReason::file_not_found: raise(ErrorNumber::file_not_found);
      default:
        raise(mode == ChannelMode::output ? ErrorNumber::too_many_files
                                          : ErrorNumber::path_file_access_error);
    }
  }
  if (!created.value()) return;  // the open that follows finds what is there
  const Result<Done> closed = files_.close(*created.value());
  if (!closed.ok()) raise(transfer_failure_number(closed.error(), DeviceKind::disk));
}

String Channels::read_chars(int16_t count, int16_t channel) {
  Channel* record = find_channel(channel);
  if (record == nullptr) raise(ErrorNumber::bad_file_name_or_number);
  if (record->mode == ChannelMode::output) raise(ErrorNumber::input_past_end_of_file);
  if (count < 0) raise(ErrorNumber::illegal_function_call);
  if (count == 0) return String();

  if (record->mode == ChannelMode::input) {
    String result;
    for (int16_t i = 0; i < count; ++i) {
      const std::optional<uint8_t> byte = get_byte(*record);
      if (!byte) raise(ErrorNumber::input_past_end_of_file);
      const char c = static_cast<char>(*byte);
      result.append(std::string_view(&c, 1));
    }
    return result;
  }

  String result = String::of_size(static_cast<std::size_t>(count));
  const Result<std::size_t> got = files_.read_at(record->handle, result.data(),
                                                 static_cast<std::size_t>(count), record->position);
  if (!got.ok()) {
    if (got.error().reason == DosReason::seek_error) raise(ErrorNumber::bad_record_number);
    raise(transfer_failure_number(got.error(), record->device_kind()));
  }
  const int64_t position = int64_t{record->position} + static_cast<int64_t>(got.value());
  if (position > std::numeric_limits<int32_t>::max()) raise(ErrorNumber::bad_record_number);
  record->position = static_cast<int32_t>(position);
  if (got.value() < static_cast<std::size_t>(count)) {
    record->more_data = false;
    result.shrink_to(got.value());
  }
  return result;
}

Channel* Channels::find_channel(int16_t channel) {
  return in_range(channel) ? table_[channel].get() : nullptr;
}

std::optional<uint8_t> Channels::get_byte(Channel& channel) {
  if (!channel.more_data) return std::nullopt;
  if (channel.index >= channel.fill_count) {
    const Result<std::size_t> got =
        files_.read(channel.handle, channel.buffer.data(), channel.buffer_size);
    if (!got.ok()) raise(transfer_failure_number(got.error(), channel.device_kind()));
    if (got.value() == 0) {
      channel.more_data = false;
      return std::nullopt;
    }
    channel.fill_count = static_cast<uint16_t>(got.value());
    channel.index = 0;
  }
  const uint8_t byte = channel.buffer[channel.index++];
  // On a disk file 0x1A marks the end of the text: it and all behind it stay unread.
  if (byte == kEndOfText && !channel.character_device) {
    --channel.index;
    channel.more_data = false;
    return std::nullopt;
  }
  return byte;
}

void Channels::unget_byte(Channel& channel) {
  if (channel.index > 0) --channel.index;
}

void Channels::put_byte(Channel& channel, uint8_t byte) {
  if (channel.mode != ChannelMode::output) raise(ErrorNumber::bad_file_mode);
  if (byte == kEndOfText && channel.character_device) return;
  if (channel.index >= channel.buffer_size) flush(channel, Closing::no);
  channel.buffer[channel.index++] = byte;
  if (byte == kCarriageReturn) {
    channel.column = 0;
  } else if (byte >= 0x20) {
    ++channel.column;
  }
}

void Channels::flush_channel(Channel& channel) { flush(channel, Closing::no); }

void Channels::flush(Channel& channel, Closing closing) {
  if (channel.truncate_pending) {
    channel.truncate_pending = false;
    const Result<Done> cut = files_.truncate_here(channel.handle);
    if (!cut.ok())
      fail(channel, transfer_failure_number(cut.error(), channel.device_kind()), closing);
  }
  if (channel.index == 0) return;
  const Result<std::size_t> stored =
      files_.write(channel.handle, channel.buffer.data(), channel.index);
  if (!stored.ok()) {
    fail(channel, transfer_failure_number(stored.error(), channel.device_kind()), closing);
  }
  if (stored.value() < channel.index) {
    fail(channel, channel.character_device ? ErrorNumber::device_io_error : ErrorNumber::disk_full,
         Closing::yes);
  }
  channel.index = 0;
}

void Channels::fail(Channel& channel, ErrorNumber number, Closing closing) {
  if (closing == Closing::yes) release(channel);
  raise(number);
}

void Channels::release(Channel& channel) {
  const uint8_t number = channel.number;
  files_.close(channel.handle);
  table_[number].reset();
}

void Channels::close_channel(Channel& channel) {
  if (channel.mode == ChannelMode::output && !channel.character_device) {
    flush(channel, Closing::yes);
  }
  const int handle = channel.handle;
  const DeviceKind kind = channel.device_kind();
  table_[channel.number].reset();
  const Result<Done> closed = files_.close(handle);
  if (!closed.ok()) {
    // A close that cannot store what it still held has met a full disk.
    if (closed.error().reason == DosReason::disk_full) raise(ErrorNumber::disk_full);
    raise(transfer_failure_number(closed.error(), kind));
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
  for (auto& record : table_) {
    if (record) close_channel(*record);
  }
}

Channel& Channels::select_output_channel(int16_t channel) {
  Channel* record = find_channel(channel);
  if (record == nullptr) raise(ErrorNumber::bad_file_name_or_number);
  if (record->mode == ChannelMode::input) raise(ErrorNumber::bad_file_mode);
  return *record;
}

}  // namespace tavik
