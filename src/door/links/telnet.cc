#include "door/links/telnet.h"

namespace tavik::door {

using telnet::kBinary;
using telnet::kCarriageReturn;
using telnet::kDo;
using telnet::kDont;
using telnet::kEcho;
using telnet::kIac;
using telnet::kNul;
using telnet::kSb;
using telnet::kSe;
using telnet::kSuppressGoAhead;
using telnet::kWill;
using telnet::kWont;

namespace {

// What we do at our side: echo (the door echoes what the caller types), no go-aheads (the
// link is full duplex) and eight-bit data.
bool we_will(unsigned char option) {
  return option == kEcho || option == kSuppressGoAhead || option == kBinary;
}

// What we let the caller do at its side: send eight-bit data, and no go-aheads, which a full
// duplex link has no use for either way. Its echo is refused: the door does the echoing.
bool caller_may(unsigned char option) { return option == kSuppressGoAhead || option == kBinary; }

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
      if (byte == kNul) return;
      // Anything else after a CR is a byte of its own: a CR, an LF, an IAC...
      [[fallthrough]];
    case State::data:
      if (byte == kIac) {
        state_ = State::command;
        return;
      }
      to_door += static_cast<char>(byte);
      // A caller in binary mode sends CR as it is: a NUL after it is data.
      if (byte == kCarriageReturn && callers_[kBinary] != OptionState::on)
        state_ = State::carriage_return;
      return;
    case State::command: take_command(byte, to_door); return;
    case State::option:
      state_ = State::data;
      negotiate(byte, to_caller);
      return;
    case State::subnegotiation:
      if (byte == kIac) state_ = State::subnegotiation_command;
      return;
    case State::subnegotiation_command:
      if (byte == kIac) {
        state_ = State::subnegotiation;  // a 0xFF of the subnegotiation's own data
      } else if (byte == kSe) {
        state_ = State::data;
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
    case kSb: state_ = State::subnegotiation; return;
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
      } else {
        state = OptionState::refused;
        reply(to_caller, no, option);
      }
      return;
    case OptionState::asked: state = wanted ? OptionState::on : OptionState::off; return;
    case OptionState::on:
      if (wanted) return;
      state = OptionState::off;
      reply(to_caller, no, option);
      return;
    case OptionState::refused: return;
  }
}

}  // namespace tavik::door
