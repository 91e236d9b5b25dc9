#pragma once

#include <array>
#include <cstdint>

#include "io/strings.h"

namespace tavik {

// What the run keeps from its start to its end. Every string starts empty.
struct RunState {
  static constexpr int kByteTableSlots = 161;
  static constexpr int kSettingsLines = 8;

  // Slots 0 to 128 hold the drop file's first bytes, 129 to 158 the tail file's; each slot is
  // one byte or empty.
  std::array<String, kByteTableSlots> byte_table;
  // The drop file's first 129 bytes: the caller's data.
  String user_record;
  // Settings lines 1 to 8 at indexes 1 to 8; index 0 is not used.
  std::array<String, kSettingsLines + 1> settings_lines;
  String ninth_line;
  String first_name;
  String last_name;
  String password;
  int16_t name_offset = 0;
  // Set once the launch batch is open for output: from then on a failed run must empty it.
  bool launch_batch_opened = false;
};

}  // namespace tavik
