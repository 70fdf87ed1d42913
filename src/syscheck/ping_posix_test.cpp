// The POSIX probe against replies made to order: each case runs in a child
// process inside a network namespace of its own, where the kernel's echo
// replies can be switched off and datagram ICMP sockets allowed without
// touching the machine's settings.
#include "syscheck/ping_posix.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/unique_fd_posix.h"

namespace tarnpro {
namespace {

constexpr int kUnavailable = 77;

bool WriteSysctl(const std::string& name, const std::string& value) {
  std::ofstream out("/proc/sys/" + name);
  out << value;
  out.flush();
  return static_cast<bool>(out);
}

bool BringLoopbackUp() {
  const UniqueFd fd(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  if (!fd.valid()) return false;
  ifreq request{};
  std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
  bool ok = ioctl(fd.get(), SIOCGIFFLAGS, &request) == 0;
  request.ifr_flags = static_cast<short>(request.ifr_flags | IFF_UP | IFF_RUNNING);
  ok = ok && ioctl(fd.get(), SIOCSIFFLAGS, &request) == 0;
  return ok;
}

// Runs the body in a child process in a new network namespace with the
// loopback up. Returns the body's failures ("" when none), or nullopt when
// this machine allows no new namespace.
std::optional<std::string> InFreshNetwork(const std::function<std::string()>& body) {
  int channel[2];
  if (pipe(channel) != 0) return "pipe failed";
  UniqueFd from_child(channel[0]);
  UniqueFd to_parent(channel[1]);
  const pid_t child = fork();
  if (child == 0) {
    from_child.reset();
    if (unshare(CLONE_NEWNET) != 0 || !BringLoopbackUp()) _exit(kUnavailable);
    const std::string failures = body();
    const ssize_t written = write(to_parent.get(), failures.data(), failures.size());
    _exit(written == static_cast<ssize_t>(failures.size()) ? 0 : 1);
  }
  to_parent.reset();
  std::string failures;
  std::array<char, 512> chunk{};
  ssize_t n = 0;
  while ((n = read(from_child.get(), chunk.data(), chunk.size())) > 0) {
    failures.append(chunk.data(), static_cast<std::size_t>(n));
  }
  from_child.reset();
  int status = 0;
  waitpid(child, &status, 0);
  if (WIFEXITED(status) && WEXITSTATUS(status) == kUnavailable) return std::nullopt;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) failures += "child failed\n";
  return failures;
}

enum class Answer {
  kNoiseThenReply,         // replies with another id and sequence first, then the real one
  kNoiseOnly,              // only the replies with another id or sequence
  kUnreachableThenReply,   // destination unreachable, later a real reply
  kTimeExceededThenReply,  // time to live exceeded, later a real reply
  kLateReply,              // the real reply after the probe's time-out
};

// Answers the first echo request on the loopback in place of the kernel.
class Responder {
 public:
  Responder(bool v6, Answer answer, int delay_ms)
      : v6_(v6),
        answer_(answer),
        delay_ms_(delay_ms),
        fd_(socket(v6 ? AF_INET6 : AF_INET, SOCK_RAW | SOCK_CLOEXEC,
                   v6 ? int{IPPROTO_ICMPV6} : int{IPPROTO_ICMP})) {
    if (fd_.valid()) thread_ = std::thread([this] { Run(); });
  }
  ~Responder() {
    if (thread_.joinable()) thread_.join();
  }
  Responder(const Responder&) = delete;
  Responder& operator=(const Responder&) = delete;
  bool ready() const { return fd_.valid(); }

