#include <winsock2.h>
#include <ws2tcpip.h>

#include <chrono>
#include <memory>
#include <string>

#include "base/wide_text_win.h"
#include "syscheck/tcp_connect.h"
#include "syscheck/winsock_session_win.h"

namespace tarnpro {

namespace {

struct AddrInfoFreer {
  void operator()(ADDRINFOW* list) const noexcept { FreeAddrInfoW(list); }
};

class SocketOwner {
 public:
  explicit SocketOwner(SOCKET socket) : socket_(socket) {}
  ~SocketOwner() {
    if (socket_ != INVALID_SOCKET) closesocket(socket_);
  }
  SocketOwner(const SocketOwner&) = delete;
  SocketOwner& operator=(const SocketOwner&) = delete;
  SOCKET get() const { return socket_; }

 private:
  SOCKET socket_;
};

}  // namespace

int TcpConnectTime(const std::string& address, int timeout_ms) {
  std::string host;
  std::string port;
  if (!SplitHostAndPort(address, host, port)) return -1;
  const WinsockSession winsock;
  if (!winsock.started()) return -1;
  const auto start = std::chrono::steady_clock::now();
  ADDRINFOW hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  ADDRINFOW* found = nullptr;
  if (GetAddrInfoW(WideFromUtf8(host).c_str(), WideFromUtf8(port).c_str(), &hints, &found) != 0 ||
      found == nullptr) {
    return -1;
  }
  const std::unique_ptr<ADDRINFOW, AddrInfoFreer> addresses(found);
  const SocketOwner owner(::socket(found->ai_family, SOCK_STREAM, IPPROTO_TCP));
  if (owner.get() == INVALID_SOCKET) return -1;
  u_long non_blocking = 1;
  if (ioctlsocket(owner.get(), FIONBIO, &non_blocking) != 0) return -1;
  if (::connect(owner.get(), found->ai_addr, static_cast<int>(found->ai_addrlen)) != 0) {
    if (WSAGetLastError() != WSAEWOULDBLOCK) return -1;
    fd_set writable;
    fd_set failed;
    FD_ZERO(&writable);
    FD_ZERO(&failed);
    FD_SET(owner.get(), &writable);
    FD_SET(owner.get(), &failed);
    timeval wait{timeout_ms / 1000, (timeout_ms % 1000) * 1000};
    if (select(0, nullptr, &writable, &failed, &wait) <= 0 || FD_ISSET(owner.get(), &failed) ||
        !FD_ISSET(owner.get(), &writable)) {
      return -1;
    }
  }
  const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now() - start);
  return elapsed.count() > timeout_ms ? -1 : static_cast<int>(elapsed.count());
}

}  // namespace tarnpro
