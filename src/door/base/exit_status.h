#pragma once

namespace tavik::door {

// How a door session ends, as the BBS reads it from the exit status. The session's own ends
// (80 to 83) are distinct from one another and from every status that tavik ends with (its
// error numbers, 5 to 76, and 128 and up for a signal), so a BBS can act on each; a failed
// tavik run passes its own status through, and a busy node is 70 from either.
enum DoorStatus : int {
  door_ran = 0,                 // the emulator ran the batch to its end and exited with 0
  setup_failed = 1,             // no private directory, socket or process could be had
  usage_error = 2,              // an option, the node or --conf was refused; nothing ran
  node_busy = 70,               // another session holds the node, or it may not be read
  caller_never_connected = 80,  // --com1: nobody answered; nothing started
  caller_hung_up = 81,          // the caller's side closed; the session was ended for the door
  limit_reached = 82,           // --time-limit or --idle-limit ended the session
  emulator_failed = 83,         // the emulator failed, or something else ended it
  not_executable = 126,         // TAVIK names a file that is not a program
  not_found = 127,              // tavik or the emulator is not installed
};

// A session ended by signal n exits with 128 + n, as a shell reports it.
constexpr int status_of_signal(int signal_number) { return 128 + signal_number; }

}  // namespace tavik::door
