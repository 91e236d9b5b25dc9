#include "run/settings_file.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

namespace tavik {

namespace {

constexpr int16_t kChannel = 1;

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
bool ends_lines_with_line_feeds(const Failure& failure, const SettingsLines& lines, int read) {
  return failure.number() == ErrorNumber::input_past_end_of_file &&
         std::any_of(lines.begin(), lines.begin() + read, [](const String& line) {
           return line.bytes().find('\n') != std::string_view::npos;
         });
}

void say_line_feeds(Failure& failure, int read) {
  failure.set_reason_text(std::to_string(read) + (read == 1 ? " line" : " lines") +
                          " read of nine, with line feeds inside: its lines end with a line "
                          "feed alone, where a settings line ends with carriage return and "
                          "line feed");
}

}  // namespace

String settings_file_name(const String& argument) {
  if (argument.empty()) return String("TAVIK.SET");
  return join(argument, String(".set"));
}

std::variant<SettingsLines, SettingsFailure> read_settings_or_failure(Channels& channels,
                                                                      LineInput& line_input,
                                                                      const String& argument) {
  try {
    open_settings_file(channels, argument);
  } catch (Failure& failure) {
    return SettingsFailure{std::move(failure)};
  }
  SettingsLines lines;
  int read = 0;
  try {
    for (; read < static_cast<int>(lines.size()); ++read) {
      line_input.select_input_channel(kChannel);
      line_input.read_line(lines[read]);
    }
  } catch (Failure& failure) {
    const bool line_feeds = ends_lines_with_line_feeds(failure, lines, read);
    if (line_feeds) say_line_feeds(failure, read);
    return SettingsFailure{std::move(failure), line_feeds};
  }
  channels.close_channels({});
  return lines;
}

SettingsLines read_settings(Channels& channels, LineInput& line_input, const String& argument) {
  std::variant<SettingsLines, SettingsFailure> read =
      read_settings_or_failure(channels, line_input, argument);
  if (SettingsFailure* failed = std::get_if<SettingsFailure>(&read)) throw std::move(failed->failure);
  return std::get<SettingsLines>(std::move(read));
}

}  // namespace tavik
