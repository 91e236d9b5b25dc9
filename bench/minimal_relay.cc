// The least that relays a door's COM1 to a caller, for bench/door-benchmark.sh's throughput
// figure: it dials the caller, listens on a loopback port for the emulator's null modem (and
// prints the port), sends the emulator the one byte that the step before the batch waits
// for, and then copies bytes both ways, in one poll loop, until the emulator's side closes.
// No lock, no limits, no telnet, no buffers of its own: a write waits until it is taken.
//   minimal_relay CALLER_PORT
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace {

bool write_all(int fd, const char* bytes, ssize_t size) {
  while (size > 0) {
    const ssize_t put = ::write(fd, bytes, static_cast<size_t>(size));
    if (put <= 0) return false;
    bytes += put;
    size -= put;
  }
  return true;
}

// Copies what `from` has now to `to`; false once `from` is closed or `to` is gone.
bool copy(int from, int to) {
  char buffer[4096];
  const ssize_t got = ::read(from, buffer, sizeof buffer);
  return got > 0 && write_all(to, buffer, got);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<uint16_t>(std::atoi(argv[1])));
  const int caller = ::socket(AF_INET, SOCK_STREAM, 0);
  if (::connect(caller, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return 1;
  const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  address.sin_port = 0;
  socklen_t length = sizeof address;
  if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listener, 1) != 0 ||
      ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    return 1;
  }
  std::printf("%u\n", unsigned{ntohs(address.sin_port)});
  std::fflush(stdout);
  const int emulator = ::accept(listener, nullptr, nullptr);
  ::close(listener);
  if (emulator < 0 || !write_all(emulator, "", 1)) return 1;
  while (true) {
    pollfd watched[2] = {{emulator, POLLIN, 0}, {caller, POLLIN, 0}};
    if (::poll(watched, 2, -1) < 0) return 1;
    if (watched[0].revents != 0 && !copy(emulator, caller)) return 0;
    if (watched[1].revents != 0 && !copy(caller, emulator)) return 0;
  }
}
