#include "run/launch_batch.h"

#include <array>
#include <cstdint>
#include <new>
#include <string>
#include <string_view>

#include "console/run_signals.h"
#include "run/caller_fields.h"
#include "run/settings_file.h"

namespace tavik {

namespace {

constexpr int16_t kChannel = 1;

}  // namespace

LaunchBatch::~LaunchBatch() { keep_for_signals(-1); }

void LaunchBatch::empty_every_spelling(FileServices& files) noexcept {
  try {
    files.empty_regular_files_named(kName);
  } catch (const std::bad_alloc&) {
    // No memory to list the node's names in: there is nothing more to be done.
  }
}

void LaunchBatch::open(Channels& channels, int16_t channel) {
  channels.open_channel(String(kName), channel, kDefaultRecordLength, kOpenOutput);
  // Set before the duplicate is tried, so that end_run still empties the batch when no descriptor
  // is left.
  opened_ = true;
  const Channel& opened = *channels.find_channel(channel);
  // A descriptor of the signals' own outlives the channel's close.
  const Result<int> own = files_.duplicate(opened.handle());
  if (!own.ok()) {
    raise(ErrorNumber::too_many_files,
          FailureCause{.file = opened.host_path(),
                       .call = "fcntl",
                       .host_errno = own.error().host_errno,
                       .reason = "no descriptor left for the batch's cut by a signal"});
  }
  keep_for_signals(own.value());
}

void LaunchBatch::end_run(bool failed) noexcept {
  if (failed && opened_) empty_every_spelling();
}

void LaunchBatch::keep_for_signals(int descriptor) noexcept {
  // The new descriptor is handed over before the old one is closed, so that the signals' cut is
  // not left with a closed one.
  const int previous = cut_on_ending_signal(descriptor);
  if (previous >= 0) files_.close(previous);
}

BatchLine batch_line(const SettingsLines& settings, const CallerFields& caller, int line) {
  const String& door_command = door_command_of(settings);
  if (line < 6) return {join(String("SET "), settings[line]), String()};
  if (line == 7) return {ninth_line_of(settings), String()};
  if (line == 8) return {join(door_command, String(" /READSYS")), String()};
  // Two items, so that no one string holds the door's command and settings line 7 together
  // with the caller's fields: each item stays within the longest string where the whole line
  // might not.
  String command = join(door_command, String(" /USERSYS;"));
  command = join(command, caller.first_name);
  command = join(command, String(";"));
  command = join(command, caller.last_name);
  command = join(command, String(";PWRD:"));
  String rest = join(caller.password, String(";TPA:"));
  rest = join(rest, settings[6]);
  return {std::move(command), std::move(rest)};
}

std::optional<std::string> masked_batch(std::string_view batch, const SettingsLines& settings,
                                        const CallerFields& caller) {
  std::string expected;
  std::size_t password_at = std::string::npos;
  try {
    for (int number = 0; number < kBatchLines; ++number) {
      const BatchLine line = batch_line(settings, caller, number);
      expected += line.first.bytes();
      if (line.holds_password()) password_at = expected.size();
      expected += line.second.bytes();
      expected += "\r\n";
    }
  } catch (const Failure&) {
    return std::nullopt;
  }
  if (expected != batch || password_at == std::string::npos) return std::nullopt;
  expected.replace(password_at, static_cast<std::size_t>(caller.password.length()), "********");
  return expected;
}

void write_launch_batch(Printer& printer, Channels& channels, LineInput& line_input,
                        const CommandTail& tail, const String& user_record, LaunchBatch& batch) {
  const String argument = argument_text(tail);
  printer.print_item("Reading in ", Separator::none);
  printer.print_item(argument, Separator::none);
  printer.print_item(".set and Writing TAVIK.BAT", Separator::line_end);

  // Read before the open, so that a missing settings file raises before the new batch is made.
  const SettingsLines settings = read_settings(channels, line_input, argument);
  batch.open(channels, kChannel);
  const CallerFields caller = cut_caller_fields(user_record);
  refuse_unsafe_caller_fields(caller);

  for (int number = 0; number < kBatchLines; ++number) {
    const BatchLine line = batch_line(settings, caller, number);
    printer.select_output_channel(kChannel);
    if (line.second.empty()) {
      printer.print_item(line.first, Separator::line_end);
    } else {
      printer.print_item(line.first, Separator::none);
      printer.print_item(line.second, Separator::line_end);
    }
  }

  constexpr std::array<int16_t, 1> kOnlyChannelOne = {kChannel};
  channels.close_channels(kOnlyChannelOne);
}

}  // namespace tavik
