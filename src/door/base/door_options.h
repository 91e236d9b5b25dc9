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
  listen,     // tavik-door listens on HOST:PORT itself for one telnet caller
};

// --charset: the character set of the caller's terminal.
enum class CharsetChoice : uint8_t {
  cp437,      // the door's bytes as they are, both ways
  utf8,       // translated to and from UTF-8
  automatic,  // found out from the caller's terminal before the door starts
};

struct DoorOptions {
  LinkKind link = LinkKind::none;
  std::string host;  // --com1: letters, digits, dots and hyphens only
  // --listen's numeric address; without one, both loopback addresses.
  std::optional<std::string> listen_address;
  uint16_t port = 0;   // --com1's and --listen's
  int socket_fd = -1;  // --socket-fd: 3 or above, the standard descriptors being --stdio's
  // Every duration in seconds, the limits' minutes included: converted once, when read.
  double connect_timeout_seconds = 20;
  double hangup_grace_seconds = 5;
  std::optional<double> time_limit_seconds;
  std::optional<double> idle_limit_seconds;
  bool telnet = false;
  std::optional<CharsetChoice> charset;  // --charset, when given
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

// The set that a session uses without --charset: found out for a caller that tavik-door answers
// itself or that comes over telnet; the bytes as they are where a BBS hands the caller over,
// having met the caller's terminal already.
CharsetChoice charset_choice(const DoorOptions& options);

// Reads tavik-door's arguments (argv without the program's name). Every value's form is checked
// here, from the words alone. What only the host can tell is checked as the session starts,
// before the node is taken: that --conf is a regular file it may read, that --socket-fd is a
// connected stream socket, that --log can be opened as a regular file, and that tavik and
// dosbox are installed. Either way nothing has run when a word is refused.
CommandLine parse_command_line(std::span<const char* const> words);

// The usage line, and the whole of --help.
extern const char kUsage[];
extern const char kHelp[];

}  // namespace tavik::door
