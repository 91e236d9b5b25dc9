#include "door/session/door_session.h"

#include <errno.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <optional>
#include <span>
#include <string_view>

#include "door/base/session_wait.h"
#include "door/links/relay.h"
#include "door/session/emulator_hold.h"

namespace tavik::door {

namespace {

// Whether a link that never blocks is still there after a read or write.
enum class LinkState : unsigned char { open, closed };

// What one read or write moved: a count of 0 on an open link is "nothing now".
struct Moved {
  std::size_t count = 0;
  LinkState link = LinkState::open;
};

// Reads what `fd` has now into `into`. The end of the stream, and a failure that ends it,
// close the link.
Moved read_some(int fd, std::span<char> into) {
  const ssize_t got = ::read(fd, into.data(), into.size());
  if (got > 0) return {static_cast<std::size_t>(got), LinkState::open};
  if (got < 0 && (errno == EAGAIN || errno == EINTR)) return {};
  return {0, LinkState::closed};
}

// Writes what `fd` takes now from the front of `bytes`. A failed write means the other side
// is gone.
Moved write_some(int fd, std::string_view bytes) {
  const ssize_t put = ::write(fd, bytes.data(), bytes.size());
  if (put >= 0) return {static_cast<std::size_t>(put), LinkState::open};
  if (errno == EAGAIN || errno == EINTR) return {};
  return {0, LinkState::closed};
}

class Session {
 public:
  Session(std::optional<CallerEnds> caller, Relay relay, EmulatorListener& listener,
          const ChildProcess& emulator, const SignalPipe& signals, const SessionRules& rules)
      : caller_(caller),
        listener_(listener),
        emulator_(emulator),
        signals_(signals),
        ending_(rules, SessionClock::now()),
        relay_(std::move(relay)),
        hold_(rules.emulator_hold),
        rules_(rules),
        caller_open_(caller.has_value()) {}

  SessionOutcome run();

 private:
  // The descriptors that one wait watches, each link's place among them, and the end of the
  // hold on the emulator's side, as they stood before the wait.
  struct Watched {
    // A link's place among the descriptors; none when it is not watched this time.
    struct Place {
      int index = -1;
      explicit operator bool() const { return index >= 0; }
    };
    std::array<struct pollfd, 4> polled{};
    std::size_t count = 0;
    Place listener, emulator, caller_in, caller_out;
    std::optional<Moment> held;

    Place add(bool wanted, int fd, short events) {
      if (!wanted || fd < 0 || events == 0) return {};
      polled[count] = {fd, events, 0};
      return {static_cast<int>(count++)};
    }
    std::span<struct pollfd> descriptors() { return std::span(polled.data(), count); }
    // A link that hung up or failed is ready both ways: its read or write tells which.
    bool ready(Place place, short events) const {
      return place && (polled[place.index].revents & (events | POLLHUP | POLLERR | POLLNVAL)) != 0;
    }
  };

  // What is due at `now`, and what the phase asks of the links; false once the session is
  // done, its outcome said.
  bool take_what_is_due(Moment now);
  // The links to wait on as the session stands at `now`.
  Watched watch_links(Moment now) const;
  // The wait's end: the ending's next deadline, or the hold's end when it comes first.
  std::optional<Moment> wake_at(std::optional<Moment> held) const;
  // What the wait woke the loop for, each link served in turn.
  void serve(const Watched& watched, Woken woken, Moment now);
  // The wait failed with `error`: the loop's own end, before SessionEnding's.
  SessionOutcome wait_failed(int error);

