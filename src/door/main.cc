// tavik-door: one door session on a BBS node, from the caller's connect to the hang-up. See
// tavik-door(1).
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <span>
#include <string>

#include "door/door_options.h"
#include "door/door_session.h"
#include "door/exit_status.h"
#include "door/node_check.h"
#include "door/node_directory.h"
#include "door/private_directory.h"
#include "door/programs.h"
#include "door/session_guard.h"
#include "door/session_log.h"
#include "door/session_signals.h"

#ifndef TAVIK_VERSION
#define TAVIK_VERSION "unknown"
#endif

namespace tavik::door {
namespace {

// Descriptors 0 to 2 that tavik-door was started without are opened on /dev/null, so that no
// file the session opens takes their place and gets another's output.
void open_standard_descriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) < 0 && ::open("/dev/null", O_RDWR) != fd) std::_Exit(usage_error);
  }
}

int status_of(int wait_status) {
  if (WIFSIGNALED(wait_status)) return status_of_signal(WTERMSIG(wait_status));
  return WEXITSTATUS(wait_status);
}

std::string seconds_text(double seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", seconds);
  return text;
}

const char* link_name(const DoorOptions& options) {
  switch (options.link) {
    case LinkKind::com1: return "--com1";
    case LinkKind::stdio: return "--stdio";
    case LinkKind::socket_fd: return "--socket-fd";
    case LinkKind::none: break;
  }
  return "none";
}

class DoorRun {
 public:
  explicit DoorRun(const DoorOptions& options) : options_(options) {}
  int run();

 private:
  std::optional<int> check_command_line();
  std::optional<int> take_node();
  std::optional<int> open_caller_link();
  int run_tavik(const std::string& settings, int output);
  int run_emulator();
  void show_emulator_output();

  DoorOptions options_;
  SessionLog log_;
  std::string tavik_;
  std::string emulator_;
  int signals_ = -1;
  NodeDirectory node_;
  PrivateDirectory private_;
  SessionGuard guard_;
  CallerLink caller_;
  std::optional<RawTerminal> terminal_;
  EmulatorLink link_;
};

std::optional<int> DoorRun::check_command_line() {
  if (!options_.conf.empty()) {
    options_.conf = absolute_path(options_.conf);
    struct stat status {};
    if (::stat(options_.conf.c_str(), &status) != 0 || !S_ISREG(status.st_mode) ||
        ::access(options_.conf.c_str(), R_OK) != 0) {
      log_.say("--conf: no readable file " + options_.conf);
      std::fputs(kUsage, stderr);
      return usage_error;
    }
  }
  if (options_.link == LinkKind::socket_fd && !is_connected_stream_socket(options_.socket_fd)) {
    log_.say("--socket-fd " + std::to_string(options_.socket_fd) +
             ": not a connected stream socket");
    std::fputs(kUsage, stderr);
    return usage_error;
  }
  // Made only once the rest of the command line is taken.
  if (!options_.log.empty() && !log_.append_to(absolute_path(options_.log))) {
    log_.say("--log: cannot append to " + options_.log + ": " + strerror(errno));
    std::fputs(kUsage, stderr);
    return usage_error;
  }
  const char* named = std::getenv("TAVIK");
  const std::string tavik = named != nullptr && named[0] != '\0' ? named : "tavik";
  const Program program = find_program(tavik);
  if (program.found == Program::Found::missing) {
    log_.say(
        named != nullptr && tavik.find('/') != std::string::npos
            ? "TAVIK=" + program.path +
                  ": no such file; set TAVIK= to the path of the tavik program"
            : tavik +
                  " is not installed or not on PATH; set TAVIK= to the path of the tavik program");
    return not_found;
  }
  if (program.found == Program::Found::not_executable) {
    log_.say("TAVIK=" + program.path +
             " is not an executable program; set TAVIK= to the path of the tavik program");
    return not_executable;
  }
  tavik_ = program.path;
  const Program emulator = find_program("dosbox");
  if (emulator.found != Program::Found::yes) {
    log_.say("dosbox is not installed or not on PATH; the door cannot start");
    return not_found;
  }
  emulator_ = emulator.path;
  return std::nullopt;
}

