#include "run/run_sequence.h"

#include <new>
#include <string_view>

#include "run/drop_file.h"
#include "run/launch_batch.h"

namespace tavik {

namespace {

constexpr int16_t kDefaultClearMode = -1;

[[noreturn]] void end_of_run(Runtime& runtime, ErrorTrap::Keep keep);

// A failure that the trap does not take: the report goes straight to standard output, then
// the end of run, keeping the failure's number.
[[noreturn]] void report_untrapped(Runtime& runtime, const Failure& failure) {
  runtime.trap.report_untrapped(failure);
  runtime.console->write_direct(untrapped_failure_report(failure));
  end_of_run(runtime, ErrorTrap::Keep::yes);
}

void take_or_report(Runtime& runtime, const Failure& failure) {
  runtime.printer.abandon_statement();
  if (!runtime.trap.takes(failure)) report_untrapped(runtime, failure);
  runtime.trap.take(failure);
}

// Carries out a part of the run; a failure in it goes to the error trap, or, where the trap
// does not take it, to the untrapped failure report. The host's memory running out is the
// system's own "Out of memory".
template <class Part>
void guarded(Runtime& runtime, Part part) {
  try {
    part();
  } catch (const Failure& failure) {
    take_or_report(runtime, failure);
  } catch (const std::bad_alloc&) {
    take_or_report(runtime, Failure(ErrorNumber::out_of_memory, SourcePlace::here()));
  }
}

void exit_prompt(Runtime& runtime) {
  runtime.console->write_direct("\r\nHit any key to return to system");
  runtime.device.discard_type_ahead();
  runtime.device.wait_for_key();
  runtime.console->write_direct("\r\n");
}

void end_of_run(Runtime& runtime, ErrorTrap::Keep keep) {
  runtime.trap.begin_end_of_run(keep);
  // No failure is trapped from here on. Every failure met while a channel closes has released
  // it, so the end of run that follows the report does not meet that channel again.
  guarded(runtime, [&] { runtime.trap.carry_out_end_of_run_steps(); });
  if (runtime.trap.error_number() != ErrorNumber::none && runtime.device.input_is_terminal() &&
      runtime.device.output_is_terminal()) {
    exit_prompt(runtime);
  }
  runtime.console->give_back();
  runtime.device.exit_process(runtime.trap.exit_status());
}

void run_sequence(Runtime& runtime, const CommandTail& tail) {
  runtime.console->clear_screen(kDefaultClearMode);
  if (argument_text(tail).empty()) {
    runtime.printer.print_item(std::string_view("No .SET file specified. Defaulting to TAVIK.SET"),
                               Separator::line_end);
  }
  runtime.trap.arm();
  rebuild_drop_file(runtime.printer, runtime.channels, runtime.state);
  write_launch_batch(runtime.printer, runtime.channels, runtime.line_input, tail, runtime.state);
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

void run(Runtime& runtime, const CommandTail& tail) {
  guarded(runtime, [&] { run_sequence(runtime, tail); });
  guarded(runtime, [&] { final_report(runtime.trap, runtime.printer); });
  end_of_run(runtime, ErrorTrap::Keep::no);
}

}  // namespace tavik
