#include "door/door_run.h"

#include <errno.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "door/base/exit_status.h"
#include "door/base/session_log.h"
#include "door/base/session_signals.h"
#include "door/base/session_step.h"
#include "door/links/caller_link.h"
#include "door/links/emulator_listener.h"
#include "door/links/relay.h"
#include "door/links/terminal_finding.h"
#include "door/session/door_session.h"
#include "door/session/emulator_process.h"
#include "door/session/node_directory.h"
#include "door/session/private_directory.h"
#include "door/session/session_guard.h"
#include "door/session/session_report.h"
#include "door/session/tavik_run.h"

namespace tavik::door {

namespace {

// What a session holds once it has the node, let go in one order however the session ends:
// the batch cut first (it holds the caller's password, and no door needs it any more), then
// the caller's link with its terminal and flags, the private directory, the guard, and last
// the node's lock, so that the next session never meets a half-ended one.
class SessionHold {
 public:
  explicit SessionHold(NodeDirectory taken) : node(std::move(taken)) {}
  SessionHold(const SessionHold&) = delete;
  SessionHold& operator=(const SessionHold&) = delete;
  ~SessionHold() {
    NodeDirectory::cut_batch();
    caller.reset();
    private_directory.remove();
    guard.dismiss();
  }

  // Members go in the reverse of their order here, after the destructor's body: `node`,
  // declared first, goes last, and the node's lock with it.
  NodeDirectory node;
  SessionGuard guard;
  PrivateDirectory private_directory;
  std::optional<CallerLink> caller;
};

const char* link_name(LinkKind link) {
  switch (link) {
    case LinkKind::com1: return "--com1";
    case LinkKind::stdio: return "--stdio";
    case LinkKind::socket_fd: return "--socket-fd";
    case LinkKind::listen: return "--listen";
    case LinkKind::none: return "none";
  }
  __builtin_unreachable();  // every LinkKind returns above, as -Wswitch holds the switch to it
}

std::string error_text() { return strerror(errno); }

// What a telnet caller said of its terminal, for the session's lines.
std::string terminal_line(const TelnetFilter& telnet) {
  std::string line = "the caller's terminal: type ";
  line += telnet.terminal_type() ? *telnet.terminal_type() : "not told";
  return line + ", window " + window_text(telnet.window());
}

SessionRules session_rules(const DoorOptions& options, const PrivateDirectory& directory) {
  SessionRules rules;
  rules.door_watched = [&directory] { return directory.watchdog_on(); };
  if (options.fossil_driver) rules.door_hung_up = [&directory] { return directory.door_hung_up(); };
  rules.hangup_grace = duration_of_seconds(options.hangup_grace_seconds);
  if (options.time_limit_seconds)
    rules.time_limit = duration_of_seconds(*options.time_limit_seconds);
  if (options.idle_limit_seconds)
    rules.idle_limit = duration_of_seconds(*options.idle_limit_seconds);
  return rules;
}

// The caller's link as the session's loop takes it; none when there is no caller.
std::optional<CallerEnds> caller_ends(const CallerLink& caller) {
  if (caller.input < 0) return std::nullopt;
  return CallerEnds{caller.input, caller.output};
}

class DoorRun {
 public:
  explicit DoorRun(const SessionPlan& plan) : plan_(plan), options_(plan.options) {}
  int run();

 private:
  std::optional<Stop> refused_option();
  Step<CallerLink> wait_for_caller(const SignalPipe& signals);
  void tell_caller_node_busy(const CallerLink* answered);
  // The node, locked and entered; `answered` is --listen's caller, when one has been answered,
  // told should the node be busy.
  Step<NodeDirectory> take_node(const CallerLink* answered);
  // The private directory, the guard and the emulator's port, which it gives.
  Step<EmulatorListener> prepare(SessionHold& held);
  int run_door(SessionHold& held, EmulatorListener& listener, const SignalPipe& signals);
  // The caller's set, as given or found, the caller's terminal asked through `relay` when it
  // is to be found; the line that says which and why goes into the door's start line.
  Step<CharsetFinding> caller_charset(const CallerLink& caller, Relay& relay,
                                      const SignalPipe& signals);
  int stop_with(const Stop& stop);
  int say(const Report& report);

