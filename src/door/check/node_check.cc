#include "door/check/node_check.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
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
#include "door/session/emulator_process.h"
#include "door/session/private_directory.h"
#include "files/channels.h"
#include "files/file_name.h"
#include "files/file_services.h"
#include "files/host_files.h"
#include "files/node_lock.h"
#include "run/argument_text.h"
#include "run/launch_batch.h"
#include "run/user_record.h"
#include "statements/line_input.h"
#include "text/ascii.h"

namespace tavik::door {

namespace {

constexpr std::chrono::seconds kEmulatorLimit{30};
// The caller's port in the probe's configuration. Nothing ever dials it: COM1 dials only once a
// program raises DTR (usedtr:1), and the probe runs no program in the emulator (it asks for
// the version, and then exits at once); a port no service of the host's is likely to hold, for
// all that.
constexpr unsigned kProbeCallerPort = 1;

// How a child that the check ran ended, as the session's lines say it.
std::string status_text(int wait_status) { return ChildEnd::from_wait_status(wait_status).text(); }

std::string base_name(const std::string& path) { return path.substr(path.rfind('/') + 1); }

// One of the files that the run reads, as the run finds it in the node.
struct RunFile {
  std::string spelling;  // the name as the node spells the one that the run takes
  std::string bytes;     // its first bytes
  struct stat status {};
};

class NodeCheck {
 public:
  NodeCheck(const CheckSetup& setup, const SignalPipe& signals)
      : setup_(setup),
        signals_(signals),
        argument_(argument_of(setup.settings)),
        settings_name_(settings_name(argument_)) {}
  int run();

