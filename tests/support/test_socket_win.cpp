/*
 * Implements TestSocket with Winsock. ListenLoopback starts the library and makes the listener;
 * Accept makes connections from it, and both pass new sockets through Handle so that failure
 * becomes kInvalid. Sends and receives block, in pieces whose size fits Winsock's int lengths.
 */
#include <winsock2.h>
#include <ws2tcpip.h>

#include "test_socket.h"

namespace tarnpro::test_support {

namespace {

SOCKET Sock(std::intptr_t handle) { return static_cast<SOCKET>(handle); }

// Winsock is started once for the whole test program.
void StartWinsock() {
  // A function-local static is initialised once, even when several threads get here together.
  static const bool started = [] {
    WSADATA data;
    return WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  (void)started;
}

// Maps Winsock's own failure value to the one that valid() tests.
std::intptr_t Handle(SOCKET socket) {
  return socket == INVALID_SOCKET ? TestSocket::kInvalid : static_cast<std::intptr_t>(socket);
}

}  // namespace

TestSocket::~TestSocket() {
  if (valid()) closesocket(Sock(handle_));
}

TestSocket& TestSocket::operator=(TestSocket&& other) noexcept {
  if (this != &other) {
    if (valid()) closesocket(Sock(handle_));
    handle_ = other.handle_;
    other.handle_ = kInvalid;
  }
  return *this;
}

TestSocket TestSocket::ListenLoopback(int& port) {
  // Has to come before the first socket call, which fails without it.
  StartWinsock();
  TestSocket listener(Handle(socket(AF_INET, SOCK_STREAM, IPPROTO_TCP)));
  if (!listener.valid()) return {};
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  // SO_REUSEADDR is left unset: on Windows it would let a second socket bind a port still in use.
  if (bind(Sock(listener.handle()), reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
      listen(Sock(listener.handle()), 16) != 0) {
    return {};
  }
  int length = sizeof(address);
  // Reads back the port, which the system chose if 0 was asked for.
  getsockname(Sock(listener.handle()), reinterpret_cast<sockaddr*>(&address), &length);
  port = ntohs(address.sin_port);
  return listener;
}

bool TestSocket::WaitReadable(int timeout_ms) const {
  WSAPOLLFD entry{Sock(handle_), POLLRDNORM, 0};
  // A closed or failed connection counts as readable too, so that the following call can report
  // it.
  return WSAPoll(&entry, 1, timeout_ms) > 0;
}

TestSocket TestSocket::Accept() const {
  return TestSocket(Handle(accept(Sock(handle_), nullptr, nullptr)));
}

bool TestSocket::SendAll(const char* data, std::size_t size) const {
  while (size > 0) {
    // At most 1 MiB per call, as send takes an int; the loop sends the rest, so 3 MiB need at
    // least three calls.
    const int piece = size > 1 << 20 ? 1 << 20 : static_cast<int>(size);
    const int sent = send(Sock(handle_), data, piece, 0);
    if (sent <= 0) return false;
    data += sent;
    size -= static_cast<std::size_t>(sent);
  }
  return true;
}

long TestSocket::Receive(char* data, std::size_t size) const {
  // A larger buffer is filled with at most 1 MiB per call; callers go by the returned count.
  const int piece = size > 1 << 20 ? 1 << 20 : static_cast<int>(size);
  return recv(Sock(handle_), data, piece, 0);
}

void TestSocket::LimitSendWait(int timeout_ms) const {
  // Winsock takes this timeout as a DWORD of milliseconds, not as a timeval.
  const DWORD wait = static_cast<DWORD>(timeout_ms);
  setsockopt(Sock(handle_), SOL_SOCKET, SO_SNDTIMEO, reinterpret_cast<const char*>(&wait),
             sizeof(wait));
}

void TestSocket::ShutdownSend() const { shutdown(Sock(handle_), SD_SEND); }

int UnusedLoopbackPort() {
  int port = 0;
  // Closes the listener at once, since the result is not kept. Another program could take the port
  // before the test uses it.
  TestSocket::ListenLoopback(port);
  return port;
}

}  // namespace tarnpro::test_support
