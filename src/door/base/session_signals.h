#pragma once

#include <signal.h>

#include <optional>
#include <string>

#include "console/run_signals.h"
#include "door/base/descriptors.h"

namespace tavik::door {

// The signals that end a session are tavik's own list (console/run_signals.h), for every place
// that catches, passes on or ignores them. SIGHUP is the caller's hang-up and takes the grace
// way; the others end the session at once.
using tavik::kEndingSignals;

// What arrived through the signal pipe.
struct CaughtSignal {
  int number;
  bool is_child_end() const { return number == SIGCHLD; }
  bool is_hang_up() const { return number == SIGHUP; }
};

// An ending signal that came: the session, or the step that waited, ends for it.
struct EndingSignal {
  int number;
  bool operator==(const EndingSignal&) const = default;
};

// The ending signals and a child's end (SIGCHLD) arrive as bytes on a pipe, so that each wait
// of the session sees them beside its descriptors. SIGPIPE is ignored: a link that is gone
// shows as a failed write.
//
// tavik-door catches each of them whatever disposition it inherited, an ignored one included.
// A BBS ends a session with them, and the session's end is what cuts the batch and frees the
// node: a shell script that starts the session in the background hands it INT and QUIT
// ignored, which would leave a BBS only SIGKILL. (tavik, a step that tavik-door or a sysop's
// shell runs, keeps an ignored signal ignored, as a program that a shell runs does; tavik-door
// starts it with the defaults.)
class SignalPipe {
 public:
  // Installs the handlers; nullopt and errno when no pipe can be had. One per process.
  static std::optional<SignalPipe> catch_session_signals();

  // The pipe's reading end, never blocking, for a wait to watch.
  int descriptor() const { return read_end_.get(); }

  // The next signal caught, oldest first; nullopt when none is waiting.
  std::optional<CaughtSignal> next() const;
  // The oldest ending signal waiting, with every child's end before it taken off the pipe and
  // passed over; nullopt once nothing but children's ends was waiting. For a wait that has no
  // child to reap by its end signal: each call takes one ending signal, so a loop of calls
  // takes them all in the order they came.
  std::optional<int> take_ending() const;

 private:
  explicit SignalPipe(UniqueFd read_end) : read_end_(std::move(read_end)) {}
  UniqueFd read_end_;
};

// A signal as tavik-door's lines name it: its short name ("TERM"), or its number where the
// system knows no name for it.
std::string signal_name(int number);

// "ended by signal TERM": how the session's lines say that a signal ended something.
std::string ended_by_signal(int number);

// Puts back the defaults in a child that tavik-door is about to replace with another program:
// the signals above as the system has them, none ignored, none blocked.
void restore_default_signals();

}  // namespace tavik::door
