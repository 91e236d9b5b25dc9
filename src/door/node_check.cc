/*
 * Checks a door node directory before a caller uses it and prints one line for each finding, with
 * an exit status that only problems turn to 1. The directory is opened first, then the files are
 * found in whatever letter case the node has them, and each later step reads the names, record or
 * settings lines that earlier steps stored, returning quietly when its input is missing. The last
 * two steps start real programs, the emulator and tavik, in scratch directories with a time limit,
 * so that the node's own files stay as they were. The settings parser, program lookup and password
 * masking at the end are plain functions that need no checker object.
 */
#include "door/node_check.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <functional>

#include "door/descriptors.h"
#include "door/private_directory.h"
#include "door/programs.h"
#include "errors/numbered_failure.h"
#include "files/host_files.h"
#include "files/node_lock.h"
#include "run/caller_fields.h"
#include "text/strings.h"

namespace tavik::door {

namespace {

// The most bytes of the drop file that are kept for the caller check; a record of 128 bytes is
// accepted as well.
constexpr std::size_t kRecordLength = 129;
constexpr std::size_t kShortestRecord = 128;
constexpr std::size_t kTailLength = 30;
constexpr std::size_t kLongestString = 32767;
// What the command line adds to lines 7 and 8 at most: " /USERSYS;", the three fields with
// their separators and markers.
constexpr std::size_t kCommandLineFields = 10 + 15 + 1 + 25 + 6 + 12 + 5;

// The kind is padded to eight columns so that the messages line up: "ok" gets six spaces,
// "problem" one. The message is passed as an argument and not as the format, so a % in a file name
// prints as it is.
void say(const char* kind, const std::string& what) { std::printf("%-8s%s\n", kind, what.c_str()); }

// Prints findings as they come and counts only the problems, so a node with nothing worse than
// warnings still gives status 0.
class Report {
 public:
  void ok(const std::string& what) { say("ok", what); }
  void warning(const std::string& what) { say("warning", what); }
  void problem(const std::string& what) {
    ++problems_;
    say("problem", what);
  }
  int status() const { return problems_ == 0 ? 0 : 1; }

 private:
  int problems_ = 0;
};

// Opens for reading without touching the file's access time, where the host lets this user
// (the owner, or root); else as a plain open, which the relatime rule mostly leaves alone too.
int open_untouched(int directory, const char* name, int flags) {
  // O_NOATIME is refused with EPERM to a user who does not own the file, and only that error leads
  // to the second try. Other errors, such as a missing file, return at once with errno kept for
  // the caller's message.
  const int fd = ::openat(directory, name, flags | O_RDONLY | O_NOATIME | O_CLOEXEC | O_NOCTTY);
  if (fd >= 0 || errno != EPERM) return fd;
  return ::openat(directory, name, flags | O_RDONLY | O_CLOEXEC | O_NOCTTY);
}

// Folds only the letters a to z, by taking 32 off their code ('a' 97 becomes 'A' 65), so the
// result does not depend on the locale and other bytes must match exactly.
bool same_without_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto upper = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; };
    if (upper(a[i]) != upper(b[i])) return false;
  }
  return true;
}

// The names in a directory that are `name` in any letter case.
std::vector<std::string> spellings(int directory, std::string_view name) {
  // Stays empty when the directory cannot be opened or listed, which callers see the same way as a
  // name that is not there.
  std::vector<std::string> found;
  // Opening "." gives the listing its own descriptor and read position. The caller's descriptor
  // stays open and can be listed again from the start.
  const int listing = open_untouched(directory, ".", O_DIRECTORY);
  if (listing < 0) return found;
  DIR* entries = ::fdopendir(listing);
  // From a successful fdopendir on, the descriptor belongs to the stream and closedir closes it;
  // only on failure must it be closed here.
  if (entries == nullptr) {
    ::close(listing);
    return found;
  }
  while (const dirent* entry = ::readdir(entries)) {
    if (same_without_case(entry->d_name, name)) found.emplace_back(entry->d_name);
  }
  ::closedir(entries);
  return found;
}

