#include "door/door_session.h"

#include <errno.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "door/session_signals.h"
#include "door/telnet.h"

namespace tavik::door {

namespace {

// Enough for a screenful of a door's output many times over; a side that does not read stops
// the other side's reads until there is room again.
constexpr std::size_t kBufferRoom = 64 * 1024;
// How long the emulator's group has between SIGTERM and SIGKILL.
constexpr double kTermToKillSeconds = 2;
// How long the door's last bytes may take to reach a caller after the emulator has ended.
constexpr double kLastBytesSeconds = 5;
constexpr double kNever = std::numeric_limits<double>::infinity();

double seconds_now() {
  struct timespec now {};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// Reads what `fd` has now into `into`: the count, 0 at the end of the stream or on a failure
// that ends it, -1 when nothing is there yet.
ssize_t read_some(int fd, std::string& into) {
  char buffer[4096];
  const ssize_t got = ::read(fd, buffer, sizeof buffer);
  if (got > 0) into.append(buffer, static_cast<std::size_t>(got));
  if (got < 0 && (errno == EAGAIN || errno == EINTR)) return -1;
  return got < 0 ? 0 : got;
}

// Writes what `fd` takes now from the front of `from`; false when the other side is gone.
bool write_some(int fd, std::string& from, uint64_t& counted) {
  const ssize_t put = ::write(fd, from.data(), from.size());
  if (put < 0) return errno == EAGAIN || errno == EINTR;
  from.erase(0, static_cast<std::size_t>(put));
  counted += static_cast<uint64_t>(put);
  return true;
}

class Session {
 public:
  Session(CallerLink& caller, EmulatorLink& link, pid_t emulator, int signal_pipe,
          const SessionRules& rules)
      : caller_(caller),
        link_(link),
        emulator_(emulator),
        signal_pipe_(signal_pipe),
        rules_(rules),
        caller_open_(caller.output >= 0),
        started_(seconds_now()),
        last_caller_byte_(started_) {
    if (rules_.time_limit_seconds) limit_at_ = started_ + *rules_.time_limit_seconds;
  }

  SessionOutcome run();

 private:
  void handle_signals();
  void take_emulator_link();
  void from_caller();
  void from_emulator();
  // Write what the other side takes now; the rest waits for the next poll.
  void send_to_emulator();
  void send_to_caller();
  void check_timers(double now);
  // The caller is gone or a limit was reached: the door gets the grace period.
  void begin_ending(SessionEnd why, int signal_number = 0);
  void signal_emulator(int signal_number, double next_step);
  void reap_emulator();
  bool finished(double now) const;

  CallerLink& caller_;
  EmulatorLink& link_;
  pid_t emulator_;
  int signal_pipe_;
  SessionRules rules_;
  TelnetFilter telnet_;
  SessionOutcome outcome_;

  UniqueFd emulator_link_;
  bool caller_open_;                   // without a caller, the door's bytes go nowhere
  bool emulator_link_closed_ = false;  // once closed for an ending, never taken again
  bool ending_ = false;
  bool terminating_ = false;  // INT, TERM or QUIT came
  bool emulator_running_ = true;
  std::string to_emulator_;
  std::string to_caller_;

  double started_;
  double last_caller_byte_;
  double limit_at_ = kNever;
  double grace_ends_ = kNever;  // SIGTERM to the emulator's group then
  double kill_at_ = kNever;     // SIGKILL then
  double give_up_at_ = kNever;  // the last bytes to the caller until then
};

SessionOutcome Session::run() {
  while (true) {
    const double now = seconds_now();
    check_timers(now);
    if (finished(now)) break;

    struct pollfd watched[5];
    nfds_t count = 0;
    auto watch = [&](int fd, short events) -> int {
      if (fd < 0 || events == 0) return -1;
      watched[count] = {fd, events, 0};
      return static_cast<int>(count++);
    };
    const int signals = watch(signal_pipe_, POLLIN);
    const bool listening = emulator_running_ && !emulator_link_ && !emulator_link_closed_;
    const int listener = watch(listening ? link_.listener() : -1, POLLIN);
    const int emulator = watch(emulator_link_.get(),
                               static_cast<short>((to_caller_.size() < kBufferRoom ? POLLIN : 0) |
                                                  (to_emulator_.empty() ? 0 : POLLOUT)));
    const bool reading_caller = caller_open_ && !ending_ && to_emulator_.size() < kBufferRoom;
    const int caller_in = watch(reading_caller ? caller_.input : -1, POLLIN);
    const int caller_out =
        watch(caller_open_ && !to_caller_.empty() ? caller_.output : -1, POLLOUT);

    const double next = std::min({limit_at_, grace_ends_, kill_at_, give_up_at_,
                                  rules_.idle_limit_seconds && !ending_
                                      ? last_caller_byte_ + *rules_.idle_limit_seconds
                                      : kNever});
    int timeout = -1;
    if (next != kNever) timeout = static_cast<int>(std::ceil(std::max(0.0, next - now) * 1000));
    if (::poll(watched, count, timeout) < 0 && errno != EINTR) break;

    auto ready = [&](int index) { return index >= 0 && watched[index].revents != 0; };
    if (ready(signals)) handle_signals();
    if (ready(listener)) take_emulator_link();
    if (ready(caller_in)) from_caller();
    if (ready(emulator)) from_emulator();
    if (ready(caller_out)) send_to_caller();
  }
  if (emulator_running_) {
    // Only a failed poll leaves the loop with the emulator still there.
    ::kill(-emulator_, SIGKILL);
    reap_emulator();
  }
  return outcome_;
}

bool Session::finished(double now) const {
  if (emulator_running_) return false;
  // The door's last bytes: all that the emulator's link still holds, then all that is
  // waiting for the caller, unless the caller is gone or takes too long.
  if (emulator_link_ && now < give_up_at_) return false;
  return !caller_open_ || to_caller_.empty() || now >= give_up_at_;
}

void Session::handle_signals() {
  while (const int signal_number = next_caught_signal(signal_pipe_)) {
    if (signal_number == SIGCHLD) {
      reap_emulator();
    } else if (signal_number == SIGHUP) {
      begin_ending(SessionEnd::signal, SIGHUP);
    } else if (!terminating_) {
      // INT, TERM or QUIT: the session ends now, whatever it was waiting for.
      terminating_ = true;
      outcome_.end = SessionEnd::signal;
      outcome_.signal_number = signal_number;
      ending_ = true;
      emulator_link_.reset();
      emulator_link_closed_ = true;
      signal_emulator(SIGTERM, seconds_now() + kTermToKillSeconds);
    }
  }
}

void Session::take_emulator_link() {
  UniqueFd connection = link_.accept_own();
  if (!connection) return;
  emulator_link_ = std::move(connection);
  outcome_.emulator_connected = true;
  // The step before the batch waits for this byte, and takes it: the link is up, and the
  // door's first byte has somewhere to go.
  to_emulator_.insert(0, 1, '\0');
  send_to_emulator();
}

void Session::from_caller() {
  std::string bytes;
  const ssize_t got = read_some(caller_.input, bytes);
  if (got == 0) {
    caller_open_ = false;
    begin_ending(SessionEnd::caller_hung_up);
    return;
  }
  if (got < 0) return;
  outcome_.bytes_from_caller += static_cast<uint64_t>(got);
  last_caller_byte_ = seconds_now();
  if (rules_.telnet) {
    telnet_.from_caller(bytes, to_emulator_, to_caller_);
    send_to_caller();
  } else {
    to_emulator_ += bytes;
  }
  // Bytes that arrive before the emulator's link is up wait for it.
  send_to_emulator();
}

void Session::send_to_emulator() {
  if (!emulator_link_ || to_emulator_.empty()) return;
  uint64_t sent = 0;
  if (!write_some(emulator_link_.get(), to_emulator_, sent)) emulator_link_.reset();
}

void Session::send_to_caller() {
  if (!caller_open_ || to_caller_.empty()) return;
  if (!write_some(caller_.output, to_caller_, outcome_.bytes_to_caller)) {
    begin_ending(SessionEnd::caller_hung_up);
  }
}

void Session::from_emulator() {
  send_to_emulator();
  if (!emulator_link_ || to_caller_.size() >= kBufferRoom) return;
  std::string bytes;
  const ssize_t got = read_some(emulator_link_.get(), bytes);
  if (got == 0) {
    // The emulator closed its end: it is ending, or has ended.
    emulator_link_.reset();
    return;
  }
  if (got < 0) return;
  if (!caller_open_) return;  // nobody to hear it
  if (rules_.telnet) {
    TelnetFilter::from_door(bytes, to_caller_);
  } else {
    to_caller_ += bytes;
  }
  // Straight on, so that a packet costs one wake-up: the caller's side mostly takes it whole.
  send_to_caller();
}

void Session::check_timers(double now) {
  if (!ending_ && now >= limit_at_) begin_ending(SessionEnd::time_limit);
  if (!ending_ && rules_.idle_limit_seconds &&
      now >= last_caller_byte_ + *rules_.idle_limit_seconds) {
    begin_ending(SessionEnd::idle_limit);
  }
  if (now >= grace_ends_) {
    grace_ends_ = kNever;
    signal_emulator(SIGTERM, now + kTermToKillSeconds);
  }
  if (now >= kill_at_) {
    kill_at_ = kNever;
    signal_emulator(SIGKILL, kNever);
  }
}

void Session::begin_ending(SessionEnd why, int signal_number) {
  if (why == SessionEnd::caller_hung_up) {
    caller_open_ = false;
    to_caller_.clear();
  }
  if (ending_) return;
  ending_ = true;
  limit_at_ = kNever;
  outcome_.end = why;
  outcome_.signal_number = signal_number;
  // Closing the emulator's link drops DSR, which a FOSSIL door (through the driver) and a
  // door that watches DSR see as carrier lost; DCD stays on. A door that does not end by
  // itself is ended for it after the grace period, at once when the driver's watchdog is on.
  emulator_link_.reset();
  emulator_link_closed_ = true;
  to_emulator_.clear();
  if (emulator_running_) {
    const bool watched = rules_.watchdog_on && rules_.watchdog_on();
    grace_ends_ = seconds_now() + (watched ? 0 : rules_.hangup_grace_seconds);
  }
}

void Session::signal_emulator(int signal_number, double next_step) {
  if (!emulator_running_) return;
  outcome_.emulator_ended_by_us = true;
  ::kill(-emulator_, signal_number);
  grace_ends_ = kNever;
  kill_at_ = next_step;
}

void Session::reap_emulator() {
  if (!emulator_running_) return;
  // Seen ended but not yet reaped, the group's number is still the emulator's own: whatever
  // else of it is left is ended with it.
  siginfo_t info{};
  if (::waitid(P_PID, static_cast<id_t>(emulator_), &info, WEXITED | WNOHANG | WNOWAIT) != 0 ||
      info.si_pid == 0) {
    return;
  }
  ::kill(-emulator_, SIGKILL);
  int status = 0;
  if (::waitpid(emulator_, &status, 0) != emulator_) return;
  emulator_running_ = false;
  outcome_.emulator_status = status;
  grace_ends_ = kill_at_ = kNever;
  give_up_at_ = seconds_now() + kLastBytesSeconds;
}

}  // namespace

SessionOutcome run_session(CallerLink& caller, EmulatorLink& link, pid_t emulator, int signal_pipe,
                           const SessionRules& rules) {
  return Session(caller, link, emulator, signal_pipe, rules).run();
}

}  // namespace tavik::door
