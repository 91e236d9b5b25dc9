// A whole run over arbitrary drop, tail and settings files and argument text: the console
// always ends with the run's last message or a final report line, the exit status agrees with
// it, and a rewritten drop file always follows the 14.5 layout.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "io/host_files.h"
#include "support/fake_console_device.h"
#include "support/rebuilt_drop_file.h"
#include "support/run_in_process.h"

using tavik::fuzzing::check;

namespace {

bool ends_with(std::string_view text, std::string_view end) {
  return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

// Takes a piece of the input whose length the next byte gives, up to `longest`.
std::string_view take(std::string_view& input, std::size_t longest) {
  if (input.empty()) return {};
  const std::size_t size =
      std::min<std::size_t>(static_cast<uint8_t>(input[0]) % (longest + 1), input.size() - 1);
  const std::string_view piece = input.substr(1, size);
  input.remove_prefix(1 + size);
  return piece;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  tavik::fuzzing::enter_scratch_directory();
  tavik::fuzzing::remove_files();
  std::string_view input(reinterpret_cast<const char*>(data), size);
  const uint8_t present = input.empty() ? 0xFF : static_cast<uint8_t>(input[0]);
  if (!input.empty()) input.remove_prefix(1);
  const std::string drop(take(input, 200));
  const std::string tail(take(input, 40));
  const std::string argument(take(input, 12));
  const std::string settings(input);

  if (present & 1) tavik::fuzzing::write_file("PCBOARD.SYS", drop);
  if (present & 2) tavik::fuzzing::write_file("TAVIK.DAT", tail);
  if (present & 4) tavik::fuzzing::write_file("TAVIK.SET", settings);
  if (present & 8) tavik::fuzzing::write_file("NODE.SET", settings);
  tavik::fuzzing::write_file("TAVIK.BAT", "old");

  tavik::PosixFiles files;
  tavik::testing::FakeConsoleDevice device;
  const std::string word = argument.find('\0') == std::string::npos ? argument : "";
  const tavik::testing::RunOutcome outcome =
      word.empty() ? tavik::testing::run_in_process(files, device)
                   : tavik::testing::run_in_process(files, device, {word.c_str()});

  const std::string_view console = outcome.console;
  if (outcome.exit_status == 0) {
    check(ends_with(console, ".set and Writing TAVIK.BAT\r\n"));
  } else {
    const std::string report = "Error  " + std::to_string(outcome.exit_status) + " \r\n";
    check(ends_with(console, report));
  }
  // Once the launch batch's message is out, the drop file has been rewritten whole.
  if (console.find("Reading in ") != std::string_view::npos) {
    const std::string_view old_drop = (present & 1) ? std::string_view(drop) : "";
    const std::string_view old_tail = (present & 2) ? std::string_view(tail) : "";
    check(tavik::fuzzing::read_file("PCBOARD.SYS") ==
          tavik::testing::rebuilt_drop_file(old_drop, old_tail));
  }
  if (outcome.exit_status != 0) {
    // No failed run leaves a batch that starts the door: the earlier one is emptied, and so is
    // whatever the run began of its own.
    check(tavik::fuzzing::read_file("TAVIK.BAT").empty());
    // One line on standard error that ends with the number and its text, whatever bytes the
    // names in it hold.
    const std::string_view diagnostic = outcome.diagnostic;
    check(diagnostic.substr(0, 7) == "tavik: " &&
          diagnostic.find("(error " + std::to_string(outcome.exit_status) + ": ") !=
              std::string_view::npos &&
          ends_with(diagnostic, ")\n") && diagnostic.find('\n') == diagnostic.size() - 1);
  } else {
    check(outcome.diagnostic.empty());
  }
  return 0;
}
