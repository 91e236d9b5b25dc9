#include "door/door_options.h"

#include <gtest/gtest.h>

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
  EXPECT_FALSE(none.options.time_limit_minutes.has_value());
}

TEST(DoorCommandLine, ReadsLimitsAsDecimalsWithoutTheLocale) {
  const CommandLine line = parse({"--stdio", "--time-limit", "12.5", "--idle-limit=.25",
                                  "--hangup-grace", "0", "--connect-timeout", "3", "node"});
  ASSERT_EQ(line.action, CommandLine::Action::run) << line.refusal;
  EXPECT_DOUBLE_EQ(*line.options.time_limit_minutes, 12.5);
  EXPECT_DOUBLE_EQ(*line.options.idle_limit_minutes, 0.25);
  EXPECT_DOUBLE_EQ(line.options.hangup_grace_seconds, 0);
  EXPECT_DOUBLE_EQ(line.options.connect_timeout_seconds, 3);
}

TEST(DoorCommandLine, AnOperandEndsTheOptions) {
  // After the node, an option-like word is the settings name that tavik is given: --help there
  // is tavik's own.
  const CommandLine line = parse({"node", "--help"});
  ASSERT_EQ(line.action, CommandLine::Action::run);
  EXPECT_EQ(line.options.settings, "--help");
  const CommandLine dashed = parse({"--", "-node"});
  ASSERT_EQ(dashed.action, CommandLine::Action::run);
  EXPECT_EQ(dashed.options.node, "-node");
}

TEST(DoorCommandLine, AnswersHelpAndVersion) {
  EXPECT_EQ(parse({"--help"}).action, CommandLine::Action::help);
  EXPECT_EQ(parse({"--stdio", "--version", "node"}).action, CommandLine::Action::version);
}

struct RefusedCase {
  const char* name;
  std::vector<const char*> words;
};

TEST(DoorCommandLine, RefusesWhatCouldReachTheEmulatorOrMeansNoNode) {
  const RefusedCase cases[] = {
      {"nothing", {}},
      {"empty node", {""}},
      {"newline in the node", {"/bbs/a\nmount e /"}},
      {"carriage return in the node", {"/bbs/node\r"}},
      {"delete byte in the node", {"/bbs/node\x7f"}},
      {"three operands", {"node", "SET", "more"}},
      {"two links", {"--stdio", "--com1", "h:1", "node"}},
      {"the same link twice", {"--com1", "h:1", "--com1=h:2", "node"}},
      {"telnet without a link", {"--telnet", "node"}},
      {"host with a blank", {"--com1", "a b:23", "node"}},
      {"host with a newline", {"--com1", "a\nserial2=modem:23", "node"}},
      {"no host", {"--com1", ":23", "node"}},
      {"no port", {"--com1", "host", "node"}},
      {"port 0", {"--com1", "host:0", "node"}},
      {"port 65536", {"--com1", "host:65536", "node"}},
      {"port with a leading zero", {"--com1", "host:023", "node"}},
      {"socket not a number", {"--socket-fd", "x", "node"}},
      {"minutes with a comma", {"--time-limit", "1,5", "node"}},
      {"no minutes", {"--idle-limit", "0", "node"}},
      {"negative seconds", {"--hangup-grace", "-1", "node"}},
      {"two points", {"--connect-timeout", "1.2.3", "node"}},
      {"a point alone", {"--connect-timeout", ".", "node"}},
      {"more than a year", {"--time-limit", "99999999", "node"}},
      {"value missing at the end", {"--stdio", "--log"}},
      {"option without a value", {"--conf"}},
      {"empty file", {"--log=", "node"}},
      {"unknown option", {"--emulator", "dosemu", "node"}},
  };
  for (const RefusedCase& c : cases) {
    SCOPED_TRACE(c.name);
    const CommandLine line = parse(c.words);
    EXPECT_EQ(line.action, CommandLine::Action::refuse);
    EXPECT_FALSE(line.refusal.empty());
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
