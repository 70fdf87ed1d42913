/*
 * Implements TestSocket with POSIX calls. A server gets its listener from ListenLoopback, waits
 * with WaitReadable and then accepts; connections are read and written with blocking calls. Each
 * descriptor has one owner, and the -1 of a failed call equals kInvalid, so results are wrapped
 * without a check.
 */
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include "test_socket.h"

namespace tarnpro::test_support {

namespace {
int Fd(std::intptr_t handle) { return static_cast<int>(handle); }
}  // namespace

TestSocket::~TestSocket() {
  if (valid()) close(Fd(handle_));
}

TestSocket& TestSocket::operator=(TestSocket&& other) noexcept {
  if (this != &other) {
    // The old descriptor would leak if it were not closed before being replaced.
    if (valid()) close(Fd(handle_));
    handle_ = other.handle_;
    other.handle_ = kInvalid;
  }
  return *this;
}

TestSocket TestSocket::ListenLoopback(int& port) {
  TestSocket socket_(socket(AF_INET, SOCK_STREAM, 0));
  if (!socket_.valid()) return {};
  const int yes = 1;
  // Lets a fixed port be bound again while old connections linger in TIME_WAIT.
  setsockopt(Fd(socket_.handle()), SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  if (bind(Fd(socket_.handle()), reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
      listen(Fd(socket_.handle()), 16) != 0) {
    return {};
  }
  socklen_t length = sizeof(address);
  // For port 0 the system picks the port in bind, so it has to be asked for afterwards.
  getsockname(Fd(socket_.handle()), reinterpret_cast<sockaddr*>(&address), &length);
  port = ntohs(address.sin_port);
  return socket_;
}

bool TestSocket::WaitReadable(int timeout_ms) const {
  pollfd entry{Fd(handle_), POLLIN, 0};
  // Also true on a hangup or error; the next Receive or Accept then reports it.
  return poll(&entry, 1, timeout_ms) > 0;
}

TestSocket TestSocket::Accept() const { return TestSocket(accept(Fd(handle_), nullptr, nullptr)); }

bool TestSocket::SendAll(const char* data, std::size_t size) const {
  while (size > 0) {
    // May take just a part, hence the loop. MSG_NOSIGNAL turns a vanished peer into an error
    // instead of a SIGPIPE that ends the test program.
    const ssize_t sent = send(Fd(handle_), data, size, MSG_NOSIGNAL);
    if (sent <= 0) return false;
    data += sent;
    size -= static_cast<std::size_t>(sent);
  }
  return true;
}

long TestSocket::Receive(char* data, std::size_t size) const {
  return static_cast<long>(recv(Fd(handle_), data, size, 0));
}

void TestSocket::LimitSendWait(int timeout_ms) const {
  timeval wait{};
  wait.tv_sec = timeout_ms / 1000;
  // 2500 ms become 2 s and 500000 microseconds.
  wait.tv_usec = (timeout_ms % 1000) * 1000;
  setsockopt(Fd(handle_), SOL_SOCKET, SO_SNDTIMEO, &wait, sizeof(wait));
}

void TestSocket::ShutdownSend() const { shutdown(Fd(handle_), SHUT_WR); }

int UnusedLoopbackPort() {
  int port = 0;
  // The returned socket is a temporary, closed at the end of this statement. The port stays 0 if
  // listening failed.
  TestSocket::ListenLoopback(port);
  return port;
}

}  // namespace tarnpro::test_support
