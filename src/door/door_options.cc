#include "door/door_options.h"

#include <string_view>
#include <vector>

namespace tavik::door {

const char kUsage[] =
    "Usage: tavik-door [--com1 HOST:PORT | --stdio | --socket-fd N] [OPTION...] NODE_DIRECTORY "
    "[SETTINGS]\n"
    "       tavik-door --check NODE_DIRECTORY [SETTINGS]\n";

const char kHelp[] =
    "Runs one door session on a BBS node: takes the node's lock, runs tavik in NODE_DIRECTORY\n"
    "(with SETTINGS, the settings file's base name) and, only when it ends with 0, the launch\n"
    "batch TAVIK.BAT in DOSBox, headless, with COM1 relayed to the caller until the door ends or\n"
    "the caller leaves.\n"
    "\n"
    "The caller's link (at most one; without one, COM1 leads nowhere):\n"
    "  --com1 HOST:PORT           connect to the port where the BBS listens for the door\n"
    "  --stdio                    the caller is on standard input and output\n"
    "  --socket-fd N              the caller is the connected socket on descriptor N\n"
    "  --telnet                   the link carries the telnet protocol\n"
    "Limits:\n"
    "  --connect-timeout SECONDS  how long --com1 keeps trying (default 20)\n"
    "  --hangup-grace SECONDS     how long the door has to end after a hang-up (default 5)\n"
    "  --time-limit MINUTES       end the session after this long (decimals allowed)\n"
    "  --idle-limit MINUTES       end it when the caller sends nothing for this long\n"
    "Other:\n"
    "  --check                    report on the node before its first caller, changing nothing\n"
    "  --conf FILE                a DOSBox configuration of the sysop's, read after our own\n"
    "  --log FILE                 append the session's lines to FILE, with a time stamp\n"
    "  --no-fossil                load no FOSSIL driver before the batch (it loads its own)\n"
    "  --verbose                  show the emulator's output when it ends\n"
    "  --help, --version          print this text or the version and exit\n"
    "\n"
    "Exit status: 0 the door ran and the emulator ended by itself; 80 the caller never\n"
    "connected (nothing started); 81 the caller hung up; 82 a limit was reached; 83 the\n"
    "emulator failed or was ended from outside; 128+N ended by signal N; 1 no private\n"
    "directory or socket; 2 a refused option or argument; 70 the node is busy or unreadable;\n"
    "126, 127 tavik or dosbox is not a program or not installed; any other: tavik's own\n"
    "status, and no door ran. TAVIK= names the tavik program. See tavik-door(1).\n";

namespace {

// A whole number from `low` to `high`, in decimal digits without a leading zero.
std::optional<long> whole_number(std::string_view text, long low, long high) {
  if (text.empty() || text.size() > 9 || (text.size() > 1 && text[0] == '0')) return std::nullopt;
  long value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  if (value < low || value > high) return std::nullopt;
  return value;
}

// Digits with at most one decimal point among them, as a BBS writes a caller's minutes left;
// read without the locale, which could want a comma. At most 525960, a year in minutes.
std::optional<double> decimal_number(std::string_view text) {
  double value = 0;
  double scale = 0;  // 0 before the point, then the place of the next digit
  bool digits = false;
  for (char c : text) {
    if (c == '.' && scale == 0) {
      scale = 0.1;
    } else if (c >= '0' && c <= '9') {
      digits = true;
      if (scale == 0) {
        value = value * 10 + (c - '0');
      } else {
        value += (c - '0') * scale;
        scale /= 10;
      }
      if (value > 525960) return std::nullopt;
    } else {
      return std::nullopt;
    }
  }
  if (!digits) return std::nullopt;
  return value;
}

// HOST:PORT, where HOST ends up in a line of DOSBox's configuration no more (the emulator
// dials tavik-door now), but names a host all the same: a name or an IPv4 address.
bool read_host_and_port(std::string_view text, DoorOptions& options) {
  const std::size_t colon = text.rfind(':');
  if (colon == std::string_view::npos || colon == 0) return false;
  const std::string_view host = text.substr(0, colon);
  for (char c : host) {
    const bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                         (c >= '0' && c <= '9') || c == '.' || c == '-';
    if (!allowed) return false;
  }
  const std::optional<long> port = whole_number(text.substr(colon + 1), 1, 65535);
  if (!port) return false;
  options.host = host;
  options.port = static_cast<uint16_t>(*port);
  return true;
}

bool has_control_byte(std::string_view text) {
  for (unsigned char c : text) {
    if (c < 32 || c == 127) return true;
  }
  return false;
}

CommandLine refused(std::string why) {
  CommandLine line;
  line.action = CommandLine::Action::refuse;
  line.refusal = std::move(why);
  return line;
}

}  // namespace

CommandLine parse_command_line(std::span<const char* const> words) {
  CommandLine line;
  DoorOptions& options = line.options;
  std::vector<std::string_view> operands;
  bool links = false;
  bool check = false;
  for (std::size_t i = 0; i < words.size(); ++i) {
    std::string_view word = words[i];
    if (!operands.empty() || word.empty() || word[0] != '-' || word == "-") {
      operands.push_back(word);
      continue;
    }
    if (word == "--") {
      for (++i; i < words.size(); ++i) operands.push_back(words[i]);
      break;
    }
    if (word == "--help" || word == "--version") {
      line.action = word == "--help" ? CommandLine::Action::help : CommandLine::Action::version;
      return line;
    }
    if (word == "--check") {
      check = true;
      continue;
    }
    if (word == "--no-fossil") {
      options.fossil_driver = false;
      continue;
    }
    if (word == "--stdio" || word == "--telnet" || word == "--verbose") {
      if (word == "--stdio") {
        if (links) return refused("give at most one of --com1, --stdio and --socket-fd");
        links = true;
        options.link = LinkKind::stdio;
      }
      if (word == "--telnet") options.telnet = true;
      if (word == "--verbose") options.verbose = true;
      continue;
    }
    // An option with a value, as `--name value` or `--name=value`.
    std::string_view name = word;
    std::string_view value;
    if (const std::size_t equals = word.find('='); equals != std::string_view::npos) {
      name = word.substr(0, equals);
      value = word.substr(equals + 1);
    } else if (i + 1 < words.size()) {
      value = words[++i];
    } else {
      return refused(std::string(word) + " needs a value");
    }
    if (name == "--com1" || name == "--socket-fd") {
      if (links) return refused("give at most one of --com1, --stdio and --socket-fd");
      links = true;
    }
    if (name == "--com1") {
      options.link = LinkKind::com1;
      if (!read_host_and_port(value, options)) {
        return refused(std::string(name) +
                       " takes HOST:PORT: a host name or IPv4 address (letters, digits, dots, "
                       "hyphens) and a port from 1 to 65535");
      }
    } else if (name == "--socket-fd") {
      const std::optional<long> fd = whole_number(value, 0, 65535);
      if (!fd) return refused("--socket-fd takes a descriptor's number");
      options.link = LinkKind::socket_fd;
      options.socket_fd = static_cast<int>(*fd);
    } else if (name == "--connect-timeout" || name == "--hangup-grace") {
      const std::optional<double> seconds = decimal_number(value);
      if (!seconds) return refused(std::string(name) + " takes a number of seconds");
      (name == "--connect-timeout" ? options.connect_timeout_seconds
                                   : options.hangup_grace_seconds) = *seconds;
    } else if (name == "--time-limit" || name == "--idle-limit") {
      const std::optional<double> minutes = decimal_number(value);
      if (!minutes || *minutes <= 0) {
        return refused(std::string(name) + " takes a number of minutes above 0");
      }
      (name == "--time-limit" ? options.time_limit_minutes : options.idle_limit_minutes) = *minutes;
    } else if (name == "--conf" || name == "--log") {
      if (value.empty()) return refused(std::string(name) + " needs a file");
      (name == "--conf" ? options.conf : options.log) = value;
    } else {
      return refused("unknown option " + std::string(name));
    }
  }
  if (operands.empty() || operands.size() > 2) {
    return refused("give the node directory and at most a settings name");
  }
  if (operands[0].empty()) return refused("the node directory is empty");
  // The node's path goes into no command of the emulator's, but a control byte in it is a
  // fault of the menu entry (a newline from a shell's substitution, say), never a node.
  if (has_control_byte(operands[0])) {
    return refused("the node directory's path holds a control byte");
  }
  if (options.telnet && options.link == LinkKind::none) {
    return refused("--telnet needs the caller's link: --com1, --stdio or --socket-fd");
  }
  options.node = operands[0];
  if (operands.size() == 2) options.settings = std::string(operands[1]);
  line.action = check ? CommandLine::Action::check : CommandLine::Action::run;
  return line;
}

}  // namespace tavik::door
