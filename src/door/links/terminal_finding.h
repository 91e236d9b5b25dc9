#pragma once

#include <optional>
#include <string>

#include "door/base/session_signals.h"
#include "door/links/relay.h"
#include "door/links/terminal_probe.h"

namespace tavik::door {

// What the wait before the door learnt of the caller's terminal.
struct TerminalFound {
  CharsetFinding charset;  // how it was found, for an asked terminal; the set `given` else
  std::optional<int> ending_signal;  // a signal that ends the session came first
  bool caller_hung_up = false;       // the caller's link closed meanwhile
};

// Before the door starts: when `ask`, the caller's terminal is asked what it shows
// (kTerminalQuestion), and over telnet its type and window are waited for (as offered), until
// all have answered or kTerminalAnswerBound has passed; then `relay` is settled in the set
// found, or in `given` when not asked. The caller's link (`input`, `output`, non-blocking) is
// read and written meanwhile through `relay`, so the keys typed wait in it for the door; a
// caller who hangs up ends the wait, and no door is started for nobody.
TerminalFound find_caller_terminal(int input, int output, Relay& relay, bool ask, Charset given,
                                   const SignalPipe& signals);

// The caller's window for the session's lines: "80 by 24", or the one dimension it sent
// ("80 columns", "24 lines"), or "not told".
std::string window_text(const std::optional<WindowSize>& window);

// The one line that tells a caller whose window is smaller than the 80 by 25 that DOS doors
// draw for (24 lines are taken as enough: the last line is mostly the door's status line), or
// nothing for one as large. A dimension not sent (0) is taken as large enough.
std::string small_window_line(WindowSize window);

}  // namespace tavik::door