std::optional<int> DoorRun::take_node() {
  switch (node_.open(options_.node)) {
    case NodeDirectory::Opened::locked: return std::nullopt;
    case NodeDirectory::Opened::missing:
      log_.say("no node directory " + options_.node);
      std::fputs(kUsage, stderr);
      return usage_error;
    case NodeDirectory::Opened::unreadable:
      log_.say(
          "the node directory " + options_.node +
          " may not be read, so the session cannot have it to itself; the door is not started");
      return node_busy;
    case NodeDirectory::Opened::busy:
      log_.say("another session is using the node " + options_.node + "; the door is not started");
      return node_busy;
  }
  return node_busy;
}

std::optional<int> DoorRun::open_caller_link() {
  switch (options_.link) {
    case LinkKind::none: log_.say("no caller's link: COM1 leads nowhere"); return std::nullopt;
    case LinkKind::com1: {
      const std::string where = options_.host + ":" + std::to_string(options_.port);
      std::string why;
      int ending_signal = 0;
      caller_.owned =
          connect_to_board(options_.host, options_.port, options_.connect_timeout_seconds, signals_,
                           ending_signal, why);
      if (ending_signal != 0) {
        log_.say(std::string("ended by signal ") + sigabbrev_np(ending_signal) +
                 " while connecting to " + where);
        return status_of_signal(ending_signal);
      }
      if (!caller_.owned) {
        log_.say("the caller never connected: nobody answered at " + where + " within " +
                 seconds_text(options_.connect_timeout_seconds) + " s (" + why +
                 "); the door is not started");
        return caller_never_connected;
      }
      caller_.input = caller_.output = caller_.owned.get();
      log_.say("the caller is connected: " + where);
      return std::nullopt;
    }
    case LinkKind::stdio:
      caller_.input = STDIN_FILENO;
      caller_.output = STDOUT_FILENO;
      terminal_.emplace(STDIN_FILENO);
      log_.say(terminal_->is_terminal()
                   ? "the caller is connected: standard input and output, a terminal set raw"
                   : "the caller is connected: standard input and output");
      return std::nullopt;
    case LinkKind::socket_fd:
      caller_.input = caller_.output = options_.socket_fd;
      ::fcntl(options_.socket_fd, F_SETFD, FD_CLOEXEC);
      log_.say("the caller is connected: the socket on descriptor " +
               std::to_string(options_.socket_fd));
      return std::nullopt;
  }
  return std::nullopt;
}

int DoorRun::run_tavik(const std::string& settings, int output) {
  std::vector<std::string> arguments = {tavik_};
  if (!settings.empty()) arguments.push_back(settings);
  ChildSetup setup;
  setup.output = output;
  // The session's lock goes down to tavik, named, so that tavik takes it on that descriptor
  // and on no other it inherits.
  setup.kept_descriptor = node_.lock_descriptor();
  setup.environment.push_back("TAVIK_LOCK_FD=" + std::to_string(kKeptDescriptorNumber));
  // tavik cuts the batch it is writing when it is sent SIGTERM.
  setup.parent_death_signal = SIGTERM;
  const pid_t child = start_child(arguments, setup);
  if (child < 0) return not_found;
  // A signal to tavik-door meanwhile goes on to tavik, which leaves no batch, and then ends
  // the session by that signal.
  int ending_signal = 0;
  while (true) {
    struct pollfd watched = {signals_, POLLIN, 0};
    ::poll(&watched, 1, -1);
    while (const int signal_number = next_caught_signal(signals_)) {
      if (signal_number != SIGCHLD) {
        ending_signal = signal_number;
        ::kill(child, signal_number);
      }
    }
    int status = 0;
    if (::waitpid(child, &status, WNOHANG) == child) {
      return ending_signal != 0 ? status_of_signal(ending_signal) : status_of(status);
    }
  }
}

