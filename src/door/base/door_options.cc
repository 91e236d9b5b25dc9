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
    "  --listen [ADDRESS:]PORT    wait on PORT of 127.0.0.1 and ::1 (or ADDRESS) for one telnet\n"
    "                             caller, then stop listening and run the session with --telnet\n"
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

// A host and a port, as --com1 and --listen give them.
struct HostAndPort {
  std::string host;
  uint16_t port;
};

// HOST:PORT, HOST a host name or an IPv4 address: the letters, digits, dots and hyphens that
// such a name is made of, and nothing else, so that no byte of it can mean more to the
// resolver, to the session's lines or to the BBS's own logs than a host's name.
std::optional<HostAndPort> host_and_port(std::string_view text) {
  const std::size_t colon = text.rfind(':');
  if (colon == std::string_view::npos || colon == 0) return std::nullopt;
  const std::string_view host = text.substr(0, colon);
  for (char c : host) {
    const bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                         (c >= '0' && c <= '9') || c == '.' || c == '-';
    if (!allowed) return std::nullopt;
  }
  const std::optional<long> port = whole_number(text.substr(colon + 1), 1, 65535);
  if (!port) return std::nullopt;
  return HostAndPort{std::string(host), static_cast<uint16_t>(*port)};
}

// --listen's [ADDRESS:]PORT.
struct ListenAt {
  std::optional<std::string> address;  // none: both loopback addresses
  uint16_t port;
};

// [ADDRESS:]PORT for --listen: a numeric IPv4 address, or an IPv6 one in brackets; when left
// out, both loopback addresses, so that only this host reaches the port unless the sysop says
// otherwise.
std::optional<ListenAt> listen_at(std::string_view text) {
  std::optional<std::string> address;
  std::string_view port = text;
  if (!text.empty() && text[0] == '[') {
    const std::size_t close = text.find("]:");
    if (close == std::string_view::npos) return std::nullopt;
    address = text.substr(1, close - 1);
    port = text.substr(close + 2);
    in6_addr parsed{};
    if (::inet_pton(AF_INET6, address->c_str(), &parsed) != 1) return std::nullopt;
  } else if (const std::size_t colon = text.rfind(':'); colon != std::string_view::npos) {
    address = text.substr(0, colon);
    port = text.substr(colon + 1);
    in_addr parsed{};
    if (::inet_pton(AF_INET, address->c_str(), &parsed) != 1) return std::nullopt;
  }
  const std::optional<long> number = whole_number(port, 1, 65535);
  if (!number) return std::nullopt;
  return ListenAt{std::move(address), static_cast<uint16_t>(*number)};
}

// What an option's reader says of the value: nothing when it is taken into the options, else
// why it is refused.
using Refusal = std::optional<std::string>;
// An option's reader: `name` as given, `value` (empty for an option that takes none).
using Reader = Refusal (*)(std::string_view name, std::string_view value, DoorOptions& options);

Refusal read_com1(std::string_view, std::string_view value, DoorOptions& options) {
  std::optional<HostAndPort> board = host_and_port(value);
  if (!board) {
    return "--com1 takes HOST:PORT: a host name or IPv4 address (letters, digits, dots, "
           "hyphens) and a port from 1 to 65535";
  }
  options.link = LinkKind::com1;
  options.host = std::move(board->host);
  options.port = board->port;
  return std::nullopt;
}

Refusal read_stdio(std::string_view, std::string_view, DoorOptions& options) {
  options.link = LinkKind::stdio;
  return std::nullopt;
}

Refusal read_socket_fd(std::string_view, std::string_view value, DoorOptions& options) {
  const std::optional<long> fd = whole_number(value, 0, 65535);
  if (!fd) return "--socket-fd takes a descriptor's number";
  // Descriptor 2 is where the session's own lines go, and 0 and 1 are --stdio's: a socket
  // there would carry those lines, the node's path among them, to the caller.
  if (*fd <= STDERR_FILENO) {
    return "--socket-fd takes a descriptor above 2; for the caller on standard input and "
           "output, give --stdio";
  }
  options.link = LinkKind::socket_fd;
  options.socket_fd = static_cast<int>(*fd);
  return std::nullopt;
}

Refusal read_listen(std::string_view, std::string_view value, DoorOptions& options) {
  std::optional<ListenAt> at = listen_at(value);
  if (!at) {
    return "--listen takes [ADDRESS:]PORT: a port from 1 to 65535, after a numeric IPv4 "
           "address or an IPv6 one in brackets and a colon";
  }
  // A caller that tavik-door answers itself is a telnet client.
  options.link = LinkKind::listen;
  options.telnet = true;
  options.listen_address = std::move(at->address);
  options.port = at->port;
  return std::nullopt;
}

Refusal read_charset(std::string_view, std::string_view value, DoorOptions& options) {
  if (value == "cp437") {
    options.charset = CharsetChoice::cp437;
  } else if (value == "utf-8") {
    options.charset = CharsetChoice::utf8;
  } else if (value == "auto") {
    options.charset = CharsetChoice::automatic;
  } else {
    return "--charset takes cp437, utf-8 or auto";
  }
  return std::nullopt;
}

