#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace tavik::door {

// Where the caller is.
enum class LinkKind : uint8_t {
  none,       // nobody: COM1 carries the door's bytes to nowhere, for local tests
  com1,       // the BBS listens on HOST:PORT for the door's side of the caller
  stdio,      // the caller is on standard input and output (a pty or pipes)
  socket_fd,  // the caller is an inherited connected socket
};

struct DoorOptions {
  LinkKind link = LinkKind::none;
  std::string host;  // --com1: letters, digits, dots and hyphens only
  uint16_t port = 0;
  int socket_fd = -1;
  double connect_timeout_seconds = 20;
  double hangup_grace_seconds = 5;
  std::optional<double> time_limit_minutes;
  std::optional<double> idle_limit_minutes;
  bool telnet = false;
  bool verbose = false;
  bool fossil_driver = true;  // --no-fossil: the batch loads a driver of its own
  std::string conf;           // the sysop's DOSBox configuration, as given
  std::string log;            // --log FILE, as given
  std::string node;
  std::optional<std::string> settings;
};

struct CommandLine {
  enum class Action : uint8_t { run, check, help, version, refuse };
  Action action = Action::refuse;
  DoorOptions options;
  std::string refusal;  // why the command line was refused, for Action::refuse
};

// Reads tavik-door's arguments (argv without the program's name). Every value is checked here,
// before anything runs, so that a session that could not reach the emulator leaves nothing.
CommandLine parse_command_line(std::span<const char* const> words);

// The usage line, and the whole of --help.
extern const char kUsage[];
extern const char kHelp[];

}  // namespace tavik::door
