#include "door/session_guard.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>

#include "door/node_directory.h"
#include "door/private_directory.h"
#include "door/programs.h"

namespace tavik::door {

namespace {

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

[[noreturn]] void guard(int orders, const std::string& private_directory) {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  for (int signal_number : {SIGHUP, SIGINT, SIGTERM, SIGQUIT, SIGPIPE}) {
    ::sigaction(signal_number, &ignore, nullptr);
  }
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
  PrivateDirectory leftover;
  leftover.adopt(private_directory);
  leftover.remove();
  ::_exit(0);
}

}  // namespace

bool SessionGuard::start(int lock_descriptor, const std::string& private_directory) {
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) return false;
  guard_ = ::fork();
  if (guard_ == 0) {
    // Only the lock's descriptor (kept open: this process holds the lock too), the orders and
    // standard error: none of the links, which must close when tavik-door's side does.
    const int orders = ends[0];
    const unsigned low = static_cast<unsigned>(std::min(orders, lock_descriptor));
    const unsigned high = static_cast<unsigned>(std::max(orders, lock_descriptor));
    if (low > 3) ::close_range(3, low - 1, 0);
    if (high > low + 1) ::close_range(low + 1, high - 1, 0);
    ::close_range(high + 1, ~0U, 0);
    guard(orders, private_directory);
  }
  ::close(ends[0]);
  orders_.reset(ends[1]);
  return guard_ > 0;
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
  wait_for_child(guard_);
  guard_ = -1;
}

}  // namespace tavik::door
