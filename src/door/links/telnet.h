#pragma once

#include <array>
#include <string>
#include <string_view>

namespace tavik::door {

// The telnet bytes that the caller's link may carry with --telnet.
namespace telnet {
inline constexpr unsigned char kIac = 255;   // interpret as command
inline constexpr unsigned char kDont = 254;  // the caller asks us to stop an option
inline constexpr unsigned char kDo = 253;    // the caller asks us to start an option
inline constexpr unsigned char kWont = 252;  // the caller stops an option of its own
inline constexpr unsigned char kWill = 251;  // the caller offers an option of its own
inline constexpr unsigned char kSb = 250;    // a subnegotiation begins
inline constexpr unsigned char kSe = 240;    // a subnegotiation ends

inline constexpr unsigned char kBinary = 0;
inline constexpr unsigned char kEcho = 1;
inline constexpr unsigned char kSuppressGoAhead = 3;

inline constexpr unsigned char kCarriageReturn = '\r';
inline constexpr unsigned char kNul = 0;
}  // namespace telnet

// The telnet side of the caller's link: takes the caller's negotiations out of the caller's
// bytes and answers them, so that the door sees only data. One filter lasts a whole session,
// because both a sequence cut between two reads and the options' states carry over.
//
// Each side of each option is off, on, or (for the session's own offers) asked for. A request
// is answered only when it changes that state, and an option that is refused stays refused
// without a second answer, so no flood of requests is ever answered in kind; the answer to an
// offer, yes or no, is answered by nothing.
class TelnetFilter {
 public:
  // What a board's telnet server offers at the start: the door echoes (WILL ECHO) and the
  // link is full duplex (WILL SUPPRESS-GO-AHEAD). A client then sends each key as it is typed
  // and shows only the door's echo. Appends the offers to `to_caller`; once per session.
  void offer(std::string& to_caller);

  // Bytes from the caller: appends the data meant for the door to `to_door`, and the answers
  // to the caller's negotiations to `to_caller`, never more bytes than it was given.
  void from_caller(std::string_view bytes, std::string& to_door, std::string& to_caller);

  // Bytes from the door, as the caller's telnet link must carry them: 0xFF doubled.
  static void from_door(std::string_view bytes, std::string& to_caller);

 private:
  // Where the caller's bytes stand between one byte and the next.
  enum class State {
    data,                    // plain data
    carriage_return,         // data, after a CR: a NUL here belongs to the CR
    command,                 // after IAC
    option,                  // after IAC and WILL, WONT, DO or DONT: the option comes next
    subnegotiation,          // inside IAC SB ... IAC SE
    subnegotiation_command,  // after an IAC inside a subnegotiation
  };

  // One side of one option.
  enum class OptionState : unsigned char {
    off,
    asked,  // we offered it, and the caller has not answered
    on,
    refused,  // off for good: a request for it was answered no, and gets no second answer
  };

  void take(unsigned char byte, std::string& to_door, std::string& to_caller);
  void take_command(unsigned char byte, std::string& to_door);
  void negotiate(unsigned char option, std::string& to_caller);

  State state_ = State::data;
  unsigned char verb_ = 0;                     // the WILL, WONT, DO or DONT whose option comes next
  std::array<OptionState, 256> ours_ = {};     // options at our side (the caller says DO, DONT)
  std::array<OptionState, 256> callers_ = {};  // options at its side (it says WILL, WONT)
};

}  // namespace tavik::door
