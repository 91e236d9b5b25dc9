#pragma once

#include "io/channels.h"
#include "io/file_services.h"
#include "io/line_input.h"
#include "io/print.h"
#include "run/argument_text.h"

namespace tavik {

// Writes TAVIK.BAT: six SET lines from settings lines 1 to 6, the command line that hands the
// door the caller's names and password, the ninth settings line, and the door's closing
// command. The settings file is TAVIK.SET, or the argument text followed by ".set". Raises 5,
// before the first line is written, when the caller's first name, last name or password holds
// a byte that a DOS command interpreter acts on. `opened` is set once the batch is open for
// output: from then on a run that fails must empty it.
void write_launch_batch(Printer& printer, Channels& channels, LineInput& line_input,
                        const CommandTail& tail, const String& user_record, bool& opened);

// Cuts every TAVIK.BAT of the node, in any letter case, to 0 bytes in place, so that a run
// that does not complete leaves no batch that starts the door under any spelling. Only regular
// files are cut; a missing one is not made. Never raises: where a cut cannot be made, the run
// goes on as it would have.
void empty_launch_batches(FileServices& files) noexcept;

}  // namespace tavik
