#include "door/session/emulator_process.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <algorithm>

namespace tavik::door {
namespace {

// What follows each -c, in order.
std::vector<std::string> commands_of(const std::vector<std::string>& arguments) {
  std::vector<std::string> commands;
  for (std::size_t i = 0; i + 1 < arguments.size(); ++i) {
    if (arguments[i] == "-c") commands.push_back(arguments[i + 1]);
  }
  return commands;
}

// The sysop's configuration is read after the session's, so that its settings win; the
// session's steps run the batch between READY.COM and ENDED.COM, and every path they name is
// inside the private directory, never the node's or TMPDIR's own.
TEST(EmulatorProcess, RunsTheBatchBetweenTheStepsAfterBothConfigurations) {
  const std::vector<std::string> session = emulator_command_line(
      "/usr/bin/dosbox", EmulatorTask::session, "/srv/sysop.conf", FossilDriver::loaded);
  ASSERT_GE(session.size(), 5U);
  EXPECT_EQ(std::vector<std::string>(session.begin(), session.begin() + 5),
            (std::vector<std::string>{"/usr/bin/dosbox", "-conf", "dosbox.conf", "-conf",
                                      "/srv/sysop.conf"}));
  const std::vector<std::string> commands = commands_of(session);
  const auto at = [&](const char* command) {
    return std::find(commands.begin(), commands.end(), command) - commands.begin();
  };
  EXPECT_LT(at("mount d dos"), at("config -securemode"));
  EXPECT_LT(at("config -securemode"), at("D:\\FOSSIL.COM"));
  EXPECT_LT(at("D:\\FOSSIL.COM"), at("D:\\READY.COM"));
  EXPECT_LT(at("D:\\READY.COM"), at("set CHARSET=CP437"));
  EXPECT_EQ(at("set CHARSET=CP437") + 1, at("call TAVIK.BAT"));
  EXPECT_LT(at("call TAVIK.BAT"), at("D:\\ENDED.COM"));
  EXPECT_EQ(commands.back(), "exit");
  for (const std::string& command : commands) EXPECT_EQ(command.find('/'), std::string::npos);

  // Without the sysop's configuration, and with --no-fossil: the driver alone is left out.
  const std::vector<std::string> alone =
      emulator_command_line("/usr/bin/dosbox", EmulatorTask::session, "", FossilDriver::left_out);
  EXPECT_EQ(std::count(alone.begin(), alone.end(), "-conf"), 1);
  std::vector<std::string> without = commands;
  without.erase(std::find(without.begin(), without.end(), "D:\\FOSSIL.COM"));
  EXPECT_EQ(commands_of(alone), without);

  // The caller's set, for the door to find in the DOS environment.
  const std::vector<std::string> utf8 = commands_of(emulator_command_line(
      "/usr/bin/dosbox", EmulatorTask::session, "", FossilDriver::loaded, Charset::utf8));
  std::vector<std::string> in_utf8 = commands;
  *std::find(in_utf8.begin(), in_utf8.end(), "set CHARSET=CP437") = "set CHARSET=UTF-8";
  EXPECT_EQ(utf8, in_utf8);
}

// --check's probe starts the emulator on the session's configuration and nothing of the node.
TEST(EmulatorProcess, ProbesWithoutTheNode) {
  EXPECT_EQ(emulator_command_line("dosbox", EmulatorTask::version, "", FossilDriver::loaded),
            (std::vector<std::string>{"dosbox", "-version"}));
  EXPECT_EQ(emulator_command_line("dosbox", EmulatorTask::exit_at_once, "", FossilDriver::loaded),
            (std::vector<std::string>{"dosbox", "-conf", "dosbox.conf", "-c", "exit"}));
}

// The null modem holds the caller back behind a full receive FIFO for as long as the hang-up
// grace leaves a held door a second to end in once it hears a hang-up, within the bounds that
// the emulator takes; the configuration's COM1 line says so.
TEST(EmulatorProcess, HoldsTheCallerBackASecondInsideTheGrace) {
  using std::chrono::milliseconds;
  struct Row {
    double grace_seconds;
    milliseconds hold;
  };
  const Row rows[] = {
      {5, milliseconds(4000)},    {1.5, milliseconds(500)}, {11, milliseconds(10000)},
      {120, milliseconds(10000)}, {1, milliseconds(100)},   {0, milliseconds(100)},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(receive_hold(duration_of_seconds(row.grace_seconds)), row.hold)
        << row.grace_seconds << " s of grace";
  }
  const std::string configuration = emulator_configuration(4321, duration_of_seconds(5));
  const std::size_t line = configuration.find("\nserial1=nullmodem server:127.0.0.1 port:4321 ");
  ASSERT_NE(line, std::string::npos) << configuration;
  const std::string com1 =
      configuration.substr(line + 1, configuration.find('\n', line + 1) - line - 1);
  EXPECT_NE((com1 + " ").find(" rxdelay:4000 "), std::string::npos) << com1;
}

// A door runs on the dynamic core at up to 100,000 cycles a millisecond, lowered where the
// host cannot keep up: the emulator's own 3,000 keep a computing door's first screen minutes
// away, and max without a limit gives a door that waits in a loop of its own a whole core.
TEST(EmulatorProcess, RunsDoorsAtBoundedFullSpeed) {
  const std::string configuration = emulator_configuration(4321, duration_of_seconds(5));
  EXPECT_NE(configuration.find("\n[cpu]\ncore=dynamic\ncycles=max limit 100000\n"),
            std::string::npos)
      << configuration;
}

// HOME is the private directory, so that the sysop's ~/.dosbox is never read or made; a host
// display is used only where there is one and the start may have it.
TEST(EmulatorProcess, StartsInThePrivateDirectoryHeadlessWithoutADisplay) {
  const char* saved = std::getenv("DISPLAY");
  const std::string kept = saved != nullptr ? saved : "";
  const char* saved_wayland = std::getenv("WAYLAND_DISPLAY");
  const std::string kept_wayland = saved_wayland != nullptr ? saved_wayland : "";
  ::unsetenv("WAYLAND_DISPLAY");
  const std::vector<std::string> headless = {"HOME=.", "SDL_VIDEODRIVER=dummy",
                                             "SDL_AUDIODRIVER=dummy"};
  struct Row {
    const char* display;
    EmulatorScreen screen;
    std::vector<std::string> environment;
  };
  const Row rows[] = {
      {nullptr, EmulatorScreen::host_display, headless},
      {":0", EmulatorScreen::host_display, {"HOME=."}},
      {":0", EmulatorScreen::headless, headless},
  };
  for (const Row& row : rows) {
    if (row.display != nullptr) {
      ::setenv("DISPLAY", row.display, 1);
    } else {
      ::unsetenv("DISPLAY");
    }
    const ChildSetup setup = emulator_setup(7, 9, row.screen);
    EXPECT_EQ(setup.environment, row.environment);
    EXPECT_EQ(setup.directory_descriptor, 7);
    EXPECT_FALSE(setup.directory);
    EXPECT_EQ(setup.output, 9);
    EXPECT_EQ(setup.error, 9);
    EXPECT_TRUE(setup.own_process_group);
    EXPECT_EQ(setup.parent_death_signal, SIGKILL);
  }
  if (saved != nullptr) {
    ::setenv("DISPLAY", kept.c_str(), 1);
  } else {
    ::unsetenv("DISPLAY");
  }
  if (saved_wayland != nullptr) ::setenv("WAYLAND_DISPLAY", kept_wayland.c_str(), 1);
}

}  // namespace
}  // namespace tavik::door
