#pragma once

#include <array>
#include <cstddef>
#include <optional>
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
inline constexpr unsigned char kTerminalType = 24;  // TTYPE: the caller's terminal names itself
inline constexpr unsigned char kWindowSize = 31;    // NAWS: the caller's window, and its changes
inline constexpr unsigned char kIs = 0;             // TTYPE's answer: IS and the name
inline constexpr unsigned char kSend = 1;           // TTYPE's question: SEND

inline constexpr unsigned char kCarriageReturn = '\r';
inline constexpr unsigned char kLineFeed = '\n';
inline constexpr unsigned char kNul = 0;
inline constexpr unsigned char kDelete = 0x7F;
inline constexpr unsigned char kBackspace = 0x08;
}  // namespace telnet

// The caller's window, as NAWS tells it: a dimension of 0 is one the caller did not send
// (RFC 1073), not a window that small.
struct WindowSize {
  unsigned columns = 0;
  unsigned rows = 0;
};

// The telnet side of the caller's link: takes the caller's negotiations out of the caller's
// bytes and answers them, so that the door sees only data. Out of NVT's text it makes what a DOS
// door reads: the newline (CR LF, and CR NUL) as the one CR of Enter, and DEL, which today's
// terminals send for Backspace, as BS; a caller in BINARY mode has its bytes passed as they
// are. One filter lasts a whole session, because both a sequence cut between two reads and the
// options' states carry over.
//
// Each side of each option is off, on, or (for the session's own offers) asked for. A request
// is answered only when it changes that state, and an option that is refused stays refused
// without a second answer, so no flood of requests is ever answered in kind; the answer to an
// offer, yes or no, is answered by nothing.
class TelnetFilter {
 public:
  // The longest subnegotiation kept: a window's size is four bytes and a terminal's type at
  // most 40 (RFC 1091); a longer one is cut to this, so no caller grows it without end.
  static constexpr std::size_t kSubnegotiationRoom = 64;

  // What a board's telnet server offers at the start: the door echoes (WILL ECHO) and the
  // link is full duplex (WILL SUPPRESS-GO-AHEAD). A client then sends each key as it is typed
  // and shows only the door's echo. It asks for the terminal's type (DO TTYPE) and its window
  // (DO NAWS). Appends the offers to `to_caller`; once per session.
  void offer(std::string& to_caller);

  // Bytes from the caller: appends the data meant for the door to `to_door`, never more bytes
  // than it was given, and the answers to the caller's negotiations to `to_caller`: at most
  // nine bytes for each command whose option byte is among them (a WILL TERMINAL-TYPE gets DO
  // and the question), so at most three times the bytes given and six more, a command cut at
  // the last read's end among them. A caller that turns an option on and off again and again
  // gets twice its bytes back for as long as it does.
  void from_caller(std::string_view bytes, std::string& to_door, std::string& to_caller);

  // Bytes from the door, as the caller's telnet link must carry them: 0xFF doubled.
  static void from_door(std::string_view bytes, std::string& to_caller);

  // What the caller has said of its terminal: its type (the first it names) and its window
  // (the last it gave; none for 0 by 0, which sends neither dimension).
  const std::optional<std::string>& terminal_type() const { return terminal_type_; }
  std::optional<WindowSize> window() const { return window_; }
  // Whether the caller has said all it will of its terminal: the type and the window each
  // given or refused.
  bool terminal_told() const;
  // How many of the caller's bytes the filter holds from one read to the next: those of a
  // subnegotiation under way, at most kSubnegotiationRoom however long it runs.
  std::size_t held() const { return subnegotiation_.size(); }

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
  // The caller's side of `option` is on now.
  void caller_started(unsigned char option, std::string& to_caller);
  // IAC SE: the subnegotiation that subnegotiation_ holds is whole.
  void subnegotiated();

  State state_ = State::data;
  unsigned char verb_ = 0;                     // the WILL, WONT, DO or DONT whose option comes next
  std::array<OptionState, 256> ours_ = {};     // options at our side (the caller says DO, DONT)
  std::array<OptionState, 256> callers_ = {};  // options at its side (it says WILL, WONT)
  std::string subnegotiation_;  // the option and data of the subnegotiation under way, bounded
  std::optional<std::string> terminal_type_;
  std::optional<WindowSize> window_;
  bool window_sent_ = false;  // a NAWS has come, 0 by 0 among them
};

}  // namespace tavik::door
