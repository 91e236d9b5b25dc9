// A node starts the door only when the run exits with status 0, so the run holds to one
// contract whatever befalls it: status 0 only with the complete launch batch for the caller in
// PCBOARD.SYS, and otherwise no batch that could start the door. These are the runs that an
// unlucky node meets: two at once, a signal halfway, no caller, a file that never ends.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <barrier>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "files/node_lock.h"
#include "run/run_sequence.h"
#include "support/faulty_files.h"
#include "support/node_files.h"
#include "support/rebuilt_drop_file.h"
#include "support/run_binary.h"
#include "support/run_in_process.h"
#include "support/temp_dir.h"

namespace tavik::testing {
namespace {

std::string complete_batch_of(const SettingsText& settings) {
  return launch_batch(settings, command_line(settings, "SAM", "Spade", "pass word"));
}

std::string complete_batch() { return complete_batch_of(kSettings); }

// Holds the node directory as a run holds it, for as long as it lives.
class NodeHeld {
 public:
  explicit NodeHeld(const std::string& directory)
      : fd_(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
    locked_ = fd_ >= 0 && ::flock(fd_, LOCK_EX | LOCK_NB) == 0;
  }
  ~NodeHeld() {
    if (fd_ >= 0) ::close(fd_);
  }
  bool locked() const { return locked_; }

