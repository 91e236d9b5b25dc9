#pragma once

#include "io/channels.h"
#include "io/file_services.h"
#include "io/line_input.h"
#include "io/print.h"
#include "run/argument_text.h"
#include "run/run_state.h"

namespace tavik {

// Writes TAVIK.BAT: six SET lines from settings lines 1 to 6, the command line that hands the
// door the caller's names and password, the ninth settings line, and the door's closing
// command. The settings file is TAVIK.SET, or the argument text followed by ".set". Raises 5,
// before the first line is written, when the caller's first name, last name or password holds
// a byte that would end or redirect the door's command line.
void write_launch_batch(Printer& printer, Channels& channels, LineInput& line_input,
                        const CommandTail& tail, RunState& state);

// Cuts an existing TAVIK.BAT to 0 bytes in place, so that a run that does not complete leaves
// no batch that starts the door. Only a regular file is cut; a missing one is not made. Never
// raises: where the cut cannot be made, the run goes on as it would have.
void empty_launch_batch(FileServices& files) noexcept;

}  // namespace tavik