 private:
  void Run() {
    request_ = AwaitRequest();
    const std::vector<std::uint8_t>& request = request_;
    if (request.empty()) return;
    const std::uint8_t reply_type = v6_ ? 129 : 0;
    switch (answer_) {
      case Answer::kNoiseThenReply:
      case Answer::kNoiseOnly: {
        std::vector<std::uint8_t> other = Echo(request, reply_type);
        other[4] ^= 0x55;  // another id
        Send(Sealed(other));
        other = Echo(request, reply_type);
        other[7] ^= 0x01;  // another sequence
        Send(Sealed(other));
        if (answer_ == Answer::kNoiseThenReply) Send(Sealed(Echo(request, reply_type)));
        break;
      }
      case Answer::kUnreachableThenReply:
        Send(Error(v6_ ? 1 : 3, 1));
        std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms_));
        Send(Sealed(Echo(request, reply_type)));
        break;
      case Answer::kTimeExceededThenReply:
        Send(Error(v6_ ? 3 : 11, 0));
        std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms_));
        Send(Sealed(Echo(request, reply_type)));
        break;
      case Answer::kLateReply:
        std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms_));
        Send(Sealed(Echo(request, reply_type)));
        break;
    }
  }

  // The ICMP message of the first echo request; raw IPv4 sockets also keep
  // its IP header for the quote in an error reply.
  std::vector<std::uint8_t> AwaitRequest() {
    std::array<std::uint8_t, 2048> buffer{};
    for (;;) {
      pollfd waiting{fd_.get(), POLLIN, 0};
      if (poll(&waiting, 1, 5000) <= 0) return {};
      const ssize_t n = recv(fd_.get(), buffer.data(), buffer.size(), 0);
      if (n <= 0) return {};
      std::size_t header = v6_ ? 0 : static_cast<std::size_t>(buffer[0] & 0x0F) * 4;
      if (static_cast<std::size_t>(n) < header + 8) continue;
      if (buffer[header] != (v6_ ? 128 : 8)) continue;
      quoted_ip_header_.assign(buffer.begin(),
                               buffer.begin() + static_cast<std::ptrdiff_t>(header));
      return {buffer.begin() + static_cast<std::ptrdiff_t>(header),
              buffer.begin() + static_cast<std::ptrdiff_t>(n)};
    }
  }

  static std::vector<std::uint8_t> Echo(const std::vector<std::uint8_t>& request,
                                        std::uint8_t type) {
    std::vector<std::uint8_t> reply = request;
    reply[0] = type;
    return reply;
  }

  // The IPv4 checksum; the kernel fills in the ICMPv6 one.
  std::vector<std::uint8_t> Sealed(std::vector<std::uint8_t> message) const {
    message[2] = message[3] = 0;
    if (!v6_) {
      const std::uint16_t sum = IcmpChecksum(message.data(), message.size());
      message[2] = static_cast<std::uint8_t>(sum >> 8);
      message[3] = static_cast<std::uint8_t>(sum & 0xFF);
    }
    return message;
  }

  // An error reply quoting the IP header and the echo request.
  std::vector<std::uint8_t> Error(std::uint8_t type, std::uint8_t code) const {
    std::vector<std::uint8_t> message{type, code, 0, 0, 0, 0, 0, 0};
    std::vector<std::uint8_t> header = quoted_ip_header_;
    if (v6_) {
      header.assign(40, 0);
      header[0] = 0x60;
      const std::size_t length = request_.size();
      header[4] = static_cast<std::uint8_t>(length >> 8);
      header[5] = static_cast<std::uint8_t>(length & 0xFF);
      header[6] = 58;
      header[7] = 128;
      header[23] = 1;  // from ::1
      header[39] = 1;  // to ::1
    }
    message.insert(message.end(), header.begin(), header.end());
    message.insert(message.end(), request_.begin(), request_.end());
    return Sealed(message);
  }

  void Send(const std::vector<std::uint8_t>& message) {
    if (v6_) {
      sockaddr_in6 to{};
      to.sin6_family = AF_INET6;
      to.sin6_addr = in6addr_loopback;
      sendto(fd_.get(), message.data(), message.size(), 0, reinterpret_cast<sockaddr*>(&to),
             sizeof(to));
    } else {
      sockaddr_in to{};
      to.sin_family = AF_INET;
      to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      sendto(fd_.get(), message.data(), message.size(), 0, reinterpret_cast<sockaddr*>(&to),
             sizeof(to));
    }
  }

  bool v6_;
  Answer answer_;
  int delay_ms_;
  UniqueFd fd_;
  std::thread thread_;
  // The request and (IPv4) its IP header, quoted by error replies.
  std::vector<std::uint8_t> request_;
  std::vector<std::uint8_t> quoted_ip_header_;
};