// The file's bytes, at most `limit` of them; false when it is no regular file to read.
bool read_file(int directory, const std::string& name, std::size_t limit, std::string& bytes,
               struct stat& status) {
  // O_NONBLOCK keeps the open from waiting for a writer when the name is a FIFO; the S_ISREG test
  // then turns it away.
  UniqueFd file(open_untouched(directory, name.c_str(), O_NONBLOCK));
  if (!file || ::fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode)) return false;
  char buffer[65536];
  ssize_t got;
  // The limit bounds the memory used, and the last read asks only for what is left: with a limit
  // of 129 and nothing read yet, 129 bytes and not the whole buffer. A caller that needs the
  // file's true size takes it from `status`.
  while (bytes.size() < limit &&
         (got = ::read(file.get(), buffer, std::min(sizeof buffer, limit - bytes.size()))) > 0) {
    bytes.append(buffer, static_cast<std::size_t>(got));
  }
  return true;
}

bool write_copy(const std::string& path, const std::string& bytes) {
  // O_EXCL makes the open fail when the name already exists, even as a symbolic link, and mode
  // 0600 keeps the copy, which may hold a password, from other users.
  UniqueFd file(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
  return file && write_all(file.get(), bytes);
}

// Only spaces separate words here: "  PLAY.EXE /N" gives "PLAY.EXE", and a line that is empty or
// all spaces gives an empty string.
std::string first_word(std::string_view line) {
  const std::size_t start = line.find_first_not_of(' ');
  if (start == std::string_view::npos) return "";
  const std::size_t end = line.find(' ', start);
  return std::string(line.substr(start, end == std::string_view::npos ? end : end - start));
}

// The DOS interpreter's own commands, which a batch line may start with instead of a program.
bool is_internal_command(std::string word) {
  // A leading @ only turns off the echo of a batch line, so "@echo" is looked up as "echo".
  if (!word.empty() && word[0] == '@') word.erase(0, 1);
  static const char* const kCommands[] = {
      "BREAK",  "CALL",  "CD",    "CHDIR", "CHOICE", "CLS",    "COPY", "DATE", "DEL",
      "DIR",    "ECHO",  "ERASE", "EXIT",  "FOR",    "GOTO",   "IF",   "LH",   "LOADHIGH",
      "MD",     "MKDIR", "MOUNT", "PATH",  "PAUSE",  "PROMPT", "RD",   "REM",  "REN",
      "RENAME", "RMDIR", "SET",   "SHIFT", "TIME",   "TYPE",   "VER",  "VOL"};
  // An empty line and a label such as ":END" start no program, so they count as internal and raise
  // no warning.
  if (word.empty() || word[0] == ':') return true;
  for (const char* command : kCommands) {
    if (same_without_case(word, command)) return true;
  }
  return false;
}

// Expects the status of a child that has ended, as waitpid or run_bounded gives it; a child killed
// at the time limit reads "was ended by signal KILL".
std::string status_text(int wait_status) {
  if (WIFSIGNALED(wait_status)) {
    return std::string("was ended by signal ") + sigabbrev_np(WTERMSIG(wait_status));
  }
  return "exited with status " + std::to_string(WEXITSTATUS(wait_status));
}

// The nanosecond part may be negative, and the sum is still right: from 10.9 s to 12.1 s it is 2 -
// 0.8 = 1.2. The monotonic clock keeps a change of the system time from stretching or cutting a
// time limit.
double seconds_since(const struct timespec& start) {
  struct timespec now {};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec - start.tv_sec) +
         static_cast<double>(now.tv_nsec - start.tv_nsec) / 1e9;
}

std::string one_decimal(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", value);
  return text;
}

// Runs a child to its end within `seconds`, its output to `output`; the wait status, or a
// SIGKILL status when it took longer.
int run_bounded(const std::vector<std::string>& arguments, ChildSetup setup, double seconds) {
  const std::variant<pid_t, ChildEnd> started = start_child(arguments, setup);
  // A child that could not be started is reported as one that exited with status 127, the shell's
  // status for a command not found; the shift puts it where WEXITSTATUS looks.
  if (!std::holds_alternative<pid_t>(started)) return 127 << 8;
  const pid_t child = std::get<pid_t>(started);
  struct timespec start {};
  ::clock_gettime(CLOCK_MONOTONIC, &start);
  int status = 0;
  // With WNOHANG, waitpid returns 0 while the child still runs, so the loop looks every 20 ms and
  // a finished child is noticed with about that much delay.
  while (::waitpid(child, &status, WNOHANG) == 0) {
    // The negative pid reaches the whole process group when the child leads one, as the emulator's
    // setup asks for; the second kill reaches the child itself where there is no such group. The
    // pid cannot pass to another process before the waitpid below has reaped the child.
    if (seconds_since(start) > seconds) {
      ::kill(-child, SIGKILL);
      ::kill(child, SIGKILL);
      ::waitpid(child, &status, 0);
      return status;
    }
    struct timespec pause = {0, 20'000'000};
    ::nanosleep(&pause, nullptr);
  }
  return status;
}

