#pragma once

namespace tavik::door {

// The signals that end a session (HUP, INT, TERM, QUIT) and a child's end (CHLD) arrive as
// bytes on a pipe, so that the session's one loop sees them beside the links' bytes. Returns
// the pipe's reading end, which never blocks; -1 and errno when no pipe can be had.
// SIGPIPE is ignored: a link that is gone shows as a failed write.
int catch_session_signals();

// The signal numbers caught since the last call, oldest first; 0 when there are none.
int next_caught_signal(int pipe);

// Puts back the defaults in a child that tavik-door is about to replace with another program:
// the signals above as the system has them, none ignored, none blocked.
void restore_default_signals();

}  // namespace tavik::door
