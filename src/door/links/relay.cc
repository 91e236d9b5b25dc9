#include "door/links/relay.h"

namespace tavik::door {

Relay::Relay(CallerProtocol protocol, Charset charset) : protocol_(protocol), translator_(charset) {
  if (protocol_ == CallerProtocol::telnet) telnet_.offer(to_caller_);
}

std::size_t Relay::from_caller(std::string_view bytes) {
  std::string_view data = bytes;
  if (protocol_ == CallerProtocol::telnet) {
    caller_data_.clear();
    telnet_.from_caller(bytes, caller_data_, to_caller_);
    data = caller_data_;
  }
  if (asking_) {
    const std::size_t before = waiting_keys_.size();
    cursor_answer_.take(data, waiting_keys_);
    return waiting_keys_.size() - before;
  }
  if (answer_late_) {
    // The start of an answer at the read's end stays held for the next read.
    keys_.clear();
    cursor_answer_.take(data, keys_);
    answer_late_ = !cursor_answer_.column();
    data = keys_;
  }
  const std::size_t before = to_door_.size();
  translator_.from_caller(data, to_door_);
  return to_door_.size() - before;
}

void Relay::from_door(std::string_view bytes) {
  // The door asks where the cursor is: the next answer is its own.
  if (answer_late_ && bytes.find("\x1B[6n") != std::string_view::npos) end_late_answer();
  if (protocol_ == CallerProtocol::raw) {
    translator_.from_door(bytes, to_caller_);
  } else if (translator_.charset() == Charset::cp437) {
    TelnetFilter::from_door(bytes, to_caller_);
  } else {
    door_text_.clear();
    translator_.from_door(bytes, door_text_);
    TelnetFilter::from_door(door_text_, to_caller_);
  }
}

void Relay::door_dialled() { to_door_.insert(0, 1, '\0'); }

void Relay::ask_terminal(Moment now) {
  asking_ = true;
  late_until_ = now + kLateAnswerWindow;
  from_door(kTerminalQuestion);
}

bool Relay::pass_time(Moment now) {
  if (!answer_late_ || now < late_until_) return false;
  const std::size_t before = to_door_.size();
  end_late_answer();
  return to_door_.size() > before;
}

std::optional<Moment> Relay::late_answer_until() const {
  if (!answer_late_ || !cursor_answer_.holding()) return std::nullopt;
  return late_until_;
}

void Relay::end_late_answer() {
  answer_late_ = false;
  keys_.clear();
  cursor_answer_.stop(keys_);
  translator_.from_caller(keys_, to_door_);
}

void Relay::settle(Charset charset) {
  translator_ = CharsetTranslator(charset);
  if (asking_) {
    cursor_answer_.stop(waiting_keys_);
    answer_late_ = !cursor_answer_.column();
  }
  asking_ = false;
  translator_.from_caller(waiting_keys_, to_door_);
  waiting_keys_.clear();
}

}  // namespace tavik::door
