#include "door/session/session_guard.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include <string>

#include "door/base/child_process.h"
#include "door/base/descriptors.h"
#include "door/base/exit_status.h"
#include "door/base/session_signals.h"
#include "door/session/node_directory.h"
#include "door/session/private_directory.h"

namespace tavik::door {

namespace {

// The orders on the guard's pipe, each written whole in one write: 'E' and the emulator's
// process group as a pid_t in the host's byte order (1 + sizeof(pid_t) bytes), sent once the
// emulator has started, or 'D' alone, the session over and cleaned up. The pipe's end without
// 'D' (tavik-door gone) is the order to clean up.
constexpr char kDismissed = 'D';
constexpr char kEmulator = 'E';

// The emulator's group gone, or a second passed: a group leader that no one has reaped yet
// still answers, and the lock must not wait on the host's reaper for long.
void end_group(pid_t group) {
  ::kill(-group, SIGKILL);
  for (int tries = 0; tries < 100 && ::kill(-group, 0) == 0; ++tries) {
    struct timespec pause = {0, 10'000'000};
    ::nanosleep(&pause, nullptr);
  }
}

// What the guard removes should tavik-door die: the private directory, by its descriptors.
struct Leftovers {
  int parent;
  std::string name;
  int directory;
};

[[noreturn]] void guard(int orders, const Leftovers& leftovers) {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  for (int signal_number : kEndingSignals) ::sigaction(signal_number, &ignore, nullptr);
  ::sigaction(SIGPIPE, &ignore, nullptr);
  struct sigaction standard {};
  standard.sa_handler = SIG_DFL;
  ::sigaction(SIGCHLD, &standard, nullptr);
  pid_t group = 0;
  while (true) {
    char order[1 + sizeof(pid_t)];
    const ssize_t got = ::read(orders, order, sizeof order);
    if (got < 0 && errno == EINTR) continue;
    if (got == sizeof order && order[0] == kEmulator) {
      __builtin_memcpy(&group, order + 1, sizeof group);
      continue;
    }
    if (got > 0 && order[0] == kDismissed) ::_exit(0);
    break;  // tavik-door is gone without a word
  }
  if (group > 0) end_group(group);
  NodeDirectory::cut_batch();
  remove_private_directory(leftovers.parent, leftovers.name, leftovers.directory);
  ::_exit(0);
}

}  // namespace

Step<SessionGuard> SessionGuard::start(int node_lock, const PrivateDirectory& private_directory) {
  const auto refused = [](int error) {
    return Stop{setup_failed,
                std::string("cannot start the session's guard process: ") + strerror(error)};
  };
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) return refused(errno);
  const Leftovers leftovers = {private_directory.parent_descriptor(), private_directory.name(),
                               private_directory.descriptor()};
  const pid_t started = ::fork();
  if (started == 0) {
    // Out of tavik-door's process group and session: a signal to the group that ends
    // tavik-door leaves the guard to clean up after it.
    ::setsid();
    // Only the locks' descriptors (kept open: this process holds the locks too), the private
    // directory's, the orders and standard error: none of the links, which must close when
    // tavik-door's side does.
    const int orders = ends[0];
    const int kept[] = {orders, node_lock, private_directory.lock_descriptor(), leftovers.parent,
                        leftovers.directory};
    close_all_but(kept);
    guard(orders, leftovers);
  }
  const int error = errno;
  ::close(ends[0]);
  SessionGuard running;
  running.orders_.reset(ends[1]);
  if (started < 0) return refused(error);
  running.guard_ = started;
  return running;
}

bool SessionGuard::watch(pid_t emulator_group) {
  char order[1 + sizeof(pid_t)] = {kEmulator};
  __builtin_memcpy(order + 1, &emulator_group, sizeof emulator_group);
  return ::write(orders_.get(), order, sizeof order) == static_cast<ssize_t>(sizeof order);
}

void SessionGuard::dismiss() {
  if (guard_ <= 0) return;
  [[maybe_unused]] const ssize_t put = ::write(orders_.get(), &kDismissed, 1);
  orders_.reset();
  ChildProcess(guard_, ProcessGroup::shared).reap();
  guard_ = -1;
}

}  // namespace tavik::door
