// Order matters: sockets, then IP Helper types, then the echo functions.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <iphlpapi.h>

#include <icmpapi.h>

#include <cstddef>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "base/wide_text_win.h"
#include "base/win_handle.h"
#include "syscheck/ping.h"
#include "syscheck/tcp_connect.h"
#include "syscheck/winsock_session_win.h"

namespace tarnpro {

namespace {

// The IP Helper echo functions, loaded by name at run time.
using IcmpCreateFileFn = HANDLE(WINAPI*)();
using IcmpCloseHandleFn = BOOL(WINAPI*)(HANDLE);
using IcmpSendEcho2Fn = DWORD(WINAPI*)(HANDLE, HANDLE, void*, void*, IPAddr, void*, WORD,
                                       PIP_OPTION_INFORMATION, void*, DWORD, DWORD);
using Icmp6SendEcho2Fn = DWORD(WINAPI*)(HANDLE, HANDLE, void*, void*, sockaddr_in6*, sockaddr_in6*,
                                        void*, WORD, PIP_OPTION_INFORMATION, void*, DWORD, DWORD);

template <typename Fn>
Fn Lookup(HMODULE module, const char* name) {
  // Through the generic function pointer type, which any function pointer
  // may be converted to and from.
  using Generic = void (*)();
  return reinterpret_cast<Fn>(reinterpret_cast<Generic>(GetProcAddress(module, name)));
}

struct AddrInfoFreer {
  void operator()(ADDRINFOW* list) const noexcept { FreeAddrInfoW(list); }
};

// The IPv6 reply as the system lays it out: a packed 26-byte address, then
// the status and the round trip, each 4-byte aligned. MinGW's headers lack it.
constexpr std::size_t kV6ReplyStatusOffset = 28;
constexpr std::size_t kV6ReplyRoundTripOffset = 32;
constexpr std::size_t kV6ReplySize = 36;

constexpr char kEchoData[] = "abcdefghijklmnopqrstuvwabcdefghi";
constexpr WORD kEchoDataSize = sizeof(kEchoData) - 1;

class WinPinger : public Pinger {
 public:
  explicit WinPinger(int timeout_ms) : timeout_ms_(timeout_ms) {}

  int Connect(const std::string& address) override { return TcpConnectTime(address, timeout_ms_); }

  int Ping(const std::string& host) override {
    const WinsockSession winsock;
    if (!winsock.started()) return -1;
    const std::wstring wide_host = WideFromUtf8(host);
    if (wide_host.empty()) return -1;
    ADDRINFOW hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_DGRAM;
    ADDRINFOW* found = nullptr;
    if (GetAddrInfoW(wide_host.c_str(), nullptr, &hints, &found) != 0 || found == nullptr) {
      return -1;
    }
    const std::unique_ptr<ADDRINFOW, AddrInfoFreer> addresses(found);
    // System32 only, so that a planted copy beside the launcher is never loaded.
    const UniqueLibrary library(
        LoadLibraryExW(L"iphlpapi.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32));
    if (!library) return -1;
    for (const ADDRINFOW* entry = found; entry != nullptr; entry = entry->ai_next) {
      if (entry->ai_family == AF_INET && entry->ai_addrlen >= sizeof(sockaddr_in)) {
        sockaddr_in target;
        std::memcpy(&target, entry->ai_addr, sizeof(target));
        return PingV4(library.get(), target);
      }
      if (entry->ai_family == AF_INET6 && entry->ai_addrlen >= sizeof(sockaddr_in6)) {
        sockaddr_in6 target;
        std::memcpy(&target, entry->ai_addr, sizeof(target));
        return PingV6(library.get(), target);
      }
    }
    return -1;
  }

 private:
  // Where a reply keeps its status and its round trip.
  struct ReplyLayout {
    std::size_t size;
    std::size_t status_offset;
    std::size_t round_trip_offset;
  };

  // Opens an echo handle with the named create function and sends one echo
  // through send_echo(send, handle, data, options, buffer). The round trip of
  // a reply that reports success within the time-out, else -1.
  template <typename SendFn, typename SendEcho>
  int Echo(HMODULE library, const char* create_name, const char* send_name, ReplyLayout layout,
           SendEcho send_echo) const {
    const auto create = Lookup<IcmpCreateFileFn>(library, create_name);
    const auto close = Lookup<IcmpCloseHandleFn>(library, "IcmpCloseHandle");
    const auto send = Lookup<SendFn>(library, send_name);
    if (create == nullptr || close == nullptr || send == nullptr) return -1;
    const LoadedOwned<HANDLE> icmp(NullIfInvalid(create()), LoadedReleaser<HANDLE>{close});
    if (!icmp) return -1;
    // Room for one reply, its echo data, an ICMP error and the status block.
    std::vector<unsigned char> buffer(layout.size + kEchoDataSize + 8 + 64);
    IP_OPTION_INFORMATION options{};
    options.Ttl = static_cast<UCHAR>(kPingTimeToLive);
    char data[kEchoDataSize];
    std::memcpy(data, kEchoData, kEchoDataSize);
    const DWORD replies = send_echo(send, icmp.get(), data, &options, buffer);
    if (replies == 0) return -1;
    ULONG status = 0;
    ULONG round_trip = 0;
    std::memcpy(&status, buffer.data() + layout.status_offset, sizeof(status));
    std::memcpy(&round_trip, buffer.data() + layout.round_trip_offset, sizeof(round_trip));
    if (status != IP_SUCCESS || round_trip > static_cast<ULONG>(timeout_ms_)) return -1;
    return static_cast<int>(round_trip);
  }

  int PingV4(HMODULE library, const sockaddr_in& target) const {
    const ReplyLayout layout{sizeof(ICMP_ECHO_REPLY), offsetof(ICMP_ECHO_REPLY, Status),
                             offsetof(ICMP_ECHO_REPLY, RoundTripTime)};
    return Echo<IcmpSendEcho2Fn>(
        library, "IcmpCreateFile", "IcmpSendEcho2", layout,
        [&](IcmpSendEcho2Fn send, HANDLE icmp, char* data, IP_OPTION_INFORMATION* options,
            std::vector<unsigned char>& buffer) {
          return send(icmp, nullptr, nullptr, nullptr, target.sin_addr.s_addr, data, kEchoDataSize,
                      options, buffer.data(), static_cast<DWORD>(buffer.size()),
                      static_cast<DWORD>(timeout_ms_));
        });
  }

  int PingV6(HMODULE library, sockaddr_in6 target) const {
    const ReplyLayout layout{kV6ReplySize, kV6ReplyStatusOffset, kV6ReplyRoundTripOffset};
    return Echo<Icmp6SendEcho2Fn>(
        library, "Icmp6CreateFile", "Icmp6SendEcho2", layout,
        [&](Icmp6SendEcho2Fn send, HANDLE icmp, char* data, IP_OPTION_INFORMATION* options,
            std::vector<unsigned char>& buffer) {
          sockaddr_in6 source{};
          source.sin6_family = AF_INET6;
          return send(icmp, nullptr, nullptr, nullptr, &source, &target, data, kEchoDataSize,
                      options, buffer.data(), static_cast<DWORD>(buffer.size()),
                      static_cast<DWORD>(timeout_ms_));
        });
  }

  int timeout_ms_;
};

}  // namespace

std::unique_ptr<Pinger> MakeSystemPinger(int timeout_ms) {
  return std::make_unique<WinPinger>(timeout_ms);
}

}  // namespace tarnpro
