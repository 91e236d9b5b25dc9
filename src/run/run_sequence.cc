#include "run/run_sequence.h"

#include <new>
#include <optional>

#include "io/diagnostic.h"
#include "run/drop_file.h"
#include "run/launch_batch.h"
#include "io/run_signals.h"

namespace tavik {

namespace {

constexpr int16_t kDefaultClearMode = -1;

// Carries out a part of the run and gives back the failure that ended it, if one did; the print
// statement in progress is abandoned first. The host's memory running out is the system's own
// "Out of memory".
template <class Part>
std::optional<Failure> attempt(Runtime& runtime, Part part) {
  try {
    part();
    return std::nullopt;
  } catch (Failure& failure) {
    runtime.printer.abandon_statement();
    return std::move(failure);  // a copy could need memory that has run out
  } catch (const std::bad_alloc&) {
    runtime.printer.abandon_statement();
    return Failure(ErrorNumber::out_of_memory, SourcePlace::here(),
                   FailureCause{.reason = "the host has no memory left for the run"});
  }
}

// Hands a failure to the error trap when the trap takes it; gives back the one it does not take.
std::optional<Failure> trap_or_pass_on(Runtime& runtime, std::optional<Failure> failure) {
  if (failure && runtime.trap.takes(*failure)) {
    runtime.trap.take(std::move(*failure));
    return std::nullopt;
  }
  return failure;
}

// What the end of run shows and gives back must not fail for want of the host's memory: the run
// comes to its end all the same, showing what it still can.
template <class Step>
void even_without_memory(Step step) noexcept {
  try {
    step();
  } catch (const std::bad_alloc&) {
  }
}

void exit_prompt(Runtime& runtime) {
  runtime.console->write_direct("\r\nHit any key to return to system");
  runtime.device.discard_type_ahead();
  runtime.device.wait_for_key();
  runtime.console->write_direct("\r\n");
}

// The end of run, after the final report or an untrapped failure. Each pass carries out the
// end-of-run steps; a failure met on the way is untrapped: its report is written and the end of
// run starts again, keeping its number. Every failure met while a channel closes has released
// that channel, so each pass has less left to close and the passes come to an end.
[[noreturn]] void end_of_run(Runtime& runtime, std::optional<Failure> untrapped) {
  auto keep = ErrorTrap::Keep::no;
  while (true) {
    if (untrapped) {
      runtime.trap.report_untrapped(std::move(*untrapped));
      const UntrappedFailureReport report(*runtime.trap.reported_failure());
      even_without_memory([&] { runtime.console->write_direct(report.bytes()); });
      keep = ErrorTrap::Keep::yes;
    }
    runtime.trap.begin_end_of_run(keep);
    untrapped = attempt(runtime, [&] { runtime.trap.carry_out_end_of_run_steps(); });
    if (!untrapped) break;
  }
  const std::optional<Failure>& failure = runtime.trap.reported_failure();
  // The channels are closed: what a failed run left in the launch batch must not start the door.
  if (failure && runtime.launch_batch_opened) empty_launch_batches(runtime.files);
  if (runtime.trap.error_number() != ErrorNumber::none && runtime.device.input_is_terminal() &&
      runtime.device.output_is_terminal()) {
    even_without_memory([&] { exit_prompt(runtime); });
  }
  even_without_memory([&] { runtime.console->give_back(); });
  if (failure) write_diagnostic(runtime.device, *failure);
  runtime.device.exit_process(runtime.trap.exit_status());
}

void run_sequence(Runtime& runtime, const CommandTail& tail) {
  runtime.console->clear_screen(kDefaultClearMode);
  if (argument_text(tail).empty()) {
    runtime.printer.print_item("No .SET file specified. Defaulting to TAVIK.SET",
                               Separator::line_end);
  }
  runtime.trap.arm();
  const String user_record = rebuild_drop_file(runtime.printer, runtime.channels);
  write_launch_batch(runtime.printer, runtime.channels, runtime.line_input, tail, user_record,
                     runtime.launch_batch_opened);
}

// Another run in the node's directory: this one touches none of the node's files, and ends
// through the final report like any failed run.
void node_in_use(Runtime& runtime) {
  runtime.console->clear_screen(kDefaultClearMode);
  runtime.trap.arm();
  raise(ErrorNumber::permission_denied,
        FailureCause{.reason = "another run is using the node's directory"});
}

// Takes the node for this run, then cuts every earlier caller's batch, with the signals that
// end a run held back meanwhile: one that comes now ends the run after the cut. False when
// another run holds the node.
bool take_node(FileServices& files) {
  install_run_signal_handlers();
  hold_ending_signals();
  const bool taken =
      files.lock_current_directory() != FileServices::DirectoryLock::held_by_another;
  // The previous caller's batch goes before anything else, so that no run that stops short
  // leaves a batch that starts the door as someone else.
  if (taken) empty_launch_batches(files);
  release_ending_signals();
  return taken;
}

}  // namespace

Runtime::Runtime(HostFiles& host_files, ConsoleDevice& console_device)
    : device(console_device),
      files(host_files),
      channels(files),
      console(make_console(console_device)),
      printer(*console, channels),
      line_input(channels) {
  trap.add_end_of_run_step([this] { channels.close_all_channels(); });
}

Runtime::~Runtime() { forget_file_to_cut(); }

void run(Runtime& runtime, const CommandTail& tail) {
  const bool node_taken = take_node(runtime.files);
  std::optional<Failure> untrapped = trap_or_pass_on(runtime, attempt(runtime, [&] {
    if (node_taken) {
      run_sequence(runtime, tail);
    } else {
      node_in_use(runtime);
    }
  }));
  if (!untrapped) {
    untrapped = trap_or_pass_on(
        runtime, attempt(runtime, [&] { final_report(runtime.trap, runtime.printer); }));
  }
  end_of_run(runtime, std::move(untrapped));
}

}  // namespace tavik
