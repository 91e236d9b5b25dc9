// Every host call of a complete run made to fail in turn: the first, then the second, and so on
// until the run no longer reaches the failing call. Each failure must end the run through the
// final report with its number as the exit status and the cause on standard error, naming the
// node's file that the failed call was on, and leave the node's files as far as the run got
// and no further, with the launch batch empty. The calls that take the node directory's lock
// and empty an earlier run's batch before the run starts may fail unnoticed, and so may the
// closes after the run has its status, of the signals' copy of the batch and of the lock: the
// run then writes the batch anew. Which number each failure gets is the reasons' rule, tested
// on its own.

#include <fcntl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <regex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "support/error_texts.h"
#include "support/faulty_files.h"
#include "support/node_files.h"
#include "support/rebuilt_drop_file.h"
#include "support/run_in_process.h"
#include "support/temp_dir.h"

namespace tavik::testing {
namespace {

// The node's files as the test names them; "" for a call that touches none of them.
constexpr std::string_view kDropFile = "PCBOARD.SYS";
constexpr std::string_view kTailFile = "TAVIK.DAT";
constexpr std::string_view kSettingsFile = "TAVIK.SET";
constexpr std::string_view kBatchFile = "TAVIK.BAT";
// The node directory, as the run names it to take its lock and list its names.
constexpr std::string_view kNodeDirectory = ".";
// The descriptor of the batch that the ending signals' handler keeps for its cut.
constexpr std::string_view kSignalsCopy = "the signals' copy of TAVIK.BAT";

std::string file_of_path(std::string_view path) {
  if (path == kNodeDirectory) return std::string(kNodeDirectory);
  const std::size_t slash = path.rfind('/');
  const std::string name =
      upper_case(std::string(slash == std::string_view::npos ? path : path.substr(slash + 1)));
  for (std::string_view known : {kDropFile, kTailFile, kSettingsFile, kBatchFile}) {
    if (name == known) return name;
  }
  return "";
}

// Hands every call to the faulty files and notes which of the node's files it touched, by its
// path or by the descriptor that an open of that path returned.
class TracingFiles final : public HostFiles {
 public:
  explicit TracingFiles(FaultyFiles& inner) : inner_(inner) {}

  // One entry per call, in the order of FaultyFiles::log.
  std::vector<std::string> files;

  int open(const char* path, int flags, mode_t mode) override {
    note(file_of_path(path));
    const int fd = inner_.open(path, flags, mode);
    if (fd >= 0) descriptors_[fd] = file_of_path(path);
    return fd;
  }
  int close(int fd) override {
    note(descriptor(fd));
    descriptors_.erase(fd);
    return inner_.close(fd);
  }
  ssize_t read(int fd, void* buffer, size_t size) override {
    note(descriptor(fd));
    return inner_.read(fd, buffer, size);
  }
  ssize_t pread(int fd, void* buffer, size_t size, off_t offset) override {
    note(descriptor(fd));
    return inner_.pread(fd, buffer, size, offset);
  }
  ssize_t write(int fd, const void* buffer, size_t size) override {
    note(descriptor(fd));
    return inner_.write(fd, buffer, size);
  }
  int ftruncate(int fd, off_t length) override {
    note(descriptor(fd));
    return inner_.ftruncate(fd, length);
  }
  int fcntl(int fd, int command, int argument) override {
    note(descriptor(fd));
    const int result = inner_.fcntl(fd, command, argument);
    if (result >= 0 && command == F_DUPFD_CLOEXEC && descriptor(fd) == kBatchFile) {
      descriptors_[result] = std::string(kSignalsCopy);
    }
    return result;
  }
  int flock(int fd, int operation) override {
    note(descriptor(fd));
    return inner_.flock(fd, operation);
  }
  int fstat(int fd, struct stat* status) override {
    note(descriptor(fd));
    return inner_.fstat(fd, status);
  }
  int stat(const char* path, struct stat* status) override {
    note(file_of_path(path));
    return inner_.stat(path, status);
  }
  int lstat(const char* path, struct stat* status) override {
    note(file_of_path(path));
    return inner_.lstat(path, status);
  }
  int list_directory(const char* path, std::vector<DirectoryEntry>& entries) override {
    note(path == kNodeDirectory ? std::string(kNodeDirectory) : "");
    return inner_.list_directory(path, entries);
  }
  int current_directory(std::string& path) override {
    note("");
    return inner_.current_directory(path);
  }

 private:
  void note(std::string file) { files.push_back(std::move(file)); }
  std::string descriptor(int fd) const {
    const auto found = descriptors_.find(fd);
    return found == descriptors_.end() ? "" : found->second;
  }

