#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "door/base/child_end.h"
#include "door/base/session_signals.h"

namespace tavik::door {

// Where tavik's standard output goes.
enum class TavikOutput : uint8_t {
  inherited,  // tavik-door's own
  discarded,  // /dev/null: with --stdio, standard output is the caller's screen
};

// How tavik's run before the door ended: tavik's own end, and the signal that ended the
// session meanwhile, when one did (tavik was passed it).
struct TavikEnd {
  ChildEnd tavik;
  std::optional<int> session_signal;
};

// Runs `tavik` (with the settings file's name after it, when there is one) in the node's
// directory, the current one, its standard input on /dev/null. The node's lock goes down to it
// on kKeptDescriptorNumber, named by TAVIK_LOCK_FD, and it gets SIGTERM, on which it cuts the
// batch it is writing, should tavik-door die first. Waits for its end through the session's one
// wait, passing on to tavik each signal that ends the session.
TavikEnd run_tavik(const std::string& tavik, const std::optional<std::string>& settings,
                   int lock_descriptor, TavikOutput output, const SignalPipe& signals);

}  // namespace tavik::door