// The readers that several options share, each for the field it fills.
template <bool DoorOptions::*field, bool set>
Refusal flag(std::string_view, std::string_view, DoorOptions& options) {
  options.*field = set;
  return std::nullopt;
}

template <double DoorOptions::*field>
Refusal seconds(std::string_view name, std::string_view value, DoorOptions& options) {
  const std::optional<double> read = duration_seconds(value, Unit::second);
  if (!read) {
    return std::string(name) +
           " takes a number of seconds up to 525960: digits and at most one point";
  }
  options.*field = *read;
  return std::nullopt;
}

template <std::optional<double> DoorOptions::*field>
Refusal minutes(std::string_view name, std::string_view value, DoorOptions& options) {
  const std::optional<double> read = duration_seconds(value, Unit::minute);
  if (!read || *read <= 0) {
    return std::string(name) +
           " takes a number of minutes above 0 and up to 525960: digits and at most one point";
  }
  options.*field = *read;
  return std::nullopt;
}

template <std::string DoorOptions::*field>
Refusal file(std::string_view name, std::string_view value, DoorOptions& options) {
  if (value.empty()) return std::string(name) + " needs a file";
  options.*field = value;
  return std::nullopt;
}

enum class Takes : uint8_t { nothing, value };  // a value as `--name value` or `--name=value`
enum class Is : uint8_t { option, link };       // one of the caller's links, of which at most one

struct Option {
  std::string_view name;
  Takes takes;
  Is is;
  Reader read;
};

// Every option of a session's, one row each; the check takes none of them.
constexpr Option kOptions[] = {
    {"--com1", Takes::value, Is::link, read_com1},
    {"--stdio", Takes::nothing, Is::link, read_stdio},
    {"--socket-fd", Takes::value, Is::link, read_socket_fd},
    {"--listen", Takes::value, Is::link, read_listen},
    {"--telnet", Takes::nothing, Is::option, flag<&DoorOptions::telnet, true>},
    {"--charset", Takes::value, Is::option, read_charset},
    {"--connect-timeout", Takes::value, Is::option, seconds<&DoorOptions::connect_timeout_seconds>},
    {"--hangup-grace", Takes::value, Is::option, seconds<&DoorOptions::hangup_grace_seconds>},
    {"--time-limit", Takes::value, Is::option, minutes<&DoorOptions::time_limit_seconds>},
    {"--idle-limit", Takes::value, Is::option, minutes<&DoorOptions::idle_limit_seconds>},
    {"--conf", Takes::value, Is::option, file<&DoorOptions::conf>},
    {"--log", Takes::value, Is::option, file<&DoorOptions::log>},
    {"--no-fossil", Takes::nothing, Is::option, flag<&DoorOptions::fossil_driver, false>},
    {"--verbose", Takes::nothing, Is::option, flag<&DoorOptions::verbose, true>},
};

// Reads the option at words[at], and its value, into `options`, leaving `at` at the last word
// it took; `link_given` says whether one of the caller's links came before.
Refusal read_option(std::span<const char* const> words, std::size_t& at, bool& link_given,
                    DoorOptions& options) {
  const std::string_view word = words[at];
  const std::size_t equals = word.find('=');
  const std::string_view name = word.substr(0, equals);
  const auto option = std::find_if(std::begin(kOptions), std::end(kOptions),
                                   [&](const Option& row) { return row.name == name; });
  if (option == std::end(kOptions)) return "unknown option " + std::string(name);
  std::string_view value;
  if (option->takes == Takes::nothing) {
    if (equals != std::string_view::npos) return std::string(name) + " takes no value";
  } else if (equals != std::string_view::npos) {
    value = word.substr(equals + 1);
  } else if (at + 1 < words.size()) {
    value = words[++at];
  } else {
    return std::string(word) + " needs a value";
  }
  if (option->is == Is::link) {
    if (link_given) return "give at most one of --com1, --stdio, --socket-fd and --listen";
    link_given = true;
  }
  return option->read(name, value, options);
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
  bool link_given = false;
  bool check = false;
  std::string_view session_option;  // the first option given that only a session uses
  for (std::size_t i = 0; i < words.size(); ++i) {
    const std::string_view word = words[i];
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
    if (session_option.empty()) session_option = word.substr(0, word.find('='));
    if (Refusal refusal = read_option(words, i, link_given, options)) {
      return refused(std::move(*refusal));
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
    return refused(
        "--telnet needs the caller's link: --com1, --stdio, --socket-fd or --listen (which "
        "speaks telnet without it)");
  }
  options.node = operands[0];
  if (operands.size() == 2) options.settings = std::string(operands[1]);
  line.action = check ? CommandLine::Action::check : CommandLine::Action::run;
  return line;
}

}  // namespace tavik::door