  const SessionPlan& plan_;
  const DoorOptions& options_;
  SessionLog log_;
};

int DoorRun::run() {
  if (const std::optional<Stop> refused = refused_option()) return stop_with(*refused);
  if (const std::optional<Stop> missing = missing_program(plan_)) return stop_with(*missing);
  if (::geteuid() == 0) {
    log_.say(
        "running as root: the door gets root's rights on drive C:; run tavik-door as the node's "
        "user (see SECURITY in tavik-door(1))");
  }
  std::optional<SignalPipe> signals = SignalPipe::catch_session_signals();
  if (!signals) return stop_with({setup_failed, "cannot catch signals: " + error_text()});
  // --listen answers its caller before the node is taken, so that the wait holds no lock and a
  // caller who finds the node busy is told so.
  std::optional<CallerLink> answered;
  if (options_.link == LinkKind::listen) {
    Step<CallerLink> caller = wait_for_caller(*signals);
    if (caller.stopped()) return stop_with(caller.stop());
    answered.emplace(std::move(caller.made()));
  }
  Step<NodeDirectory> node = take_node(answered ? &*answered : nullptr);
  if (node.stopped()) return stop_with(node.stop());
  // Asked for tavik's help or version, tavik answers and no door starts.
  if (options_.settings == "--help" || options_.settings == "--version") {
    return say(report_tavik_run(run_tavik(plan_.tavik.path, options_.settings,
                                          node.made().lock_descriptor(), TavikOutput::inherited,
                                          *signals)));
  }
  log_.say("session on " + node.made().path() + ", caller's link " + link_name(options_.link));
  SessionHold held(std::move(node.made()));
  Step<EmulatorListener> listener = prepare(held);
  if (listener.stopped()) return stop_with(listener.stop());
  if (answered) {
    held.caller.emplace(std::move(*answered));
  } else {
    Step<CallerLink> caller = CallerLink::open(options_, *signals, log_);
    if (caller.stopped()) return stop_with(caller.stop());
    held.caller.emplace(std::move(caller.made()));
  }
  log_.say(held.caller->opened());
  const Report tavik = report_tavik_run(
      run_tavik(plan_.tavik.path, options_.settings, held.node.lock_descriptor(),
                options_.link == LinkKind::stdio ? TavikOutput::discarded : TavikOutput::inherited,
                *signals));
  if (tavik.status != door_ran) return say(tavik);
  return run_door(held, listener.made(), *signals);
}

// The command line's values that only the host can check.
std::optional<Stop> DoorRun::refused_option() {
  if (!options_.conf.empty()) {
    struct stat status {};
    if (::stat(options_.conf.c_str(), &status) != 0 || !S_ISREG(status.st_mode) ||
        ::access(options_.conf.c_str(), R_OK) != 0) {
      return Stop{usage_error, "--conf: no readable file " + options_.conf, UsageLine::shown};
    }
  }
  if (options_.link == LinkKind::socket_fd && !is_connected_stream_socket(options_.socket_fd)) {
    return Stop{
        usage_error,
        "--socket-fd " + std::to_string(options_.socket_fd) + ": not a connected stream socket",
        UsageLine::shown};
  }
  // Made only once the rest of the command line is taken.
  if (!options_.log.empty()) {
    if (const std::optional<std::string> refusal = log_.append_to(options_.log)) {
      return Stop{usage_error, *refusal, UsageLine::shown};
    }
  }
  return std::nullopt;
}

// --listen: the node's directory is looked at before anything listens, so that a node that
// is not there is said at once, not to the first caller; then the caller is waited for.
Step<CallerLink> DoorRun::wait_for_caller(const SignalPipe& signals) {
  struct stat status {};
  if (::stat(options_.node.c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) {
    return Stop{usage_error, "no node directory " + options_.node, UsageLine::shown};
  }
  return CallerLink::open(options_, signals, log_);
}

// A caller who is on the line already when the node turns out busy is told so in one line of
// plain text (fit for telnet too), rather than meeting a link that closes without a word.
// --com1 has not dialled the board yet, and the board speaks to its own caller.
void DoorRun::tell_caller_node_busy(const CallerLink* answered) {
  int to_caller = -1;
  switch (options_.link) {
    case LinkKind::listen:
      if (answered == nullptr) return;
      to_caller = answered->output;
      break;
    case LinkKind::socket_fd: to_caller = options_.socket_fd; break;
    case LinkKind::stdio: to_caller = STDOUT_FILENO; break;
    case LinkKind::com1:
    case LinkKind::none: return;
  }
  write_all(to_caller, "This node is busy with another caller; please call again later.\r\n");
}

Step<NodeDirectory> DoorRun::take_node(const CallerLink* answered) {
  NodeDirectory node;
  const std::string& path = options_.node;
  switch (node.open(path)) {
    case NodeDirectory::Opened::locked: return node;
    case NodeDirectory::Opened::lockless:
      log_.say("the node directory " + path +
               " is on a file system that cannot lock: the session goes on unguarded against a "
               "second one, as tavik's run does");
      return node;
    case NodeDirectory::Opened::missing:
      return Stop{usage_error, "no node directory " + path, UsageLine::shown};
    case NodeDirectory::Opened::unreadable:
      return Stop{node_busy,
                  "the node directory " + path +
                      " may not be read, so the session cannot have it to itself; the door is "
                      "not started"};
    case NodeDirectory::Opened::failed:
      return Stop{setup_failed, "cannot open the node directory " + path + ": " + error_text() +
                                    "; the door is not started"};
    case NodeDirectory::Opened::not_entered:
      return Stop{node_busy, "the node directory " + path + " cannot be entered: " + error_text() +
                                 "; the door is not started"};
    case NodeDirectory::Opened::busy:
      tell_caller_node_busy(answered);
      return Stop{node_busy,
                  "another session is using the node " + path + "; the door is not started"};
  }
  __builtin_unreachable();  // every Opened returns above, as -Wswitch holds the switch to it
}

Step<EmulatorListener> DoorRun::prepare(SessionHold& held) {
  Step<PrivateDirectory> made = PrivateDirectory::make(plan_.private_parent);
  if (made.stopped()) return made.stop();
  held.private_directory = std::move(made.made());
  Step<SessionGuard> guard =
      SessionGuard::start(held.node.lock_descriptor(), held.private_directory);
  if (guard.stopped()) return guard.stop();
  held.guard = std::move(guard.made());
  Step<EmulatorListener> listener = EmulatorListener::listen();
  if (listener.stopped()) return listener;
  if (const std::optional<Stop> unfilled = held.private_directory.fill(
          held.node.path(),
          emulator_configuration(listener.made().port(),
                                 duration_of_seconds(options_.hangup_grace_seconds)))) {
    return *unfilled;
  }
  return listener;
}

Step<CharsetFinding> DoorRun::caller_charset(const CallerLink& caller, Relay& relay,
                                             const SignalPipe& signals) {
  const CharsetChoice choice = charset_choice(options_);
  const bool ask = choice == CharsetChoice::automatic;
  const TerminalFound found =
      find_caller_terminal(caller.input, caller.output, relay, ask,
                           choice == CharsetChoice::utf8 ? Charset::utf8 : Charset::cp437, signals);
  if (found.ending_signal) {
    return Stop{status_of_signal(*found.ending_signal),
                ended_by_signal(*found.ending_signal) +
                    " while asking the caller's terminal; the door is not started"};
  }
  if (found.caller_hung_up) {
    return Stop{caller_hung_up,
                "the caller hung up while its terminal was asked; the door is not started"};
  }
  CharsetFinding finding = found.charset;
  if (ask) return finding;
  finding.how = options_.charset ? std::string("given")
                                 : std::string("the default for ") + link_name(options_.link);
  return finding;
}

int DoorRun::run_door(SessionHold& held, EmulatorListener& listener, const SignalPipe& signals) {
  held.caller->make_nonblocking();
  Relay relay(options_.telnet ? CallerProtocol::telnet : CallerProtocol::raw);
  Step<CharsetFinding> charset = caller_charset(*held.caller, relay, signals);
  if (charset.stopped()) return stop_with(charset.stop());
  if (options_.telnet) {
    log_.say(terminal_line(relay.telnet()));
    if (const std::optional<WindowSize> window = relay.telnet().window()) {
      relay.from_door(small_window_line(*window));
    }
  }
  log_.say("starting the door in DOSBox on " + held.node.path() + ", the caller's characters in " +
           std::string(charset_name(charset.made().charset)) + " (" + charset.made().how + ")");
  Step<ChildProcess> emulator =
      start_session_emulator(*plan_.emulator, options_.conf,
                             options_.fossil_driver ? FossilDriver::loaded : FossilDriver::left_out,
                             charset.made().charset, held.private_directory);
  if (emulator.stopped()) return stop_with(emulator.stop());
  if (!held.guard.watch(emulator.made().pid())) {
    log_.say("the session's guard was not told of the emulator: " + error_text() +
             "; should tavik-door be killed, the emulator ends by its parent-death signal alone");
  }
  const Moment started = SessionClock::now();
  const SessionOutcome outcome =
      run_session(caller_ends(*held.caller), std::move(relay), listener, emulator.made(), signals,
                  session_rules(options_, held.private_directory));
  const SessionClock::duration took = SessionClock::now() - started;
  // A caller whom the board takes back gets a terminal as the board left it; one who hung up,
  // or whom the door hung up on, is gone.
  if ((options_.link == LinkKind::stdio || options_.link == LinkKind::socket_fd) &&
      !outcome.ended_for(SessionEnd::caller_hung_up) &&
      !outcome.ended_for(SessionEnd::door_hung_up)) {
    held.caller->reset_terminal();
  }
  const Report report = report_session(
      {outcome, outcome.emulator,
       held.private_directory.batch_ended() ? BatchEnd::reached : BatchEnd::not_reached,
       listener.refused()});
  say(report);
  // The log can hold what the door was handed, the caller's password included: it is shown
  // only when asked for or when the emulator failed by itself.
  if (options_.verbose || report.status == emulator_failed) {
    show_emulator_log(held.private_directory, log_);
  }
  log_.say(session_totals(outcome, took));
  return report.status;
}

int DoorRun::stop_with(const Stop& stop) {
  log_.say(stop.why);
  if (stop.usage == UsageLine::shown) std::fputs(kUsage, stderr);
  return stop.status;
}

int DoorRun::say(const Report& report) {
  for (const std::string& line : report.lines) log_.say(line);
  return report.status;
}

}  // namespace

int run_door_session(const SessionPlan& plan) { return DoorRun(plan).run(); }

}  // namespace tavik::door
