#pragma once

#include <array>
#include <stdexcept>
#include <string>
#include <string_view>

#include "support/temp_dir.h"

namespace tavik::testing {

// The settings file's nine lines. Lines 7 and 8 differ, so that a swap shows.
using SettingsText = std::array<std::string, 9>;
extern const SettingsText kSettings;

std::string settings_file(const SettingsText& lines, std::string_view line_end = "\r\n");

// The launch batch: six SET lines, the door's command line, the ninth settings line, and the
// door's closing command.
std::string launch_batch(const SettingsText& lines, std::string_view command_line);
// The door's command line for these fields, as the door receives them.
std::string command_line(const SettingsText& lines, std::string_view first_name,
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

// Puts the caller's fields, each padded to its width, in their places in a record of at least
// 109 bytes: the first name field (15 bytes) at offsets 25 to 39, the password field (12) at 40
// to 51, the full name field (25) at 84 to 108. Here in the header, for the drop-file builder
// that links the boards' drop files alone.
inline void put_caller(std::string& record, const Caller& caller) {
  const auto put = [&](FieldPlace place, const std::string& field) {
    if (field.size() > place.width) throw std::invalid_argument("field wider than its place");
    record.replace(place.offset, field.size(), field);
    record.replace(place.offset + field.size(), place.width - field.size(),
                   place.width - field.size(), caller.pad);
  };
  put(kFirstNameField, caller.first_name_field);
  put(kPasswordField, caller.password_field);
  put(kFullNameField, caller.full_name_field);
}

// A drop file of `size` bytes with the caller's fields in place. Every other byte is a filler
// that is no space and no byte a command line acts on, so that a cut one byte too long shows.
std::string drop_file_of(const Caller& caller, std::size_t size = 140);

// A node directory with the caller's drop file, a 30-byte tail file and the settings file.
void write_caller_node(const TempDir& dir, const Caller& caller);

// An earlier caller's launch batch, as a node holds it when a run begins.
extern const std::string kEarlierBatch;
// A node directory as the door environment leaves it: this drop file and tail file, the nine
// settings lines and an earlier caller's launch batch.
void write_node(const TempDir& dir, std::string_view drop, std::string_view tail = tail_file());

// The text with a to z in upper case, as the name check spells a name; other bytes stay.
std::string upper_case(std::string text);

// What a run without an argument prints up to the launch batch's progress line, with output
// redirected.
std::string console_up_to_batch();
// The same up to the message of the phase that reads the drop file (2), the tail file (3), or
// writes the drop file (4); 5 is the whole of console_up_to_batch().
std::string console_up_to_message(int message);

}  // namespace tavik::testing
