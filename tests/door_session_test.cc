#include "door/session/door_session.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <thread>

#include "door/base/descriptors.h"
#include "support/heap_count.h"

namespace tavik::door {
namespace {

using std::chrono::milliseconds;

constexpr std::size_t kMebibyte = 1024 * 1024;
constexpr char kGreeting[] = "STAND-IN DOOR\r\n";
// What Script::burst writes after its greeting, a byte a millisecond, as a null modem that
// sends every millisecond passes a door's stream on.
constexpr char kBurst[] = "12345";

// What the stand-in emulator does once it has dialled the session and taken the NUL that the
// step before the batch waits for.
enum class Script : unsigned char {
  echo,              // greets, echoes until 'q' or the end of its link, exits with 0
  burst,             // greets, writes kBurst, then echoes as Script::echo does
  ignore_term,       // greets, ignores SIGTERM and never ends by itself
  obey_term,         // greets and never ends by itself; SIGTERM ends it
  write_mebibyte,    // writes 1 MiB and exits with 0 at once
  leave_grandchild,  // starts a process in its group that never ends, and exits with 0
};

std::string mebibyte_pattern() {
  std::string pattern(kMebibyte, '\0');
  for (std::size_t at = 0; at < pattern.size(); ++at) {
    pattern[at] = static_cast<char>('A' + (at * 7 + at / 4096) % 26);
  }
  return pattern;
}

bool write_whole(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t put = ::write(fd, bytes.data(), bytes.size());
    if (put <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(put));
  }
  return true;
}

[[noreturn]] void play_emulator(Script script, uint16_t port, int report) {
  restore_default_signals();
  ::setpgid(0, 0);
  // Should the test die, its stand-ins die with it, and none holds the output that a test
  // runner waits on.
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (::getppid() == 1) ::_exit(5);
  const int nowhere = ::open("/dev/null", O_RDWR);
  for (const int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) ::dup2(nowhere, fd);
  const int link = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  char byte = 1;
  if (::connect(link, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::read(link, &byte, 1) != 1 || byte != '\0') {
    ::_exit(3);
  }
  switch (script) {
    case Script::burst:
    case Script::echo:
      write_whole(link, kGreeting);
      for (const char* burst = kBurst; script == Script::burst && *burst != '\0'; ++burst) {
        std::this_thread::sleep_for(milliseconds(1));
        write_whole(link, std::string_view(burst, 1));
      }
      while (::read(link, &byte, 1) == 1) {
        write_whole(link, std::string_view(&byte, 1));
        if (byte == 'q') break;
      }
      ::_exit(0);
    case Script::ignore_term:
    case Script::obey_term:
      if (script == Script::ignore_term) ::signal(SIGTERM, SIG_IGN);
      write_whole(link, kGreeting);
      while (true) ::pause();
    case Script::write_mebibyte: write_whole(link, mebibyte_pattern()); ::_exit(0);
    case Script::leave_grandchild: {
      const pid_t grandchild = ::fork();
      if (grandchild == 0) {
        while (true) ::pause();
      }
      write_whole(report,
                  std::string_view(reinterpret_cast<const char*>(&grandchild), sizeof grandchild));
      ::_exit(0);
    }
  }
  ::_exit(4);
}

// What a session made of its stand-in emulator and its caller.
struct Played {
  SessionOutcome outcome;
  std::string received;             // what reached the caller
  std::optional<pid_t> grandchild;  // the one that Script::leave_grandchild left
  std::size_t allocations = 0;      // what the session's loop took from the heap
};

// The caller's side, on its own thread: `plays` gets the caller's end of a socket pair and a
// flag that turns true once the session is over; what it returns is what the caller received.
using Caller = std::function<std::string(int link, const std::atomic<bool>& session_over)>;

// Reads from `link` until `done` holds of what came, and returns what came; short if the link
// ended first.
std::string read_until(int link, const std::function<bool(const std::string&)>& done) {
  std::string received;
  char buffer[4096];
  ssize_t got;
  while (!done(received) && (got = ::read(link, buffer, sizeof buffer)) > 0) {
    received.append(buffer, static_cast<std::size_t>(got));
  }
  return received;
}

// Reads from `link` until it ends, into what it returns.
std::string read_to_end(int link) {
  std::string received;
  char buffer[65536];
  ssize_t got;
  while ((got = ::read(link, buffer, sizeof buffer)) > 0) {
    received.append(buffer, static_cast<std::size_t>(got));
  }
  return received;
}

// Polls `done` every millisecond until it holds or `limit` has passed; whether it held.
bool eventually(const std::function<bool()>& done, milliseconds limit = milliseconds(10000)) {
  const auto give_up = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= give_up) return false;
    std::this_thread::sleep_for(milliseconds(1));
  }
  return true;
}

