// Just enough of the socket API for the test HTTP server, over BSD sockets
// or Winsock.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tarnpro::test_support {

// An owned TCP socket; closed by the destructor.
class TestSocket {
 public:
  TestSocket() = default;
  explicit TestSocket(std::intptr_t handle) : handle_(handle) {}
  ~TestSocket();
  TestSocket(TestSocket&& other) noexcept : handle_(other.handle_) { other.handle_ = kInvalid; }
  TestSocket& operator=(TestSocket&& other) noexcept;
  TestSocket(const TestSocket&) = delete;
  TestSocket& operator=(const TestSocket&) = delete;

  bool valid() const { return handle_ != kInvalid; }
  std::intptr_t handle() const { return handle_; }

  // A socket listening on 127.0.0.1 at the port, or at an ephemeral one when
  // port is 0; port is set to the one taken (invalid socket on error).
  static TestSocket ListenLoopback(int& port);
  // Waits up to timeout_ms until the socket can be read (or accepted from).
  bool WaitReadable(int timeout_ms) const;
  // The next connection; invalid on error.
  TestSocket Accept() const;
  // Sends everything; false when the peer has gone.
  bool SendAll(const char* data, std::size_t size) const;
  // A send that cannot go on for timeout_ms fails instead of waiting on.
  void LimitSendWait(int timeout_ms) const;
  // Bytes read (0 at the peer's close, negative on error).
  long Receive(char* data, std::size_t size) const;
  // No more sending: the peer sees the end of the stream.
  void ShutdownSend() const;

  static constexpr std::intptr_t kInvalid = -1;

 private:
  std::intptr_t handle_ = kInvalid;
};

// A loopback port with nothing listening on it (just released).
int UnusedLoopbackPort();

}  // namespace tarnpro::test_support
