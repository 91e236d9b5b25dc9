/*
 * Drives a channel table in short steps, turning plain text and numbers into the arguments it
 * takes.
 */
#include "support/channel_node.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace tavik::testing {

void ChannelNode::open(std::string_view name, uint16_t mode_word, int16_t channel,
                       int16_t record_length) {
  channels.open_channel(String(name), channel, record_length, mode_word);
}

std::string ChannelNode::read(int16_t count, int16_t channel) {
  return std::string(channels.read_chars(count, channel).bytes());
}

void ChannelNode::put(std::string_view bytes, int16_t channel) {
  channels.put_bytes(channels.select_output_channel(channel), bytes);
}

void ChannelNode::close(int16_t channel) {
  const int16_t list[] = {channel};
  channels.close_channels(list);
}

void ChannelNode::close_all() { channels.close_channels({}); }

struct stat ChannelNode::status(std::string_view name) const {
  struct stat result {};
  // lstat reports a link itself, not its target. EXPECT does not stop the test, so after a failure
  // the caller gets the zeroed status.
  EXPECT_EQ(::lstat(dir.file(name).c_str(), &result), 0) << name;
  return result;
}

int ChannelNode::calls_named(std::string_view name) const {
  // Whole names are compared, so counting "read" leaves out "pread".
  return static_cast<int>(std::count(host.log.begin(), host.log.end(), name));
}

}  // namespace tavik::testing