const char* KindName(IcmpSocketKind kind) {
  switch (kind) {
    case IcmpSocketKind::kDatagramThenRaw:
      return "datagram then raw";
    case IcmpSocketKind::kDatagramOnly:
      return "datagram";
    case IcmpSocketKind::kRawOnly:
      return "raw";
  }
  return "?";
}

// Appends a failure line when the probe's result is not as expected.
void Expect(std::string& failures, bool ok, const std::string& what, int result) {
  if (!ok) failures += what + ": got " + std::to_string(result) + "\n";
}

void RunOrSkip(const std::function<std::string()>& body) {
  const std::optional<std::string> failures = InFreshNetwork(body);
  if (!failures) GTEST_SKIP() << "no new network namespace allowed here (needs CAP_SYS_ADMIN)";
  EXPECT_EQ(*failures, "");
}

TEST(PosixPinger, FallsBackToRawWhereDatagramSocketsAreRefused) {
  RunOrSkip([] {
    std::string failures;
    // A new namespace starts with datagram ICMP sockets refused to everyone.
    if (!WriteSysctl("net/ipv4/ping_group_range", "1 0")) return std::string("sysctl");
    for (const char* host : {"127.0.0.1", "::1"}) {
      const int datagram = MakePosixPinger(2000, IcmpSocketKind::kDatagramOnly)->Ping(host);
      Expect(failures, datagram == -1, std::string("refused datagram socket, ") + host, datagram);
      const int fallback = MakeSystemPinger(2000)->Ping(host);
      Expect(failures, fallback >= 0, std::string("fallback to raw, ") + host, fallback);
    }
    return failures;
  });
}

TEST(PosixPinger, DatagramAndRawSocketsGetTheKernelsReply) {
  RunOrSkip([] {
    std::string failures;
    if (!WriteSysctl("net/ipv4/ping_group_range", "0 2147483647")) return std::string("sysctl");
    for (const auto kind : {IcmpSocketKind::kDatagramOnly, IcmpSocketKind::kRawOnly}) {
      for (const char* host : {"127.0.0.1", "::1", "localhost"}) {
        const int result = MakePosixPinger(2000, kind)->Ping(host);
        Expect(failures, result >= 0, std::string(KindName(kind)) + " " + host, result);
      }
    }
    return failures;
  });
}

TEST(PosixPinger, OnlyOurTimelySuccessfulReplyCounts) {
  RunOrSkip([] {
    std::string failures;
    if (!WriteSysctl("net/ipv4/ping_group_range", "0 2147483647") ||
        !WriteSysctl("net/ipv4/icmp_echo_ignore_all", "1") ||
        !WriteSysctl("net/ipv6/icmp/echo_ignore_all", "1")) {
      return std::string("sysctl");
    }
    struct Case {
      Answer answer;
      int timeout_ms;
      int delay_ms;  // before the real reply
      bool answered;
      const char* name;
    };
    // An error reply must end the probe: the real reply that follows it
    // comes well within the time-out and must not count.
    const Case cases[] = {
        {Answer::kNoiseThenReply, 3000, 0, true, "noise then reply"},
        {Answer::kNoiseOnly, 400, 0, false, "noise only"},
        {Answer::kUnreachableThenReply, 3000, 400, false, "unreachable"},
        {Answer::kTimeExceededThenReply, 3000, 400, false, "time exceeded"},
        {Answer::kLateReply, 300, 700, false, "late reply"},
    };
    for (const bool v6 : {false, true}) {
      for (const auto kind : {IcmpSocketKind::kDatagramOnly, IcmpSocketKind::kRawOnly}) {
        for (const Case& c : cases) {
          const std::string what =
              std::string(KindName(kind)) + (v6 ? " IPv6 " : " IPv4 ") + c.name;
          Responder responder(v6, c.answer, c.delay_ms);
          if (!responder.ready()) return std::string("no raw socket for the responder");
          const int result = MakePosixPinger(c.timeout_ms, kind)->Ping(v6 ? "::1" : "127.0.0.1");
          Expect(failures, c.answered ? result >= 0 && result <= c.timeout_ms : result == -1, what,
                 result);
        }
      }
    }
    return failures;
  });
}

}  // namespace
}  // namespace tarnpro
