#include "door/check/node_check.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <vector>

#include "door/base/child_end.h"
#include "door/base/descriptors.h"
#include "door/base/exit_status.h"
#include "door/base/session_clock.h"
#include "door/base/session_signals.h"
#include "door/check/bounded_run.h"
#include "door/check/check_report.h"
#include "door/check/door_program.h"
#include "door/check/dry_run.h"
#include "door/check/emulator_probe.h"
#include "door/check/run_files.h"
#include "door/session/emulator_process.h"
#include "door/session/node_directory.h"
#include "door/session/private_directory.h"
#include "files/channels.h"
#include "files/file_name.h"
#include "files/file_services.h"
#include "files/host_files.h"
#include "run/launch_batch.h"
#include "run/user_record.h"
#include "statements/line_input.h"
#include "text/ascii.h"

namespace tavik::door {

namespace {

class NodeCheck {
 public:
  NodeCheck(const CheckSetup& setup, const SignalPipe& signals)
      : setup_(setup),
        signals_(signals),
        argument_(settings_argument(setup.settings)),
        settings_name_(settings_name(argument_)) {}
  int run();

 private:
  bool check_directory();
  bool check_names();
  // The file that the run opens as `name`, read as the run reads it, or nullopt after saying
  // what keeps the run from it.
  std::optional<RunFile> check_run_file(const std::string& name, const std::string& missing_fix,
                                        std::size_t limit);
  void check_batch_file();
  void check_drop_file();
  void check_tail_file();
  void check_settings();
  void check_caller();
  void check_door_programs();
  void check_emulator();
  void dry_run();

