#include "run/run_sequence.h"

#include <climits>
#include <new>
#include <optional>

#include "console/run_signals.h"
#include "run/diagnostic.h"
#include "run/drop_file.h"
#include "run/final_report.h"
#include "run/launch_batch.h"
#include "run/untrapped_failure_report.h"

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
    return out_of_memory_failure();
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

void report_untrapped(Runtime& runtime, Failure failure) {
  runtime.trap.record_untrapped(std::move(failure));
  const UntrappedFailureReport report(*runtime.trap.failure());
  even_without_memory([&] { runtime.console->write_direct(report.bytes()); });
}

// Closes every channel, writing out what is pending. A failure met on the way is untrapped: its
// report is written and the closing goes on. Every failure met while a channel closes has
// released that channel first, so each failure leaves one channel fewer to close, and the
// closing comes to an end.
void close_all_channels_at_end(Runtime& runtime) {
  while (std::optional<Failure> failure =
             attempt(runtime, [&] { runtime.channels.close_all_channels(); })) {
    report_untrapped(runtime, std::move(*failure));
  }
}

// The end of run, after the final report or an untrapped failure: gives back the exit status.
int end_of_run(Runtime& runtime, std::optional<Failure> untrapped) {
  if (untrapped) report_untrapped(runtime, std::move(*untrapped));
  runtime.trap.begin_end_of_run();
  close_all_channels_at_end(runtime);
  const std::optional<Failure>& failure = runtime.trap.failure();
  // The channels are closed: what a failed run left in the launch batch must not start the door.
  runtime.launch_batch.end_run(failure.has_value());
  if (ends_with_exit_prompt(runtime.trap, runtime.device)) {
    even_without_memory([&] { exit_prompt(runtime); });
  }
  even_without_memory([&] { runtime.console->give_back(); });
  if (failure) write_diagnostic(runtime.device, *failure);
  return runtime.trap.exit_status();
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
                     runtime.launch_batch);
}

// A node that this run may not have to itself: it touches none of the node's files, and ends
// through the final report like any failed run.
void node_refused(Runtime& runtime, const char* reason) {
  runtime.console->clear_screen(kDefaultClearMode);
  runtime.trap.arm();
  raise(ErrorNumber::permission_denied, FailureCause{.reason = reason});
}

// Why the run may not have the node to itself.
struct NodeRefusal {
  const char* reason;
};

// Takes the node for this run, then cuts every earlier caller's batch, with the signals that
// end a run held back meanwhile: one that comes now ends the run after the cut. Another run
// holds the node, the descriptor handed down is not the node's, or the directory may not be
// read, which keeps both the lock and the batches of other spellings out of reach: the run is
// refused the node.
std::optional<NodeRefusal> take_node(FileServices& files, LaunchBatch& launch_batch,
                                     std::optional<int> handed_down_lock) {
  hold_ending_signals();
  install_run_signal_handlers();
  std::optional<NodeRefusal> refusal;
  switch (files.lock_current_directory(handed_down_lock)) {
    case FileServices::DirectoryLock::held_by_another:
      refusal = NodeRefusal{"another run is using the node's directory"};
      break;
    case FileServices::DirectoryLock::not_the_node:
      refusal = NodeRefusal{"TAVIK_LOCK_FD names no descriptor of the node's directory"};
      break;
    case FileServices::DirectoryLock::unreadable:
      refusal =
          NodeRefusal{"the node's directory may not be read, so the run cannot have it to itself"};
      break;
    case FileServices::DirectoryLock::taken:
    case FileServices::DirectoryLock::not_supported: break;
  }
  // The previous caller's batch goes before anything else, so that no run that stops short
  // leaves a batch that starts the door as someone else.
  if (!refusal) launch_batch.empty_every_spelling();
  release_ending_signals();
  return refusal;
}

}  // namespace

Runtime::Runtime(HostFiles& host_files, ConsoleDevice& console_device,
                 std::optional<int> handed_down)
    : device(console_device),
      handed_down_lock(handed_down),
      files(host_files),
      launch_batch(files),
      channels(files),
      console(make_console(console_device)),
      printer(*console, channels),
      line_input(channels) {}

bool ends_with_exit_prompt(const ErrorTrap& trap, const ConsoleDevice& device) {
  return trap.failure_escaped() && device.input_is_terminal() && device.output_is_terminal();
}

int run(Runtime& runtime, const CommandTail& tail) {
  const std::optional<NodeRefusal> refusal =
      take_node(runtime.files, runtime.launch_batch, runtime.handed_down_lock);
  const auto sequence = [&] {
    if (refusal) {
      node_refused(runtime, refusal->reason);
    } else {
      run_sequence(runtime, tail);
    }
  };
  std::optional<Failure> untrapped = trap_or_pass_on(runtime, attempt(runtime, sequence));
  if (!untrapped) {
    untrapped = trap_or_pass_on(
        runtime, attempt(runtime, [&] { final_report(runtime.trap, runtime.printer); }));
  }
  return end_of_run(runtime, std::move(untrapped));
}

int run_program(HostFiles& host_files, ConsoleDevice& console_device,
                std::span<const char* const> words, std::optional<int> handed_down_lock) {
  std::unique_ptr<Runtime> runtime;
  std::optional<CommandTail> tail;
  try {
    tail = CommandTail::from_words(words);
    runtime = std::make_unique<Runtime>(host_files, console_device, handed_down_lock);
  } catch (const std::bad_alloc&) {
    // Without memory for the run's own state nothing is done, and the console is not yet one.
    const Failure failure = out_of_memory_failure();
    write_diagnostic(console_device, failure);
    return static_cast<int>(failure.number());
  }
  const int status = run(*runtime, *tail);
  // The batch is complete or empty, as the status says. A signal let through from here on would
  // end the process by the signal once the batch's cut is given up, with a complete batch; held
  // back, it goes with the process, which ends with the status.
  hold_ending_signals();
  runtime.reset();
  return status;
}

std::optional<int> handed_down_lock_named(const char* value) {
  if (value == nullptr) return std::nullopt;
  constexpr int kNoDescriptor = -1;
  if (*value == '\0') return kNoDescriptor;
  int descriptor = 0;
  for (const char* digit = value; *digit != '\0'; ++digit) {
    if (*digit < '0' || *digit > '9' || descriptor > (INT_MAX - 9) / 10) return kNoDescriptor;
    descriptor = descriptor * 10 + (*digit - '0');
  }
  return descriptor;
}

}  // namespace tavik