// What the host allows the session.
enum class HostLimit : unsigned char {
  none,
  few_descriptors,  // too few open descriptors for poll to watch the session's: its wait fails
};

// A whole session in this process: the real listener on the loopback address, the caller on a
// socket pair, and a forked stand-in for the emulator in a process group of its own, which
// dials the listener as the emulator's null modem does.
Played play(Script script, const SessionRules& rules, const Caller& caller,
            HostLimit limit = HostLimit::none, CallerProtocol protocol = CallerProtocol::raw,
            std::optional<Moment> terminal_asked = std::nullopt) {
  Played played;
  std::optional<SignalPipe> signals = SignalPipe::catch_session_signals();
  Step<EmulatorListener> listening = EmulatorListener::listen();
  int pair[2];
  int report[2];
  if (!signals || listening.stopped() ||
      ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0 ||
      ::pipe2(report, O_CLOEXEC) != 0) {
    ADD_FAILURE() << "no signal pipe, listener, socket pair or pipe";
    return played;
  }
  EmulatorListener& listener = listening.made();
  UniqueFd session_end(pair[0]);
  UniqueFd caller_end(pair[1]);
  UniqueFd report_read(report[0]);
  UniqueFd report_write(report[1]);
  // A grandchild whose parent has ended becomes this process's child, to be reaped here.
  ::prctl(PR_SET_CHILD_SUBREAPER, 1);
  const pid_t emulator = ::fork();
  if (emulator == 0) {
    ::close(pair[0]);
    ::close(pair[1]);
    ::close(report[0]);
    play_emulator(script, listener.port(), report[1]);
  }
  ::setpgid(emulator, emulator);
  report_write.reset();
  set_nonblocking(session_end.get(), true);

  std::atomic<bool> session_over = false;
  std::string received;
  std::thread caller_side([&] { received = caller(caller_end.get(), session_over); });
  // A session that never ends fails the test rather than hold it for ever.
  ::alarm(30);
  const CallerEnds link = {session_end.get(), session_end.get()};
  struct rlimit descriptors {};
  ::getrlimit(RLIMIT_NOFILE, &descriptors);
  if (limit == HostLimit::few_descriptors) {
    struct rlimit one = descriptors;
    one.rlim_cur = 1;
    ::setrlimit(RLIMIT_NOFILE, &one);
  }
  {
    const testing::HeapCount heap;
    Relay relay(protocol);
    // The caller's terminal asked before the session, as the wait before it asks, without an
    // answer: one may still come late.
    if (terminal_asked) {
      relay.ask_terminal(*terminal_asked);
      relay.settle(Charset::cp437);
    }
    played.outcome = run_session(link, std::move(relay), listener,
                                 ChildProcess(emulator, ProcessGroup::own), *signals, rules);
    played.allocations = heap.allocations();
  }
  ::setrlimit(RLIMIT_NOFILE, &descriptors);
  ::alarm(0);
  session_over = true;
  ::shutdown(session_end.get(), SHUT_RDWR);
  caller_side.join();
  played.received = received;
  pid_t grandchild = 0;
  if (::read(report_read.get(), &grandchild, sizeof grandchild) == sizeof grandchild) {
    played.grandchild = grandchild;
  }
  return played;
}

// The hang-up and the limits at a tenth of a second, and the steps after them as short.
SessionRules tenth_of_a_second_rules() {
  SessionRules rules;
  rules.hangup_grace = milliseconds(100);
  rules.term_to_kill = milliseconds(100);
  rules.last_bytes = milliseconds(100);
  rules.door_hang_up_check = milliseconds(100);
  return rules;
}

bool ended_by(const ChildEnd& end, int signal_number) {
  return end == ChildEnd::from_wait_status(signal_number);
}
bool exited_well(const ChildEnd& end) { return end.succeeded(); }

TEST(DoorSession, CarriesTheBytesBothWaysUntilTheDoorEnds) {
  const Played played = play(Script::echo, SessionRules(), [](int link, const auto&) {
    write_whole(link, "hello q");
    return read_to_end(link);
  });
  EXPECT_EQ(played.outcome.end, SessionEndedBy(SessionEnd::emulator_ended));
  EXPECT_TRUE(played.outcome.emulator_connected);
  EXPECT_TRUE(exited_well(played.outcome.emulator));
  EXPECT_EQ(played.received, std::string(kGreeting) + "hello q");
  EXPECT_EQ(played.outcome.bytes_to_caller, played.received.size());
  EXPECT_EQ(played.outcome.bytes_from_caller, 7U);
}

