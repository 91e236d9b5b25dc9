#pragma once

#include <array>
#include <variant>

#include "errors/numbered_failure.h"
#include "files/channels.h"
#include "statements/line_input.h"
#include "text/strings.h"

namespace tavik {

// The settings file, line by line: 1 to 6 follow "SET ", 7 ends the door's command line, 8 is
// the door's command, 9 stands as it is.
using SettingsLines = std::array<String, 9>;

// Line 8, the door's command, and line 9, which stands in the batch as it is.
inline const String& door_command_of(const SettingsLines& lines) { return lines[7]; }
inline const String& ninth_line_of(const SettingsLines& lines) { return lines[8]; }

// The settings file's name for the argument text: TAVIK.SET without one, else the argument
// text followed by ".set".
String settings_file_name(const String& argument);

// Reads the settings file's nine lines on channel 1 as the line input statement reads lines,
// and closes the channels. Raises as the open and the reads do: a name that starts with '-'
// hints at the help, and a file with too few lines that holds line feeds says that its lines
// end with a line feed alone. The run writes the batch from these lines, and tavik-door's
// check reads them the same way.
SettingsLines read_settings(Channels& channels, LineInput& line_input, const String& argument);

// A settings file that read_settings could not take: the failure it raised, and whether that
// is because the file's lines end with a line feed alone, for a reader to say how to mend it.
struct SettingsFailure {
  Failure failure;
  bool line_feeds_alone = false;
};

// read_settings, with its failure handed back rather than raised.
std::variant<SettingsLines, SettingsFailure> read_settings_or_failure(Channels& channels,
                                                                      LineInput& line_input,
                                                                      const String& argument);

}  // namespace tavik
