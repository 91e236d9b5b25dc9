#pragma once

#include "io/channels.h"
#include "io/line_input.h"
#include "io/print.h"
#include "run/argument_text.h"
#include "run/run_state.h"

namespace tavik {

// Writes TAVIK.BAT: six SET lines from settings lines 1 to 6, the command line that hands the
// door the caller's names and password, the ninth settings line, and the door's closing
// command. The settings file is TAVIK.SET, or the argument text followed by ".set".
void write_launch_batch(Printer& printer, Channels& channels, LineInput& line_input,
                        const CommandTail& tail, RunState& state);

}  // namespace tavik
