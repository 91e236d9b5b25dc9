#pragma once

#include <optional>
#include <string>

#include "door/base/programs.h"

namespace tavik::door {

// What --check needs to know besides the node.
struct CheckSetup {
  std::string node;
  std::optional<std::string> settings;  // the settings file's base name; TAVIK.SET without
  Program tavik;                        // the tavik program, for the dry run, as it was found
  std::optional<std::string> emulator;  // the emulator; nullopt when it is not installed
  std::string private_parent;           // TMPDIR, else /tmp: where a session makes its private
                                        // directory, and the check its scratch copies first
};

// Reports on a node before its first caller and changes nothing in it: no byte or mode of its
// files, no access time where the host lets this user keep it, and no lock left. One line for
// each check on standard output: "ok", or the problem and what to do about it. Returns 0 when
// every check passed or only warned, else 1. HUP, INT, TERM or QUIT stop it: the scratch
// copies are removed, and it returns 128 + the signal's number.
int check_node(const CheckSetup& setup);

}  // namespace tavik::door
