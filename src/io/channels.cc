#include "io/channels.h"

#include <cstdint>
#include <limits>
#include <new>

#include "io/control_bytes.h"
#include "io/file_name.h"
#include "io/numbered_failure.h"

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
  return std::span(kStepDown).first(1);
}

// Denied in a way that a lower access may pass. A read-only file system denies writing as well:
// the drop file can still be read from it.
bool lower_access_may_pass(const DosError& error) {
  return error.reason == DosReason::access_denied &&
         (!error.critical || *error.critical == CriticalCode::write_protected);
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

enum class AfterCreate : bool { no, yes };

// The number of an open that has failed for good. Right after a create, a missing path is one
// more reason of any other kind.
ErrorNumber open_failure_number(const DosError& error, ChannelMode mode, AfterCreate after) {
  if (error.critical) return critical_error_number(error, DeviceKind::disk);
  switch (error.reason) {
    case DosReason::path_not_found:
      if (after == AfterCreate::no) return ErrorNumber::path_not_found;
      break;
    case DosReason::file_not_found: return ErrorNumber::file_not_found;
    case DosReason::access_denied: return access_failure_number(error);
    default: break;
  }
  return other_open_failure(mode);
}

ErrorNumber create_failure_number(const DosError& error, ChannelMode mode) {
  if (error.critical) return critical_error_number(error, DeviceKind::disk);
  switch (error.reason) {
    case DosReason::access_denied:
      return error.extended == ExtendedError::cannot_make_directory_entry
                 ? ErrorNumber::too_many_files
                 : ErrorNumber::path_file_access_error;
    case DosReason::file_not_found: return ErrorNumber::file_not_found;
    default: break;
  }
  return mode == ChannelMode::output ? ErrorNumber::too_many_files
                                     : ErrorNumber::path_file_access_error;
}

bool in_range(int16_t channel) { return channel >= 1 && channel <= Channels::kLastChannel; }

FailureCause cause_in(std::string_view file, const char* reason) {
  return FailureCause{.file = std::string(file), .reason = reason};
}

}  // namespace

Channels::~Channels() {
  for (auto& record : table_) {
    if (record) files_.close(record->handle);
  }
}

