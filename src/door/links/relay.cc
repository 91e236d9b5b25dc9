#include "door/links/relay.h"

namespace tavik::door {

Relay::Relay(CallerProtocol protocol) : protocol_(protocol) {
  if (protocol_ == CallerProtocol::telnet) telnet_.offer(to_caller_);
}

std::size_t Relay::from_caller(std::string_view bytes) {
  if (protocol_ == CallerProtocol::raw) {
    to_door_ += bytes;
    return bytes.size();
  }
  const std::size_t before = to_door_.size();
  telnet_.from_caller(bytes, to_door_, to_caller_);
  return to_door_.size() - before;
}

void Relay::from_door(std::string_view bytes) {
  if (protocol_ == CallerProtocol::raw) {
    to_caller_ += bytes;
  } else {
    TelnetFilter::from_door(bytes, to_caller_);
  }
}

void Relay::door_dialled() { to_door_.insert(0, 1, '\0'); }

}  // namespace tavik::door
