#pragma once

#include <cstdint>
#include <string_view>

#include "io/channels.h"
#include "io/output_target.h"
#include "io/strings.h"

namespace tavik {

enum class Separator { none, line_end };

// Print statements: an optional channel selection, then items, each followed by no separator
// (no byte at all) or by a line end, which closes the statement. A statement that selects no
// channel writes to the console; the target is the console again once the statement closes.
class Printer {
 public:
  Printer(OutputTarget& console, Channels& channels)
      : console_(console), channels_(channels), channel_target_(channels), target_(&console) {}

  // Makes an open channel the target of the statement being made. Raises 52 for a channel that
  // is not open, 54 for one in input mode.
  void select_output_channel(int16_t channel) {
    channel_target_.select(channels_.select_output_channel(channel));
    target_ = &channel_target_;
  }

  // Writes the item, after a line end when it does not fit in the rest of the line.
  void print_item(const String& item, Separator separator) { print_item(item.bytes(), separator); }
  void print_item(std::string_view item, Separator separator) {
    write_item(item);
    if (separator == Separator::line_end) end_line();
  }
  // A number: its sign position (a blank, or "-"), its digits and one blank, as one item.
  void print_number_item(int16_t value, Separator separator);
  // Closes a statement whose last item had no separator.
  void end_statement() {
    OutputTarget* target = target_;
    target_ = &console_;
    target->end_statement();
  }
  // Ends the statement in progress without ending its line, when a failure abandons it.
  void abandon_statement() { target_ = &console_; }

 private:
  // A channel as a print target: width 255, its column, its buffer, carriage return and line
  // feed; a character device is flushed at the end of each statement.
  class ChannelTarget final : public OutputTarget {
   public:
    explicit ChannelTarget(Channels& channels)
        : OutputTarget(kUnlimitedWidth), channels_(channels) {}
    void select(Channel& channel) {
      channel_ = &channel;
      set_width(255);
    }

    int column() const override { return channel_->column(); }
    void put_bytes(std::string_view bytes) override { channels_.put_bytes(*channel_, bytes); }
    void line_end() override;
    void end_statement() override;

   private:
    Channels& channels_;
    Channel* channel_ = nullptr;
  };

  void write_item(std::string_view bytes);
  // The line end that closes a statement.
  void end_line();

  OutputTarget& console_;
  Channels& channels_;
  ChannelTarget channel_target_;
  OutputTarget* target_;
};

// The text of a number item: " 53 ", " 0 ", "-7 ".
std::string number_item_text(int16_t value);

}  // namespace tavik