void Channels::open_channel(const String& name, int16_t channel, int16_t record_length,
                            uint16_t open_mode_word) {
  const OpenModeWord word(open_mode_word);
  if (name.empty()) raise(ErrorNumber::bad_file_name_or_number, cause_in("", "an empty file name"));
  const bool names_device = is_device_name(name.bytes());
  QualifiedName qualified;
  if (!names_device) {
    qualified = qualify_name(name.bytes(), [this] { return files_.current_directory(); });
    if (!qualified.components.empty() &&
        qualified.components.back().find_first_of("*?") != std::string::npos) {
      raise(ErrorNumber::bad_file_name, cause_in(name.bytes(), "a wildcard in the file's name"));
    }
  }
  if (!in_range(channel)) {
    raise(ErrorNumber::bad_file_name_or_number, cause_in(name.bytes(), "no such channel"));
  }
  if (table_[channel]) {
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

  uint16_t buffer_size = record_length == kDefaultRecordLength
                             ? Channel::kDefaultBufferSize
                             : static_cast<uint16_t>(record_length);
  if (mode == ChannelMode::byte_stream) buffer_size = 1;

  if (mode == ChannelMode::output) {
    for (const auto& record : table_) {
      if (record && record->qualified_name == qualified.text) {
        raise(ErrorNumber::file_already_open,
              cause_in(record->host_path, "the file is open for output already"));
      }
    }
  }

  OpenedFile file = open_file(qualified, mode, accesses_to_try(mode, word.access_request));

  std::unique_ptr<Channel> record;
  try {
    record = std::make_unique<Channel>();
    record->buffer.resize(buffer_size);
    record->qualified_name = qualified.text;
    record->host_path = std::move(file.path);
  } catch (const std::bad_alloc&) {
    files_.close(file.handle);
    raise(ErrorNumber::out_of_memory, cause_in(qualified.text, "no memory for the channel"));
  }
  record->number = static_cast<uint8_t>(channel);
  record->mode = mode;
  record->handle = file.handle;
  record->buffer_size = buffer_size;
  Channel& opened = *record;
  table_[channel] = std::move(record);
  ++open_count_;

  // Raw mode asks nothing more of the host's character devices: they pass every byte as it is.
  if (file.character_device) {
    opened.character_device = true;
    if (mode != ChannelMode::byte_stream) opened.buffer_size = 1;
  } else if (mode == ChannelMode::output) {
    opened.truncate_pending = true;
  }
}

OpenedFile Channels::open_file(const QualifiedName& name, ChannelMode mode,
                               std::span<const Access> accesses) {
  auto after = AfterCreate::no;
  std::size_t level = 0;
  while (true) {
    const Result<OpenedFile> opened = files_.open(name, accesses[level]);
    if (opened.ok()) return opened.value();
    const DosError& error = opened.error();
    if (lower_access_may_pass(error) && level + 1 < accesses.size()) {
      ++level;
    } else if (error.reason == DosReason::file_not_found && mode == ChannelMode::output &&
               after == AfterCreate::no) {
      create_missing(name, mode);
      after = AfterCreate::yes;
    } else {
      raise(open_failure_number(error, mode, after), failure_cause(error));
    }
  }
}

void Channels::create_missing(const QualifiedName& name, ChannelMode mode) {
  const Result<OpenedFile> created = files_.create(name);
  if (!created.ok()) {
    const DosError& error = created.error();
    // A file that has appeared meanwhile is the open's to find.
    if (error.reason == DosReason::file_exists) return;
    raise(create_failure_number(error, mode), failure_cause(error));
  }
  const Result<Done> closed = files_.close(created.value().handle);
  if (!closed.ok()) {
    FailureCause cause = failure_cause(closed.error());
    cause.file = created.value().path;
    raise(transfer_failure_number(closed.error(), DeviceKind::disk), std::move(cause));
  }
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

  const auto size = static_cast<std::size_t>(count);
  // The result needs room for all `count` bytes before the read, however few the file holds.
  StringStorage::instance().check_room(size);
  // The run reads a byte at a time, through a buffer on the stack; a longer read has its own.
  char small[16];
  std::string large;
  char* buffer = small;
  if (size > sizeof small) {
    large.resize(size);
    buffer = large.data();
  }
  const Result<std::size_t> got = files_.read_at(record->handle, buffer, size, record->position);
  if (!got.ok()) {
    const DosError& error = got.error();
    fail(*record,
         error.reason == DosReason::seek_error
             ? ErrorNumber::bad_record_number
             : transfer_failure_number(error, record->device_kind()),
         error, Closing::no);
  }
  const int64_t position = int64_t{record->position} + static_cast<int64_t>(got.value());
  if (position > std::numeric_limits<int32_t>::max()) raise(ErrorNumber::bad_record_number);
  String result(std::string_view(buffer, got.value()));
  record->position = static_cast<int32_t>(position);
  if (got.value() < size) record->more_data = false;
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
    if (!got.ok()) {
      fail(channel, transfer_failure_number(got.error(), channel.device_kind()), got.error(),
           Closing::no);
    }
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

void Channels::put_bytes(Channel& channel, std::string_view bytes) {
  if (bytes.empty()) return;
  if (channel.mode != ChannelMode::output) raise(ErrorNumber::bad_file_mode);
  for (const char c : bytes) {
    const auto byte = static_cast<uint8_t>(c);
    if (byte == kEndOfText && channel.character_device) continue;
    if (channel.index >= channel.buffer_size) flush(channel, Closing::no);
    channel.buffer[channel.index++] = byte;
    if (byte == kCarriageReturn) {
      channel.column = 0;
    } else if (byte >= 0x20) {
      ++channel.column;
    }
  }
}

void Channels::flush_channel(Channel& channel) { flush(channel, Closing::no); }

void Channels::flush(Channel& channel, Closing closing) {
  if (channel.truncate_pending) {
    channel.truncate_pending = false;
    const Result<Done> cut = files_.truncate_here(channel.handle);
    if (!cut.ok()) {
      fail(channel, transfer_failure_number(cut.error(), channel.device_kind()), cut.error(),
           closing);
    }
  }
  if (channel.index == 0) return;
  const Result<Done> written = files_.write(channel.handle, channel.buffer.data(), channel.index);
  if (!written.ok()) {
    const DosError& error = written.error();
    if (error.reason == DosReason::disk_full) {
      // A write that could not store everything releases the channel, closing or not.
      fail(channel,
           channel.character_device ? ErrorNumber::device_io_error : ErrorNumber::disk_full, error,
           Closing::yes);
    }
    fail(channel, transfer_failure_number(error, channel.device_kind()), error, closing);
  }
  channel.index = 0;
}

void Channels::fail(Channel& channel, ErrorNumber number, const DosError& error, Closing closing) {
  FailureCause cause = failure_cause(error);
  if (closing == Closing::yes) {
    // Released before anything else can fail, so that no later close meets the channel again.
    if (cause.file.empty()) cause.file = std::move(channel.host_path);
    release(channel);
  } else if (cause.file.empty()) {
    cause.file = channel.host_path;
  }
  raise(number, std::move(cause));
}

void Channels::release(Channel& channel) {
  files_.close(channel.handle);
  forget(channel);
}

void Channels::forget(Channel& channel) {
  table_[channel.number].reset();
  --open_count_;
}

void Channels::close_channel(Channel& channel) {
  if (channel.mode == ChannelMode::output && !channel.character_device) {
    flush(channel, Closing::yes);
  }
  const int handle = channel.handle;
  const DeviceKind kind = channel.device_kind();
  std::string path = std::move(channel.host_path);
  forget(channel);
  const Result<Done> closed = files_.close(handle);
  if (!closed.ok()) {
    const DosError& error = closed.error();
    FailureCause cause = failure_cause(error);
    cause.file = std::move(path);
    // A close that cannot store what it still held has met a full disk.
    raise(error.reason == DosReason::disk_full ? ErrorNumber::disk_full
                                               : transfer_failure_number(error, kind),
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
  for (auto& record : table_) {
    if (open_count_ == 0) return;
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
