#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "door/base/session_clock.h"
#include "door/links/charset_translator.h"
#include "door/links/telnet.h"
#include "door/links/terminal_probe.h"

namespace tavik::door {

// How the caller's link carries the door's bytes.
enum class CallerProtocol : unsigned char {
  raw,     // as they are
  telnet,  // in the telnet protocol, negotiations and all
};

// The bytes between the caller and the door, apart from any descriptor: a queue each way, its
// bound, the telnet side of the caller's link and the caller's character set. The loop reads a
// side only while the relay takes from it, so that however much one side sends and the other
// leaves unread, the queue toward the door stays within kRoom and one read more (kReadSize),
// and the queue toward the caller within kRoom and what one pass of the loop adds to it: one
// of the door's reads as the caller gets it, at most seven bytes for each (in utf-8 each byte
// from 80h up as two or three and a form feed as seven; with telnet each 0xFF as two), and the
// telnet answers to one of the caller's reads, at most three bytes for each and six more
// (TelnetFilter::from_caller): kMostTowardCaller in all.
//
// While the caller's terminal is asked what it is, the caller's keys wait, since the set they
// go to the door in is not known yet, and the terminal's answer is taken out of them. An answer
// that comes after the wait, over a slow link, is still taken out within kLateAnswerWindow of
// the question, until the door asks the cursor's position itself: there a read that ends
// with the start of an answer holds it until the next read, or the window's end, so an answer
// cut between reads never reaches the door in pieces. Past the window every key passes.
class Relay {
 public:
  // Enough for a screenful of a door's output many times over.
  static constexpr std::size_t kRoom = 64 * 1024;
  // The most the loop hands over from one read.
  static constexpr std::size_t kReadSize = 4096;
  // The most the queue toward the caller holds while the caller does not read.
  static constexpr std::size_t kMostFromDoorRead = 7 * kReadSize;
  static constexpr std::size_t kMostAnswersToCallerRead = 3 * kReadSize + 6;
  static constexpr std::size_t kMostTowardCaller =
      kRoom + kMostFromDoorRead + kMostAnswersToCallerRead;

  // With telnet, the session's offers are the first bytes toward the caller.
  explicit Relay(CallerProtocol protocol, Charset charset = Charset::cp437);

  // Whether a read from the caller has room: its data goes toward the door, its telnet
  // answers toward the caller, so both queues must have room.
  bool takes_from_caller() const {
    return to_door_.size() + waiting_keys_.size() < kRoom && to_caller_.size() < kRoom;
  }
  bool takes_from_door() const { return to_caller_.size() < kRoom; }

  // Whether what is read from the caller goes to the door as it is, with nothing queued
  // before it: the loop may then write it straight from its read, and hand over only what
  // the door's side did not take. Telnet's bytes go through the filter, keys in utf-8 through
  // the translator, and keys while the terminal is asked, or its answer may still come, are
  // looked through.
  bool passes_from_caller() const {
    return protocol_ == CallerProtocol::raw && translator_.charset() == Charset::cp437 &&
           !asking_ && !answer_late_ && to_door_.empty();
  }
  // The same for the door's `bytes` toward the caller: in telnet, a 0xFF among them is
  // doubled, and in utf-8 the bytes from 80h up are translated, so they go through the queue.
  // While a late answer may come the door's bytes are looked through for its own question.
  bool passes_from_door(std::string_view bytes) const {
    return to_caller_.empty() && translator_.charset() == Charset::cp437 && !answer_late_ &&
           (protocol_ == CallerProtocol::raw || bytes.find('\xff') == std::string_view::npos);
  }

  // The caller's bytes, at most kReadSize. Returns how many data bytes they held for the door:
  // telnet's negotiations and commands are none.
  std::size_t from_caller(std::string_view bytes);
  // The door's bytes, at most kReadSize.
  void from_door(std::string_view bytes);
  // The emulator has dialled: the step before the batch waits for a NUL, which goes first.
  void door_dialled();

  // Asks the caller's terminal what it shows (kTerminalQuestion toward the caller) at `now`;
  // the caller's keys wait until settle().
  void ask_terminal(Moment now);
  // The time is `now`: past kLateAnswerWindow, no late answer is waited for any more, and what
  // was held as the start of one goes toward the door. Returns whether anything went.
  bool pass_time(Moment now);
  // When pass_time() has something held to let go: the window's end.
  std::optional<Moment> late_answer_until() const;
  // The caller's set, found or given: the keys that waited go on toward the door in it, and so
  // does everything after them.
  void settle(Charset charset);
  const CursorAnswer& cursor_answer() const { return cursor_answer_; }
  const TelnetFilter& telnet() const { return telnet_; }
  CallerProtocol protocol() const { return protocol_; }

  std::string_view toward_door() const { return to_door_; }
  std::string_view toward_caller() const { return to_caller_; }
  void sent_to_door(std::size_t count) { to_door_.erase(0, count); }
  void sent_to_caller(std::size_t count) { to_caller_.erase(0, count); }
  // A side that is gone: what waited for it goes nowhere.
  void drop_toward_door() { to_door_.clear(); }
  void drop_toward_caller() { to_caller_.clear(); }

 private:
  CallerProtocol protocol_;
  TelnetFilter telnet_;
  CharsetTranslator translator_;
  // No more late answer: what was held as the start of one goes toward the door.
  void end_late_answer();

  bool asking_ = false;       // the terminal's answer is still being waited for
  bool answer_late_ = false;  // ... and may still come, after the wait
  Moment late_until_{};       // ... until then
  CursorAnswer cursor_answer_;
  std::string caller_data_;   // one read's data, out of telnet, kept for its room
  std::string door_text_;     // one read of the door's, in the caller's set, kept likewise
  std::string waiting_keys_;  // the caller's keys while its terminal is asked
  std::string keys_;          // one read's keys, a late answer taken out, kept for its room
  std::string to_door_;
  std::string to_caller_;
};

}  // namespace tavik::door
