#include "run/drop_file.h"

#include <cstdint>

namespace tavik {

namespace {

constexpr int16_t kChannel = 1;

constexpr int kFirstDropSlot = 0;
constexpr int kLastDropSlot = 128;
constexpr int kFirstTailSlot = 129;
constexpr int kLastTailSlot = 158;
// The tail file's byte 14 makes way for the drop file's byte 66.
constexpr int kReplacedSlot = 143;
constexpr int kReplacingSlot = 66;

void close_all(Channels& channels) { channels.close_channels({}); }

void read_slots(Channels& channels, RunState& state, int first, int last) {
  for (int slot = first; slot <= last; ++slot) {
    state.byte_table[slot] = channels.read_chars(1, kChannel);
  }
}

}  // namespace

void rebuild_drop_file(Printer& printer, Channels& channels, RunState& state) {
  printer.print_item("Reading Prodoors PCBOARD.SYS", Separator::line_end);
  channels.open_channel(String("pcboard.sys"), kChannel, kDefaultRecordLength,
                        kOpenSharedByteStream);
  read_slots(channels, state, kFirstDropSlot, kLastDropSlot);
  close_all(channels);
  for (int slot = kFirstDropSlot; slot <= kLastDropSlot; ++slot) {
    state.user_record.append(state.byte_table[slot].bytes());
  }

  printer.print_item("Reading TAVIK.DAT", Separator::line_end);
  channels.open_channel(String("tavik.dat"), kChannel, kDefaultRecordLength, kOpenByteStream);
  read_slots(channels, state, kFirstTailSlot, kLastTailSlot);
  close_all(channels);

  printer.print_item("Writing 14.5 Format PCBOARD.SYS", Separator::line_end);
  channels.open_channel(String("pcboard.sys"), kChannel, kDefaultRecordLength, kOpenOutput);
  for (int slot = kFirstDropSlot; slot <= kLastTailSlot; ++slot) {
    printer.select_output_channel(kChannel);
    printer.print_item(state.byte_table[slot == kReplacedSlot ? kReplacingSlot : slot],
                       Separator::none);
    printer.end_statement();
  }
  close_all(channels);
}

}  // namespace tavik