// A door that exits right after its last bytes: all that its link still holds reaches the
// caller, however much it is.
TEST(DoorSession, PassesOnTheLastBytesOfADoorThatEndedByItself) {
  SessionRules rules;
  rules.last_bytes = std::chrono::seconds(30);
  const Played played = play(Script::write_mebibyte, rules, [](int link, const auto&) {
    // Slow to read at first, so that the door has ended well before its bytes are through.
    std::this_thread::sleep_for(milliseconds(200));
    return read_to_end(link);
  });
  EXPECT_EQ(played.outcome.end, SessionEndedBy(SessionEnd::emulator_ended));
  EXPECT_TRUE(exited_well(played.outcome.emulator));
  EXPECT_EQ(played.outcome.bytes_to_caller, kMebibyte);
  EXPECT_TRUE(played.received == mebibyte_pattern()) << played.received.size() << " bytes came";
}

// While the door streams, its link is left unread for a hold. A caller's keystroke ends the
// hold at once, so that the door's answer is not held: with a hold of an hour, the rest of the
// burst and the echo come only if it does. And a hold that ends by itself takes what gathered:
// with a hold of 20 ms and a caller who sends nothing, the burst comes whole.
TEST(DoorSession, AKeystrokeEndsAHoldAndAHoldEndsByItself) {
  const std::string greeted = kGreeting;
  const std::string burst = greeted + kBurst;
  SessionRules rules;
  rules.emulator_hold = std::chrono::hours(1);
  const Played keyed = play(Script::burst, rules, [&](int link, const auto&) {
    std::string came =
        read_until(link, [&](const std::string& so_far) { return so_far.size() > greeted.size(); });
    // The rest of the burst meanwhile waits in the hold.
    std::this_thread::sleep_for(milliseconds(50));
    write_whole(link, "k");
    came += read_until(link, [&](const std::string& so_far) {
      return came.size() + so_far.size() >= burst.size() + 1;
    });
    write_whole(link, "q");
    return came + read_to_end(link);
  });
  EXPECT_EQ(keyed.received, burst + "kq");
  EXPECT_EQ(keyed.outcome.end, SessionEndedBy(SessionEnd::emulator_ended));

  rules.emulator_hold = milliseconds(20);
  const Played waited = play(Script::burst, rules, [&](int link, const auto&) {
    std::string came =
        read_until(link, [&](const std::string& so_far) { return so_far.size() >= burst.size(); });
    write_whole(link, "q");
    return came + read_to_end(link);
  });
  EXPECT_EQ(waited.received, burst + "q");
  EXPECT_EQ(waited.outcome.end, SessionEndedBy(SessionEnd::emulator_ended));
}

// What may begin a late answer of the caller's terminal, held at a read's end, goes on to the
// door when the late window ends, though nothing more comes from the caller.
TEST(DoorSession, WhatWasHeldForALateAnswerGoesOnAtTheWindowsEnd) {
  const std::string before = std::string(kTerminalQuestion) + kGreeting;
  const Played played = play(
      Script::echo, SessionRules(),
      [&](int link, const auto&) {
        std::string came = read_until(
            link, [&](const std::string& so_far) { return so_far.size() >= before.size(); });
        write_whole(link, "\x1B[1;");
        // The echo, within a few seconds: the loop wakes for the window's end by itself.
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        char buffer[64];
        while (came.size() < before.size() + 4 && std::chrono::steady_clock::now() < give_up) {
          struct pollfd ready = {link, POLLIN, 0};
          if (::poll(&ready, 1, 100) == 1) {
            const ssize_t got = ::read(link, buffer, sizeof buffer);
            if (got <= 0) break;
            came.append(buffer, static_cast<std::size_t>(got));
          }
        }
        came += "|";  // what came before the caller's next key
        write_whole(link, "q");
        return came + read_to_end(link);
      },
      HostLimit::none, CallerProtocol::raw,
      SessionClock::now() - kLateAnswerWindow + milliseconds(1000));
  EXPECT_EQ(played.received, before + "\x1B[1;|q");
  EXPECT_EQ(played.outcome.end, SessionEndedBy(SessionEnd::emulator_ended));
}

