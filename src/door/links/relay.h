#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "door/links/telnet.h"

namespace tavik::door {

// How the caller's link carries the door's bytes.
enum class CallerProtocol : unsigned char {
  raw,     // as they are
  telnet,  // in the telnet protocol, negotiations and all
};

// The bytes between the caller and the door, apart from any descriptor: a queue each way, its
// bound, and the telnet side of the caller's link. The loop reads a side only while the
// relay takes from it, so that however much one side sends and the other leaves unread, the
// queue toward the door stays within kRoom and one read more (kReadSize), and the queue toward
// the caller within kRoom and two reads more: with telnet, one read of the door's can double
// in it, each 0xFF sent as two.
class Relay {
 public:
  // Enough for a screenful of a door's output many times over.
  static constexpr std::size_t kRoom = 64 * 1024;
  // The most the loop hands over from one read.
  static constexpr std::size_t kReadSize = 4096;

  // With telnet, the session's offers are the first bytes toward the caller.
  explicit Relay(CallerProtocol protocol);

  // Whether a read from the caller has room: its data goes toward the door, its telnet
  // answers toward the caller, so both queues must have room.
  bool takes_from_caller() const { return to_door_.size() < kRoom && to_caller_.size() < kRoom; }
  bool takes_from_door() const { return to_caller_.size() < kRoom; }

  // The caller's bytes, at most kReadSize. Returns how many data bytes they held for the door:
  // telnet's negotiations and commands are none.
  std::size_t from_caller(std::string_view bytes);
  // The door's bytes, at most kReadSize.
  void from_door(std::string_view bytes);
  // The emulator has dialled: the step before the batch waits for a NUL, which goes first.
  void door_dialled();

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
  std::string to_door_;
  std::string to_caller_;
};

}  // namespace tavik::door
