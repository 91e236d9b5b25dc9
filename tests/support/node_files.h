#pragma once

#include <array>
#include <string>
#include <string_view>

#include "support/temp_dir.h"

namespace tavik::testing {

// The settings file's nine lines. Lines 7 and 8 differ, so that a swap shows.
using SettingsLines = std::array<std::string, 9>;
extern const SettingsLines kSettings;

std::string settings_file(const SettingsLines& lines, std::string_view line_end = "\r\n");

// The launch batch: six SET lines, the door's command line, the ninth settings line, and the
// door's closing command.
std::string launch_batch(const SettingsLines& lines, std::string_view command_line);
// The door's command line for these fields, as the door receives them.
std::string command_line(const SettingsLines& lines, std::string_view first_name,
                         std::string_view last_name, std::string_view password);

// Where a board puts the caller's fields in the user record, by offset from 0: the tests' own
// statement of the layout, apart from the program's, for both drop-file builders.
struct FieldPlace {
  std::size_t offset;
  std::size_t width;
};
inline constexpr FieldPlace kFirstNameField{25, 15};
inline constexpr FieldPlace kPasswordField{40, 12};
inline constexpr FieldPlace kFullNameField{84, 25};

// A drop file of `size` bytes with the caller's fields in place: the first name field (15 bytes)
// at offsets 25 to 39, the password field (12) at 40 to 51, the full name field (25) at 84 to
// 108. Every other byte is a filler that is no space and no byte a command line acts on, so that
// a cut one byte too long shows.
std::string drop_file(std::size_t size, std::string_view first_name_field,
                      std::string_view password_field, std::string_view full_name_field);

// Bytes that differ from their neighbours and from a drop file's: offset k holds 200 + k.
std::string tail_file(std::size_t size = 30);

// Offset i holds byte i: every byte of a drop file of up to 256 bytes tells its offset. Only
// offsets 25 to 31, the start of the caller's first name, hold the letters a to g instead:
// control bytes in a name would have the run refuse the caller.
std::string counting_bytes(std::size_t size);

// A caller as the drop file holds them, the fields unpadded: a shorter field is padded to its
// width with `pad`.
struct Caller {
  std::string first_name_field;
  std::string password_field;
  std::string full_name_field;
  char pad = ' ';
};

// Sam Spade, password "pass word": the run hands the door SAM;Spade;PWRD:pass word.
Caller honest_caller();
std::string drop_file_of(const Caller& caller, std::size_t size = 140);

// A node directory with the caller's drop file, a 30-byte tail file and the settings file.
void write_caller_node(const TempDir& dir, const Caller& caller);

// What a run without an argument prints up to the launch batch's progress line, with output
// redirected.
std::string console_up_to_batch();
// The same up to the message of the phase that reads the drop file (2), the tail file (3), or
// writes the drop file (4); 5 is the whole of console_up_to_batch().
std::string console_up_to_message(int message);

}  // namespace tavik::testing