  void take_signals(Moment now);
  void take_connection();
  void from_caller(Moment now);
  void from_emulator(Moment now);
  // Write what the other side takes now; the rest waits for the next wait.
  void to_emulator();
  void to_caller(Moment now);
  // Write what the side takes now of `bytes`, and say how many it took.
  std::size_t write_to_emulator(std::string_view bytes);
  std::size_t write_to_caller(std::string_view bytes, Moment now);
  void caller_gone(Moment now);
  // The door hung up through its driver: what waits for the caller is passed on as far as
  // the caller takes it now, then the caller's link is closed, and the session ends as for a
  // hang-up. Asked at most every door_hang_up_check, and once more as the emulator's link
  // closes or the emulator ends, so that a door that hangs up and ends at once between two
  // looks still ends the session as hung up.
  void check_door_hang_up(Moment now);
  void look_for_door_hang_up(Moment now);
  // When the door's hang-up is next looked for; none while it cannot come.
  std::optional<Moment> next_hang_up_check() const;
  // What the phase asks of the links: the door's side closed once its grace has begun, and
  // the end of the last bytes seen.
  void follow_phase();
  void act(GroupAction action);
  void reap_emulator(Moment now);

  std::optional<CallerEnds> caller_;
  EmulatorListener& listener_;
  const ChildProcess emulator_;
  const SignalPipe& signals_;
  SessionEnding ending_;
  Relay relay_;
  EmulatorHold hold_;
  SessionOutcome outcome_;

