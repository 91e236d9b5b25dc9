#pragma once

#include <array>
#include <string>
#include <string_view>

#include "support/temp_dir.h"

namespace tavik::testing {

// A caller as the drop file holds them: the first name field (15 bytes, offsets 25 to 39), the
// password field (12 bytes, offsets 40 to 51) and the full name field (25 bytes, offsets 84 to
// 108, the first name, a blank and the last name). Shorter fields are padded with `pad`.
struct Caller {
  std::string first_name_field;
  std::string password_field;
  std::string full_name_field;
  char pad = ' ';
};

// Sam Spade, password "pass word": the run hands the door SAM;Spade;PWRD:pass word.
Caller honest_caller();

// A 140-byte drop file with the caller's fields in place; every other byte is a filler that is
// neither a blank nor a byte that a command line acts on.
std::string drop_file_of(const Caller& caller);

// Nine settings lines, lines 7 and 8 distinct so that a swap shows.
using SettingsLines = std::array<std::string, 9>;
extern const SettingsLines kNodeSettings;
std::string settings_file_of(const SettingsLines& lines);

// The nine launch batch lines for these settings and the caller's fields as the door sees them.
std::string launch_batch_of(const SettingsLines& lines, std::string_view first_name,
                            std::string_view last_name, std::string_view password);

// A node directory with the caller's drop file, a 30-byte tail file and the settings file.
void write_caller_node(const TempDir& dir, const Caller& caller);

}  // namespace tavik::testing