// The loop's pass takes nothing from the heap: a session of 200 keystrokes more, each echoed
// before the next, allocates no more than one of 10, though it wakes some 400 times more.
TEST(DoorSession, ThePassAllocatesNothing) {
  if (!testing::HeapCount::available()) {
    GTEST_SKIP() << "AddressSanitizer's allocator answers operator new: nothing is counted";
  }
  const auto typing = [](int keys) {
    return [keys](int link, const auto&) {
      std::string came = read_until(
          link, [](const std::string& so_far) { return so_far.size() >= sizeof kGreeting - 1; });
      for (int key = 0; key < keys; ++key) {
        write_whole(link, "k");
        came += read_until(link, [](const std::string& so_far) { return !so_far.empty(); });
      }
      write_whole(link, "q");
      return came + read_to_end(link);
    };
  };
  const Played few = play(Script::echo, SessionRules(), typing(10));
  const Played many = play(Script::echo, SessionRules(), typing(210));
  EXPECT_EQ(few.received, kGreeting + std::string(10, 'k') + "q");
  EXPECT_EQ(many.received, kGreeting + std::string(210, 'k') + "q");
  EXPECT_LE(many.allocations, few.allocations + 10)
      << few.allocations << " allocations with 10 keys, " << many.allocations << " with 210";
}

// SIGTERM while the door's last bytes wait for a caller who never reads: the session ends at
// once, and the caller gets no more.
TEST(DoorSession, ASignalEndsTheWaitForTheLastBytes) {
  SessionRules rules;
  rules.last_bytes = std::chrono::seconds(30);
  const Played played =
      play(Script::write_mebibyte, rules, [](int link, const std::atomic<bool>& over) {
        // The door has ended once its whole mebibyte has left it, which needs the session to
        // have read most of it: then the session waits for this caller to read.
        std::this_thread::sleep_for(milliseconds(300));
        ::kill(::getpid(), SIGTERM);
        // A session that waits out the last bytes ends only once they are read.
        eventually([&] { return over.load(); });
        return read_to_end(link);
      });
  EXPECT_EQ(played.outcome.end, SessionEndedBy(EndingSignal{SIGTERM}));
  EXPECT_LT(played.outcome.bytes_to_caller, kMebibyte);
}

// A hang-up: the door has its grace, then SIGTERM, and SIGKILL for a door that ignores it.
TEST(DoorSession, EndsADoorThatIgnoresSigtermAfterTheGraceWithSigkill) {
  const Played played =
      play(Script::ignore_term, tenth_of_a_second_rules(), [](int link, const auto&) {
        char greeting[sizeof kGreeting - 1];
        ::recv(link, greeting, sizeof greeting, MSG_WAITALL);
        ::shutdown(link, SHUT_RDWR);
        return std::string(greeting, sizeof greeting);
      });
  EXPECT_EQ(played.outcome.end, SessionEndedBy(SessionEnd::caller_hung_up));
  EXPECT_TRUE(ended_by(played.outcome.emulator, SIGKILL)) << played.outcome.emulator.text();
  EXPECT_EQ(played.received, kGreeting);
}

// A door that ends by itself once its link is closed is not sent a signal.
TEST(DoorSession, LeavesADoorThatEndsInItsGraceToEnd) {
  SessionRules rules = tenth_of_a_second_rules();
  rules.hangup_grace = std::chrono::seconds(30);
  const Played played = play(Script::echo, rules, [](int link, const auto&) {
    char greeting[sizeof kGreeting - 1];
    ::recv(link, greeting, sizeof greeting, MSG_WAITALL);
    ::shutdown(link, SHUT_RDWR);
    return std::string();
  });
  EXPECT_EQ(played.outcome.end, SessionEndedBy(SessionEnd::caller_hung_up));
  EXPECT_TRUE(exited_well(played.outcome.emulator)) << played.outcome.emulator.text();
}

// A door that hangs up through its driver: the caller's link is closed while the session
// still runs, and the door, which then ends by itself, had its grace as after a hang-up.
TEST(DoorSession, ClosesTheCallersLinkWhenTheDoorHangsUp) {
  SessionRules rules = tenth_of_a_second_rules();
  rules.hangup_grace = std::chrono::seconds(30);
  std::atomic<bool> door_hung_up = false;
  rules.door_hung_up = [&door_hung_up] { return door_hung_up.load(); };
  const Played played = play(Script::echo, rules, [&door_hung_up](int link, const auto& over) {
    char greeting[sizeof kGreeting - 1];
    ::recv(link, greeting, sizeof greeting, MSG_WAITALL);
    door_hung_up = true;
    read_to_end(link);
    return std::string(over ? "closed at the session's end" : "closed by the session");
  });
  EXPECT_TRUE(played.outcome.ended_for(SessionEnd::door_hung_up));
  EXPECT_EQ(played.received, "closed by the session");
  EXPECT_TRUE(exited_well(played.outcome.emulator)) << played.outcome.emulator.text();
}

