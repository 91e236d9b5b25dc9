#include "door/base/door_options.h"

#include <arpa/inet.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <string_view>
#include <system_error>
#include <vector>

#include "text/escaped_text.h"

namespace tavik::door {

const char kUsage[] =
    "Usage: tavik-door [--com1 HOST:PORT | --stdio | --socket-fd N | --listen [ADDRESS:]PORT]\n"
    "                  [OPTION...] NODE_DIRECTORY [SETTINGS]\n"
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
    "  --socket-fd N              the caller is the connected socket on descriptor N (3 or up)\n"
    "  --listen [ADDRESS:]PORT    wait on PORT of 127.0.0.1 (or ADDRESS) for one telnet caller,\n"
    "                             then stop listening and run the session with --telnet\n"
    "  --telnet                   the link carries the telnet protocol\n"
    "  --charset SET              the caller's terminal's character set: cp437 (the door's\n"
    "                             bytes as they are, as file transfers need), utf-8 (translated\n"
    "                             both ways) or auto (found out from the terminal; the default\n"
    "                             with --listen and --telnet, cp437 otherwise)\n"
    "Limits:\n"
    "  --connect-timeout SECONDS  how long --com1 keeps trying (default 20)\n"
    "  --hangup-grace SECONDS     how long the door has to end after a hang-up (default 5)\n"
    "  --time-limit MINUTES       end the session after this long\n"
    "  --idle-limit MINUTES       end it when the caller sends nothing for this long\n"
    "Other:\n"
    "  --check                    report on the node before its first caller, changing nothing\n"
    "                             (it takes no other option)\n"
    "  --conf FILE                a DOSBox configuration of the sysop's, read after our own\n"
    "  --log FILE                 append the session's lines to FILE (a regular file), stamped\n"
    "  --no-fossil                load no FOSSIL driver before the batch (it loads its own)\n"
    "  --verbose                  show the emulator's output when it ends\n"
    "  --help, --version          print this text or the version and exit\n"
    "Options go before NODE_DIRECTORY. SECONDS and MINUTES are digits with at most one point\n"
    "(5, 2.5, .5), up to 525960.\n"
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

bool all_digits(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The unit a duration is written in, as its count of seconds.
enum class Unit : int64_t { second = 1, minute = 60 };

// The most a duration may be in its own unit: a year in minutes.
constexpr int64_t kMostUnits = 525960;
constexpr int64_t kNanoPerUnit = 1'000'000'000;  // the nine decimals read

// Digits with at most one decimal point among them, as a BBS writes a caller's minutes left
// (5, 2.5, .5, 90.), read without the locale, which could want a comma, and without floating
// point: the whole part and the first nine decimals are counted exactly, in billionths of the
// unit, and decimals after the ninth, below any timer's reach, are read but count for
// nothing. At most 525960 units. The seconds that it makes.
std::optional<double> duration_seconds(std::string_view text, Unit unit) {
  const std::size_t point = text.find('.');
  const std::string_view whole = text.substr(0, point);
  const std::string_view decimals =
      point == std::string_view::npos ? std::string_view() : text.substr(point + 1);
  if (whole.empty() && decimals.empty()) return std::nullopt;
  if (!all_digits(whole) || !all_digits(decimals)) return std::nullopt;
  uint64_t units = 0;  // no digits before the point is 0
  if (!whole.empty()) {
    // Digits alone by now: only a count too big for any integer fails.
    if (std::from_chars(whole.data(), whole.data() + whole.size(), units).ec != std::errc()) {
      return std::nullopt;
    }
  }
  if (units > static_cast<uint64_t>(kMostUnits)) return std::nullopt;
  int64_t billionths = 0;
  for (std::size_t place = 0; place < 9; ++place) {
    billionths = billionths * 10 + (place < decimals.size() ? decimals[place] - '0' : 0);
  }
  const int64_t total = static_cast<int64_t>(units) * kNanoPerUnit + billionths;
  if (total > kMostUnits * kNanoPerUnit) return std::nullopt;
  // Exact in nanoseconds: a billionth of a minute is 60 of them.
  const int64_t nanoseconds = total * static_cast<int64_t>(unit);
  return static_cast<double>(nanoseconds) / 1e9;
}

// HOST:PORT, HOST a host name or an IPv4 address: the letters, digits, dots and hyphens that
// such a name is made of, and nothing else, so that no byte of it can mean more to the
// resolver, to the session's lines or to the BBS's own logs than a host's name.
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

// [ADDRESS:]PORT for --listen: a numeric IPv4 address, or an IPv6 one in brackets; 127.0.0.1
// when left out, so that only this host reaches the port unless the sysop says otherwise.
bool read_listen_address(std::string_view text, DoorOptions& options) {
  std::string address = "127.0.0.1";
  std::string_view port = text;
  if (!text.empty() && text[0] == '[') {
    const std::size_t close = text.find("]:");
    if (close == std::string_view::npos) return false;
    address = text.substr(1, close - 1);
    port = text.substr(close + 2);
    in6_addr parsed{};
    if (::inet_pton(AF_INET6, address.c_str(), &parsed) != 1) return false;
  } else if (const std::size_t colon = text.rfind(':'); colon != std::string_view::npos) {
    address = text.substr(0, colon);
    port = text.substr(colon + 1);
    in_addr parsed{};
    if (::inet_pton(AF_INET, address.c_str(), &parsed) != 1) return false;
  }
  const std::optional<long> number = whole_number(port, 1, 65535);
  if (!number) return false;
  options.host = address;
  options.port = static_cast<uint16_t>(*number);
  return true;
}

CommandLine refused(std::string why) {
  CommandLine line;
  line.action = CommandLine::Action::refuse;
  line.refusal = std::move(why);
  return line;
}

}  // namespace

CharsetChoice charset_choice(const DoorOptions& options) {
  if (options.charset) return *options.charset;
  return options.telnet ? CharsetChoice::automatic : CharsetChoice::cp437;
}

CommandLine parse_command_line(std::span<const char* const> words) {
  CommandLine line;
  DoorOptions& options = line.options;
  std::vector<std::string_view> operands;
  bool links = false;
  bool check = false;
  std::string_view session_option;  // the first option given that only a session uses
  for (std::size_t i = 0; i < words.size(); ++i) {
    std::string_view word = words[i];
    if (!operands.empty()) {
      // An option after the node is a slip in the menu entry, never a settings name: tavik
      // would take `--stdio` for the settings file --STDIO.SET. Only tavik's own --help and
      // --version, in the settings' place, go on to tavik, which answers in the node; the
      // check runs no tavik that could answer.
      const bool tavik_answers =
          !check && operands.size() == 1 && (word == "--help" || word == "--version");
      if (word.starts_with('-') && !tavik_answers) {
        return refused("options go before the node directory: " + std::string(word));
      }
      operands.push_back(word);
      continue;
    }
    if (word.empty() || word[0] != '-' || word == "-") {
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
    const std::string_view name_given = word.substr(0, word.find('='));
    if (session_option.empty()) session_option = name_given;
    if (word == "--no-fossil") {
      options.fossil_driver = false;
      continue;
    }
    if (word == "--stdio" || word == "--telnet" || word == "--verbose") {
      if (word == "--stdio") {
        if (links) return refused("give at most one of --com1, --stdio, --socket-fd and --listen");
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
    if (name == "--com1" || name == "--socket-fd" || name == "--listen") {
      if (links) return refused("give at most one of --com1, --stdio, --socket-fd and --listen");
      links = true;
    }
    if (name == "--com1") {
      options.link = LinkKind::com1;
      if (!read_host_and_port(value, options)) {
        return refused(std::string(name) +
                       " takes HOST:PORT: a host name or IPv4 address (letters, digits, dots, "
                       "hyphens) and a port from 1 to 65535");
      }
    } else if (name == "--listen") {
      // A caller that tavik-door answers itself is a telnet client.
      options.link = LinkKind::listen;
      options.telnet = true;
      if (!read_listen_address(value, options)) {
        return refused(
            "--listen takes [ADDRESS:]PORT: a port from 1 to 65535, after a numeric IPv4 address "
            "or an IPv6 one in brackets and a colon");
      }
    } else if (name == "--socket-fd") {
      const std::optional<long> fd = whole_number(value, 0, 65535);
      if (!fd) return refused("--socket-fd takes a descriptor's number");
      // Descriptor 2 is where the session's own lines go, and 0 and 1 are --stdio's: a socket
      // there would carry those lines, the node's path among them, to the caller.
      if (*fd <= STDERR_FILENO) {
        return refused(
            "--socket-fd takes a descriptor above 2; for the caller on standard "
            "input and output, give --stdio");
      }
      options.link = LinkKind::socket_fd;
      options.socket_fd = static_cast<int>(*fd);
    } else if (name == "--connect-timeout" || name == "--hangup-grace") {
      const std::optional<double> seconds = duration_seconds(value, Unit::second);
      if (!seconds) {
        return refused(std::string(name) +
                       " takes a number of seconds up to 525960: digits and at most one point");
      }
      (name == "--connect-timeout" ? options.connect_timeout_seconds
                                   : options.hangup_grace_seconds) = *seconds;
    } else if (name == "--time-limit" || name == "--idle-limit") {
      const std::optional<double> seconds = duration_seconds(value, Unit::minute);
      if (!seconds || *seconds <= 0) {
        return refused(std::string(name) +
                       " takes a number of minutes above 0 and up to 525960: digits and at most "
                       "one point");
      }
      (name == "--time-limit" ? options.time_limit_seconds : options.idle_limit_seconds) = *seconds;
    } else if (name == "--charset") {
      if (value == "cp437") {
        options.charset = CharsetChoice::cp437;
      } else if (value == "utf-8") {
        options.charset = CharsetChoice::utf8;
      } else if (value == "auto") {
        options.charset = CharsetChoice::automatic;
      } else {
        return refused("--charset takes cp437, utf-8 or auto");
      }
    } else if (name == "--conf" || name == "--log") {
      if (value.empty()) return refused(std::string(name) + " needs a file");
      (name == "--conf" ? options.conf : options.log) = value;
    } else {
      return refused("unknown option " + std::string(name));
    }
  }
  // The check reads the node alone and starts no session: an option of the session's would
  // look as if it played a part.
  if (check && !session_option.empty()) {
    return refused("--check does not take " + std::string(session_option) +
                   ": it reads the node and starts no session");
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
