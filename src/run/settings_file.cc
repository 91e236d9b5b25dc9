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

}  // namespace

String settings_file_name(const String& argument) {
  if (argument.empty()) return String("TAVIK.SET");
  return join(argument, String(".set"));
}

SettingsLines read_settings(Channels& channels, LineInput& line_input, const String& argument) {
  open_settings_file(channels, argument);
  SettingsLines lines;
  int read = 0;
  try {
    for (; read < static_cast<int>(lines.size()); ++read) {
      line_input.select_input_channel(kChannel);
      line_input.read_line(lines[read]);
    }
  } catch (Failure& failure) {
    too_few_lines(failure, lines, read);
  }
  channels.close_channels({});
  return lines;
}

}  // namespace tavik
