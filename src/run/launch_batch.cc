#include "run/launch_batch.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <new>
#include <string>
#include <string_view>

#include "io/run_signals.h"
#include "run/caller_fields.h"

namespace tavik {

namespace {

constexpr int16_t kChannel = 1;
// The batch's name as the run spells it to the open step, and as the name check makes it, which
// the cut of every spelling matches without regard to case.
constexpr std::string_view kBatchName = "tavik.bat";
constexpr std::string_view kBatchFile = "TAVIK.BAT";
constexpr int kSettingsLines = 9;

// The settings file, line by line: 1 to 6 follow "SET ", 7 ends the door's command line, 8 is
// the door's command, 9 stands as it is.
using SettingsLines = std::array<String, kSettingsLines>;

String settings_file_name(const String& argument) {
  if (argument.empty()) return String("TAVIK.SET");
  return join(argument, String(".set"));
}

// A name that starts with '-' was meant as an option more likely than as a settings file.
void open_settings_file(Channels& channels, const String& argument) {
  try {
    channels.open_channel(settings_file_name(argument), kChannel, kDefaultRecordLength, kOpenInput);
  } catch (Failure& failure) {
    if (argument.bytes().starts_with('-')) failure.add_hint("see tavik --help");
    throw;
  }
}

// A file that ends its lines with a line feed alone reads as one line; saying so tells the
// sysop what to mend.
[[noreturn]] void too_few_lines(Failure& failure, const SettingsLines& lines, int read) {
  const bool line_feeds = std::any_of(lines.begin(), lines.begin() + read, [](const String& line) {
    return line.bytes().find('\n') != std::string_view::npos;
  });
  if (failure.number() == ErrorNumber::input_past_end_of_file && line_feeds) {
    failure.set_reason_text(std::to_string(read) + (read == 1 ? " line" : " lines") +
                            " read of nine, with line feeds inside: its lines end with a line "
                            "feed alone, where a settings line ends with carriage return and "
                            "line feed");
  }
  throw;
}

SettingsLines read_settings(Channels& channels, LineInput& line_input, const String& argument) {
  open_settings_file(channels, argument);
  SettingsLines lines;
  int read = 0;
  try {
    for (; read < kSettingsLines; ++read) {
      line_input.select_input_channel(kChannel);
      line_input.read_line(lines[read]);
    }
  } catch (Failure& failure) {
    too_few_lines(failure, lines, read);
  }
  channels.close_channels({});
  return lines;
}

void write_line(Printer& printer, const String& line) {
  printer.select_output_channel(kChannel);
  printer.print_item(line, Separator::line_end);
}

}  // namespace

void write_launch_batch(Printer& printer, Channels& channels, LineInput& line_input,
                        const CommandTail& tail, const String& user_record, bool& opened) {
  const String argument = argument_text(tail);
  printer.print_item("Reading in ", Separator::none);
  printer.print_item(argument, Separator::none);
  printer.print_item(".set and Writing TAVIK.BAT", Separator::line_end);

  const SettingsLines settings = read_settings(channels, line_input, argument);
  const String& door_command = settings[7];

  channels.open_channel(String(kBatchName), kChannel, kDefaultRecordLength, kOpenOutput);
  opened = true;
  cut_on_ending_signal(channels.find_channel(kChannel)->handle());
  const CallerFields caller = cut_caller_fields(user_record);
  refuse_unsafe_caller_fields(caller);

  for (int line = 0; line < 6; ++line) write_line(printer, join(String("SET "), settings[line]));

  printer.select_output_channel(kChannel);
  String command = join(door_command, String(" /USERSYS;"));
  command = join(command, caller.first_name);
  command = join(command, String(";"));
  command = join(command, caller.last_name);
  command = join(command, String(";PWRD:"));
  printer.print_item(command, Separator::none);
  String rest = join(caller.password, String(";TPA:"));
  rest = join(rest, settings[6]);
  printer.print_item(rest, Separator::line_end);

  write_line(printer, settings[8]);
  write_line(printer, join(door_command, String(" /READSYS")));

  constexpr std::array<int16_t, 1> kOnlyChannelOne = {kChannel};
  channels.close_channels(kOnlyChannelOne);
}

void empty_launch_batches(FileServices& files) noexcept {
  try {
    files.empty_regular_files_named(kBatchFile);
  } catch (const std::bad_alloc&) {
    // No memory to list the node's names in: there is nothing more to be done.
  }
}

}  // namespace tavik
