#include "run/drop_file.h"

#include <array>
#include <cstdint>
#include <string>

#include "run/user_record.h"

namespace tavik {

namespace {

constexpr int16_t kChannel = 1;

constexpr int kFirstDropSlot = 0;
constexpr int kLastDropSlot = user_record::kKeptLength - 1;
constexpr int kFirstTailSlot = user_record::kKeptLength;
constexpr int kLastTailSlot = kFirstTailSlot + user_record::kTailLength - 1;
// The tail file's byte that makes way for the record's.
constexpr int kReplacedSlot = kFirstTailSlot + user_record::kReplacedTailByte;
constexpr int kReplacingSlot = user_record::kMovedRecordByte;

// One slot a byte read: slots 0 to 128 from the drop file, 129 to 158 from the tail file.
using ByteTable = std::array<String, kLastTailSlot + 1>;

void close_all(Channels& channels) { channels.close_channels({}); }

// Opens the file and reads its first bytes into the slots, one byte a read; a slot behind the
// file's end stays empty. Gives back how many bytes came, and the host path that the name found.
struct SlotsRead {
  int bytes = 0;
  std::string path;
};
SlotsRead read_slots(Channels& channels, ByteTable& table, const char* name, uint16_t mode,
                     int first, int last) {
  channels.open_channel(String(name), kChannel, kDefaultRecordLength, mode);
  SlotsRead read{.path = channels.find_channel(kChannel)->host_path()};
  for (int slot = first; slot <= last; ++slot) {
    table[slot] = channels.read_chars(1, kChannel);
    read.bytes += table[slot].length();
  }
  close_all(channels);
  return read;
}

// A file too short for what the door needs from it: the door would start with the bytes
// missing, and with no caller at all for an empty drop file.
void require_length(const SlotsRead& read, int needed, const char* what) {
  if (read.bytes >= needed) return;
  raise(ErrorNumber::input_past_end_of_file,
        FailureCause{.file = read.path,
                     .reason_text = std::to_string(read.bytes) +
                                    (read.bytes == 1 ? " byte" : " bytes") + ", " + what + " " +
                                    std::to_string(needed)});
}

}  // namespace

String rebuild_drop_file(Printer& printer, Channels& channels) {
  ByteTable table;
  printer.print_item("Reading Prodoors PCBOARD.SYS", Separator::line_end);
  const SlotsRead drop = read_slots(channels, table, "pcboard.sys", kOpenSharedByteStream,
                                    kFirstDropSlot, kLastDropSlot);
  require_length(drop, user_record::kShortestLength, "a caller's record is at least");
  // Slots 0 to 128 joined in order: the bytes gather first, and become one string.
  char joined[kLastDropSlot + 1];
  std::size_t size = 0;
  for (int slot = kFirstDropSlot; slot <= kLastDropSlot; ++slot) {
    const std::string_view bytes = table[slot].bytes();
    copy_bytes(joined + size, bytes.data(), bytes.size());
    size += bytes.size();
  }
  const String user_record(std::string_view(joined, size));

  printer.print_item("Reading TAVIK.DAT", Separator::line_end);
  const SlotsRead tail =
      read_slots(channels, table, "tavik.dat", kOpenByteStream, kFirstTailSlot, kLastTailSlot);
  require_length(tail, user_record::kTailLength, "a tail file has");

  printer.print_item("Writing 14.5 Format PCBOARD.SYS", Separator::line_end);
  channels.open_channel(String("pcboard.sys"), kChannel, kDefaultRecordLength, kOpenOutput);
  for (int slot = kFirstDropSlot; slot <= kLastTailSlot; ++slot) {
    printer.select_output_channel(kChannel);
    printer.print_item(table[slot == kReplacedSlot ? kReplacingSlot : slot], Separator::none);
    printer.end_statement();
  }
  close_all(channels);
  return user_record;
}

}  // namespace tavik