  const SessionRules& rules_;
  UniqueFd connection_;  // the emulator's COM1, once it has dialled
  Moment hang_up_checked_{};
  bool caller_open_;  // without a caller, or once it is gone, the door's bytes go nowhere
  bool emulator_running_ = true;
  bool watch_asked_ = false;  // whether rules_.door_watched was asked when the grace began
};

SessionOutcome Session::run() {
  while (true) {
    const Moment began = SessionClock::now();
    if (!take_what_is_due(began)) return outcome_;
    Watched watched = watch_links(began);
    const Woken woken = wait_for(watched.descriptors(), signals_, wake_at(watched.held));
    if (woken == Woken::failed) return wait_failed(errno);
    serve(watched, woken, SessionClock::now());
  }
}

bool Session::take_what_is_due(Moment now) {
  act(ending_.advance(now));
  follow_phase();
  if (ending_.phase() != SessionPhase::done) return true;
  std::visit([this](const auto& why) { outcome_.end = why; }, ending_.end());
  return false;
}

Session::Watched Session::watch_links(Moment now) const {
  Watched watched;
  watched.held = hold_.held_until(now);
  const bool running = ending_.phase() == SessionPhase::running;
  watched.listener = watched.add(running && !connection_, listener_.descriptor(), POLLIN);
  watched.emulator =
      watched.add(static_cast<bool>(connection_), connection_.get(),
                  static_cast<short>((relay_.takes_from_door() && !watched.held ? POLLIN : 0) |
                                     (relay_.toward_door().empty() ? 0 : POLLOUT)));
  if (caller_open_) {
    watched.caller_in = watched.add(running && relay_.takes_from_caller(), caller_->input, POLLIN);
    watched.caller_out = watched.add(!relay_.toward_caller().empty(), caller_->output, POLLOUT);
  }
  return watched;
}

std::optional<Moment> Session::wake_at(std::optional<Moment> held) const {
  std::optional<Moment> deadline = ending_.next_deadline();
  if (held && (!deadline || *held < *deadline)) deadline = held;
  const std::optional<Moment> late = relay_.late_answer_until();
  if (late && (!deadline || *late < *deadline)) deadline = late;
  if (const std::optional<Moment> check = next_hang_up_check()) {
    deadline = deadline ? std::min(*deadline, *check) : *check;
  }
  return deadline;
}

void Session::serve(const Watched& watched, Woken woken, Moment now) {
  if (woken == Woken::signal) take_signals(now);
  if (relay_.pass_time(now)) to_emulator();
  if (watched.ready(watched.listener, POLLIN)) take_connection();
  if (watched.ready(watched.caller_in, POLLIN)) from_caller(now);
  if (watched.ready(watched.emulator, POLLOUT)) to_emulator();
  // A hold that is over takes what gathered at once, without a wait to learn that it is
  // there.
  if (watched.ready(watched.emulator, POLLIN) ||
      (watched.held && !hold_.held_until(now) && relay_.takes_from_door())) {
    from_emulator(now);
  }
  if (watched.ready(watched.caller_out, POLLOUT)) to_caller(now);
  check_door_hang_up(now);
}

SessionOutcome Session::wait_failed(int error) {
  // Nothing can be watched any more, so the emulator's group is ended at once.
  outcome_.end = WaitFailed{error};
  if (emulator_running_) {
    emulator_.end_group();
    outcome_.emulator = emulator_.reap();
  }
  return outcome_;
}

void Session::follow_phase() {
  switch (ending_.phase()) {
    case SessionPhase::running: return;
    case SessionPhase::grace:
      // Asked once, as the grace begins: a watched door's ending comes at once.
      if (!watch_asked_) {
        watch_asked_ = true;
        if (rules_.door_watched && rules_.door_watched())
          act(ending_.door_watched(SessionClock::now()));
      }
      [[fallthrough]];
    case SessionPhase::terminating:
    case SessionPhase::killing:
      // This emulator never drops carrier for the door, so closing its link tells the door
      // nothing; but nothing more goes to or comes from it.
      connection_.reset();
      relay_.drop_toward_door();
      return;
    case SessionPhase::draining:
      // The door has ended by itself: all that its link still holds, then all that waits for
      // the caller.
      relay_.drop_toward_door();
      if (!connection_ && (!caller_open_ || relay_.toward_caller().empty())) {
        ending_.last_bytes_passed();
      }
      return;
    case SessionPhase::done: return;
  }
}

void Session::take_signals(Moment now) {
  while (const std::optional<CaughtSignal> caught = signals_.next()) {
    if (caught->is_child_end()) {
      reap_emulator(now);
    } else if (caught->is_hang_up()) {
      act(ending_.begin(EndingSignal{caught->number}, EndingWay::after_grace, now));
    } else {
      act(ending_.begin(EndingSignal{caught->number}, EndingWay::at_once, now));
    }
  }
}

void Session::take_connection() {
  UniqueFd connection = listener_.accept_emulator(emulator_.pid());
  if (!connection) return;
  connection_ = std::move(connection);
  outcome_.emulator_connected = true;
  // The step before the batch waits for this byte, and takes it: the link is up, and the
  // door's first byte has somewhere to go. What the caller sent before it waits behind it.
  relay_.door_dialled();
  to_emulator();
}

void Session::from_caller(Moment now) {
  std::array<char, Relay::kReadSize> buffer;
  const Moved got = read_some(caller_->input, buffer);
  if (got.link == LinkState::closed) {
    caller_gone(now);
    return;
  }
  if (got.count == 0) return;
  outcome_.bytes_from_caller += got.count;
  std::string_view bytes(buffer.data(), got.count);
  // Straight on, so that a keystroke costs one wake-up; bytes that arrive before the
  // emulator has dialled wait for it.
  if (connection_ && relay_.passes_from_caller()) bytes.remove_prefix(write_to_emulator(bytes));
  // Only what reaches the door is the caller's activity: telnet's negotiations, NOPs and
  // other commands keep no session from idling out. The door's answer to it is not held.
  if (relay_.from_caller(bytes) > 0 || bytes.size() < got.count) {
    ending_.caller_active(now);
    hold_.caller_sent(now);
  }
  to_emulator();
  to_caller(now);
}

void Session::from_emulator(Moment now) {
  if (!connection_) return;  // closed by the write just before
  std::array<char, Relay::kReadSize> buffer;
  const Moved got = read_some(connection_.get(), buffer);
  if (got.link == LinkState::closed) {
    // The emulator closed its end: it is ending, or has ended.
    connection_.reset();
    look_for_door_hang_up(now);
    return;
  }
  if (got.count == 0) return;
  hold_.door_sent(now, got.count == buffer.size());
  if (!caller_open_) return;  // without a caller, nobody to hear it
  std::string_view bytes(buffer.data(), got.count);
  // Straight on, so that a packet costs one wake-up: the caller's side mostly takes it whole.
  if (relay_.passes_from_door(bytes)) bytes.remove_prefix(write_to_caller(bytes, now));
  if (!caller_open_ || bytes.empty()) return;
  relay_.from_door(bytes);
  to_caller(now);
}

void Session::to_emulator() {
  if (!connection_ || relay_.toward_door().empty()) return;
  relay_.sent_to_door(write_to_emulator(relay_.toward_door()));
}

void Session::to_caller(Moment now) {
  if (!caller_open_ || relay_.toward_caller().empty()) return;
  const std::size_t put = write_to_caller(relay_.toward_caller(), now);
  if (caller_open_) relay_.sent_to_caller(put);
}

std::size_t Session::write_to_emulator(std::string_view bytes) {
  const Moved put = write_some(connection_.get(), bytes);
  if (put.link == LinkState::closed) connection_.reset();
  return put.count;
}

std::size_t Session::write_to_caller(std::string_view bytes, Moment now) {
  const Moved put = write_some(caller_->output, bytes);
  if (put.link == LinkState::closed) {
    caller_gone(now);
    return 0;
  }
  outcome_.bytes_to_caller += put.count;
  return put.count;
}

void Session::caller_gone(Moment now) {
  caller_open_ = false;
  relay_.drop_toward_caller();
  // A hang-up gives the door its grace to end by itself.
  act(ending_.begin(SessionEnd::caller_hung_up, EndingWay::after_grace, now));
}

std::optional<Moment> Session::next_hang_up_check() const {
  if (!rules_.door_hung_up || !connection_ || ending_.phase() != SessionPhase::running) {
    return std::nullopt;
  }
  return hang_up_checked_ + rules_.door_hang_up_check;
}

void Session::check_door_hang_up(Moment now) {
  const std::optional<Moment> due = next_hang_up_check();
  if (due && now >= *due) look_for_door_hang_up(now);
}

void Session::look_for_door_hang_up(Moment now) {
  if (!rules_.door_hung_up || ending_.phase() != SessionPhase::running) return;
  hang_up_checked_ = now;
  if (!rules_.door_hung_up()) return;
  // What the door sent before it lowered DTR, its goodbye among it, may still wait on the
  // emulator's link, unread: it goes to the caller before the caller's link is closed.
  while (connection_ && caller_open_ && relay_.takes_from_door()) {
    std::array<char, Relay::kReadSize> buffer;
    const Moved got = read_some(connection_.get(), buffer);
    if (got.link == LinkState::closed) connection_.reset();
    if (got.count == 0) break;
    relay_.from_door(std::string_view(buffer.data(), got.count));
  }
  to_caller(now);
  if (caller_open_) {
    caller_open_ = false;
    relay_.drop_toward_caller();
    // A socket is hung up for the caller's side too; a terminal or pipes end with the session.
    if (caller_->input == caller_->output) ::shutdown(caller_->output, SHUT_RDWR);
  }
  act(ending_.begin(SessionEnd::door_hung_up, EndingWay::after_grace, now));
}

void Session::act(GroupAction action) {
  if (!emulator_running_) return;
  switch (action) {
    case GroupAction::none: return;
    case GroupAction::terminate: emulator_.signal(SIGTERM); return;
    case GroupAction::kill: emulator_.signal(SIGKILL); return;
  }
}

void Session::reap_emulator(Moment now) {
  if (!emulator_running_) return;
  const std::optional<ChildEnd> ended = emulator_.try_reap();
  if (!ended) return;
  emulator_running_ = false;
  outcome_.emulator = *ended;
  look_for_door_hang_up(now);
  ending_.emulator_ended(now);
}

}  // namespace

SessionOutcome run_session(std::optional<CallerEnds> caller, Relay relay,
                           EmulatorListener& listener, const ChildProcess& emulator,
                           const SignalPipe& signals, const SessionRules& rules) {
  return Session(caller, std::move(relay), listener, emulator, signals, rules).run();
}

}  // namespace tavik::door