 private:
  // The argument text that tavik makes of the settings word that a session hands it.
  static String argument_of(const std::optional<std::string>& settings) {
    if (!settings) return String();
    const char* const words[] = {settings->c_str()};
    return argument_text(CommandTail::from_words(words));
  }
  static std::string settings_name(const String& argument) {
    const std::string name(settings_file_name(argument).bytes());
    std::string upper;
    for (char c : name) upper += upper_case_ascii(c);
    return upper;
  }
  bool check_directory();
  bool check_names();
  // The file that the run opens as `name`, read as the run reads it, or nullopt after saying
  // what keeps the run from it.
  std::optional<RunFile> find_run_file(const std::string& name, const std::string& missing_fix,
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
  UniqueFd node_;
  PosixFiles host_{PosixFiles::AccessTimes::kept_where_allowed};
  FileServices files_{host_};
  Channels channels_{files_};
  LineInput line_input_{channels_};
  std::string node_path_;  // as the host resolved it, the run's current directory
  std::optional<RunFile> drop_file_;
  std::optional<RunFile> tail_file_;
  std::optional<RunFile> settings_file_;
  std::optional<SettingsLines> settings_lines_;
  std::optional<CallerFields> caller_;
};

int NodeCheck::run() {
  std::printf("checking the node %s with %s\n", setup_.node.c_str(), settings_name_.c_str());
  if (!check_directory() || !check_names()) return report_.status();
  drop_file_ = find_run_file("PCBOARD.SYS",
                             "the BBS writes it for each caller; for a first try, copy the sample "
                             "node's",
                             1 << 20);
  tail_file_ = find_run_file("TAVIK.DAT",
                             "copy it from the door's sysop kit, a node the door runs on, or the "
                             "sample node",
                             1 << 20);
  settings_file_ = find_run_file(settings_name_,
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
  // Read without touching its access time where the host lets this user.
  node_.reset(::open(setup_.node.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOATIME));
  if (!node_ && errno == EPERM) {
    node_.reset(::open(setup_.node.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  }
  if (!node_) {
    report_.problem("the node directory " + setup_.node + ": " + strerror(errno) +
                    ": make a directory for each line the BBS serves, readable and writable by "
                    "the user that runs the node");
    return false;
  }
  if (::faccessat(AT_FDCWD, setup_.node.c_str(), R_OK | W_OK | X_OK, AT_EACCESS) != 0) {
    report_.problem("the node directory " + setup_.node +
                    " may not be read and written by this user: chown it to the user that runs "
                    "the node, and chmod u+rwx");
    return false;
  }
  report_.ok("the node directory " + setup_.node + " may be read and written");
  // Taken and given back at once: the check holds no lock.
  PosixFiles host;
  if (lock_node(host, node_.get()) == NodeLock::held_by_another) {
    report_.warning("a session holds the node now: its files may change while they are checked");
  } else {
    ::flock(node_.get(), LOCK_UN);
    report_.ok("no session holds the node");
  }
  // The node is the current directory from here on, as it is for the run, so that its names
  // are found as the run finds them.
  if (::fchdir(node_.get()) != 0) {
    report_.problem("the node directory " + setup_.node + ": " + strerror(errno));
    return false;
  }
  return true;
}

bool NodeCheck::check_names() {
  const CurrentDirectory directory = files_.current_directory();
  if (directory.ok()) {
    for (const std::string& component : directory.value()) node_path_ += "/" + component;
    if (node_path_.empty()) node_path_ = "/";
  }
  for (const std::string& name : {std::string("PCBOARD.SYS"), std::string("TAVIK.DAT"),
                                  settings_name_, std::string(LaunchBatch::kName)}) {
    try {
      qualify_name(name, directory);
    } catch (const Failure& failure) {
      report_.problem("the run cannot name " + name + " in this node: " + failure_words(failure) +
                      (failure.number() == ErrorNumber::bad_file_name
                           ? ": every run fails so; give the node a shorter path (" +
                                 std::to_string(node_path_.size()) + " bytes now)"
                           : ""));
      return false;
    }
  }
  return true;
}

std::optional<RunFile> NodeCheck::find_run_file(const std::string& name,
                                                const std::string& missing_fix, std::size_t limit) {
  std::vector<DirectoryEntry> entries;
  host_.list_directory(".", entries);
  std::string spellings;
  int count = 0;
  for (const DirectoryEntry& entry : entries) {
    if (!equal_without_case(entry.name, name)) continue;
    spellings += (spellings.empty() ? "" : ", ") + entry.name;
    ++count;
  }
  if (count == 0) {
    report_.problem(name + " is missing: " + missing_fix);
    return std::nullopt;
  }
  const Result<OpenedFile> opened =
      files_.open(qualify_name(name, files_.current_directory()), Access::read);
  if (!opened.ok()) {
    report_.problem(name + " cannot be read by this user: " + strerror(opened.error().host_errno));
    return std::nullopt;
  }
  RunFile file;
  file.spelling = base_name(opened.value().path);
  const int handle = opened.value().handle;
  if (count > 1) {
    report_.warning(name + " is there in " + std::to_string(count) + " spellings (" + spellings +
                    "): the run takes " + file.spelling + "; keep one and remove the others");
  }
  if (host_.fstat(handle, &file.status) != 0 || !S_ISREG(file.status.st_mode)) {
    files_.close(handle);
    report_.problem(file.spelling + " is no regular file that this user may read");
    return std::nullopt;
  }
  char buffer[65536];
  while (file.bytes.size() < limit) {
    const Result<std::size_t> got =
        files_.read(handle, buffer, std::min(sizeof buffer, limit - file.bytes.size()));
    if (!got.ok() || got.value() == 0) break;
    file.bytes.append(buffer, got.value());
  }
  files_.close(handle);
  return file;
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
  try {
    settings_lines_ = read_settings(channels_, line_input_, argument_);
  } catch (const Failure& failure) {
    const bool line_feeds = failure.cause().reason_text.find("line feed") != std::string::npos;
    report_.problem(name + " is not read as the run reads it, which fails with " +
                    failure_words(failure) +
                    (line_feeds ? ": convert it, e.g. sed -i 's/$/\\r/' " + name : ""));
    channels_.close_channels({});
    return;
  }
  const std::string door = first_word((*settings_lines_)[7].bytes());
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
  const std::string door = first_word((*settings_lines_)[7].bytes());
  if (door.empty()) return;
  if (const std::string found = find_door_program(host_, ".", door); !found.empty()) {
    report_.ok("the door " + door + " is C:\\" + found);
  } else {
    report_.problem("line 8 names the door " + door +
                    ", and drive C: (the node directory) has no such .COM, .EXE or .BAT: put "
                    "the door in the node, or name it as C: reaches it");
  }
  const std::string ninth = first_word((*settings_lines_)[8].bytes());
  if (is_internal_command(ninth)) return;
  if (const std::string found = find_door_program(host_, ".", ninth); !found.empty()) {
    report_.ok("line 9 runs C:\\" + found);
  } else {
    report_.warning("line 9 starts with " + ninth +
                    ", which is no command of the DOS interpreter's and no program on C:");
  }
}

void NodeCheck::check_emulator() {
  if (setup_.emulator.empty()) {
    report_.problem("dosbox is not installed or not on PATH: install Debian's dosbox package");
    return;
  }
  PrivateDirectory scratch;
  const PrivateDirectory::Made made = scratch.make(setup_.scratch_parent);
  if (made == PrivateDirectory::Made::parent_unsafe ||
      made == PrivateDirectory::Made::parent_others) {
    report_.problem("TMPDIR " + setup_.scratch_parent + " " + unsafe_parent_words(made) +
                    ": no session can start there");
    return;
  }
  UniqueFd log;
  if (made != PrivateDirectory::Made::made || !scratch.fill(node_path_, emulator_configuration(kProbeCallerPort)) ||
      !(log = make_emulator_log(scratch))) {
    report_.problem("cannot make a scratch directory under " + setup_.scratch_parent + ": " +
                    strerror(errno));
    return;
  }
  // Started as a session's emulator is, but never on the host's display.
  const ChildSetup setup =
      emulator_setup(scratch.descriptor(), log.get(), EmulatorScreen::headless);
  run_within(
      emulator_command_line(setup_.emulator, EmulatorTask::version, "", FossilDriver::loaded),
      setup, kEmulatorLimit, signals_);
  char text[4096];
  const ssize_t got = ::pread(log.get(), text, sizeof text, 0);
  const std::string output(text, got > 0 ? static_cast<std::size_t>(got) : 0);
  // "DOSBox version 0.74-3, copyright ...", after an empty line.
  std::string version = "no version";
  if (const std::size_t at = output.find("version "); at != std::string::npos) {
    version = output.substr(at, output.find_first_of(",\n", at) - at);
  }
  const Moment start = SessionClock::now();
  const int ended = run_within(
      emulator_command_line(setup_.emulator, EmulatorTask::exit_at_once, "", FossilDriver::loaded),
      setup, kEmulatorLimit, signals_);
  const std::string took = seconds_text(SessionClock::now() - start);
  if (WIFEXITED(ended) && WEXITSTATUS(ended) == 0) {
    report_.ok(setup_.emulator + " (" + version + ") starts headless and ends in " + took + " s");
  } else {
    report_.problem(setup_.emulator + " (" + version + ") " + status_text(ended) +
                    " when started headless with -c exit: run it by hand to see why");
  }
}

void NodeCheck::dry_run() {
  if (!drop_file_ || !tail_file_ || !settings_file_) return;
  if (setup_.tavik.empty()) {
    report_.problem(
        "tavik is not installed or not on PATH, so no dry run: install it, or set "
        "TAVIK= to the path of the tavik program");
    return;
  }
  DryRunSetup setup{
      .tavik = setup_.tavik,
      .settings = setup_.settings,
      .settings_name = settings_name_,
      .node_path = node_path_,
      .run_names = {"pcboard.sys", "tavik.dat", settings_name_, std::string(LaunchBatch::kName)},
      .parents = {setup_.scratch_parent}};
  if (setup_.scratch_parent != "/tmp") setup.parents.push_back("/tmp");
  const DryRunOutcome outcome =
      door::dry_run(setup, {drop_file_->bytes, tail_file_->bytes, settings_file_->bytes}, signals_);
  if (outcome.made == DryRunOutcome::Made::no_copy) {
    report_.problem("no dry run: no copy of the node can be made: " + outcome.why_no_copy);
    return;
  }
  if (outcome.parent != setup_.scratch_parent) {
    report_.warning("the dry run's copy went under " + outcome.parent + ": " + outcome.why_no_copy);
  }
  if (!WIFEXITED(outcome.wait_status) || WEXITSTATUS(outcome.wait_status) != 0) {
    report_.problem("a dry run of tavik on a copy of the node " + status_text(outcome.wait_status) +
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

std::optional<std::string> masked_batch(std::string_view batch, const SettingsLines& settings,
                                        const CallerFields& caller) {
  std::string expected;
  std::size_t password_at = 0;
  try {
    for (int number = 0; number < kBatchLines; ++number) {
      const BatchLine line = batch_line(settings, caller, number);
      expected += line.first.bytes();
      if (number == 6) password_at = expected.size();
      expected += line.second.bytes();
      expected += "\r\n";
    }
  } catch (const Failure&) {
    return std::nullopt;
  }
  if (expected != batch) return std::nullopt;
  expected.replace(password_at, static_cast<std::size_t>(caller.password.length()), "********");
  return expected;
}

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
