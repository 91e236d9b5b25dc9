#pragma once

#include "files/channels.h"
#include "statements/print.h"
#include "text/strings.h"

namespace tavik {

// Rebuilds PCBOARD.SYS in the 14.5 format: its first 129 bytes, then the 30 bytes of
// TAVIK.DAT with the drop file's byte 66 in place of the tail file's byte 14. Gives back the
// first 129 bytes, the user record. A drop file shorter than a caller's record (128 bytes) or a
// tail file shorter than 30 bytes raises 62 before PCBOARD.SYS is written; so does a missing
// one, with 53.
String rebuild_drop_file(Printer& printer, Channels& channels);

}  // namespace tavik
