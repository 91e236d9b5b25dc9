#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavik::door {

// What --check needs to know besides the node.
struct CheckSetup {
  std::string node;
  std::optional<std::string> settings;  // the settings file's base name; TAVIK.SET without
  std::string tavik;                    // the tavik program, for the dry run; empty when missing
  std::string emulator;                 // the emulator, empty when it is not installed
  std::string scratch_parent;           // where the dry run's copy of the node goes
};

// Reports on a node before its first caller and changes nothing in it: no byte, mode or time
// of its files, and no lock left. One line for each check on standard output: "ok", or the
// problem and what to do about it. Returns 0 when every check passed or only warned, else 1.
int check_node(const CheckSetup& setup);

// The settings file's lines as the run reads them, or what keeps the run from reading nine:
// lines end at a carriage return, which takes a line feed after it with it; 0 bytes are
// dropped, and a byte 1Ah ends the file.
struct SettingsLines {
  std::vector<std::string> lines;  // the first nine
  std::string problem;             // empty when the file holds nine lines that the run reads
};
SettingsLines read_settings_lines(std::string_view text);

// Where the first word of a batch line names a program, the node-relative path that drive C:
// would run it from, found in any letter case with .COM, .EXE or .BAT; empty when it names
// none. `node` is the node's directory on the host.
std::string find_door_program(const std::string& node, std::string_view word);

// The batch as --check shows it: the password between "PWRD:" and the last ";TPA:" of the
// command line hidden as ********.
std::string masked_batch(std::string_view batch);

}  // namespace tavik::door
