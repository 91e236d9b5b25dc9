#include "run/launch_batch.h"

#include <array>
#include <cstdint>
#include <new>
#include <string_view>

namespace tavik {

namespace {

constexpr int16_t kChannel = 1;
// The batch's name as the run spells it to the open step; the cuts find it by the same name.
constexpr std::string_view kBatchName = "tavik.bat";

// Where the caller's fields stand in the user record, by position from 1.
constexpr int16_t kFirstNameStart = 26;
constexpr int16_t kFirstNameLength = 15;
constexpr int16_t kPasswordStart = 41;
constexpr int16_t kPasswordLength = 12;
// The 25-character field whose first name-offset characters repeat the first name and a blank.
constexpr int16_t kFullNameStart = 85;
constexpr int16_t kFullNameLength = 25;

// The bytes that make a DOS command interpreter end the command line or redirect it: carriage
// return, line feed and 26 end it, < > | redirect it. The caller chooses their own name and
// password, so one of these in a field would let a remote stranger run a command of their
// choosing or send the door's output where they like.
constexpr std::string_view kCommandLineBytes("\r\n\x1a<>|", 6);

void refuse_command_line_bytes(const String& field, const char* reason) {
  if (field.bytes().find_first_of(kCommandLineBytes) != std::string_view::npos) {
    raise(ErrorNumber::illegal_function_call, FailureCause{.reason = reason});
  }
}

void read_settings_line(LineInput& line_input, String& target) {
  line_input.select_input_channel(kChannel);
  line_input.read_line(target);
}

void write_line(Printer& printer, const String& line) {
  printer.select_output_channel(kChannel);
  printer.print_item(line, Separator::line_end);
}

}  // namespace

void write_launch_batch(Printer& printer, Channels& channels, LineInput& line_input,
                        const CommandTail& tail, RunState& state) {
  printer.print_item("Reading in ", Separator::none);
  printer.print_item(argument_text(tail), Separator::none);
  printer.print_item(".set and Writing TAVIK.BAT", Separator::line_end);

  if (argument_text(tail).empty()) {
    channels.open_channel(String("TAVIK.SET"), kChannel, kDefaultRecordLength, kOpenInput);
  } else {
    channels.open_channel(join(argument_text(tail), String(".set")), kChannel, kDefaultRecordLength,
                          kOpenInput);
  }
  for (int line = 1; line <= RunState::kSettingsLines; ++line) {
    read_settings_line(line_input, state.settings_lines[line]);
  }
  read_settings_line(line_input, state.ninth_line);
  channels.close_channels({});

  channels.open_channel(String(kBatchName), kChannel, kDefaultRecordLength, kOpenOutput);
  state.launch_batch_opened = true;
  state.first_name =
      strip_trailing_spaces(substring(state.user_record, kFirstNameStart, kFirstNameLength));
  state.first_name = upper_case(state.first_name);
  state.name_offset = static_cast<int16_t>(length(state.first_name) + 1);
  state.last_name = strip_trailing_spaces(
      substring(state.user_record, static_cast<int16_t>(kFullNameStart + state.name_offset),
                static_cast<int16_t>(kFullNameLength - state.name_offset)));
  state.password =
      strip_trailing_spaces(substring(state.user_record, kPasswordStart, kPasswordLength));
  refuse_command_line_bytes(
      state.first_name,
      "the caller's first name holds a byte that a DOS command interpreter would act on");
  refuse_command_line_bytes(
      state.last_name,
      "the caller's last name holds a byte that a DOS command interpreter would act on");
  refuse_command_line_bytes(
      state.password,
      "the caller's password holds a byte that a DOS command interpreter would act on");

  const auto& settings = state.settings_lines;
  for (int line = 1; line <= 6; ++line) write_line(printer, join(String("SET "), settings[line]));

  printer.select_output_channel(kChannel);
  String command = join(settings[8], String(" /USERSYS;"));
  command = join(command, state.first_name);
  command = join(command, String(";"));
  command = join(command, state.last_name);
  command = join(command, String(";PWRD:"));
  printer.print_item(command, Separator::none);
  String rest = join(state.password, String(";TPA:"));
  rest = join(rest, settings[7]);
  printer.print_item(rest, Separator::line_end);

  write_line(printer, state.ninth_line);
  write_line(printer, join(settings[8], String(" /READSYS")));

  constexpr std::array<int16_t, 1> kOnlyChannelOne = {kChannel};
  channels.close_channels(kOnlyChannelOne);
}

void empty_launch_batch(FileServices& files) noexcept {
  try {
    files.empty_if_regular(qualify_name(kBatchName, [&] { return files.current_directory(); }));
  } catch (const Failure&) {
    // No current directory to find the batch in: there is nothing to cut.
  } catch (const std::bad_alloc&) {
  }
}

}  // namespace tavik
