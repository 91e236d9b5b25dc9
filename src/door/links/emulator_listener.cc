#include "door/links/emulator_listener.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include "door/base/exit_status.h"

namespace tavik::door {

Step<EmulatorListener> EmulatorListener::listen() {
  const auto refused = [] {
    return Stop{setup_failed,
                std::string("cannot listen on a loopback port for the emulator's COM1: ") +
                    strerror(errno)};
  };
  EmulatorListener listening;
  listening.listener_.reset(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  const int socket = listening.listener_.get();
  if (socket < 0) return refused();
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = 0;
  socklen_t length = sizeof address;
  // The emulator dials once. A few places in the queue let its connection wait behind
  // strangers' that arrive in the same moment; each of those is taken and closed at once, so
  // none holds a place for long.
  constexpr int kWaitingConnections = 4;
  if (::bind(socket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(socket, kWaitingConnections) != 0 ||
      ::getsockname(socket, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    return refused();
  }
  listening.port_ = ntohs(address.sin_port);
  return listening;
}

UniqueFd EmulatorListener::accept_emulator(pid_t emulator) {
  sockaddr_in peer{};
  socklen_t length = sizeof peer;
  UniqueFd connection(::accept4(listener_.get(), reinterpret_cast<sockaddr*>(&peer), &length,
                                SOCK_CLOEXEC | SOCK_NONBLOCK));
  if (!connection) return connection;
  // The other end, from 127.0.0.1 only: the peer of a connection to 127.0.0.1 from another
  // address is not on this host's loopback. Its owner alone would not do: the kernel names
  // root as the owner of an end in TIME_WAIT, so root would be fooled by a stranger who
  // connects and closes at once; the emulator's process must hold that very socket.
  const std::optional<LoopbackSocket> other_end = peer.sin_addr.s_addr == htonl(INADDR_LOOPBACK)
                                                      ? loopback_socket(ntohs(peer.sin_port), port_)
                                                      : std::nullopt;
  if (!other_end || !other_end->established || other_end->inode == 0 ||
      other_end->owner != ::geteuid() || !process_holds_socket(emulator, other_end->inode)) {
    ++refused_;
    return UniqueFd();
  }
  listener_.reset();
  send_at_once(connection.get());
  return connection;
}

std::optional<LoopbackSocket> loopback_socket(uint16_t from_port, uint16_t to_port) {
  // One request for one socket, found by its four addresses: the kernel looks it up in its
  // table at once, where a read of /proc/net/tcp walks the whole table (milliseconds).
  UniqueFd diagnostics(::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG));
  if (!diagnostics) return std::nullopt;
  struct {
    nlmsghdr header;
    inet_diag_req_v2 request;
  } message{};
  message.header.nlmsg_len = sizeof message;
  message.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
  message.header.nlmsg_flags = NLM_F_REQUEST;
  message.request.sdiag_family = AF_INET;
  message.request.sdiag_protocol = IPPROTO_TCP;
  message.request.idiag_states = ~0U;
  message.request.id.idiag_sport = htons(from_port);
  message.request.id.idiag_dport = htons(to_port);
  message.request.id.idiag_src[0] = htonl(INADDR_LOOPBACK);
  message.request.id.idiag_dst[0] = htonl(INADDR_LOOPBACK);
  message.request.id.idiag_cookie[0] = message.request.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
  sockaddr_nl kernel{};
  kernel.nl_family = AF_NETLINK;
  if (::sendto(diagnostics.get(), &message, sizeof message, 0, reinterpret_cast<sockaddr*>(&kernel),
               sizeof kernel) < 0) {
    return std::nullopt;
  }
  alignas(nlmsghdr) char reply[8192];
  const ssize_t got = ::recv(diagnostics.get(), reply, sizeof reply, 0);
  const auto* header = reinterpret_cast<const nlmsghdr*>(reply);
  // An error message (ENOENT for no such socket) is no socket.
  if (got < 0 || !NLMSG_OK(header, static_cast<unsigned>(got)) ||
      header->nlmsg_type != SOCK_DIAG_BY_FAMILY ||
      header->nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg))) {
    return std::nullopt;
  }
  const auto* found = static_cast<const inet_diag_msg*>(NLMSG_DATA(header));
  return LoopbackSocket{found->idiag_uid, found->idiag_inode,
                        found->idiag_state == TCP_ESTABLISHED};
}

bool process_holds_socket(pid_t process, uint64_t inode) {
  const std::string listed = "/proc/" + std::to_string(process) + "/fd";
  DIR* descriptors = ::opendir(listed.c_str());
  if (descriptors == nullptr) return false;
  const std::string wanted = "socket:[" + std::to_string(inode) + "]";
  bool held = false;
  while (const dirent* entry = ::readdir(descriptors)) {
    char target[64];
    const ssize_t length = ::readlinkat(::dirfd(descriptors), entry->d_name, target, sizeof target);
    if (length > 0 && std::string_view(target, static_cast<std::size_t>(length)) == wanted) {
      held = true;
      break;
    }
  }
  ::closedir(descriptors);
  return held;
}

}  // namespace tavik::door
