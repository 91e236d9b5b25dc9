#include "door/links/telnet.h"

namespace tavik::door {

using telnet::kBackspace;
using telnet::kBinary;
using telnet::kCarriageReturn;
using telnet::kDelete;
using telnet::kDo;
using telnet::kDont;
using telnet::kEcho;
using telnet::kIac;
using telnet::kIs;
using telnet::kLineFeed;
using telnet::kNul;
using telnet::kSb;
using telnet::kSe;
using telnet::kSend;
using telnet::kSuppressGoAhead;
using telnet::kTerminalType;
using telnet::kWill;
using telnet::kWindowSize;
using telnet::kWont;

namespace {

// What we do at our side: echo (the door echoes what the caller types), no go-aheads (the
// link is full duplex) and eight-bit data.
bool we_will(unsigned char option) {
  return option == kEcho || option == kSuppressGoAhead || option == kBinary;
}

// What we let the caller do at its side: send eight-bit data, no go-aheads, which a full
// duplex link has no use for either way, and tell its terminal's type and window. Its echo is
// refused: the door does the echoing.
bool caller_may(unsigned char option) {
  return option == kSuppressGoAhead || option == kBinary || option == kTerminalType ||
         option == kWindowSize;
}

constexpr std::size_t kTerminalTypeRoom = 40;

void reply(std::string& to_caller, unsigned char verb, unsigned char option) {
  to_caller += static_cast<char>(kIac);
  to_caller += static_cast<char>(verb);
  to_caller += static_cast<char>(option);
}

}  // namespace

void TelnetFilter::offer(std::string& to_caller) {
  for (const unsigned char option : {kEcho, kSuppressGoAhead}) {
    ours_[option] = OptionState::asked;
    reply(to_caller, kWill, option);
  }
  for (const unsigned char option : {kTerminalType, kWindowSize}) {
    callers_[option] = OptionState::asked;
    reply(to_caller, kDo, option);
  }
}

bool TelnetFilter::terminal_told() const {
  const auto told = [this](unsigned char option, bool given) {
    return given || callers_[option] == OptionState::off ||
           callers_[option] == OptionState::refused;
  };
  return told(kTerminalType, terminal_type_.has_value()) && told(kWindowSize, window_sent_);
}

void TelnetFilter::from_caller(std::string_view bytes, std::string& to_door,
                               std::string& to_caller) {
  for (const char byte : bytes) take(static_cast<unsigned char>(byte), to_door, to_caller);
}

void TelnetFilter::from_door(std::string_view bytes, std::string& to_caller) {
  for (const char byte : bytes) {
    if (static_cast<unsigned char>(byte) == kIac) to_caller += static_cast<char>(kIac);
    to_caller += byte;
  }
}

void TelnetFilter::take(unsigned char byte, std::string& to_door, std::string& to_caller) {
  switch (state_) {
    case State::carriage_return:
      state_ = State::data;
      // The newline, CR LF, and CR NUL are the one CR that a DOS door reads as Enter.
      if (byte == kNul || byte == kLineFeed) return;
      // Anything else after a CR is a byte of its own: a CR, an IAC...
      [[fallthrough]];
    case State::data: {
      if (byte == kIac) {
        state_ = State::command;
        return;
      }
      // A caller in binary mode sends its bytes as they are: a NUL or LF after a CR is data,
      // and so is DEL.
      const bool text = callers_[kBinary] != OptionState::on;
      to_door += static_cast<char>(text && byte == kDelete ? kBackspace : byte);
      if (byte == kCarriageReturn && text) state_ = State::carriage_return;
      return;
    }
    case State::command: take_command(byte, to_door); return;
    case State::option:
      state_ = State::data;
      negotiate(byte, to_caller);
      return;
    case State::subnegotiation:
      if (byte == kIac) {
        state_ = State::subnegotiation_command;
      } else if (subnegotiation_.size() < kSubnegotiationRoom) {
        subnegotiation_ += static_cast<char>(byte);
      }
      return;
    case State::subnegotiation_command:
      if (byte == kIac) {
        state_ = State::subnegotiation;  // a 0xFF of the subnegotiation's own data
        if (subnegotiation_.size() < kSubnegotiationRoom)
          subnegotiation_ += static_cast<char>(kIac);
      } else if (byte == kSe) {
        state_ = State::data;
        subnegotiated();
      } else {
        // A command before IAC SE cuts the subnegotiation short; taking the command as it
        // stands keeps a caller that never ends one from swallowing the rest of the session.
        take_command(byte, to_door);
      }
      return;
  }
}

void TelnetFilter::take_command(unsigned char byte, std::string& to_door) {
  switch (byte) {
    case kIac:
      to_door += static_cast<char>(kIac);
      state_ = State::data;
      return;
    case kWill:
    case kWont:
    case kDo:
    case kDont:
      verb_ = byte;
      state_ = State::option;
      return;
    case kSb:
      state_ = State::subnegotiation;
      subnegotiation_.clear();
      return;
    default:
      // NOP, GA, AYT, BRK, IP, AO, EL, EC, DM: nothing the door's COM1 could carry.
      state_ = State::data;
      return;
  }
}

// Answers only a change of state. A request for the state an option is already in gets no
// reply, so two ends that both answer every request cannot keep each other answering; the
// caller's answer to an offer of ours is taken without a reply; a refused option is refused
// once.
void TelnetFilter::negotiate(unsigned char option, std::string& to_caller) {
  const bool at_our_side = verb_ == kDo || verb_ == kDont;
  const bool wanted = verb_ == kDo || verb_ == kWill;
  OptionState& state = at_our_side ? ours_[option] : callers_[option];
  const unsigned char yes = at_our_side ? kWill : kDo;
  const unsigned char no = at_our_side ? kWont : kDont;
  switch (state) {
    case OptionState::off:
      if (!wanted) return;
      if (at_our_side ? we_will(option) : caller_may(option)) {
        state = OptionState::on;
        reply(to_caller, yes, option);
        if (!at_our_side) caller_started(option, to_caller);
      } else {
        state = OptionState::refused;
        reply(to_caller, no, option);
      }
      return;
    case OptionState::asked:
      state = wanted ? OptionState::on : OptionState::off;
      if (wanted && !at_our_side) caller_started(option, to_caller);
      return;
    case OptionState::on:
      if (wanted) return;
      state = OptionState::off;
      reply(to_caller, no, option);
      return;
    case OptionState::refused: return;
  }
}

// A caller that will tell its terminal's type is asked for it at once (RFC 1091: it sends its
// type only when asked).
void TelnetFilter::caller_started(unsigned char option, std::string& to_caller) {
  if (option != kTerminalType) return;
  for (const unsigned char byte : {kIac, kSb, kTerminalType, kSend, kIac, kSe}) {
    to_caller += static_cast<char>(byte);
  }
}

void TelnetFilter::subnegotiated() {
  const std::string_view got = subnegotiation_;
  if (got.empty()) return;
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(got[i]); };
  const unsigned char option = byte(0);
  // Only the first type counts: asked again, a terminal names its next one, and nothing here
  // asks again.
  if (option == kTerminalType && got.size() >= 2 && byte(1) == kIs && !terminal_type_ &&
      callers_[kTerminalType] == OptionState::on) {
    terminal_type_ = std::string(got.substr(2, kTerminalTypeRoom));
  } else if (option == kWindowSize && got.size() >= 5 && callers_[kWindowSize] == OptionState::on) {
    const WindowSize window{byte(1) * 256u + byte(2), byte(3) * 256u + byte(4)};
    window_sent_ = true;
    window_ = window.columns == 0 && window.rows == 0 ? std::nullopt : std::optional(window);
  }
}

}  // namespace tavik::door