 private:
  int fd_;
  bool locked_ = false;
};

TEST(NodeLock, ARunWhileAnotherHoldsTheNodeChangesNoFileAndEndsWith70) {
  TempDir dir;
  write_caller_node(dir, honest_caller());
  dir.write("TAVIK.BAT", kEarlierBatch);
  const std::string drop = dir.read("PCBOARD.SYS");
  NodeHeld other(dir.path());
  ASSERT_TRUE(other.locked());

  const BinaryOutcome outcome = run_binary({.directory = dir.path(), .arguments = {"TAVIK"}});

  EXPECT_EQ(outcome.exit_status, 70);
  EXPECT_EQ(outcome.out, "Error  70 \r\n");
  EXPECT_EQ(outcome.err,
            "tavik: another run is using the node's directory (error 70: Permission denied)\n");
  EXPECT_EQ(dir.read("PCBOARD.SYS"), drop);
  EXPECT_EQ(dir.read("TAVIK.BAT"), kEarlierBatch);
}

// A session that holds the node for longer than the run, as the door launcher holds it while
// the door runs, names the descriptor that it hands down in TAVIK_LOCK_FD: the run takes the
// lock on that one alone. A descriptor of the node that the run merely inherits is never
// taken for the lock, not even the holder's own: a run that locked its parent's descriptor
// would leave the lock behind it for as long as the parent lives.
TEST(NodeLock, OnlyTheLockNamedInTavikLockFdIsTheRunsOwn) {
  enum class Named { none, holder, unlocked, other_directory, a_file, closed, not_a_number };
  struct Case {
    const char* name;
    Named named;
    int status;
  };
  constexpr Case kCases[] = {
      {"the holder's descriptor named", Named::holder, 0},
      {"the holder's descriptor inherited, none named", Named::none, 70},
      {"a descriptor of the node that holds no lock named", Named::unlocked, 70},
      {"a descriptor of another directory named", Named::other_directory, 70},
      {"a descriptor of a file named", Named::a_file, 70},
      {"a closed descriptor named", Named::closed, 70},
      {"a value that is no number", Named::not_a_number, 70},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    TempDir elsewhere;
    write_caller_node(dir, honest_caller());
    const int holder = ::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(::flock(holder, LOCK_EX | LOCK_NB), 0);
    const int unlocked = ::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY);
    const int other_directory = ::open(elsewhere.path().c_str(), O_RDONLY | O_DIRECTORY);
    const int a_file = ::open(dir.file("TAVIK.SET").c_str(), O_RDONLY);
    const int closed = ::dup(a_file);
    ::close(closed);
    ASSERT_GE(std::min({unlocked, other_directory, a_file}), 0);
    std::string value;
    switch (c.named) {
      case Named::none: break;
      case Named::holder: value = std::to_string(holder); break;
      case Named::unlocked: value = std::to_string(unlocked); break;
      case Named::other_directory: value = std::to_string(other_directory); break;
      case Named::a_file: value = std::to_string(a_file); break;
      case Named::closed: value = std::to_string(closed); break;
      case Named::not_a_number: value = std::to_string(holder) + "x"; break;
    }
    std::vector<std::string> environment;
    if (c.named != Named::none) environment.push_back("TAVIK_LOCK_FD=" + value);

    const BinaryOutcome outcome = run_binary({.directory = dir.path(), .environment = environment});

    for (const int fd : {holder, unlocked, other_directory, a_file}) ::close(fd);
    EXPECT_EQ(outcome.exit_status, c.status) << outcome.err;
    EXPECT_EQ(dir.read("TAVIK.BAT"), c.status == 0 ? complete_batch() : "<missing>");
    if (c.named != Named::none && c.named != Named::holder && c.named != Named::unlocked) {
      EXPECT_EQ(outcome.err,
                "tavik: TAVIK_LOCK_FD names no descriptor of the node's directory (error 70: "
                "Permission denied)\n");
    }
  }
}

// A caller that closed standard input, output and error leaves their numbers free: they are
// the run's /dev/null, so that neither the lock nor the batch takes them and nothing the
// console or the diagnostic writes lands in the batch.
TEST(ClosedStandardDescriptors, NothingButTheBatchGoesIntoTheBatch) {
  for (const bool refused : {false, true}) {
    SCOPED_TRACE(refused ? "a password that holds ESC" : "an honest caller");
    TempDir dir;
    Caller caller = honest_caller();
    if (refused) caller.password_field = "pass\x1bword";
    write_caller_node(dir, caller);

    const BinaryOutcome outcome =
        run_binary({.directory = dir.path(), .standard_descriptors_closed = true});

    EXPECT_EQ(outcome.start_failure, "");
    EXPECT_EQ(outcome.exit_status, refused ? 5 : 0);
    EXPECT_EQ(dir.read("TAVIK.BAT"), refused ? "" : complete_batch());
  }
}

// A node directory that may be searched but not read can neither be locked nor listed for the
// batch's other spellings: the run does not go on there. Permission bits do not bind root, so
// as root the program runs as the unprivileged user 65534.
TEST(NodeLock, ANodeDirectoryThatMayNotBeReadIsRefused) {
  TempDir dir;
  write_caller_node(dir, honest_caller());
  dir.write("tavik.bat", kEarlierBatch);
  const std::string drop = dir.read("PCBOARD.SYS");
  if (::geteuid() == 0) {
    for (const char* name : {"", "/PCBOARD.SYS", "/TAVIK.DAT", "/TAVIK.SET", "/tavik.bat"}) {
      if (::chown((dir.path() + name).c_str(), 65534, 65534) != 0) {
        GTEST_SKIP() << "cannot hand the node to user 65534";
      }
    }
  }
  ASSERT_EQ(::chmod(dir.path().c_str(), 0311), 0);

  const BinaryOutcome outcome =
      run_binary({.directory = dir.path(), .arguments = {}, .unprivileged = true});
  ::chmod(dir.path().c_str(), 0755);
  if (!outcome.start_failure.empty()) {
    GTEST_SKIP() << "cannot run the program as an unprivileged user: " << outcome.start_failure;
  }

  EXPECT_EQ(outcome.exit_status, 70);
  EXPECT_EQ(outcome.out, "Error  70 \r\n");
  EXPECT_EQ(outcome.err,
            "tavik: the node's directory may not be read, so the run cannot have it to itself "
            "(error 70: Permission denied)\n");
  EXPECT_EQ(dir.read("PCBOARD.SYS"), drop);
  EXPECT_EQ(dir.read("tavik.bat"), kEarlierBatch);
}

TEST(NodeLock, AFileSystemThatCannotLockLetsTheRunGoOn) {
  TempDir dir;
  write_caller_node(dir, honest_caller());
  ScopedCurrentDirectory here(dir.path());
  FaultyFiles files;
  files.flock_errno = ENOLCK;
  FakeConsoleDevice device;

  const RunOutcome outcome = run_in_process(files, device);

  EXPECT_EQ(outcome.exit_status, 0);
  EXPECT_EQ(dir.read("TAVIK.BAT"), complete_batch());
}

// The one take of the node's lock that tavik, tavik-door and tavik-door's check share: each
// way it comes out, and a take that a signal interrupts made again.
TEST(NodeLock, OneTakeForEveryProgramThatLocksTheNode) {
  enum class Holder { nobody, another_open, this_descriptor };
  struct Case {
    const char* name;
    Holder holder;
    int fault_errno;  // flock fails with this errno: at the first call alone, or at every call
    bool first_call_only;
    NodeLock expected;
  };
  constexpr Case kCases[] = {
      {"a node that nobody holds", Holder::nobody, 0, false, NodeLock::taken},
      {"a node that another open holds", Holder::another_open, 0, false, NodeLock::held_by_another},
      {"the lock again on the descriptor that holds it", Holder::this_descriptor, 0, false,
       NodeLock::taken},
      {"a take that a signal interrupts", Holder::nobody, EINTR, true, NodeLock::taken},
      {"an interrupted take of a node that another open holds", Holder::another_open, EINTR, true,
       NodeLock::held_by_another},
      {"a file system that cannot lock", Holder::nobody, ENOLCK, false, NodeLock::not_supported},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const int node = ::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const int other = ::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(std::min(node, other), 0);
    if (c.holder != Holder::nobody) {
      ASSERT_EQ(::flock(c.holder == Holder::another_open ? other : node, LOCK_EX | LOCK_NB), 0);
    }
    FaultyFiles files;
    if (c.first_call_only) {
      files.fail_call = 1;
      files.fail_errno = c.fault_errno;
    } else {
      files.flock_errno = c.fault_errno;
    }

    EXPECT_EQ(lock_node(files, node), c.expected);
    if (c.expected == NodeLock::taken) {
      EXPECT_NE(::flock(other, LOCK_EX | LOCK_NB), 0) << "the lock was not taken";
    }
    ::close(node);
    ::close(other);
  }
}

// Pairs of runs started at the same moment in one node: the one that finds the node taken
// stops before it touches a file, and the other completes; two that do not meet both complete.
TEST(NodeLock, RunsStartedTogetherNeverBothPassAndNeverDamageTheFiles) {
  constexpr int kPairs = 100;
  int refused = 0;
  for (int pair = 0; pair < kPairs; ++pair) {
    SCOPED_TRACE("pair " + std::to_string(pair));
    TempDir dir;
    write_caller_node(dir, honest_caller());
    const std::string rebuilt = rebuilt_drop_file(dir.read("PCBOARD.SYS"), dir.read("TAVIK.DAT"));

    BinaryOutcome outcomes[2];
    std::barrier start(2);
    std::thread runs[2];
    for (int i = 0; i < 2; ++i) {
      runs[i] = std::thread([&, i] {
        start.arrive_and_wait();
        outcomes[i] = run_binary({.directory = dir.path()});
      });
    }
    for (std::thread& run : runs) run.join();

    int passed = 0;
    for (const BinaryOutcome& outcome : outcomes) {
      if (outcome.exit_status == 0) {
        ++passed;
        EXPECT_EQ(outcome.err, "");
      } else {
        ++refused;
        EXPECT_EQ(outcome.exit_status, 70);
        EXPECT_EQ(outcome.out, "Error  70 \r\n");
        EXPECT_NE(outcome.err.find("another run is using the node"), std::string::npos)
            << outcome.err;
      }
    }
    EXPECT_GE(passed, 1);
    EXPECT_EQ(dir.read("PCBOARD.SYS"), rebuilt);
    EXPECT_EQ(dir.read("TAVIK.BAT"), complete_batch());
  }
  // Not asserted: how often two runs meet depends on the machine.
  std::cout << refused << " of " << kPairs << " pairs met\n";
}

// A settings line 9 of 1,500 bytes makes the batch four buffers long. A signal that ends the run
// at any host call, a write into the batch among them, leaves the batch empty: the batch of an
// earlier caller is cut at the start, and the run's own is cut by the signal's handler.
TEST(EndingSignals, LeaveNoPartOfABatchAtAnyCall) {
  SettingsText settings = kSettings;
  settings[8] = "REM " + std::string(1496, 'x');
  const auto make_node = [&](const TempDir& dir) {
    write_caller_node(dir, honest_caller());
    dir.write("TAVIK.SET", settings_file(settings));
    dir.write("TAVIK.BAT", kEarlierBatch);
  };

  int complete_calls = 0;
  std::vector<std::string> kinds;
  {
    TempDir dir;
    make_node(dir);
    ScopedCurrentDirectory here(dir.path());
    FaultyFiles files;
    FakeConsoleDevice device;
    ASSERT_EQ(run_in_process(files, device).exit_status, 0);
    // Every call to the process's end: the lock's close after the run's status included.
    complete_calls = files.calls;
    kinds = files.log;
    ASSERT_GT(dir.read("TAVIK.BAT").size(), 1536u);
  }
  ASSERT_GE(std::count(kinds.begin(), kinds.end(), "write"), 4);

  for (const int signal_number : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
    for (int call = 1; call <= complete_calls; ++call) {
      SCOPED_TRACE(std::string(strsignal(signal_number)) + " at call " + std::to_string(call) +
                   ": " + kinds[call - 1]);
      TempDir dir;
      make_node(dir);
      const pid_t child = ::fork();
      ASSERT_GE(child, 0);
      if (child == 0) {
        // SIGQUIT would leave a core file of the test behind.
        const rlimit no_core{0, 0};
        ::setrlimit(RLIMIT_CORE, &no_core);
        if (::chdir(dir.path().c_str()) != 0) ::_exit(120);
        FaultyFiles files;
        files.signal_at_call = call;
        files.signal_number = signal_number;
        FakeConsoleDevice device;
        // As the program's main does it: the process ends right after the run.
        ::_exit(run_program(files, device, {}, std::nullopt));
      }
      int status = 0;
      ASSERT_EQ(::waitpid(child, &status, 0), child);
      // A signal after the run's status is held back to the process's end, which then comes
      // with that status: never by the signal with the batch complete.
      if (WIFSIGNALED(status)) {
        EXPECT_EQ(WTERMSIG(status), signal_number);
        EXPECT_EQ(dir.read("TAVIK.BAT"), "");
      } else {
        ASSERT_TRUE(WIFEXITED(status)) << "status " << status;
        EXPECT_EQ(WEXITSTATUS(status), 0);
        EXPECT_EQ(dir.read("TAVIK.BAT"), complete_batch_of(settings));
      }
    }
  }
}

// A signal that the run's caller ignores, as nohup ignores SIGHUP, stays ignored: one that
// comes while the batch is written ends nothing, and the run completes.
TEST(EndingSignals, OneThatTheCallerIgnoresStaysIgnored) {
  for (const int signal_number : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
    SCOPED_TRACE(strsignal(signal_number));
    TempDir dir;
    write_caller_node(dir, honest_caller());
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      const rlimit no_core{0, 0};
      ::setrlimit(RLIMIT_CORE, &no_core);
      if (::chdir(dir.path().c_str()) != 0) ::_exit(120);
      ::signal(signal_number, SIG_IGN);
      // The signal comes at the batch's write, the run's last: a run beforehand counts the calls.
      FaultyFiles files;
      {
        TempDir scratch;
        write_caller_node(scratch, honest_caller());
        ScopedCurrentDirectory there(scratch.path());
        FaultyFiles counting;
        FakeConsoleDevice device;
        run_in_process(counting, device);
        const auto last_write =
            std::find(counting.log.rbegin(), counting.log.rend(), std::string("write"));
        files.signal_at_call = static_cast<int>(counting.log.rend() - last_write);
      }
      files.signal_number = signal_number;
      FakeConsoleDevice fresh;
      ::_exit(run_program(files, fresh, {}, std::nullopt));
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(dir.read("TAVIK.BAT"), complete_batch());
  }
}

// A FIFO has no end of its own, and an open of one waits for its other end: in the place of any
// of the node's files it is refused at once. A device that gives NULs for ever never ends its
// first line.
TEST(NeverBlock, AFifoInAnyFilesPlaceOrAnEndlessSettingsLineEndsTheRunWithItsNumber) {
  struct Case {
    const char* file;
    int number;
    const char* console_tail;
  };
  const Case kCases[] = {
      {"PCBOARD.SYS", 68, "Reading Prodoors PCBOARD.SYS\r\nError  68 \r\n"},
      {"TAVIK.DAT", 68, "Reading Prodoors PCBOARD.SYS\r\nReading TAVIK.DAT\r\nError  68 \r\n"},
      {"TAVIK.SET", 68, ""},
      {"TAVIK.BAT", 68, ""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string("a FIFO as ") + c.file);
    TempDir dir;
    write_caller_node(dir, honest_caller());
    std::filesystem::remove(dir.file(c.file));
    ASSERT_EQ(::mkfifo(dir.file(c.file).c_str(), 0600), 0);

    const BinaryOutcome outcome = run_binary({.directory = dir.path()});

    EXPECT_EQ(outcome.exit_status, c.number);  // and not killed after ten seconds of waiting
    if (*c.console_tail != '\0') {
      EXPECT_EQ(outcome.out, "No .SET file specified. Defaulting to TAVIK.SET\r\n" +
                                 std::string(c.console_tail));
    } else {
      EXPECT_EQ(outcome.out, console_up_to_batch() + "Error  68 \r\n");
    }
    // A FIFO that no one reads refuses a writer itself.
    if (std::string_view(c.file) != "TAVIK.BAT") {
      EXPECT_NE(outcome.err.find("a FIFO or socket"), std::string::npos) << outcome.err;
    }
  }

  SCOPED_TRACE("/dev/zero as TAVIK.SET");
  TempDir dir;
  write_caller_node(dir, honest_caller());
  std::filesystem::remove(dir.file("TAVIK.SET"));
  std::filesystem::create_symlink("/dev/zero", dir.file("TAVIK.SET"));

  const BinaryOutcome outcome = run_binary({.directory = dir.path()});

  EXPECT_EQ(outcome.exit_status, 62);
  EXPECT_EQ(outcome.out, console_up_to_batch() + "Error  62 \r\n");
  EXPECT_EQ(outcome.err, "tavik: " + std::filesystem::canonical(dir.path()).string() +
                             "/TAVIK.SET: a line that runs past 1 MiB without ending (error 62: "
                             "Input past end of file)\n");
}

// The cut works on the host's own names in the node directory, however long the path to it: a
// node whose every qualified name is too long still loses the earlier caller's batch.
TEST(LongNodePath, TheEarlierBatchIsCutAllTheSame) {
  TempDir dir;
  std::string node = dir.path();
  while (node.size() <= 140) node += "/deeper-directory";
  std::filesystem::create_directories(node);
  TempDir files;  // the node's files, made here and copied into the deep directory
  write_caller_node(files, honest_caller());
  files.write("TAVIK.BAT", kEarlierBatch);
  for (const char* name : {"PCBOARD.SYS", "TAVIK.DAT", "TAVIK.SET", "TAVIK.BAT"}) {
    std::filesystem::copy_file(files.file(name), node + "/" + name);
  }

  const BinaryOutcome outcome = run_binary({.directory = node});

  EXPECT_EQ(outcome.exit_status, 64);
  EXPECT_EQ(std::filesystem::file_size(node + "/TAVIK.BAT"), 0u);
}

}  // namespace
}  // namespace tavik::testing