// A door that hangs up and ends before the next look for its mark: the session still ends as
// hung up, since the caller's link must be freed, not handed back as if the caller were there.
TEST(DoorSession, ADoorThatHangsUpAndEndsAtOnceStillEndsAsHungUp) {
  SessionRules rules = tenth_of_a_second_rules();
  rules.door_hang_up_check = std::chrono::hours(1);
  std::atomic<bool> door_hung_up = false;
  rules.door_hung_up = [&door_hung_up] { return door_hung_up.load(); };
  const Played played = play(Script::echo, rules, [&door_hung_up](int link, const auto&) {
    char greeting[sizeof kGreeting - 1];
    ::recv(link, greeting, sizeof greeting, MSG_WAITALL);
    door_hung_up = true;
    ::send(link, "q", 1, MSG_NOSIGNAL);
    return read_to_end(link);
  });
  EXPECT_TRUE(played.outcome.ended_for(SessionEnd::door_hung_up));
  EXPECT_TRUE(exited_well(played.outcome.emulator)) << played.outcome.emulator.text();
}

TEST(DoorSession, EndsTheDoorAtTheTimeLimit) {
  SessionRules rules = tenth_of_a_second_rules();
  rules.time_limit = milliseconds(100);
  const Played played =
      play(Script::obey_term, rules, [](int link, const auto&) { return read_to_end(link); });
  EXPECT_EQ(played.outcome.end, SessionEndedBy(SessionEnd::time_limit));
  EXPECT_TRUE(ended_by(played.outcome.emulator, SIGTERM)) << played.outcome.emulator.text();
  EXPECT_EQ(played.received, kGreeting);
}

// Telnet keepalives reach no door: a caller who sends only NOPs is idle all the same.
TEST(DoorSession, TelnetNopsKeepNoSessionFromIdlingOut) {
  SessionRules rules = tenth_of_a_second_rules();
  rules.idle_limit = milliseconds(100);
  std::atomic<bool> ran_out = false;
  const Played played = play(
      Script::obey_term, rules,
      [&](int link, const std::atomic<bool>& over) {
        const std::string nop = "\xff\xf1";
        // NOPs every 20 ms, up to 5 s' worth, while the session lasts.
        for (int sent = 0; !over; ++sent) {
          if (sent == 250) {
            ran_out = true;
            break;
          }
          ::send(link, nop.data(), nop.size(), MSG_NOSIGNAL);
          std::this_thread::sleep_for(milliseconds(20));
        }
        return read_to_end(link);
      },
      HostLimit::none, CallerProtocol::telnet);
  EXPECT_EQ(played.outcome.end, SessionEndedBy(SessionEnd::idle_limit));
  EXPECT_FALSE(ran_out) << "the session lasted as long as the NOPs came";
  // The offers, then the door's greeting.
  EXPECT_EQ(played.received,
            std::string("\xff\xfb\x01\xff\xfb\x03\xff\xfd\x18\xff\xfd\x1f") + kGreeting);
}

// A wait that fails can watch nothing more: the door is ended at once, and the session says why.
TEST(DoorSession, AFailedWaitEndsTheDoorAtOnce) {
  const Played played = play(
      Script::obey_term, SessionRules(), [](int link, const auto&) { return read_to_end(link); },
      HostLimit::few_descriptors);
  EXPECT_EQ(played.outcome.end, SessionEndedBy(WaitFailed{EINVAL}));
  EXPECT_TRUE(ended_by(played.outcome.emulator, SIGKILL)) << played.outcome.emulator.text();
}

// What the emulator leaves in its group ends with it.
TEST(DoorSession, EndsWhatTheEmulatorLeftInItsGroup) {
  const Played played = play(Script::leave_grandchild, tenth_of_a_second_rules(),
                             [](int link, const auto&) { return read_to_end(link); });
  EXPECT_EQ(played.outcome.end, SessionEndedBy(SessionEnd::emulator_ended));
  ASSERT_TRUE(played.grandchild.has_value());
  int status = 0;
  const bool reaped = eventually(
      [&] { return ::waitpid(*played.grandchild, &status, WNOHANG) == *played.grandchild; });
  if (!reaped) ::kill(*played.grandchild, SIGKILL);
  EXPECT_TRUE(reaped) << "the emulator's grandchild still runs";
  EXPECT_TRUE(ended_by(ChildEnd::from_wait_status(status), SIGKILL)) << status;
}

}  // namespace
}  // namespace tavik::door
