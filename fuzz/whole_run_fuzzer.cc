// A whole run over arbitrary drop, tail and settings files and argument text: the console
// always ends with the run's last message or a final report line, the exit status agrees with
// it, a missing or short drop or tail file stops the run before anything is written and is not
// made, a rewritten drop file always follows the 14.5 layout, and no caller field that a DOS
// command interpreter would act on reaches a launch batch.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "files/host_files.h"
#include "fuzz_support.h"
#include "support/fake_console_device.h"
#include "support/rebuilt_drop_file.h"
#include "support/run_in_process.h"

using tavik::fuzzing::check;

namespace {

bool ends_with(std::string_view text, std::string_view end) {
  return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

// A caller's field without the blanks and NULs at its end.
std::string_view without_padding(std::string_view field) {
  while (!field.empty() && (field.back() == ' ' || field.back() == '\0')) field.remove_suffix(1);
  return field;
}

// The part of the user record from offset `start` that has at most `length` bytes.
std::string_view field_of(std::string_view record, std::size_t start, std::size_t length) {
  if (start >= record.size()) return {};
  return record.substr(start, length);
}

bool holds_unsafe_byte(std::string_view field) {
  return std::any_of(field.begin(), field.end(), [](char c) {
    const auto byte = static_cast<uint8_t>(c);
    return (byte >= 1 && byte <= 31) || c == '<' || c == '>' || c == '|';
  });
}

std::string upper_case(std::string_view text) {
  std::string upper(text);
  for (char& c : upper) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  }
  return upper;
}

// Takes a piece of the input whose length the next byte gives, up to `longest`.
std::string_view take(std::string_view& input, std::size_t longest) {
  if (input.empty()) return {};
  const std::size_t size =
      std::min<std::size_t>(static_cast<uint8_t>(input[0]) % (longest + 1), input.size() - 1);
  const std::string_view piece = input.substr(1, size);
  input.remove_prefix(1 + size);
  return piece;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  tavik::fuzzing::enter_scratch_directory();
  tavik::fuzzing::remove_files();
  std::string_view input(reinterpret_cast<const char*>(data), size);
  const uint8_t present = input.empty() ? 0xFF : static_cast<uint8_t>(input[0]);
  if (!input.empty()) input.remove_prefix(1);
  const std::string drop(take(input, 200));
  const std::string tail(take(input, 40));
  const std::string argument(take(input, 12));
  const std::string settings(input);

  if (present & 1) tavik::fuzzing::write_file("PCBOARD.SYS", drop);
  if (present & 2) tavik::fuzzing::write_file("TAVIK.DAT", tail);
  if (present & 4) tavik::fuzzing::write_file("TAVIK.SET", settings);
  if (present & 8) tavik::fuzzing::write_file("NODE.SET", settings);
  tavik::fuzzing::write_file("TAVIK.BAT", "old");

  tavik::PosixFiles files;
  tavik::testing::FakeConsoleDevice device;
  const std::string word = argument.find('\0') == std::string::npos ? argument : "";
  const tavik::testing::RunOutcome outcome =
      word.empty() ? tavik::testing::run_in_process(files, device)
                   : tavik::testing::run_in_process(files, device, {word.c_str()});

  const std::string_view console = outcome.console;
  if (outcome.exit_status == 0) {
    check(ends_with(console, ".set and Writing TAVIK.BAT\r\n"));
  } else {
    const std::string report = "Error  " + std::to_string(outcome.exit_status) + " \r\n";
    check(ends_with(console, report));
  }

  // A drop file of less than a user record (128 bytes) or a tail file of less than 30 stops
  // the run with 62 once the phase that reads it has closed it, a missing one with 53; neither
  // is made, and PCBOARD.SYS stays as it was.
  const bool has_drop = (present & 1) != 0;
  const bool has_tail = (present & 2) != 0;
  const bool drop_stops = !has_drop || drop.size() < 128;
  const bool tail_stops = !drop_stops && (!has_tail || tail.size() < 30);
  if (drop_stops || tail_stops) {
    const bool missing = drop_stops ? !has_drop : !has_tail;
    check(outcome.exit_status == (missing ? 53 : 62));
    const std::string_view last_message =
        drop_stops ? "Reading Prodoors PCBOARD.SYS\r\n" : "Reading TAVIK.DAT\r\n";
    check(ends_with(console, std::string(last_message) + "Error  " +
                                 std::to_string(outcome.exit_status) + " \r\n"));
    check(tavik::fuzzing::read_file("PCBOARD.SYS") == (has_drop ? drop : "<missing>"));
  }
  check(tavik::fuzzing::read_file("TAVIK.DAT") == (has_tail ? tail : "<missing>"));

  // Once the launch batch's message is out, the drop file has been rewritten whole.
  if (console.find("Reading in ") != std::string_view::npos) {
    check(!drop_stops && !tail_stops);
    check(tavik::fuzzing::read_file("PCBOARD.SYS") ==
          tavik::testing::rebuilt_drop_file(drop, tail));
  }

  // The caller's fields as the user record holds them: a field with a control byte other than
  // NUL, or with < > |, never reaches a batch; the others reach it as cut.
  if (!drop_stops) {
    const std::string_view record = std::string_view(drop).substr(0, 129);
    const std::string first_name = upper_case(without_padding(field_of(record, 25, 15)));
    const std::size_t name_offset = first_name.size() + 1;
    const std::string_view last_name =
        without_padding(field_of(record, 84 + name_offset, 25 - name_offset));
    const std::string_view password = without_padding(field_of(record, 40, 12));
    const bool unsafe = holds_unsafe_byte(first_name) || holds_unsafe_byte(last_name) ||
                        holds_unsafe_byte(password);
    if (unsafe) check(outcome.exit_status != 0);
    if (outcome.exit_status == 0) {
      const std::string fields = " /USERSYS;" + first_name + ";" + std::string(last_name) +
                                 ";PWRD:" + std::string(password) + ";TPA:";
      check(tavik::fuzzing::read_file("TAVIK.BAT").find(fields) != std::string::npos);
    }
  }

  if (outcome.exit_status != 0) {
    // No failed run leaves a batch that starts the door: the earlier one is emptied, and so is
    // whatever the run began of its own.
    check(tavik::fuzzing::read_file("TAVIK.BAT").empty());
    // One line on standard error that ends with the number and its text, whatever bytes the
    // names in it hold; a settings name that looks like an option adds a pointer to the help.
    const std::string_view diagnostic = outcome.diagnostic;
    const std::size_t first_letter = word.find_first_not_of(' ');
    const bool option_like = first_letter != std::string::npos && word[first_letter] == '-';
    check(diagnostic.substr(0, 7) == "tavik: " &&
          diagnostic.find("(error " + std::to_string(outcome.exit_status) + ": ") !=
              std::string_view::npos &&
          (ends_with(diagnostic, ")\n") ||
           (option_like && ends_with(diagnostic, "); see tavik --help\n"))) &&
          diagnostic.find('\n') == diagnostic.size() - 1);
  } else {
    check(outcome.diagnostic.empty());
  }
  return 0;
}
