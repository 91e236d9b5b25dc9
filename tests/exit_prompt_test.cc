// The exit prompt ends a run whose failure escaped the trap, and only where someone at a
// terminal reads the report and can answer it: standard input and standard output both a
// terminal.

#include <gtest/gtest.h>

#include <string>

#include "run/run_sequence.h"
#include "support/faulty_files.h"
#include "support/node_files.h"
#include "support/run_in_process.h"
#include "support/temp_dir.h"

namespace tavik::testing {
namespace {

TEST(ExitPrompt, OnlyAfterAnEscapedFailureWithBothEndsATerminal) {
  struct Case {
    bool escaped;
    bool input_terminal;
    bool output_terminal;
    bool prompt;
  };
  constexpr Case kCases[] = {
      {true, true, true, true},    {true, false, true, false}, {true, true, false, false},
      {true, false, false, false}, {false, true, true, false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(c.escaped ? "escaped" : "trapped") + ", input " +
                 (c.input_terminal ? "a terminal" : "redirected") + ", output " +
                 (c.output_terminal ? "a terminal" : "redirected"));
    ErrorTrap trap;
    trap.arm();
    const Failure failure(ErrorNumber::disk_full, SourcePlace::here());
    if (c.escaped) {
      trap.record_untrapped(failure);
    } else {
      trap.take(failure);
    }
    FakeConsoleDevice device;
    device.input_terminal = c.input_terminal;
    device.output_terminal = c.output_terminal;
    EXPECT_EQ(ends_with_exit_prompt(trap, device), c.prompt);
  }
}

// A whole run whose failure escapes: a settings line 8 too long for the door's command line
// (5, trapped, with six lines in the batch's buffer), then a full disk when the end of run
// writes them out (61, untrapped). The prompt waits for a key on a terminal alone.
TEST(ExitPrompt, AWholeRunWaitsForAKeyOnlyOnATerminal) {
  SettingsText settings = kSettings;
  settings[7] = std::string(32760, 'X');
  for (const bool terminal_input : {true, false}) {
    SCOPED_TRACE(terminal_input ? "input a terminal" : "input redirected");
    TempDir dir;
    write_caller_node(dir, honest_caller());
    dir.write("TAVIK.SET", settings_file(settings));
    ScopedCurrentDirectory here(dir.path());
    FaultyFiles files;
    files.free_space = 159;  // the rebuilt drop file fits, the batch does not
    FakeConsoleDevice device;
    device.input_terminal = terminal_input;
    device.output_terminal = true;

    const RunOutcome outcome = run_in_process(files, device);

    EXPECT_EQ(outcome.exit_status, 61);
    EXPECT_EQ(device.keys_waited, terminal_input ? 1 : 0);
    EXPECT_EQ(dir.read("TAVIK.BAT"), "");
  }
}

}  // namespace
}  // namespace tavik::testing
