#include "door/check/dry_run.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>

#include "door/base/descriptors.h"
#include "door/check/bounded_run.h"
#include "door/session/private_directory.h"
#include "errors/numbered_failure.h"
#include "files/file_name.h"

namespace tavik::door {

namespace {

constexpr std::chrono::seconds kRunLimit{30};

std::string read_copy(const std::string& path, std::size_t limit) {
  const UniqueFd file(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  return file ? read_from_start(file.get(), limit) : std::string();
}

// Whether tavik's name check takes each name in the directory at `path`.
std::vector<bool> name_verdicts(const std::string& path, const std::vector<std::string>& names) {
  std::vector<std::string> components;
  for (std::size_t start = 1; start < path.size();) {
    std::size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    if (end > start) components.push_back(path.substr(start, end - start));
    start = end + 1;
  }
  const CurrentDirectory directory{std::span<const std::string>(components)};
  std::vector<bool> verdicts;
  for (const std::string& name : names) {
    try {
      qualify_name(name, directory);
      verdicts.push_back(true);
    } catch (const Failure&) {
      verdicts.push_back(false);
    }
  }
  return verdicts;
}

// Makes a directory in `scratch` whose path has `length` bytes, at least two more than the
// scratch's own; its path, or empty and errno. The run's names fit in a path of at most 128
// bytes, so one component always takes what is left.
std::string directory_of_length(const std::string& scratch, std::size_t length) {
  const std::string path = scratch + "/" + std::string(length - scratch.size() - 1, 'n');
  return ::mkdir(path.c_str(), 0700) == 0 ? path : "";
}

// The directory for the copy in `scratch`: one whose path, as the host resolves it, has the
// node's path length, or the scratch itself where that is too short to make one and its path
// gives each name the verdict that the node's gives. Empty and errno, ENAMETOOLONG where the
// scratch's path is too long for either.
std::string copy_directory(const PrivateDirectory& scratch, const std::string& node_path,
                           const std::vector<std::string>& names,
                           const std::vector<bool>& in_node) {
  // tavik meets the path as the host resolves it, through any link in TMPDIR.
  char resolved[PATH_MAX];
  if (::realpath(scratch.path().c_str(), resolved) == nullptr) return "";
  const std::string path = resolved;
  if (path.size() + 2 <= node_path.size()) return directory_of_length(path, node_path.size());
  if (name_verdicts(path, names) == in_node) return path;
  errno = ENAMETOOLONG;
  return "";
}

// The copy's directory under the first parent that takes it, made in `scratch`: its path, or
// empty with why no parent took it in `outcome`.
std::string place_copy(const DryRunSetup& setup, PrivateDirectory& scratch,
                       DryRunOutcome& outcome) {
  const std::vector<bool> in_node = name_verdicts(setup.node_path, setup.run_names);
  const auto why_not = [&](const std::string& why) {
    outcome.why_no_copy += (outcome.why_no_copy.empty() ? "" : "; ") + why;
  };
  for (const std::string& parent : setup.parents) {
    Step<PrivateDirectory> made = PrivateDirectory::make(parent);
    if (made.stopped()) {
      // A parent that cannot be used fails a session too: the check says so in the session's
      // words, and goes nowhere else.
      why_not(made.stop().why);
      return "";
    }
    scratch = std::move(made.made());
    const std::string directory = copy_directory(scratch, setup.node_path, setup.run_names, in_node);
    if (!directory.empty()) {
      outcome.parent = parent;
      return directory;
    }
    const int error = errno;
    why_not(parent + ": " +
            (error == ENAMETOOLONG ? "no room for a path as short as the node's" : strerror(error)));
    scratch.remove();
    if (error != ENAMETOOLONG) return "";
  }
  return "";
}

// tavik run on the copy in `directory`, its standard error in `errors` and its output to
// `null`; what it left there.
void run_on_copy(const DryRunSetup& setup, const std::string& directory, const UniqueFd& errors,
                 const UniqueFd& null, const SignalPipe& signals, DryRunOutcome& outcome) {
  ChildSetup child;
  child.directory = directory;
  child.output = null.get();
  child.error = errors.get();
  child.parent_death_signal = SIGKILL;
  std::vector<std::string> arguments = {setup.tavik};
  if (setup.settings) arguments.push_back(*setup.settings);
  outcome.tavik = run_within(arguments, child, kRunLimit, signals);
  outcome.diagnostic = read_from_start(errors.get(), 4096);
  while (!outcome.diagnostic.empty() && outcome.diagnostic.back() == '\n') {
    outcome.diagnostic.pop_back();
  }
  outcome.rebuilt_drop_file = read_copy(directory + "/PCBOARD.SYS", 1 << 20);
  outcome.batch = read_copy(directory + "/TAVIK.BAT", 1 << 20);
}

}  // namespace

DryRunOutcome dry_run(const DryRunSetup& setup, const NodeFiles& files, const SignalPipe& signals) {
  DryRunOutcome outcome;
  PrivateDirectory scratch;
  const std::string directory = place_copy(setup, scratch, outcome);
  if (directory.empty()) return outcome;
  const auto write_copy = [&](const std::string& name, const std::string& bytes) {
    return write_owner_only_file(AT_FDCWD, (directory + "/" + name).c_str(), bytes);
  };
  if (!write_copy("PCBOARD.SYS", files.drop_file) || !write_copy("TAVIK.DAT", files.tail_file) ||
      !write_copy(setup.settings_name, files.settings)) {
    outcome.why_no_copy = scratch.path() + ": " + strerror(errno);
    return outcome;
  }
  const UniqueFd errors = create_owner_only_file(AT_FDCWD, (directory + "/tavik.err").c_str());
  const UniqueFd null(::open("/dev/null", O_WRONLY | O_CLOEXEC));
  if (!errors || !null) {
    outcome.why_no_copy = scratch.path() + ": " + strerror(errno);
    return outcome;
  }
  run_on_copy(setup, directory, errors, null, signals, outcome);
  return outcome;
}

}  // namespace tavik::door