  const CheckSetup& setup_;
  const SignalPipe& signals_;
  String argument_;
  std::string settings_name_;
  CheckReport report_;
  NodeDirectory node_;  // looked at, never locked: its path() as the host resolved it
  PosixFiles host_{PosixFiles::AccessTimes::kept_where_allowed};
  FileServices files_{host_};
  Channels channels_{files_};
  LineInput line_input_{channels_};
  std::optional<RunFile> drop_file_;
  std::optional<RunFile> tail_file_;
  std::optional<RunFile> settings_file_;
  std::optional<SettingsLines> settings_lines_;
  std::optional<CallerFields> caller_;
};

int NodeCheck::run() {
  std::printf("checking the node %s with %s\n", setup_.node.c_str(), settings_name_.c_str());
  if (!check_directory() || !check_names()) return report_.status();
  drop_file_ = check_run_file("PCBOARD.SYS",
                             "the BBS writes it for each caller; for a first try, copy the sample "
                             "node's",
                             1 << 20);
  tail_file_ = check_run_file("TAVIK.DAT",
                             "copy it from the door's sysop kit, a node the door runs on, or the "
                             "sample node",
                             1 << 20);
  settings_file_ = check_run_file(settings_name_,
                                 "write the nine settings lines (see the README), or copy the "
                                 "sample node's TAVIK.SET",
                                 10 << 20);
  check_batch_file();
  check_drop_file();
  check_tail_file();
  check_settings();
  check_caller();
  check_door_programs();
  check_emulator();
  dry_run();
  stop_if_signalled(signals_);
  return report_.status();
}

bool NodeCheck::check_directory() {
  // Looked at as a session opens it, but holding no lock, and without touching its access time
  // where the host lets this user. The node is the current directory from here on, as it is
  // for the run, so that its names are found as the run finds them.
  const NodeDirectory::Opened opened = node_.open(setup_.node, NodeDirectory::Hold::look_only);
  const int error = errno;
  switch (opened) {
    case NodeDirectory::Opened::locked:
    case NodeDirectory::Opened::lockless:
    case NodeDirectory::Opened::busy: break;
    case NodeDirectory::Opened::missing:
    case NodeDirectory::Opened::unreadable:
    case NodeDirectory::Opened::failed:
      report_.problem("the node directory " + setup_.node + ": " + strerror(error) +
                      ": make a directory for each line the BBS serves, readable and writable by "
                      "the user that runs the node");
      return false;
    case NodeDirectory::Opened::not_entered: break;
  }
  // The directory opened, whatever the current one is.
  if (::faccessat(node_.lock_descriptor(), ".", R_OK | W_OK | X_OK, AT_EACCESS) != 0) {
    report_.problem("the node directory " + setup_.node +
                    " may not be read and written by this user: chown it to the user that runs "
                    "the node, and chmod u+rwx");
    return false;
  }
  if (opened == NodeDirectory::Opened::not_entered) {
    report_.problem("the node directory " + setup_.node + " cannot be entered: " + strerror(error));
    return false;
  }
  report_.ok("the node directory " + setup_.node + " may be read and written");
  if (opened == NodeDirectory::Opened::busy) {
    report_.warning("a session holds the node now: its files may change while they are checked");
  } else {
    report_.ok("no session holds the node");
  }
  return true;
}

bool NodeCheck::check_names() {
  const std::string& node_path = node_.path();
  const CurrentDirectory directory = files_.current_directory();
  for (const std::string& name : {std::string("PCBOARD.SYS"), std::string("TAVIK.DAT"),
                                  settings_name_, std::string(LaunchBatch::kName)}) {
    try {
      qualify_name(name, directory);
    } catch (const Failure& failure) {
      report_.problem("the run cannot name " + name + " in this node: " + failure_words(failure) +
                      (failure.number() == ErrorNumber::bad_file_name
                           ? ": every run fails so; give the node a shorter path (" +
                                 std::to_string(node_path.size()) + " bytes now)"
                           : ""));
      return false;
    }
  }
  return true;
}

std::optional<RunFile> NodeCheck::check_run_file(const std::string& name,
                                                 const std::string& missing_fix,
                                                 std::size_t limit) {
  FoundRunFile found = find_run_file(host_, files_, name, limit);
  if (std::holds_alternative<RunFileMissing>(found.file)) {
    report_.problem(name + " is missing: " + missing_fix);
    return std::nullopt;
  }
  if (const auto* unreadable = std::get_if<RunFileUnreadable>(&found.file)) {
    report_.problem(name + " cannot be read by this user: " + strerror(unreadable->error));
    return std::nullopt;
  }
  const std::string& taken = std::holds_alternative<RunFile>(found.file)
                                 ? std::get<RunFile>(found.file).spelling
                                 : std::get<RunFileNotRegular>(found.file).spelling;
  if (found.spellings.size() > 1) {
    std::string spellings;
    for (const std::string& spelling : found.spellings) {
      spellings += (spellings.empty() ? "" : ", ") + spelling;
    }
    report_.warning(name + " is there in " + std::to_string(found.spellings.size()) +
                    " spellings (" + spellings + "): the run takes " + taken +
                    "; keep one and remove the others");
  }
  if (std::holds_alternative<RunFileNotRegular>(found.file)) {
    report_.problem(taken + " is no regular file that this user may read");
    return std::nullopt;
  }
  return std::get<RunFile>(std::move(found.file));
}

void NodeCheck::check_batch_file() {
  std::vector<DirectoryEntry> entries;
  host_.list_directory(".", entries);
  for (const DirectoryEntry& entry : entries) {
    if (equal_without_case(entry.name, LaunchBatch::kName) &&
        ::faccessat(AT_FDCWD, entry.name.c_str(), W_OK, AT_EACCESS) != 0) {
      report_.problem(entry.name +
                      " may not be written by this user: each run writes it; chown it to "
                      "the user that runs the node, or remove it");
    }
  }
}

void NodeCheck::check_drop_file() {
  if (!drop_file_) return;
  const std::string& name = drop_file_->spelling;
  const std::string size = std::to_string(drop_file_->status.st_size);
  if (drop_file_->bytes.size() < static_cast<std::size_t>(user_record::kShortestLength)) {
    report_.problem(name + " has " + size +
                    " bytes, a caller's record has at least 128: the BBS must write the whole "
                    "record (see the README for its fields)");
  } else {
    report_.ok(name + ": a caller's record, " + size + " bytes");
    caller_ = cut_caller_fields(
        String(std::string_view(drop_file_->bytes).substr(0, user_record::kKeptLength)));
  }
  if (::faccessat(AT_FDCWD, name.c_str(), W_OK, AT_EACCESS) != 0) {
    report_.problem(name +
                    " may not be written by this user: each run rewrites it; chown "
                    "it to the user that runs the node");
  }
  if ((drop_file_->status.st_mode & (S_IRGRP | S_IROTH)) != 0) {
    report_.warning(name +
                    " may be read by other users, and it holds the caller's "
                    "password: chmod go-rwx " +
                    name);
  }
}

void NodeCheck::check_tail_file() {
  if (!tail_file_) return;
  const std::string& name = tail_file_->spelling;
  const auto size = tail_file_->status.st_size;
  if (size < user_record::kTailLength) {
    report_.problem(name + " has " + std::to_string(size) +
                    " bytes, a tail file has 30: copy the door's own, or the sample node's");
  } else if (size > user_record::kTailLength) {
    report_.warning(name + " has " + std::to_string(size) +
                    " bytes, a tail file has 30: the run takes the first 30; is it the door's "
                    "own?");
  } else {
    report_.ok(name + ": 30 bytes");
  }
}

void NodeCheck::check_settings() {
  if (!settings_file_) return;
  const std::string& name = settings_file_->spelling;
  std::variant<SettingsLines, SettingsFailure> read =
      read_settings_or_failure(channels_, line_input_, argument_);
  if (const SettingsFailure* failed = std::get_if<SettingsFailure>(&read)) {
    report_.problem(name + " is not read as the run reads it, which fails with " +
                    failure_words(failed->failure) +
                    (failed->line_feeds_alone ? ": convert it, e.g. sed -i 's/$/\\r/' " + name : ""));
    channels_.close_channels({});
    return;
  }
  settings_lines_ = std::get<SettingsLines>(std::move(read));
  const std::string door = first_word(door_command_of(*settings_lines_).bytes());
  if (door.empty()) {
    report_.problem(name + ": line 8, the door's command, is empty");
    return;
  }
  report_.ok(name + ": nine lines as the run reads them; the door's command is " + door);
}

void NodeCheck::check_caller() {
  if (!caller_) return;
  try {
    refuse_unsafe_caller_fields(*caller_);
    report_.ok("the caller in " + drop_file_->spelling +
               " now: names and password that the run takes");
  } catch (const Failure& failure) {
    report_.problem("the caller in " + drop_file_->spelling + " now: " + failure.cause().reason +
                    ": the run refuses this caller with error 5");
  }
}

void NodeCheck::check_door_programs() {
  if (!settings_lines_) return;
  const std::string door = first_word(door_command_of(*settings_lines_).bytes());
  if (door.empty()) return;
  if (const std::string found = find_door_program(host_, ".", door); !found.empty()) {
    report_.ok("the door " + door + " is C:\\" + found);
  } else {
    report_.problem("line 8 names the door " + door +
                    ", and drive C: (the node directory) has no such .COM, .EXE or .BAT: put "
                    "the door in the node, or name it as C: reaches it");
  }
  const std::string ninth = first_word(ninth_line_of(*settings_lines_).bytes());
  if (is_internal_command(ninth)) return;
  if (const std::string found = find_door_program(host_, ".", ninth); !found.empty()) {
    report_.ok("line 9 runs C:\\" + found);
  } else {
    report_.warning("line 9 starts with " + ninth +
                    ", which is no command of the DOS interpreter's and no program on C:");
  }
}

void NodeCheck::check_emulator() {
  if (!setup_.emulator) {
    report_.problem(std::string(kEmulatorMissing) + ": install Debian's dosbox package");
    return;
  }
  const std::string& emulator = *setup_.emulator;
  Step<EmulatorProbe> probed =
      probe_emulator(emulator, setup_.private_parent, node_.path(), signals_);
  if (probed.stopped()) {
    report_.problem("no probe of " + emulator + ": " + probed.stop().why);
    return;
  }
  const EmulatorProbe& probe = probed.made();
  const std::string named = emulator + " (" + probe.version + ")";
  if (!probe.version_run.succeeded()) {
    report_.problem(emulator + " " + probe.version_run.text() +
                    " when asked for its version with -version: run it by hand to see why");
  }
  if (!probe.start.succeeded()) {
    report_.problem(named + " " + probe.start.text() +
                    " when started headless with -c exit: run it by hand to see why");
  } else if (probe.version_run.succeeded()) {
    report_.ok(named + " starts headless and ends in " + seconds_text(probe.took) + " s");
  }
}

void NodeCheck::dry_run() {
  if (!drop_file_ || !tail_file_ || !settings_file_) return;
  if (const std::optional<std::string> refusal = tavik_refusal(setup_.tavik)) {
    report_.problem("no dry run: " + *refusal);
    return;
  }
  DryRunSetup setup{
      .tavik = setup_.tavik.path,
      .settings = setup_.settings,
      .settings_name = settings_name_,
      .node_path = node_.path(),
      .run_names = {"pcboard.sys", "tavik.dat", settings_name_, std::string(LaunchBatch::kName)},
      .parents = {setup_.private_parent}};
  if (setup_.private_parent != "/tmp") setup.parents.push_back("/tmp");
  const DryRunOutcome outcome =
      door::dry_run(setup, {drop_file_->bytes, tail_file_->bytes, settings_file_->bytes}, signals_);
  if (!outcome.tavik) {
    report_.problem("no dry run: no copy of the node can be made: " + outcome.why_no_copy);
    return;
  }
  if (outcome.parent != setup_.private_parent) {
    report_.warning("the dry run's copy went under " + outcome.parent + ": " + outcome.why_no_copy);
  }
  if (!outcome.tavik->succeeded()) {
    report_.problem("a dry run of tavik on a copy of the node " + outcome.tavik->text() +
                    (outcome.diagnostic.empty() ? "" : ": " + outcome.diagnostic));
    return;
  }
  const std::string rebuilt = "a dry run of tavik on a copy of the node: PCBOARD.SYS rebuilt to " +
                              std::to_string(outcome.rebuilt_drop_file.size()) + " bytes";
  const std::optional<std::string> shown =
      settings_lines_ && caller_ ? masked_batch(outcome.batch, *settings_lines_, *caller_)
                                 : std::nullopt;
  if (!shown) {
    report_.ok(rebuilt +
               ", and a TAVIK.BAT that is not shown: its lines are not where the run "
               "puts them, so the caller's password could be anywhere in it");
    return;
  }
  report_.ok(rebuilt + ", and this TAVIK.BAT:");
  for (std::size_t start = 0; start < shown->size();) {
    std::size_t end = shown->find("\r\n", start);
    if (end == std::string::npos) end = shown->size();
    report_.quote(std::string_view(*shown).substr(start, end - start));
    start = end + 2;
  }
}

}  // namespace

int check_node(const CheckSetup& setup) {
  const std::optional<SignalPipe> signals = SignalPipe::catch_session_signals();
  if (!signals) {
    std::printf("%-8scannot catch the signals that stop the check: %s\n", "problem",
                strerror(errno));
    return 1;
  }
  try {
    return NodeCheck(setup, *signals).run();
  } catch (const StoppedBySignal& stopped) {
    return status_of_signal(stopped.signal_number);
  }
}

}  // namespace tavik::door
