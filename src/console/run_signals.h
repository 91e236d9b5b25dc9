// The signals that can end or stop a run before its own end, and what their handlers still do.
#pragma once

#include <signal.h>
#include <termios.h>

#include <string_view>

namespace tavik {

// The signals that end a run before its own end, the one list for tavik and tavik-door: tavik's
// handlers cut the batch for them, and tavik-door's session, its check and its guard catch,
// pass on or ignore these alike. SIGHUP, a caller's hang-up, stands first: tavik-door gives the
// door its grace for it alone.
inline constexpr int kEndingSignals[] = {SIGHUP, SIGINT, SIGTERM, SIGQUIT};

// SIGINT, SIGTERM, SIGHUP and SIGQUIT end the run by the signal, as they would without a
// handler; the handler first cuts the launch batch that the run has begun, so that no part of
// one can start the door, and gives the terminal back. Installed with the signals held back,
// again at each call, so that each run looks at what its caller left; a signal that the caller
// ignores stays ignored.
void install_run_signal_handlers();

// True when the run's process group is the terminal's front job: only then are the terminal's
// modes the run's to change. Safe to call from a signal handler.
bool in_front_of_terminal();

// Holds the ending signals back, and lets them through again: one that came meanwhile ends the
// run as soon as they are let through.
void hold_ending_signals();
void release_ending_signals();

// From now on an ending signal cuts the file open on this descriptor to 0 bytes, a descriptor
// of the caller's that outlives any channel's close; -1: no file. Gives back the descriptor kept
// before, or -1, for the caller to close.
int cut_on_ending_signal(int descriptor);

// The terminal as the run took it over: what gives it back (the sequence to write, the mode to
// set again) and what takes it again after a stop. The bytes are copied; a mode may be null.
// Installs the ending signals' handlers, and SIGTSTP's, which gives the terminal back while the
// run is stopped and takes it again when the run goes on.
struct TakenTerminal {
  std::string_view restore_sequence;
  std::string_view resume_sequence;
  const termios* saved_mode = nullptr;
  const termios* run_mode = nullptr;
};
void keep_terminal_for_signals(const TakenTerminal& terminal);
// Gives the terminal back now, as a handler would, and forgets it; nothing when none is kept.
void give_terminal_back();
// True once after the run went on from a stop: what the terminal showed was not the run's
// meanwhile, and its cursor may stand anywhere.
bool terminal_resumed_since_last_asked();

}  // namespace tavik
