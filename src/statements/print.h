#pragma once

#include <cstdint>
#include <string_view>

#include "files/channels.h"
#include "text/output_target.h"
#include "text/strings.h"

namespace tavik {

enum class Separator { none, line_end };

// Print statements: an optional channel selection, then items, each followed by no separator
// (no byte at all) or by a line end, which closes the statement. A statement that selects no
// channel writes to the console; the target is the console again once the statement closes.
class Printer {
 public:
  Printer(OutputTarget& console, Channels& channels) : console_(console), channels_(channels) {}

  // Makes an open channel the target of the statement being made. Raises 52 for a channel that
  // is not open, 54 for one in input mode.
  void select_output_channel(int16_t channel) {
    channel_ = &channels_.select_output_channel(channel);
  }

  // Writes the item, after a line end when it does not fit in the rest of the line.
  void print_item(const String& item, Separator separator) { print_item(item.bytes(), separator); }
  void print_item(std::string_view item, Separator separator) {
    if (channel_ != nullptr) {
      // A channel's width is unlimited: the fit rule never breaks its lines, and its line end
      // is carriage return and line feed, put like any other bytes.
      channels_.put_bytes(*channel_, item);
      if (separator == Separator::line_end) {
        channels_.put_bytes(*channel_, "\r\n");
        end_statement();
      }
      return;
    }
    write_console_item(item);
    if (separator == Separator::line_end) {
      console_.line_end();
      end_statement();
    }
  }
  // A number: its sign position (a blank, or "-"), its digits and one blank, as one item.
  void print_number_item(int16_t value, Separator separator);
  // Closes a statement whose last item had no separator. A character device is flushed at the
  // end of each statement; a disk file's buffer waits.
  void end_statement() {
    Channel* channel = channel_;
    channel_ = nullptr;
    if (channel == nullptr) {
      console_.end_statement();
    } else if (channel->character_device()) {
      channels_.flush_channel(*channel);
    }
  }
  // Ends the statement in progress without ending its line, when a failure abandons it.
  void abandon_statement() { channel_ = nullptr; }

 private:
  // The fit rule, then the item's bytes by the console's rules.
  void write_console_item(std::string_view bytes);

  OutputTarget& console_;
  Channels& channels_;
  Channel* channel_ = nullptr;  // the statement's channel; none for the console
};

// The text of a number item: " 53 ", " 0 ", "-7 ".
std::string number_item_text(int16_t value);

}  // namespace tavik