// Holds what the steps of one check share: the open node directory, the file names as found, the
// caller's record and the settings lines. An empty member means that its step found nothing
// usable, and later steps test for that.
class NodeCheck {
 public:
  // Keeps a reference to `setup`, which must outlive the object. A settings name of "node1"
  // becomes "NODE1.SET".
  NodeCheck(const CheckSetup& setup)
      : setup_(setup),
        settings_name_(setup.settings ? upper(*setup.settings) + ".SET" : "TAVIK.SET") {}
  int run();

 private:
  static std::string upper(std::string text) {
    for (char& c : text) {
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    }
    return text;
  }
  bool check_directory();
  // The one spelling of `name` in the node, or empty after saying what is wrong.
  std::string one_spelling(const std::string& name, bool needed, const std::string& missing_fix);
  void check_drop_file();
  void check_tail_file();
  void check_settings();
  void check_caller();
  void check_door_programs();
  void check_emulator();
  void dry_run();

  const CheckSetup& setup_;
  std::string settings_name_;
  Report report_;
  // Opened by check_directory. The file lookups, the access checks on files and the lock all go
  // through this descriptor.
  UniqueFd node_;
  std::string drop_file_;  // the names as the node spells them
  std::string tail_file_;
  std::string settings_file_;
  // Filled by check_drop_file and emptied again when the record is too short, so that check_caller
  // skips it.
  std::string record_;
  std::vector<std::string> settings_lines_;
};

// The order matters: the directory must be open before names are looked up, the names must be
// known before the files are read, and check_drop_file and check_settings must run before
// check_caller and check_door_programs. Only a failed directory check ends the run early; other
// problems let the remaining steps report theirs too.
int NodeCheck::run() {
  std::printf("checking the node %s with %s\n", setup_.node.c_str(), settings_name_.c_str());
  if (!check_directory()) return report_.status();
  drop_file_ = one_spelling("PCBOARD.SYS", true,
                            "the BBS writes it for each caller; for a first try, copy the sample "
                            "node's");
  tail_file_ = one_spelling("TAVIK.DAT", true,
                            "copy it from the door's sysop kit, a node the door runs on, or the "
                            "sample node");
  settings_file_ = one_spelling(settings_name_, true,
                                "write the nine settings lines (see the README), or copy the "
                                "sample node's TAVIK.SET");
  // A missing TAVIK.BAT is no problem, as a run writes it. Two spellings of it are still reported,
  // and then the name comes back empty and the write check is skipped.
  const std::string batch = one_spelling("TAVIK.BAT", false, "");
  if (!batch.empty() && ::faccessat(node_.get(), batch.c_str(), W_OK, AT_EACCESS) != 0) {
    report_.problem(batch +
                    " may not be written by this user: each run writes it; chown it to "
                    "the user that runs the node, or remove it");
  }
  check_drop_file();
  check_tail_file();
  check_settings();
  check_caller();
  check_door_programs();
  check_emulator();
  dry_run();
  return report_.status();
}

bool NodeCheck::check_directory() {
  node_.reset(open_untouched(AT_FDCWD, setup_.node.c_str(), O_DIRECTORY));
  if (!node_) {
    report_.problem("the node directory " + setup_.node + ": " + strerror(errno) +
                    ": make a directory for each line the BBS serves, readable and writable by "
                    "the user that runs the node");
    return false;
  }
  // AT_EACCESS tests with the effective user, the one that opening files goes by. The execute bit
  // on a directory is what permits reaching the files in it, so reading and writing alone would
  // not do.
  if (::faccessat(AT_FDCWD, setup_.node.c_str(), R_OK | W_OK | X_OK, AT_EACCESS) != 0) {
    report_.problem("the node directory " + setup_.node +
                    " may not be read and written by this user: chown it to the user that runs "
                    "the node, and chmod u+rwx");
    return false;
  }
  report_.ok("the node directory " + setup_.node + " may be read and written");
  // Taken and given back at once: the check holds no lock.
  PosixFiles host;
  // The lock is tied to the open directory in node_, so LOCK_UN on that same descriptor gives it
  // back. Without that it would last as long as node_ is open and could keep a session out while
  // the slower steps run.
  if (lock_node(host, node_.get()) == NodeLock::held_by_another) {
    report_.warning("a session holds the node now: its files may change while they are checked");
  } else {
    ::flock(node_.get(), LOCK_UN);
    report_.ok("no session holds the node");
  }
  return true;
}

