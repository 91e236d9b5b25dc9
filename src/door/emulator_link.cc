#include "door/emulator_link.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <string>

namespace tavik::door {

namespace {

// The whole of a small file of the proc file system, which has no size to read ahead.
std::string read_whole(const char* path) {
  std::string text;
  UniqueFd file(::open(path, O_RDONLY | O_CLOEXEC));
  if (!file) return text;
  char buffer[8192];
  ssize_t got;
  while ((got = ::read(file.get(), buffer, sizeof buffer)) > 0) {
    text.append(buffer, static_cast<std::size_t>(got));
  }
  return text;
}

}  // namespace

bool EmulatorLink::listen() {
  listener_.reset(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!listener_) return false;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = 0;
  socklen_t length = sizeof address;
  if (::bind(listener_.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listener_.get(), 4) != 0 ||
      ::getsockname(listener_.get(), reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    listener_.reset();
    return false;
  }
  port_ = ntohs(address.sin_port);
  return true;
}

UniqueFd EmulatorLink::accept_own() {
  sockaddr_in peer{};
  socklen_t length = sizeof peer;
  UniqueFd connection(::accept4(listener_.get(), reinterpret_cast<sockaddr*>(&peer), &length,
                                SOCK_CLOEXEC | SOCK_NONBLOCK));
  if (!connection) return connection;
  // The peer's socket is listed with its owner; a row from 127.0.0.1 only, since the peer of a
  // connection to 127.0.0.1 from another address is not on this host's loopback.
  const std::optional<uid_t> owner =
      owner_of_loopback_connection(read_whole("/proc/net/tcp"), ntohs(peer.sin_port), port_);
  if (peer.sin_addr.s_addr != htonl(INADDR_LOOPBACK) || owner != ::geteuid()) {
    ++refused_;
    return UniqueFd();
  }
  listener_.reset();
  return connection;
}

std::optional<uid_t> owner_of_loopback_connection(std::string_view table, uint16_t from_port,
                                                  uint16_t to_port) {
  // "  sl  local_address rem_address   st tx_queue:rx_queue tr:tm->when retrnsmt   uid ..."
  // with each address as the kernel holds it (in network order) printed as a number in
  // hexadecimal, a colon and the port in hexadecimal.
  const unsigned loopback = htonl(INADDR_LOOPBACK);
  char local[32];
  char remote[32];
  std::snprintf(local, sizeof local, "%08X:%04X", loopback, unsigned{from_port});
  std::snprintf(remote, sizeof remote, "%08X:%04X", loopback, unsigned{to_port});
  std::size_t start = 0;
  while (start < table.size()) {
    std::size_t end = table.find('\n', start);
    if (end == std::string_view::npos) end = table.size();
    const std::string row(table.substr(start, end - start));
    start = end + 1;
    char row_local[32];
    char row_remote[32];
    unsigned long uid = 0;
    if (std::sscanf(row.c_str(), " %*s %31s %31s %*s %*s %*s %*s %lu", row_local, row_remote,
                    &uid) == 3 &&
        std::string_view(row_local) == local && std::string_view(row_remote) == remote) {
      return static_cast<uid_t>(uid);
    }
  }
  return std::nullopt;
}

}  // namespace tavik::door
