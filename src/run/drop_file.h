#pragma once

#include "io/channels.h"
#include "io/print.h"
#include "run/run_state.h"

namespace tavik {

// Rebuilds PCBOARD.SYS in the 14.5 format: its first 129 bytes, then the 30 bytes of
// TAVIK.DAT with the drop file's byte 66 in place of the tail file's byte 14. Keeps the first
// 129 bytes as the user record. A missing file is created empty and reads as empty.
void rebuild_drop_file(Printer& printer, Channels& channels, RunState& state);

}  // namespace tavik