int DoorRun::run() {
  if (const std::optional<int> refused = check_command_line()) return *refused;
  // Before the node is the current directory: a relative TMPDIR is the caller's.
  const std::string private_parent = private_directory_parent();
  signals_ = catch_session_signals();
  if (signals_ < 0) {
    log_.say(std::string("cannot catch signals: ") + strerror(errno));
    return setup_failed;
  }
  if (const std::optional<int> refused = take_node()) return *refused;
  // Asked for tavik's help or version, tavik answers and no door starts.
  if (options_.settings == "--help" || options_.settings == "--version") {
    return run_tavik(*options_.settings, -1);
  }
  log_.say("session on " + node_.path() + ", caller's link " + link_name(options_));
  if (!private_.make(private_parent) || !guard_.start(node_.lock_descriptor(), private_.path()) ||
      !link_.listen() || !private_.fill(node_.path(), link_.port())) {
    log_.say("cannot make the session's private directory under " + private_parent + ": " +
             strerror(errno));
    NodeDirectory::cut_batch();
    return setup_failed;
  }
  int status = 0;
  if (const std::optional<int> refused = open_caller_link()) {
    status = *refused;
  } else {
    // With the caller on standard output, tavik's messages would be the caller's screen.
    const int tavik_output =
        options_.link == LinkKind::stdio ? ::open("/dev/null", O_WRONLY | O_CLOEXEC) : -1;
    status = run_tavik(options_.settings.value_or(""), tavik_output);
    if (tavik_output >= 0) ::close(tavik_output);
    if (status != 0) {
      log_.say("tavik ended with status " + std::to_string(status) +
               "; the door is not started (see tavik(1), EXIT STATUS)");
    } else {
      status = run_emulator();
    }
  }
  // The batch holds the caller's password, and no door needs it any more.
  NodeDirectory::cut_batch();
  terminal_.reset();
  private_.remove();
  guard_.dismiss();
  return status;
}

void DoorRun::show_emulator_output() {
  log_.say("dosbox's output:");
  FILE* output = std::fopen(private_.file("emulator.log").c_str(), "r");
  if (output == nullptr) return;
  char line[1024];
  while (std::fgets(line, sizeof line, output) != nullptr) {
    std::fputs("  ", stderr);
    std::fputs(line, stderr);
  }
  std::fclose(output);
}

