#include "door/base/door_options.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace tavik::door {
namespace {

CommandLine parse(std::vector<const char*> words) { return parse_command_line(words); }

TEST(DoorCommandLine, ReadsEachLinkAndItsValues) {
  const CommandLine com1 = parse({"--com1", "bbs.example-1.org:2323", "/bbs/node1", "NODE1"});
  ASSERT_EQ(com1.action, CommandLine::Action::run) << com1.refusal;
  EXPECT_EQ(com1.options.link, LinkKind::com1);
  EXPECT_EQ(com1.options.host, "bbs.example-1.org");
  EXPECT_EQ(com1.options.port, 2323);
  EXPECT_EQ(com1.options.node, "/bbs/node1");
  EXPECT_EQ(com1.options.settings, "NODE1");

  const CommandLine socket = parse({"--socket-fd=7", "--telnet", "--no-fossil", "node"});
  ASSERT_EQ(socket.action, CommandLine::Action::run) << socket.refusal;
  EXPECT_EQ(socket.options.link, LinkKind::socket_fd);
  EXPECT_EQ(socket.options.socket_fd, 7);
  EXPECT_TRUE(socket.options.telnet);
  EXPECT_FALSE(socket.options.fossil_driver);
  EXPECT_FALSE(socket.options.settings.has_value());

  const CommandLine none = parse({"node"});
  ASSERT_EQ(none.action, CommandLine::Action::run);
  EXPECT_EQ(none.options.link, LinkKind::none);
  EXPECT_EQ(none.options.connect_timeout_seconds, 20);
  EXPECT_EQ(none.options.hangup_grace_seconds, 5);
  EXPECT_TRUE(none.options.fossil_driver);
  EXPECT_FALSE(none.options.time_limit_seconds.has_value());
}

// The caller's set: as given, or found out where tavik-door meets the caller's terminal itself
// (--listen, --telnet), the bytes as they are where a BBS hands the caller over.
TEST(DoorCommandLine, ReadsTheCharsetAndItsDefaultForEachLink) {
  const struct {
    std::vector<const char*> words;
    CharsetChoice choice;
  } cases[] = {
      {{"--listen", "2323", "node"}, CharsetChoice::automatic},
      {{"--com1", "h:1", "--telnet", "node"}, CharsetChoice::automatic},
      {{"--socket-fd", "3", "--telnet", "node"}, CharsetChoice::automatic},
      {{"--com1", "h:1", "node"}, CharsetChoice::cp437},
      {{"--stdio", "node"}, CharsetChoice::cp437},
      {{"--socket-fd", "3", "node"}, CharsetChoice::cp437},
      {{"node"}, CharsetChoice::cp437},
      {{"--stdio", "--charset", "utf-8", "node"}, CharsetChoice::utf8},
      {{"--stdio", "--charset=auto", "node"}, CharsetChoice::automatic},
      {{"--listen", "2323", "--charset", "cp437", "node"}, CharsetChoice::cp437},
      {{"--listen", "2323", "--charset", "utf-8", "node"}, CharsetChoice::utf8},
  };
  for (const auto& each : cases) {
    SCOPED_TRACE(each.words[0]);
    const CommandLine line = parse(each.words);
    ASSERT_EQ(line.action, CommandLine::Action::run) << line.refusal;
    EXPECT_EQ(charset_choice(line.options), each.choice);
  }
}

TEST(DoorCommandLine, ReadsLimitsAsDecimalsWithoutTheLocale) {
  const CommandLine line = parse({"--stdio", "--time-limit", "12.5", "--idle-limit=.25",
                                  "--hangup-grace", "0", "--connect-timeout", "3", "node"});
  ASSERT_EQ(line.action, CommandLine::Action::run) << line.refusal;
  // The limits' minutes arrive as seconds.
  EXPECT_EQ(*line.options.time_limit_seconds, 750);
  EXPECT_EQ(*line.options.idle_limit_seconds, 15);
  EXPECT_EQ(line.options.hangup_grace_seconds, 0);
  EXPECT_EQ(line.options.connect_timeout_seconds, 3);
}

struct DurationCase {
  const char* name;
  const char* option;  // --hangup-grace for seconds, --time-limit for minutes
  std::string text;
  double seconds;
};

// Each number is counted exactly, digit by digit, to a billionth of its unit: no digit's place
// value can run out, so a long run of zeros after the point stays a tiny number.
TEST(DoorCommandLine, ReadsDurationsExactly) {
  const std::string zeros(330, '0');
  const DurationCase cases[] = {
      {"whole seconds", "--hangup-grace", "5", 5},
      {"no whole part", "--hangup-grace", ".5", 0.5},
      {"a point at the end", "--hangup-grace", "5.", 5},
      {"zero", "--hangup-grace", "0", 0},
      {"zeros before the digit", "--hangup-grace", zeros + "3", 3},
      {"zeros after the point", "--hangup-grace", "0." + zeros + "3", 0},
      {"a billionth", "--hangup-grace", "0.000000001", 1e-9},
      {"the most", "--hangup-grace", "525960.000", 525960},
      {"minutes to seconds", "--time-limit", "2.5", 150},
      {"a tenth of a minute", "--time-limit", "0.1", 6},
      {"a billionth of a minute", "--time-limit", "0.000000001", 6e-8},
      {"a year of minutes", "--time-limit", "525960", 31557600},
  };
  for (const DurationCase& c : cases) {
    SCOPED_TRACE(c.name);
    const CommandLine line = parse({c.option, c.text.c_str(), "node"});
    ASSERT_EQ(line.action, CommandLine::Action::run) << line.refusal;
    const double seconds = std::string(c.option) == "--time-limit"
                               ? *line.options.time_limit_seconds
                               : line.options.hangup_grace_seconds;
    EXPECT_EQ(seconds, c.seconds);
  }
}

TEST(DoorCommandLine, AnOperandEndsTheOptions) {
  // In the settings' place, --help and --version are tavik's own, for tavik to answer.
  for (const char* word : {"--help", "--version"}) {
    const CommandLine line = parse({"node", word});
    ASSERT_EQ(line.action, CommandLine::Action::run) << line.refusal;
    EXPECT_EQ(line.options.settings, word);
  }
  // After --, every word is an operand as it is.
  const CommandLine dashed = parse({"--", "-node", "-SET"});
  ASSERT_EQ(dashed.action, CommandLine::Action::run) << dashed.refusal;
  EXPECT_EQ(dashed.options.node, "-node");
  EXPECT_EQ(dashed.options.settings, "-SET");
  const CommandLine check = parse({"--check", "--", "node", "SET"});
  ASSERT_EQ(check.action, CommandLine::Action::check) << check.refusal;
  EXPECT_EQ(check.options.settings, "SET");
}

TEST(DoorCommandLine, AnswersHelpAndVersion) {
  EXPECT_EQ(parse({"--help"}).action, CommandLine::Action::help);
  EXPECT_EQ(parse({"--stdio", "--version", "node"}).action, CommandLine::Action::version);
}

struct RefusedCase {
  const char* name;
  std::vector<const char*> words;
  const char* said = nullptr;  // part of the refusal's line, where its words matter
};

TEST(DoorCommandLine, RefusesWhatCouldReachTheEmulatorOrMeansNoNode) {
  const std::string zeros(330, '0');
  const std::string tiny_minutes = "0." + zeros + "3";
  const RefusedCase cases[] = {
      {"nothing", {}},
      {"empty node", {""}},
      {"newline in the node", {"/bbs/a\nmount e /"}},
      {"carriage return in the node", {"/bbs/node\r"}},
      {"delete byte in the node", {"/bbs/node\x7f"}},
      {"three operands", {"node", "SET", "more"}},
      {"two links", {"--stdio", "--com1", "h:1", "node"}},
      {"the same link twice", {"--com1", "h:1", "--com1=h:2", "node"}},
      {"telnet without a link", {"--telnet", "node"}, "--com1, --stdio, --socket-fd or --listen"},
      {"host with a blank", {"--com1", "a b:23", "node"}},
      {"host with a newline", {"--com1", "a\nserial2=modem:23", "node"}},
      {"no host", {"--com1", ":23", "node"}},
      {"no port", {"--com1", "host", "node"}},
      {"port 0", {"--com1", "host:0", "node"}},
      {"port 65536", {"--com1", "host:65536", "node"}},
      {"port with a leading zero", {"--com1", "host:023", "node"}},
      {"socket not a number", {"--socket-fd", "x", "node"}},
      {"socket on standard input", {"--socket-fd", "0", "node"}, "give --stdio"},
      {"socket on standard output", {"--socket-fd=1", "node"}, "give --stdio"},
      {"socket on standard error", {"--socket-fd", "2", "node"}, "give --stdio"},
      {"an option after the node", {"node", "--stdio"}, "options go before the node"},
      {"an option after the settings", {"node", "SET", "--telnet"}, "options go before the node"},
      {"a value option after the node", {"node", "--log=door.log"}, "options go before the node"},
      {"a dash after the node", {"node", "-"}, "options go before the node"},
      {"help after the node for the check", {"--check", "node", "--help"}, "go before the node"},
      {"minutes with a comma", {"--time-limit", "1,5", "node"}},
      {"no minutes", {"--idle-limit", "0", "node"}},
      {"negative seconds", {"--hangup-grace", "-1", "node"}},
      {"two points", {"--connect-timeout", "1.2.3", "node"}},
      {"a second point after zeros", {"--hangup-grace", "0.000.9", "node"}, "at most one point"},
      {"a point alone", {"--connect-timeout", ".", "node"}},
      {"no digits", {"--hangup-grace=", "node"}},
      {"an exponent", {"--hangup-grace", "1e3", "node"}},
      {"a plus sign", {"--connect-timeout", "+1", "node"}},
      {"a leading blank", {"--connect-timeout", " 5", "node"}},
      {"hexadecimal", {"--connect-timeout", "0x10", "node"}},
      {"infinity", {"--hangup-grace", "inf", "node"}},
      {"more than a year", {"--time-limit", "99999999", "node"}},
      {"past a year by a billionth", {"--time-limit", "525960.000000001", "node"}},
      {"more than any count holds", {"--hangup-grace", "99999999999999999999999999", "node"}},
      {"minutes below a billionth", {"--idle-limit", tiny_minutes.c_str(), "node"}, "above 0"},
      {"the check with a link",
       {"--check", "--com1", "h:1", "node"},
       "--check does not take --com1"},
      {"the check after a link", {"--stdio", "--check", "node"}, "--check does not take --stdio"},
      {"the check with a socket", {"--check", "--socket-fd", "3", "node"}, "take --socket-fd"},
      {"the check with telnet", {"--check", "--telnet", "node"}, "--check does not take --telnet"},
      {"the check with a limit", {"--check", "--time-limit", "5", "node"}, "take --time-limit"},
      {"the check with an idle limit", {"--check", "--idle-limit=5", "node"}, "take --idle-limit"},
      {"the check with a grace", {"--check", "--hangup-grace", "1", "node"}, "take --hangup-grace"},
      {"the check with a timeout", {"--check", "--connect-timeout", "1", "node"}, "take --connect"},
      {"the check with a log", {"--check", "--log", "door.log", "node"}, "take --log"},
      {"the check with a configuration", {"--check", "--conf", "my.conf", "node"}, "take --conf"},
      {"the check with verbose", {"--check", "--verbose", "node"}, "take --verbose"},
      {"value missing at the end", {"--stdio", "--log"}},
      {"option without a value", {"--conf"}},
      {"empty file", {"--log=", "node"}},
      {"unknown option", {"--emulator", "dosemu", "node"}, "unknown option --emulator"},
      {"unknown option at the end", {"--stdio", "--emulator"}, "unknown option --emulator"},
      {"a value for an option without one", {"--telnet=yes", "--stdio", "node"}, "takes no value"},
      {"a value for a link without one", {"--stdio=1", "node"}, "--stdio takes no value"},
      {"a set of no terminal's",
       {"--stdio", "--charset", "latin1", "node"},
       "cp437, utf-8 or auto"},
      {"a set's name in capitals", {"--stdio", "--charset=UTF-8", "node"}, "cp437, utf-8 or auto"},
      {"the check with a set", {"--check", "--charset", "utf-8", "node"}, "take --charset"},
  };
  for (const RefusedCase& c : cases) {
    SCOPED_TRACE(c.name);
    const CommandLine line = parse(c.words);
    EXPECT_EQ(line.action, CommandLine::Action::refuse);
    EXPECT_FALSE(line.refusal.empty());
    if (c.said != nullptr) {
      EXPECT_NE(line.refusal.find(c.said), std::string::npos) << line.refusal;
    }
  }
}

// --listen binds the loopback addresses unless given one, and always speaks telnet; only a
// numeric address is taken, so that no name lookup decides who may reach the port.
TEST(DoorCommandLine, ReadsTheListenAddress) {
  struct Row {
    const char* value;
    std::optional<std::string> address;  // none: both loopback addresses
    uint16_t port;
  };
  for (const Row& row : {Row{"2323", std::nullopt, 2323}, Row{"0.0.0.0:23", "0.0.0.0", 23},
                         Row{"192.0.2.7:65535", "192.0.2.7", 65535}, Row{"[::1]:1", "::1", 1},
                         Row{"[::]:2323", "::", 2323}}) {
    SCOPED_TRACE(row.value);
    const CommandLine line = parse({"--listen", row.value, "node"});
    ASSERT_EQ(line.action, CommandLine::Action::run) << line.refusal;
    EXPECT_EQ(line.options.link, LinkKind::listen);
    EXPECT_EQ(line.options.listen_address, row.address);
    EXPECT_EQ(line.options.port, row.port);
    EXPECT_TRUE(line.options.telnet);
  }
  const RefusedCase refused[] = {
      {"port 0", {"--listen", "0", "node"}},
      {"port 65536", {"--listen", "65536", "node"}},
      {"no port", {"--listen", "127.0.0.1:", "node"}},
      {"empty", {"--listen=", "node"}},
      {"a host name", {"--listen", "localhost:2323", "node"}},
      {"no address before the colon", {"--listen", ":2323", "node"}},
      {"three parts of an IPv4 address", {"--listen", "127.0.1:2323", "node"}},
      {"IPv6 without brackets", {"--listen", "::1:2323", "node"}},
      {"IPv6 without the colon", {"--listen", "[::1]2323", "node"}},
      {"IPv4 in brackets", {"--listen", "[127.0.0.1]:2323", "node"}},
      {"with another link", {"--stdio", "--listen", "2323", "node"}},
      {"twice", {"--listen", "2323", "--listen", "2324", "node"}},
  };
  for (const RefusedCase& c : refused) {
    SCOPED_TRACE(c.name);
    const CommandLine line = parse(c.words);
    EXPECT_EQ(line.action, CommandLine::Action::refuse);
    EXPECT_NE(line.refusal.find("--"), std::string::npos) << line.refusal;
  }
}

TEST(DoorCommandLine, HelpNamesEveryStatusABoardActsOn) {
  const std::string help = kHelp;
  for (const char* status : {"0 the door ran", "80 the caller never", "81 the caller hung up",
                             "82 a limit", "83 the", "128+N", "70 the node", "126, 127"}) {
    EXPECT_NE(help.find(status), std::string::npos) << status;
  }
}

}  // namespace
}  // namespace tavik::door
