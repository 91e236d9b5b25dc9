#pragma once

#include <string>
#include <string_view>

#include "files/host_files.h"

namespace tavik::door {

// Where the first word of a batch line names a program, the node-relative path that drive C:
// would run it from, found in any letter case with .COM, .EXE or .BAT; empty when it names
// none. `node` is the node's directory on the host, listed through `host`.
std::string find_door_program(HostFiles& host, const std::string& node, std::string_view word);

// True for a first word that the DOS interpreter runs itself rather than a program: one of its
// own commands (after an '@'), a label, a drive's letter and colon alone (a change of drive),
// or no word at all.
bool is_internal_command(std::string_view word);

// The first word of a batch line.
std::string first_word(std::string_view line);

}  // namespace tavik::door