std::string NodeCheck::one_spelling(const std::string& name, bool needed,
                                    const std::string& missing_fix) {
  const std::vector<std::string> found = spellings(node_.get(), name);
  if (found.empty()) {
    if (needed) report_.problem(name + " is missing: " + missing_fix);
    return "";
  }
  // With several spellings the one that a run would take is not certain, so none is returned and
  // the steps that need the file are skipped.
  if (found.size() > 1) {
    std::string names;
    for (const std::string& each : found) names += (names.empty() ? "" : ", ") + each;
    report_.problem(name + " is there in " + std::to_string(found.size()) + " spellings (" + names +
                    "): the run takes one of them; keep one and remove the others");
    return "";
  }
  return found[0];
}

void NodeCheck::check_drop_file() {
  if (drop_file_.empty()) return;
  struct stat status {};
  if (!read_file(node_.get(), drop_file_, kRecordLength, record_, status)) {
    report_.problem(drop_file_ +
                    " is no regular file that this user may read: the BBS must "
                    "write a plain file there");
    record_.clear();
    return;
  }
  // The length test uses the bytes read, while the message shows the size from the file's status,
  // since reading stops at 129 bytes. A short record does not end the step: the write and privacy
  // checks below still apply to the file.
  if (record_.size() < kShortestRecord) {
    report_.problem(drop_file_ + " has " + std::to_string(status.st_size) +
                    " bytes, a caller's record has at least 128: the BBS must write the whole "
                    "record (see the README for its fields)");
    record_.clear();
  } else {
    report_.ok(drop_file_ + ": a caller's record, " + std::to_string(status.st_size) + " bytes");
  }
  if (::faccessat(node_.get(), drop_file_.c_str(), W_OK, AT_EACCESS) != 0) {
    report_.problem(drop_file_ +
                    " may not be written by this user: each run rewrites it; chown "
                    "it to the user that runs the node");
  }
  if ((status.st_mode & (S_IRGRP | S_IROTH)) != 0) {
    report_.warning(drop_file_ +
                    " may be read by other users, and it holds the caller's "
                    "password: chmod go-rwx " +
                    drop_file_);
  }
}

void NodeCheck::check_tail_file() {
  if (tail_file_.empty()) return;
  std::string bytes;
  struct stat status {};
  // The read shows that the file is regular and can be opened; its exact size is then judged by
  // the status that read_file filled in.
  if (!read_file(node_.get(), tail_file_, kTailLength + 1, bytes, status)) {
    report_.problem(tail_file_ + " is no regular file that this user may read");
  } else if (status.st_size != static_cast<off_t>(kTailLength)) {
    report_.problem(tail_file_ + " has " + std::to_string(status.st_size) +
                    " bytes, a tail file has exactly 30: copy the door's own, or the sample "
                    "node's");
  } else {
    report_.ok(tail_file_ + ": 30 bytes");
  }
}

void NodeCheck::check_settings() {
  if (settings_file_.empty()) return;
  std::string bytes;
  struct stat status {};
  // The run gives up on a line past 1 MiB; nine such lines are the most worth reading.
  if (!read_file(node_.get(), settings_file_, 10 * 1024 * 1024, bytes, status)) {
    report_.problem(settings_file_ + " is no regular file that this user may read");
    return;
  }
  // The lines may be used only when `problem` is empty, because a refused file can come back with
  // fewer than nine.
  const SettingsLines read = read_settings_lines(bytes);
  if (!read.problem.empty()) {
    report_.problem(settings_file_ + " " + read.problem);
    return;
  }
  settings_lines_ = read.lines;
  if (settings_lines_[7].empty()) {
    report_.problem(settings_file_ + ": line 8, the door's command, is empty");
    return;
  }
  report_.ok(settings_file_ + ": nine lines ended by CR LF; the door's command is " +
             first_word(settings_lines_[7]));
}

