#pragma once

#include <cstdint>
#include <string>

namespace tavik::door {

// How a child of tavik-door's ended: by itself with an exit status, by a signal, ended by
// tavik-door when it ran out of the time it was given, or never, since no process could be made
// for it (the fork's errno), or its end could not be learnt (waitpid's errno). Only the first
// two are a wait status: the others never read as an exit.
class ChildEnd {
 public:
  enum class How : uint8_t { exited, signalled, out_of_time, not_started, not_learnt };

  static ChildEnd from_wait_status(int wait_status);
  static ChildEnd ran_out_of_time(int seconds) { return ChildEnd(How::out_of_time, seconds); }
  static ChildEnd never_started(int error) { return ChildEnd(How::not_started, error); }
  static ChildEnd never_learnt(int error) { return ChildEnd(How::not_learnt, error); }

  How how() const { return how_; }
  // The exit status, the signal's number, the seconds it had, or the errno, as `how` says.
  int number() const { return number_; }
  bool succeeded() const { return how_ == How::exited && number_ == 0; }
  // "exited with status 3", "was ended by signal KILL", "ran out of its 30 s", "could not be
  // started: REASON", "ended unseen: REASON".
  std::string text() const;

  friend bool operator==(const ChildEnd&, const ChildEnd&) = default;

 private:
  ChildEnd(How how, int number) : how_(how), number_(number) {}
  How how_;
  int number_;
};

// Whose end it is: each child's own status means something else to a BBS.
enum class Child : uint8_t { tavik, emulator };

// The one table from a child's end to tavik-door's status. 0 for a child that succeeded; a
// process that could not be had, or whose end could not be learnt, is the session's own setup
// failure (1), whichever child it was. Otherwise tavik's own status passes through, 128 + n
// for its signal, and 128 + SIGKILL for the time it ran out of, as it was ended; the emulator's
// failure is 83 whatever its status or signal.
int door_status_of(const ChildEnd& end, Child child);

}  // namespace tavik::door
