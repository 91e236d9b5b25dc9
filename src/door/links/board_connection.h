#pragma once

#include <cstdint>
#include <string>
#include <variant>

#include "door/base/descriptors.h"
#include "door/base/session_signals.h"

namespace tavik::door {

// --com1's link: tavik-door dials the board, which listens for the door's side of its caller.

// What a connect to the board came to.
struct NobodyAnswered {
  std::string why;  // what the last try met
};
using BoardConnection = std::variant<UniqueFd, NobodyAnswered, EndingSignal>;

// Connects to HOST:PORT, where the BBS listens for the door's side of the caller, again and
// again until `timeout_seconds` have passed: a BBS starts to listen as it starts the door.
BoardConnection connect_to_board(const std::string& host, uint16_t port, double timeout_seconds,
                                 const SignalPipe& signals);

}  // namespace tavik::door