void NodeCheck::check_caller() {
  if (record_.empty()) return;
  try {
    // Both calls signal a bad caller by throwing Failure, so reaching the ok line means that the
    // fields could be cut and were accepted. The catch turns the refusal into a finding, and the
    // later checks go on.
    const CallerFields fields = cut_caller_fields(String(record_));
    refuse_unsafe_caller_fields(fields);
    report_.ok("the caller in " + drop_file_ + " now: names and password that the run takes");
  } catch (const Failure& failure) {
    report_.problem("the caller in " + drop_file_ + " now: " + failure.cause().reason +
                    ": the run refuses this caller with error 5");
  }
}

void NodeCheck::check_door_programs() {
  if (settings_lines_.empty()) return;
  const std::string door = first_word(settings_lines_[7]);
  if (const std::string found = find_door_program(setup_.node, door); !found.empty()) {
    report_.ok("the door " + door + " is C:\\" + found);
  } else {
    report_.problem("line 8 names the door " + door +
                    ", and drive C: (the node directory) has no such .COM, .EXE or .BAT: put "
                    "the door in the node, or name it as C: reaches it");
  }
  const std::string ninth = first_word(settings_lines_[8]);
  if (is_internal_command(ninth)) return;
  if (const std::string found = find_door_program(setup_.node, ninth); !found.empty()) {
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
  if (scratch.make(setup_.scratch_parent) != PrivateDirectory::Made::made ||
      !scratch.fill(setup_.node, 1)) {
    report_.problem("cannot make a scratch directory under " + setup_.scratch_parent + ": " +
                    strerror(errno));
    return;
  }
  // Both emulator runs write to this one log. It is read by path after the first run, so the
  // version text comes from "-version" and not from the start test.
  UniqueFd log(::open(scratch.file("emulator.log").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
  ChildSetup setup;
  setup.directory = scratch.path();
  setup.output = setup.error = log.get();
  // Lets run_bounded kill the emulator together with the processes it started.
  setup.own_process_group = true;
  // Ends the emulator if the check itself dies, so that no headless one is left running.
  setup.parent_death_signal = SIGKILL;
  // HOME points into the scratch directory, so files the emulator keeps under its home do not land
  // in the user's. The dummy SDL drivers let it start with no display or sound device.
  setup.environment = {"HOME=" + scratch.path(), "SDL_VIDEODRIVER=dummy", "SDL_AUDIODRIVER=dummy"};
  run_bounded({setup_.emulator, "-version"}, setup, 30);
  std::string output;
  struct stat status {};
  read_file(AT_FDCWD, scratch.file("emulator.log"), 4096, output, status);
  // "DOSBox version 0.74-3, copyright ...", after an empty line.
  std::string version = "no version";
  if (const std::size_t at = output.find("version "); at != std::string::npos) {
    // Cuts at the comma or the line's end, here to "version 0.74-3". When neither follows, the
    // count is larger than the text and substr takes the rest.
    version = output.substr(at, output.find_first_of(",\n", at) - at);
  }
  struct timespec start {};
  ::clock_gettime(CLOCK_MONOTONIC, &start);
  // The command "exit" makes the emulator boot and then leave by itself. One that hangs is killed
  // after 30 seconds and fails the test below as ended by a signal.
  const int ended = run_bounded({setup_.emulator, "-conf", "dosbox.conf", "-c", "exit"}, setup, 30);
  const double seconds = seconds_since(start);
  if (WIFEXITED(ended) && WEXITSTATUS(ended) == 0) {
    report_.ok(setup_.emulator + " (" + version + ") starts headless and ends in " +
               one_decimal(seconds) + " s");
  } else {
    report_.problem(setup_.emulator + " (" + version + ") " + status_text(ended) +
                    " when started headless with -c exit: run it by hand to see why");
  }
}

void NodeCheck::dry_run() {
  // Missing or ambiguous files have been reported by one_spelling already, so there is nothing to
  // add here.
  if (drop_file_.empty() || tail_file_.empty() || settings_file_.empty()) return;
  if (setup_.tavik.empty()) {
    report_.problem(
        "tavik is not installed or not on PATH, so no dry run: install it, or set "
        "TAVIK= to the path of the tavik program");
    return;
  }
  PrivateDirectory copy;
  if (copy.make(setup_.scratch_parent) != PrivateDirectory::Made::made) return;
  std::string drop, tail, settings;
  struct stat status {};
  // Originals are read under the names the node spells, but the copies get the upper-case names,
  // so the results can be read back below by fixed names. The chain stops at the first read or
  // write that fails.
  if (!read_file(node_.get(), drop_file_, 1 << 20, drop, status) ||
      !read_file(node_.get(), tail_file_, 1 << 20, tail, status) ||
      !read_file(node_.get(), settings_file_, 10 << 20, settings, status) ||
      !write_copy(copy.file("PCBOARD.SYS"), drop) || !write_copy(copy.file("TAVIK.DAT"), tail) ||
      !write_copy(copy.file(settings_name_), settings)) {
    report_.problem("a dry run: the node's files cannot be copied to " + copy.path());
    return;
  }
  UniqueFd errors(::open(copy.file("tavik.err").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
  UniqueFd null(::open("/dev/null", O_WRONLY | O_CLOEXEC));
  // The program works in the copy, so the rewritten drop file and the new batch land there. Its
  // standard output is dropped, and its error output is kept to explain a failure.
  ChildSetup setup;
  setup.directory = copy.path();
  setup.output = null.get();
  setup.error = errors.get();
  std::vector<std::string> arguments = {setup_.tavik};
  if (setup_.settings) arguments.push_back(*setup_.settings);
  const int ended = run_bounded(arguments, setup, 30);
  if (!WIFEXITED(ended) || WEXITSTATUS(ended) != 0) {
    std::string diagnostic;
    // At most 4096 bytes of the error output are shown, and the line feeds at its end are removed
    // so that the finding does not end in blank lines.
    read_file(AT_FDCWD, copy.file("tavik.err"), 4096, diagnostic, status);
    while (!diagnostic.empty() && diagnostic.back() == '\n') diagnostic.pop_back();
    report_.problem("a dry run of tavik on a copy of the node " + status_text(ended) +
                    (diagnostic.empty() ? "" : ": " + diagnostic));
    return;
  }
  std::string rebuilt, batch;
  read_file(AT_FDCWD, copy.file("PCBOARD.SYS"), 1 << 20, rebuilt, status);
  read_file(AT_FDCWD, copy.file("TAVIK.BAT"), 1 << 20, batch, status);
  report_.ok("a dry run of tavik on a copy of the node: PCBOARD.SYS rebuilt to " +
             std::to_string(rebuilt.size()) + " bytes, and this TAVIK.BAT:");
  // The batch carries the caller's password, so it must be masked before any line of it is
  // printed.
  const std::string shown = masked_batch(batch);
  std::size_t start = 0;
  while (start < shown.size()) {
    std::size_t end = shown.find("\r\n", start);
    // A last line without CR LF is printed as well. For "A\r\nB" the cuts end at 1 and 4, and
    // start then moves to 6, past the end, which stops the loop.
    if (end == std::string::npos) end = shown.size();
    std::printf("          %s\n", shown.substr(start, end - start).c_str());
    start = end + 2;
  }
}

}  // namespace

// Stops at the first problem, with `lines` holding what was read up to then. Text after the ninth
// line is not looked at.
SettingsLines read_settings_lines(std::string_view text) {
  SettingsLines read;
  // A byte 1Ah ends a DOS text file, and the run drops 0 bytes from its lines.
  text = text.substr(0, text.find('\x1a'));
  std::size_t start = 0;
  while (read.lines.size() < 9) {
    const std::size_t end = text.find('\r', start);
    const std::string_view line =
        text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    // The line feed of a CR LF pair was skipped at the end of the previous round, so one found
    // inside a line stands alone. This test comes before the one for a missing carriage return;
    // otherwise a Unix file would be reported as having 0 lines.
    if (line.find('\n') != std::string_view::npos) {
      read.problem =
          "ends its lines with a line feed alone, as a Unix text file does: the run "
          "reads lines that end with CR LF; convert it, e.g. sed -i 's/$/\\r/' FILE";
      return read;
    }
    if (end == std::string_view::npos) {
      read.problem = "has " + std::to_string(read.lines.size()) +
                     " lines ended by CR LF, the run reads nine: add the missing ones (see the "
                     "README)";
      return read;
    }
    // Measured before the 0 bytes are dropped, so they count towards the limit: 32767 bytes pass
    // and 32768 do not.
    if (line.size() > kLongestString) {
      read.problem = "line " + std::to_string(read.lines.size() + 1) + " has " +
                     std::to_string(line.size()) + " bytes, a line is at most 32767";
      return read;
    }
    std::string kept(line);
    std::erase(kept, '\0');
    read.lines.push_back(std::move(kept));
    // For "AB\r\nCD\r" the first end is 2, start becomes 3 and then 4 past the line feed, and the
    // next line is "CD". A carriage return with no line feed after it ends a line too.
    start = end + 1;
    if (start < text.size() && text[start] == '\n') ++start;
  }
  if (read.lines[6].size() + read.lines[7].size() + kCommandLineFields > kLongestString) {
    read.problem = "lines 7 and 8 make a command line longer than 32767 bytes";
  }
  return read;
}

// Walks the path one directory at a time, matching each part in any letter case, and returns the
// host's spelling: "c:\games\play" may give "GAMES\PLAY.EXE".
std::string find_door_program(const std::string& node, std::string_view word) {
  if (word.size() >= 2 && word[1] == ':') {
    // The node directory is drive C: only, so a program on another drive cannot be found here.
    if (word[0] != 'C' && word[0] != 'c') return "";
    word.remove_prefix(2);
  }
  while (!word.empty() && word[0] == '\\') word.remove_prefix(1);
  if (word.empty()) return "";
  std::vector<std::string_view> parts;
  // The <= keeps an empty last part when the word ends in a backslash, so `parts` has at least one
  // entry and back() is valid.
  for (std::size_t start = 0; start <= word.size();) {
    std::size_t end = word.find('\\', start);
    if (end == std::string_view::npos) end = word.size();
    parts.push_back(word.substr(start, end - start));
    start = end + 1;
  }
  UniqueFd directory(open_untouched(AT_FDCWD, node.c_str(), O_DIRECTORY));
  std::string found;
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    // Empty and dot parts are refused, so each step goes down into a directory listed by name and
    // ".." cannot climb out of the node.
    if (parts[i].empty() || parts[i] == "." || parts[i] == "..") return "";
    const std::vector<std::string> names = spellings(directory.get(), parts[i]);
    if (names.empty() || !directory) return "";
    // The new directory is opened through the old descriptor before reset replaces it, since the
    // argument is evaluated first.
    directory.reset(open_untouched(directory.get(), names[0].c_str(), O_DIRECTORY));
    if (!directory) return "";
    found += names[0] + "\\";
  }
  const std::string_view last = parts.back();
  std::vector<std::string> candidates;
  const std::size_t dot = last.rfind('.');
  if (dot != std::string_view::npos) {
    // Includes the dot, so it compares directly with ".COM". A word with another extension, such
    // as "PLAY.TXT", names no program.
    const std::string_view extension = last.substr(dot);
    if (!same_without_case(extension, ".COM") && !same_without_case(extension, ".EXE") &&
        !same_without_case(extension, ".BAT")) {
      return "";
    }
    candidates.emplace_back(last);
  } else {
    // The order decides when several exist: with both PLAY.COM and PLAY.EXE there, PLAY gives the
    // .COM file, as in DOS.
    for (const char* extension : {".COM", ".EXE", ".BAT"}) {
      candidates.push_back(std::string(last) + extension);
    }
  }
  for (const std::string& candidate : candidates) {
    for (const std::string& name : spellings(directory.get(), candidate)) {
      struct stat status {};
      // Flag 0 follows symbolic links, so a link to a regular file counts, while a directory named
      // PLAY.COM is passed over.
      if (::fstatat(directory.get(), name.c_str(), &status, 0) == 0 && S_ISREG(status.st_mode)) {
        return found + name;
      }
    }
  }
  return "";
}

std::string masked_batch(std::string_view batch) {
  std::string shown(batch);
  const std::size_t password = shown.find(";PWRD:");
  if (password == std::string::npos) return shown;
  const std::size_t line_end = shown.find("\r\n", password);
  // Searching backwards from the line's end finds the last ";TPA:". A password that contains
  // ";TPA:" itself is then still hidden whole, where the first match would leave its rest in view.
  const std::size_t tpa = shown.rfind(";TPA:", line_end);
  if (tpa == std::string::npos || tpa < password) return shown;
  // The 6 is the length of ";PWRD:". In ";PWRD:AB;TPA:C" the marks are at 0 and 8, so 2 characters
  // from 6 on are replaced. The eight stars are fixed and do not show the password's length.
  shown.replace(password + 6, tpa - password - 6, "********");
  return shown;
}

int check_node(const CheckSetup& setup) { return NodeCheck(setup).run(); }

}  // namespace tavik::door
