#include "door/session/emulator_process.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <string.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "door/base/child_end.h"
#include "door/base/descriptors.h"
#include "door/base/exit_status.h"
#include "door/session/private_directory.h"

namespace tavik::door {

std::chrono::milliseconds receive_hold(Duration hangup_grace) {
  // The null modem's own bounds: it takes no longer hold than 10 s (a longer one it reads as
  // 50 ms), and 100 ms is its documented default.
  constexpr std::chrono::milliseconds kShortest{100}, kLongest{10000};
  // A second of the grace is left for the door to end once it hears the hang-up.
  const auto hold =
      std::chrono::duration_cast<std::chrono::milliseconds>(hangup_grace - std::chrono::seconds(1));
  return std::clamp(hold, kShortest, kLongest);
}

std::string emulator_configuration(unsigned port, Duration hangup_grace) {
  return "[sdl]\n"
         "fullscreen=false\n"
         "output=surface\n"
         "[mixer]\n"
         "nosound=true\n"
         "[midi]\n"
         "mpu401=none\n"
         "mididevice=none\n"
         "[sblaster]\n"
         "sbtype=none\n"
         "oplmode=none\n"
         "[gus]\n"
         "gus=false\n"
         "[speaker]\n"
         "pcspeaker=false\n"
         "tandy=off\n"
         "disney=false\n"
         // The emulator's own cycles=auto runs a real-mode door at 3,000 cycles a millisecond,
         // so a door that computes at its start keeps its caller waiting minutes for the first
         // screen. max alone makes one that waits in a loop of its own take a whole core; the
         // limit bounds that (to about a sixth of a core with the dynamic core, a third of
         // what the normal core costs for the same cycles), and max still lowers the cycles
         // where the host cannot keep up, so the emulated clock never falls behind.
         "[cpu]\n"
         "core=dynamic\n"
         "cycles=max limit 100000\n"
         "[serial]\n"
         // usedtr:1 is the one setting under which this emulator raises carrier detect for
         // the door; it implies transparent:1, which passes every byte as it is. rxdelay is
         // how long the caller's bytes are held back behind a full receive FIFO. txdelay:1
         // sends what the UART gave within a millisecond, where the default gathers 12 ms of
         // it: a keystroke's echo comes back in a millisecond or two, and the session's loop
         // holds the link while the door streams so as not to wake for every packet.
         "serial1=nullmodem server:127.0.0.1 port:" +
         std::to_string(port) +
         " transparent:1 usedtr:1 rxdelay:" + std::to_string(receive_hold(hangup_grace).count()) +
         " txdelay:1\n";
}

namespace {

// The session's steps in the emulator, in order. Every one names a path inside the private
// directory, relative to it.
constexpr const char* kSessionCommands[] = {
    "mount c node",  // drive C: the node's directory, through the `node` link
    "mount d dos",   // drive D: the steps around the batch
    // Secure mode, once the session's own drives are there, refuses every later mount: a door
    // that lets its caller reach a DOS prompt cannot give them the host's files.
    "config -securemode",
    "c:",              // the batch runs in the node, as the door expects
    "D:\\FOSSIL.COM",  // the session's FOSSIL driver, resident on INT 14h for the door
    "D:\\READY.COM",   // raises DTR and holds the batch until the caller's link is up
    "call TAVIK.BAT",  // tavik's batch, the door in it
    "D:\\ENDED.COM",   // waits for the door's last bytes to leave, then makes D:\ENDED
    "exit",
};

}  // namespace

std::vector<std::string> emulator_command_line(const std::string& emulator, EmulatorTask task,
                                               const std::string& sysop_conf, FossilDriver fossil,
                                               Charset charset) {
  if (task == EmulatorTask::version) return {emulator, "-version"};
  std::vector<std::string> arguments = {emulator, "-conf", private_layout::kConfiguration};
  if (!sysop_conf.empty()) arguments.insert(arguments.end(), {"-conf", sysop_conf});
  if (task == EmulatorTask::exit_at_once) {
    arguments.insert(arguments.end(), {"-c", "exit"});
    return arguments;
  }
  for (const std::string_view command : kSessionCommands) {
    if (fossil == FossilDriver::left_out && command == "D:\\FOSSIL.COM") continue;
    // The caller's set in the DOS environment, for the batch and its door to find.
    if (command == std::string_view("call TAVIK.BAT")) {
      arguments.insert(arguments.end(),
                       {"-c", "set CHARSET=" + std::string(charset_dos_name(charset))});
    }
    arguments.insert(arguments.end(), {"-c", std::string(command)});
  }
  return arguments;
}

ChildSetup emulator_setup(int private_directory, int log, EmulatorScreen screen) {
  ChildSetup setup;
  setup.directory_descriptor = private_directory;
  setup.output = setup.error = log;
  setup.own_process_group = true;
  setup.parent_death_signal = SIGKILL;
  // HOME as `.`, so that no path to the private directory is looked up again.
  setup.environment = {"HOME=."};
  // Without a display SDL draws nowhere and plays nothing.
  const bool display =
      std::getenv("DISPLAY") != nullptr || std::getenv("WAYLAND_DISPLAY") != nullptr;
  if (screen == EmulatorScreen::headless || !display) {
    setup.environment.insert(setup.environment.end(),
                             {"SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=dummy"});
  }
  return setup;
}

Step<UniqueFd> make_emulator_log(const PrivateDirectory& directory) {
  UniqueFd log = directory.create_file(private_layout::kEmulatorLog);
  if (!log) {
    return Stop{setup_failed,
                "cannot write the emulator's log in " + directory.path() + ": " + strerror(errno)};
  }
  return log;
}

Step<ChildProcess> start_session_emulator(const std::string& emulator,
                                          const std::string& sysop_conf, FossilDriver fossil,
                                          Charset charset, const PrivateDirectory& directory) {
  Step<UniqueFd> made = make_emulator_log(directory);
  if (made.stopped()) return made.stop();
  const UniqueFd log = std::move(made.made());
  const std::variant<ChildProcess, ChildEnd> started = ChildProcess::start(
      emulator_command_line(emulator, EmulatorTask::session, sysop_conf, fossil, charset),
      emulator_setup(directory.descriptor(), log.get(), EmulatorScreen::host_display));
  if (const ChildEnd* never = std::get_if<ChildEnd>(&started)) {
    return Stop{door_status_of(*never, Child::emulator), "dosbox " + never->text()};
  }
  return std::get<ChildProcess>(started);
}

void show_emulator_log(const PrivateDirectory& directory, SessionLog& log) {
  log.say("dosbox's output:");
  UniqueFd opened = directory.open_file(private_layout::kEmulatorLog);
  FILE* output = opened ? ::fdopen(opened.get(), "r") : nullptr;
  if (output == nullptr) {
    log.say(std::string("dosbox's output cannot be read: ") + strerror(errno));
    return;
  }
  opened.release();  // the stream owns it now
  char line[1024];
  while (std::fgets(line, sizeof line, output) != nullptr) {
    std::string text = line;
    const bool ended = !text.empty() && text.back() == '\n';
    if (ended) text.pop_back();
    std::fputs(("  " + escape_control_bytes(text) + (ended ? "\n" : "")).c_str(), stderr);
  }
  std::fclose(output);
}

}  // namespace tavik::door
