#include "statements/line_input.h"

#include <array>
#include <optional>

#include "errors/numbered_failure.h"
#include "text/control_bytes.h"

namespace tavik {

namespace {

// The most bytes a line may take from its file before it ends. A file that never ends its line
// (a device that gives NULs for ever, which the line drops) would otherwise keep the run busy
// for good.
constexpr std::size_t kLongestLineTaken = std::size_t{1} << 20;

// Gathers the bytes of a line 255 at a time before they are joined onto it.
class LineBuilder {
 public:
  void store(uint8_t byte) {
    work_[size_++] = static_cast<char>(byte);
    if (size_ == work_.size()) join_work();
  }

  String finish() {
    join_work();
    return std::move(line_);
  }

 private:
  void join_work() {
    line_.append(std::string_view(work_.data(), size_));
    size_ = 0;
  }

  std::array<char, 255> work_;  // filled from the front: what is behind size_ is never read
  std::size_t size_ = 0;
  String line_;
};

}  // namespace

void LineInput::select_input_channel(int16_t channel) {
  current_ = nullptr;
  Channel* record = channels_.find_channel(channel);
  if (record == nullptr) {
    raise(ErrorNumber::bad_file_name_or_number,
          FailureCause{.reason = "a line read from a channel that is not open"});
  }
  if (record->mode() == ChannelMode::output) {
    raise(
        ErrorNumber::input_past_end_of_file,
        FailureCause{.file = record->host_path(), .reason = "a line read from an output channel"});
  }
  if (record->mode() == ChannelMode::byte_stream) {
    raise(ErrorNumber::bad_file_mode,
          FailureCause{.file = record->host_path(), .reason = "a line read from a byte stream"});
  }
  current_ = record;
}

void LineInput::read_line(String& target) {
  Channel* channel = current_;
  current_ = nullptr;
  // Lines are only ever read from files; the keyboard is not a source of lines here.
  if (channel == nullptr) {
    raise(ErrorNumber::illegal_function_call,
          FailureCause{.reason = "a line read with no channel selected"});
  }

  std::optional<uint8_t> byte = channels_.get_byte(*channel);
  if (!byte) {
    raise(ErrorNumber::input_past_end_of_file,
          FailureCause{.file = channel->host_path(), .reason = "no line left to read"});
  }
  std::size_t taken = 1;
  const auto next_byte = [&] {
    const std::optional<uint8_t> next = channels_.get_byte(*channel);
    if (next && *next != kCarriageReturn && ++taken > kLongestLineTaken) {
      raise(ErrorNumber::input_past_end_of_file,
            FailureCause{.file = channel->host_path(),
                         .reason = "a line that runs past 1 MiB without ending"});
    }
    return next;
  };

  LineBuilder line;
  while (byte) {
    if (*byte == kCarriageReturn) {
      if (!channel->character_device()) {
        const std::optional<uint8_t> next = channels_.get_byte(*channel);
        if (next && *next != kLineFeed) channels_.unget_byte(*channel);
      }
      break;
    }
    if (*byte == kLineFeed) {
      line.store(*byte);
      byte = next_byte();
      while (byte && *byte == kLineFeed) {
        line.store(*byte);
        byte = next_byte();
      }
      if (!byte) break;
      if (*byte != 0) line.store(*byte);  // a carriage return here is data, too
    } else if (*byte != 0) {
      line.store(*byte);
    }
    byte = next_byte();
  }
  target = line.finish();
}

}  // namespace tavik
