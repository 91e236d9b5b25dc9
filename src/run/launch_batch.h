#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "files/channels.h"
#include "files/file_services.h"
#include "run/argument_text.h"
#include "run/caller_fields.h"
#include "run/settings_file.h"
#include "statements/line_input.h"
#include "statements/print.h"
#include "text/strings.h"

namespace tavik {

// The launch batch's life in a run, in one place: the cut of every earlier spelling before the
// run, the open of the new batch with the ending signals' cut armed, the cut of every spelling
// after a failed run, and the signals' cut given up at the very end.
class LaunchBatch {
 public:
  // The batch's name as the name check spells it, in upper case.
  static constexpr std::string_view kName = "TAVIK.BAT";

  explicit LaunchBatch(FileServices& files) : files_(files) {}
  LaunchBatch(const LaunchBatch&) = delete;
  LaunchBatch& operator=(const LaunchBatch&) = delete;
  // Gives the signals' cut up: the run is over.
  ~LaunchBatch();

  // Cuts every TAVIK.BAT of the node, in any letter case, to 0 bytes in place, so that a run
  // that does not complete leaves no batch that starts the door under any spelling. Only
  // regular files are cut; a missing one is not made. Never raises: where a cut cannot be made,
  // the run goes on as it would have. The node is the current directory of `files`: tavik-door
  // cuts the batch through this too, before and after its session, and from its guard.
  static void empty_every_spelling(FileServices& files) noexcept;
  // The same in this run's node.
  void empty_every_spelling() noexcept { empty_every_spelling(files_); }
  // Opens the batch for output on the channel. From then on an ending signal cuts it, also
  // after the channel is closed, and a failed run empties it. Raises as the open does, and 67
  // when the host has no descriptor left for the signals' cut.
  void open(Channels& channels, int16_t channel);
  // The end of a run, once its channels are closed: a failed run that opened the batch empties
  // every spelling of it.
  void end_run(bool failed) noexcept;

 private:
  // Hands the signals' cut this descriptor (-1: none), closing the one it kept before.
  void keep_for_signals(int descriptor) noexcept;

  FileServices& files_;
  bool opened_ = false;
};

// A line of the batch as the print statement that writes it: the first item, then the second
// and the line end. Only the door's command line has a second item, and it starts with the
// caller's password: this is where the batch's layout says the password is.
struct BatchLine {
  String first;
  String second;
  bool holds_password() const { return !second.empty(); }
};
inline constexpr int kBatchLines = 9;

// Line 0 to 8 of the batch: six SET lines from settings lines 1 to 6, the command line that
// hands the door the caller's names and password, the ninth settings line, and the door's
// closing command. Each line is made when it is written, so that the batch's bytes are never
// held twice.
BatchLine batch_line(const SettingsLines& settings, const CallerFields& caller, int line);

// The batch as tavik-door's check shows it: the caller's password as ********, at the place
// where the lines above put it for these settings lines and fields, whatever the other lines
// hold. nullopt when `batch` is not these lines, so that none of it is shown.
std::optional<std::string> masked_batch(std::string_view batch, const SettingsLines& settings,
                                        const CallerFields& caller);

// Writes TAVIK.BAT from the settings file and the caller's fields in the user record. The
// settings file is TAVIK.SET, or the argument text followed by ".set". Raises 5, before the
// first line is written, when the caller's first name, last name or password holds a byte that
// a DOS command interpreter acts on.
void write_launch_batch(Printer& printer, Channels& channels, LineInput& line_input,
                        const CommandTail& tail, const String& user_record, LaunchBatch& batch);

}  // namespace tavik
