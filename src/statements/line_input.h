#pragma once

#include <cstdint>

#include "files/channels.h"
#include "text/strings.h"

namespace tavik {

// Text lines read from an input channel. A line ends at a carriage return that does not follow
// a line feed; on a disk file a line feed right behind it belongs to the ending. Line feeds, and
// a carriage return right behind one, stay in the line; 0 bytes are dropped.
class LineInput {
 public:
  explicit LineInput(Channels& channels) : channels_(channels) {}

  // Makes the channel the source of the next line read. Raises 52 for a channel that is not
  // open, 62 for an output channel and 54 for a byte stream.
  void select_input_channel(int16_t channel);

  // Reads one line from the selected channel into the target. Raises 62 when the file has no
  // more bytes and 5 when no channel is selected; on any failure the target keeps its old value.
  void read_line(String& target);

 private:
  Channels& channels_;
  Channel* current_ = nullptr;
};

}  // namespace tavik