  FaultyFiles& inner_;
  std::unordered_map<int, std::string> descriptors_;
};

// The node: the honest caller's drop file of 140 bytes, a tail file of 30, the nine settings
// lines and the launch batch of an earlier run.
std::string drop_file() { return drop_file_of(honest_caller(), 140); }

// How far a run got, by the console messages it printed before the report.
enum class Phase { read_drop_file = 2, read_tail_file = 3, write_drop_file = 4, launch_batch = 5 };

bool is_prefix(std::string_view part, std::string_view whole) {
  return whole.substr(0, part.size()) == part;
}

// One run over a fresh node with call `fail_call` failing (0: none).
struct FaultRun {
  RunOutcome outcome;
  FaultyFiles faults;
  std::vector<std::string> files;
  std::string drop_file;
  std::string batch_file;
  std::string tail_file;
  std::string settings_file;
};

void run_with_fault(int fail_call, int fail_errno, FaultRun& run) {
  TempDir dir;
  write_node(dir, drop_file());
  ScopedCurrentDirectory here(dir.path());
  run.faults.fail_call = fail_call;
  run.faults.fail_errno = fail_errno;
  TracingFiles tracing(run.faults);
  FakeConsoleDevice device;
  run.outcome = run_in_process(tracing, device);
  run.files = tracing.files;
  run.drop_file = dir.read("PCBOARD.SYS");
  run.tail_file = dir.read("TAVIK.DAT");
  run.settings_file = dir.read("TAVIK.SET");
  run.batch_file = dir.read("TAVIK.BAT");
}

// The number a report line at the end of the console shows, with the console before it.
struct Report {
  int number;
  std::string before;
};

std::optional<Report> final_report_of(const std::string& console) {
  static const std::regex kFinal("^([\\s\\S]*)Error  ([0-9]{1,3}) \r\n$");
  std::smatch match;
  if (!std::regex_match(console, match, kFinal)) return std::nullopt;
  return Report{std::stoi(match[2]), match[1]};
}

std::optional<Report> untrapped_report_of(const std::string& console) {
  static const std::regex kUntrapped(
      "^([\\s\\S]*)\r\n([^\r\n]+) in line No line number in module TAVIK13  at address "
      "[0-9A-F]{4}:[0-9A-F]{4}\r\n$");
  std::smatch match;
  if (!std::regex_match(console, match, kUntrapped)) return std::nullopt;
  const std::optional<int> number = number_of_error_text(match[2].str());
  if (!number) return std::nullopt;
  return Report{*number, match[1]};
}

void count_down(int fail_errno) {
  const int descriptors = open_descriptor_count();
  // The node's settings, and what a complete run leaves: the drop file in the 14.5 format, the
  // nine batch lines, and the console. Made here, once the support's own constants are.
  const std::string kSettingsBytes = settings_file(kSettings);
  const std::string kRebuiltDropFile = rebuilt_drop_file(drop_file(), tail_file());
  const std::string kNewBatch =
      launch_batch(kSettings, command_line(kSettings, "SAM", "Spade", "pass word"));
  const std::string kCompleteConsole = console_up_to_batch();

  FaultRun reference;
  run_with_fault(0, fail_errno, reference);
  ASSERT_EQ(reference.outcome.exit_status, 0);
  ASSERT_EQ(reference.outcome.console, kCompleteConsole);
  ASSERT_EQ(reference.drop_file, kRebuiltDropFile);
  ASSERT_EQ(reference.batch_file, kNewBatch);
  const std::vector<std::string> kinds = reference.faults.log;
  const std::vector<std::string> files = reference.files;
  const int complete_calls = reference.faults.calls;

  // The first call that can change each written file's content, counted from 1.
  auto first_change = [&](std::string_view file) {
    for (std::size_t i = 0; i < kinds.size(); ++i) {
      if (files[i] == file && (kinds[i] == "write" || kinds[i] == "ftruncate")) {
        return static_cast<int>(i + 1);
      }
    }
    return complete_calls + 1;
  };
  const int first_drop_change = first_change(kDropFile);
  // The calls before the first on the drop file take the node directory's lock and empty the
  // earlier run's batch: they are on the node directory and the batch alone. The first call
  // past them is the first of the drop file's open, the look for its name included.
  const auto lock_and_cut_call = [](const std::string& file) {
    return file == kNodeDirectory || file == kBatchFile;
  };
  const int first_drop_call = static_cast<int>(
      std::find_if_not(files.begin(), files.end(), lock_and_cut_call) - files.begin() + 1);
  ASSERT_LE(first_drop_call, complete_calls);
  ASSERT_GT(first_drop_call, 1) << "the run neither locked the node nor cut the batch first";
  EXPECT_EQ(files[0], kNodeDirectory) << kinds[0];
  EXPECT_GT(std::count(files.begin(), files.begin() + first_drop_call - 1, std::string(kBatchFile)),
            0)
      << "the earlier batch was not cut before the drop file";

  for (int n = 1;; ++n) {
    ASSERT_LE(n, complete_calls + 1) << "the run went on making calls past a complete run's";
    FaultRun run;
    run_with_fault(n, fail_errno, run);
    EXPECT_EQ(open_descriptor_count(), descriptors) << "call " << n;
    if (run.faults.calls < n) {
      // The run no longer reaches the failing call: it is complete and untouched by faults.
      EXPECT_EQ(n, complete_calls + 1);
      EXPECT_EQ(run.outcome.exit_status, 0);
      EXPECT_EQ(run.outcome.console, kCompleteConsole);
      EXPECT_EQ(run.drop_file, kRebuiltDropFile);
      EXPECT_EQ(run.batch_file, kNewBatch);
      break;
    }
    const std::string& kind = run.faults.log[n - 1];
    SCOPED_TRACE("call " + std::to_string(n) + ": " + kind + " on " +
                 (files[n - 1].empty() ? "no node file" : files[n - 1]));
    // Up to the failing call the run is the complete run.
    ASSERT_EQ(kind, kinds[n - 1]);
    EXPECT_EQ(run.files[n - 1], files[n - 1]);
    // A node directory that may not be opened for its lock may not be read either: the run
    // does not have it to itself, and touches none of its files.
    if (n == 1 && kind == "open" && fail_errno == EACCES) {
      EXPECT_EQ(run.outcome.exit_status, 70);
      EXPECT_EQ(run.outcome.console, "Error  70 \r\n");
      EXPECT_EQ(run.drop_file, drop_file());
      EXPECT_EQ(run.batch_file, kEarlierBatch);
      continue;
    }
    // The lock's close after the run is on the node directory too; the signals' copy is closed
    // once the run has its status.
    if (n < first_drop_call || files[n - 1] == kNodeDirectory || files[n - 1] == kSignalsCopy) {
      EXPECT_EQ(run.outcome.exit_status, 0);
      EXPECT_EQ(run.outcome.console, kCompleteConsole);
      EXPECT_EQ(run.outcome.diagnostic, "");
      EXPECT_EQ(run.drop_file, kRebuiltDropFile);
      EXPECT_EQ(run.batch_file, kNewBatch);
      continue;
    }

    std::optional<Report> report = final_report_of(run.outcome.console);
    if (!report) report = untrapped_report_of(run.outcome.console);
    ASSERT_TRUE(report) << "a failure that the run passed over; console: " << run.outcome.console;
    EXPECT_GE(report->number, 1);
    EXPECT_LE(report->number, 255);
    EXPECT_EQ(run.outcome.exit_status, report->number);
    const std::string cause = "(error " + std::to_string(report->number) + ": ";
    EXPECT_TRUE(run.outcome.diagnostic.starts_with("tavik: ") &&
                run.outcome.diagnostic.find(cause) != std::string::npos &&
                run.outcome.diagnostic.ends_with(")\n") &&
                std::count(run.outcome.diagnostic.begin(), run.outcome.diagnostic.end(), '\n') == 1)
        << run.outcome.diagnostic;
    // No failed run leaves a batch that starts the door.
    EXPECT_EQ(run.batch_file, "");
    // What was printed before the report is a whole number of the complete run's lines.
    ASSERT_TRUE(is_prefix(report->before, kCompleteConsole)) << report->before;
    ASSERT_TRUE(report->before.empty() || report->before.ends_with("\r\n"));
    const auto lines = std::count(report->before.begin(), report->before.end(), '\n');
    ASSERT_GE(lines, 2) << "the run failed before it read the drop file";
    const auto phase = static_cast<Phase>(lines);

    // Files that the run only reads are never changed.
    EXPECT_EQ(run.tail_file, tail_file());
    EXPECT_EQ(run.settings_file, kSettingsBytes);
    switch (phase) {
      case Phase::read_drop_file:
      case Phase::read_tail_file: EXPECT_EQ(run.drop_file, drop_file()); break;
      case Phase::write_drop_file:
        // Unchanged, empty or partly written; the old content goes only with the first
        // change of the file.
        if (n <= first_drop_change) {
          EXPECT_EQ(run.drop_file, drop_file());
        } else {
          EXPECT_TRUE(run.drop_file == drop_file() || is_prefix(run.drop_file, kRebuiltDropFile))
              << run.drop_file.size() << " bytes";
        }
        break;
      case Phase::launch_batch: EXPECT_EQ(run.drop_file, kRebuiltDropFile); break;
    }
    // The diagnostic names the file that the failed call was on, however the run met it.
    if (!files[n - 1].empty()) {
      EXPECT_NE(run.outcome.diagnostic.find("/" + files[n - 1] + ": "), std::string::npos)
          << run.outcome.diagnostic;
    }
  }
}

TEST(FaultCountdown, InputOutputError) { count_down(EIO); }

TEST(FaultCountdown, DiskFull) { count_down(ENOSPC); }

TEST(FaultCountdown, AccessDenied) { count_down(EACCES); }

}  // namespace
}  // namespace tavik::testing