int DoorRun::run_emulator() {
  std::vector<std::string> arguments = {emulator_, "-conf", "dosbox.conf"};
  // The sysop's configuration after ours, so that its settings win.
  if (!options_.conf.empty()) arguments.insert(arguments.end(), {"-conf", options_.conf});
  // Every command names a path inside the private directory, relative to it: `node` links to
  // the node's directory, and `dos` holds the steps before and after the batch and the FOSSIL
  // driver. The driver arms nothing until a door opens the port, so READY.COM after it drives
  // the UART as before; a second driver, the sysop's, is refused by it, or by the sysop's.
  std::vector<const char*> commands = {"mount c node", "mount d dos", "c:"};
  if (options_.fossil_driver) commands.push_back("D:\\FOSSIL.COM");
  commands.insert(commands.end(), {"D:\\READY.COM", "call TAVIK.BAT", "D:\\ENDED.COM", "exit"});
  for (const char* command : commands) arguments.insert(arguments.end(), {"-c", command});
  UniqueFd output(::open(private_.file("emulator.log").c_str(),
                         O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
  ChildSetup setup;
  setup.directory = private_.path();
  setup.output = setup.error = output.get();
  setup.own_process_group = true;
  setup.parent_death_signal = SIGKILL;
  // DOSBox reads and writes its settings under HOME and the current directory: both are the
  // private directory, so the sysop's ~/.dosbox is never read or made. Without a display SDL
  // draws nowhere and plays nothing.
  setup.environment = {"HOME=" + private_.path()};
  if (std::getenv("DISPLAY") == nullptr && std::getenv("WAYLAND_DISPLAY") == nullptr) {
    setup.environment.insert(setup.environment.end(),
                             {"SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=dummy"});
  }
  if (!output) {
    log_.say("cannot write the emulator's log in " + private_.path() + ": " + strerror(errno));
    return setup_failed;
  }
  log_.say("starting the door in DOSBox on " + node_.path());
  const pid_t emulator = start_child(arguments, setup);
  if (emulator < 0) {
    log_.say(std::string("cannot start dosbox: ") + strerror(errno));
    return emulator_failed;
  }
  guard_.watch(emulator);

  // The links never block the session's one loop; each descriptor gets its own mode back.
  struct SavedFlags {
    int fd;
    int flags;
  };
  std::vector<SavedFlags> saved;
  for (int fd : {caller_.input, caller_.output}) {
    if (fd < 0) continue;
    saved.push_back({fd, ::fcntl(fd, F_GETFL)});
    set_nonblocking(fd, true);
  }
  SessionRules rules;
  rules.telnet = options_.telnet;
  rules.hangup_grace_seconds = options_.hangup_grace_seconds;
  if (options_.time_limit_minutes) rules.time_limit_seconds = *options_.time_limit_minutes * 60;
  if (options_.idle_limit_minutes) rules.idle_limit_seconds = *options_.idle_limit_minutes * 60;
  rules.watchdog_on = [this] { return private_.watchdog_on(); };
  struct timespec started {};
  ::clock_gettime(CLOCK_MONOTONIC, &started);
  const SessionOutcome outcome = run_session(caller_, link_, emulator, signals_, rules);
  struct timespec ended {};
  ::clock_gettime(CLOCK_MONOTONIC, &ended);
  for (const SavedFlags& entry : saved) {
    if (entry.flags >= 0) ::fcntl(entry.fd, F_SETFL, entry.flags);
  }

  int status = door_ran;
  switch (outcome.end) {
    case SessionEnd::caller_hung_up:
      log_.say("the caller hung up");
      status = caller_hung_up;
      break;
    case SessionEnd::time_limit:
      log_.say("the time limit was reached");
      status = limit_reached;
      break;
    case SessionEnd::idle_limit:
      log_.say("the idle limit was reached: nothing came from the caller");
      status = limit_reached;
      break;
    case SessionEnd::signal:
      log_.say(std::string("ended by signal ") + sigabbrev_np(outcome.signal_number));
      status = status_of_signal(outcome.signal_number);
      break;
    case SessionEnd::emulator_ended: break;
  }
  if (!outcome.emulator_connected) {
    log_.say(
        "the emulator's COM1 never dialled the session: the door had no caller (does --conf "
        "set serial1?)");
  }
  if (link_.refused() > 0) {
    log_.say("refused " + std::to_string(link_.refused()) +
             " connection(s) to the emulator's port from another user");
  }
  const int wait_status = outcome.emulator_status;
  const bool batch_ended = private_.batch_ended();
  if (WIFSIGNALED(wait_status)) {
    log_.say("the door ended: dosbox was ended by signal " +
             std::string(sigabbrev_np(WTERMSIG(wait_status))));
  } else {
    log_.say("the door ended: dosbox exited with status " +
             std::to_string(WEXITSTATUS(wait_status)) +
             (batch_ended ? "" : ", before the batch's end"));
  }
  const bool emulator_well = WIFEXITED(wait_status) && WEXITSTATUS(wait_status) == 0 && batch_ended;
  if (outcome.end == SessionEnd::emulator_ended && !emulator_well) status = emulator_failed;
  // The log can hold what the door was handed, the caller's password included: it is shown
  // only when asked for or when the emulator failed by itself.
  if (options_.verbose || status == emulator_failed) show_emulator_output();
  const double seconds = static_cast<double>(ended.tv_sec - started.tv_sec) +
                         static_cast<double>(ended.tv_nsec - started.tv_nsec) / 1e9;
  log_.say(std::to_string(outcome.bytes_to_caller) + " bytes to the caller, " +
           std::to_string(outcome.bytes_from_caller) + " from the caller, in " +
           seconds_text(seconds) + " s");
  return status;
}

int check(const DoorOptions& options) {
  CheckSetup setup;
  setup.node = options.node;
  setup.settings = options.settings;
  const char* named = std::getenv("TAVIK");
  const Program tavik = find_program(named != nullptr && named[0] != '\0' ? named : "tavik");
  if (tavik.found == Program::Found::yes) setup.tavik = tavik.path;
  const Program emulator = find_program("dosbox");
  if (emulator.found == Program::Found::yes) setup.emulator = emulator.path;
  setup.scratch_parent = private_directory_parent();
  return check_node(setup);
}

}  // namespace
}  // namespace tavik::door

int main(int argc, char** argv) {
  using namespace tavik::door;
  open_standard_descriptors();
  const auto words =
      argc > 1 ? std::span<const char* const>(argv + 1, argc - 1) : std::span<const char* const>();
  const CommandLine line = parse_command_line(words);
  switch (line.action) {
    case CommandLine::Action::help:
      return std::fputs(kUsage, stdout) >= 0 && std::fputs(kHelp, stdout) >= 0 &&
                     std::fflush(stdout) == 0
                 ? 0
                 : 1;
    case CommandLine::Action::version:
      return std::printf("tavik-door %s\n", TAVIK_VERSION) > 0 && std::fflush(stdout) == 0 ? 0 : 1;
    case CommandLine::Action::refuse:
      std::fprintf(stderr, "tavik-door: %s\n%s", line.refusal.c_str(), kUsage);
      return usage_error;
    case CommandLine::Action::check: return check(line.options);
    case CommandLine::Action::run: break;
  }
  return DoorRun(line.options).run();
}
