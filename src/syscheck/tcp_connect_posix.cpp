#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <chrono>
#include <memory>
#include <string>

#include "base/unique_fd_posix.h"
#include "syscheck/tcp_connect.h"

namespace tarnpro {

namespace {

struct AddrInfoDeleter {
  void operator()(addrinfo* list) const noexcept { freeaddrinfo(list); }
};

}  // namespace

int TcpConnectTime(const std::string& address, int timeout_ms) {
  std::string host;
  std::string port;
  if (!SplitHostAndPort(address, host, port)) return -1;
  const auto start = std::chrono::steady_clock::now();
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (getaddrinfo(host.c_str(), port.c_str(), &hints, &found) != 0 || found == nullptr) return -1;
  const std::unique_ptr<addrinfo, AddrInfoDeleter> owner(found);
  const UniqueFd socket_fd(
      ::socket(found->ai_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  if (!socket_fd.valid()) return -1;
  if (::connect(socket_fd.get(), found->ai_addr, found->ai_addrlen) != 0) {
    if (errno != EINPROGRESS) return -1;
    pollfd wait{socket_fd.get(), POLLOUT, 0};
    int ready = 0;
    do {
      ready = ::poll(&wait, 1, timeout_ms);
    } while (ready < 0 && errno == EINTR);
    if (ready <= 0) return -1;
    int error = 0;
    socklen_t length = sizeof(error);
    if (::getsockopt(socket_fd.get(), SOL_SOCKET, SO_ERROR, &error, &length) != 0 || error != 0) {
      return -1;
    }
  }
  const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now() - start);
  return elapsed.count() > timeout_ms ? -1 : static_cast<int>(elapsed.count());
}

}  // namespace tarnpro
