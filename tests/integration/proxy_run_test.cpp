// Whole start-ups through a shop's proxy: a folder made by tarnpro-publish,
// served by nginx, reached through squid. The network fixture
// (tests/support/network_fixture.py) starts the servers around this program:
// a squid that caches what the server lets it keep (nginx here lets caches
// keep every file for an hour, as a plain server or a CDN edge may) and one
// that asks for a login.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "config/release_state.h"
#include "published_server.h"
#include "support/test_socket.h"

namespace tarnpro {
namespace {

namespace fs = std::filesystem;
using test_support::FixtureEnv;
using test_support::ReadFile;
using test_support::WriteFile;

std::size_t Count(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

class ProxyRun : public test_support::NginxPublishedServer {
 public:
  // The update server by a name only the proxies know, as a shop's network
  // may have it; Wine's WinHTTP also asks a proxy at the server's own
  // address as if it were the server.
  ProxyRun() { server_address_ = "atualizacao.invalid:" + FixtureEnv("TARNPRO_TEST_NGINX_PORT"); }
  // The old suite again, with no log, no box and nothing started yet.
  void StartAfresh() {
    InstallOldSuite();
    fs::remove(PathFromUtf8(base_ + "TarnPro.log"));
    view_.boxes.clear();
    starter_.started.clear();
  }
  // Another PC of the shop, which has not updated yet: the old suite and
  // neither versions folder nor state.
  void InstallOnAnotherPc() {
    InstallOldSuite();
    fs::remove_all(PathFromUtf8(base_ + "versoes"));
    fs::remove(PathFromUtf8(base_ + kReleaseStateFileName));
  }
  // The requests that reached nginx with this path.
  static std::size_t ServerRequests(const std::string& path) {
    return Count(ReadFile(NginxLog()), "\"GET /downloads/" + path + " HTTP");
  }
};

// Publish, run, publish again, run: the second run must see the second
// publication although the proxy may keep every file for an hour. The
// archives, whose names carry their version, still come from its cache.
TEST_F(ProxyRun, ACachingProxyPassesOnEachPublication) {
  const std::string proxy = "127.0.0.1:" + FixtureEnv("TARNPRO_TEST_CACHING_PROXY_PORT");
  WriteSettings("PROXY=" + proxy + "\r\n");
  // The first publication: the builds the shop has, and a dependency file
  // the shop lacks.
  Publish(
      {"deps", "-s", root_.file("k.key"), "--server", downloads_, deps_, "--channel", "producao"});
  PublishOldBuilds();
  fs::remove(PathFromUtf8(base_ + "sqlite3.def"));
  RunLauncher({"S"});
  ASSERT_FALSE(ShowedCannotCheck());
  EXPECT_EQ(Installed("TarnPDV"), "1.1.0.50");
  EXPECT_EQ(ReadFile(base_ + "sqlite3.def"), "EXPORTS\r\n");

  // The second: newer builds and another dependency file.
  now_ += 60;
  WriteFile(deps_ + kPathSeparator + "sqlite3.def", "EXPORTS\r\nsqlite3_open\r\n");
  // Without patches, so that the whole archives travel through the cache.
  PublishAll({"--deltas", "0"});
  fs::remove(PathFromUtf8(base_ + "sqlite3.def"));
  view_.boxes.clear();
  RunLauncher({"S"});
  EXPECT_FALSE(ShowedCannotCheck());
  EXPECT_EQ(Installed("TarnPDV"), "1.1.0.58");
  EXPECT_EQ(Installed("TarnProSis"), "1.1.0.61");
  EXPECT_EQ(ReadFile(base_ + "sqlite3.def"), "EXPORTS\r\nsqlite3_open\r\n");

  // Another PC of the shop installs the same update through the proxy.
  InstallOnAnotherPc();
  RunLauncher({"S"});
  EXPECT_EQ(Installed("TarnPDV"), "1.1.0.58");
  EXPECT_EQ(ServerRequests("tarnpro/versao.txt"), 3u);
  EXPECT_EQ(ServerRequests("tarnpro/TarnPDV_1.1.0.58.zip"), 1u);
  EXPECT_EQ(ServerRequests("tarnpro/TarnProSis_1.1.0.61.zip"), 1u);
}

// A patch's name carries both versions and its bytes never change, so the
// second PC of a shop gets it from the proxy's cache, as it would the archive.
TEST_F(ProxyRun, PatchesComeFromTheCacheLikeArchives) {
  WriteSettings("PROXY=127.0.0.1:" + FixtureEnv("TARNPRO_TEST_CACHING_PROXY_PORT") + "\r\n");
  PublishOldBuilds();
  now_ += 60;
  PublishAll();
  const std::string patch = "tarnpro/TarnPDV_1.1.0.50_1.1.0.58.delta";
  ASSERT_TRUE(FileExists(Served(patch)));
  // nginx's log holds the earlier tests' requests too.
  const std::size_t archives_before = ServerRequests("tarnpro/TarnPDV_1.1.0.58.zip");
  for (const char* pc : {"first PC", "second PC"}) {
    SCOPED_TRACE(pc);
    InstallOnAnotherPc();
    RunLauncher({"S"});
    EXPECT_EQ(Installed("TarnPDV"), "1.1.0.58");
  }
  EXPECT_EQ(ServerRequests(patch), 1u);
  EXPECT_EQ(ServerRequests("tarnpro/TarnPDV_1.1.0.58.zip"), archives_before);
}

// A proxy that asks for a login (Basic) lets the update through with the
// user and password of PROXY; with a wrong password the run ends as when
// the server cannot be reached, and no password reaches the support log.
TEST_F(ProxyRun, ALoginProxyPassesOnlyWithItsPassword) {
  const std::string user = FixtureEnv("TARNPRO_TEST_PROXY_USER");
  const std::string password = FixtureEnv("TARNPRO_TEST_PROXY_PASSWORD");
  const std::string proxy = "127.0.0.1:" + FixtureEnv("TARNPRO_TEST_LOGIN_PROXY_PORT");
  PublishAll();
  const struct {
    const char* label;
    std::string login;  // in front of the proxy's address
    bool installs;
  } cases[] = {
      {"no login", "", false},
      {"wrong password", user + ":" + password + "x@", false},
      {"right password", user + ":" + password + "@", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    StartAfresh();
    WriteSettings("PROXY=" + c.login + proxy + "\r\n");
    RunLauncher({"S"});
    EXPECT_EQ(Installed("TarnPDV"), c.installs ? "1.1.0.58" : "1.1.0.50");
    EXPECT_EQ(ShowedCannotCheck(), !c.installs);
    EXPECT_EQ(starter_.started.empty(), !c.installs);
    const std::string log = SupportLog();
    EXPECT_EQ(log.find("proxy asked for a login") != std::string::npos, !c.installs) << log;
    EXPECT_EQ(log.find(password), std::string::npos) << log;
  }
}

#ifdef _WIN32
void SetEnv(const char* name, const std::string& value) { _putenv_s(name, value.c_str()); }
#else
void SetEnv(const char* name, const std::string& value) { setenv(name, value.c_str(), 1); }
#endif

// A shop whose network blocks the echo: no probe host answers, and the
// update goes through the proxy when the proxy takes a connection. The
// update server's name is one that only the proxy knows (as in every test
// here).
TEST_F(ProxyRun, EveryProbeHostSilentTheProxyDecides) {
  PublishAll();
  const std::string squid = "127.0.0.1:" + FixtureEnv("TARNPRO_TEST_PROXY_PORT");
  const std::string closed = "127.0.0.1:" + std::to_string(test_support::UnusedLoopbackPort());
  const struct {
    const char* label;
    std::string proxy_setting;
    std::string http_proxy;  // the environment's, for the system's configuration
    bool installs;
    std::string decided;
  } cases[] = {
      {"squid in PROXY", squid, "", true,
       "internet reachable through the proxy: no probe host answered, the proxy " + squid +
           " accepted a connection in "},
      {"a closed port in PROXY", closed, "", false,
       "internet not reachable: no probe host answered and the proxy " + closed +
           " accepted no connection; support: PROXY (or the system's proxy setting) must name "
           "the shop's proxy"},
      {"no proxy", "nenhum", "", false,
       "internet not reachable: no probe host answered and no proxy is in use; support: "
       "HOSTSPING must name hosts that answer the echo on this network, or PROXY the shop's "
       "proxy"},
#ifndef _WIN32
      // The host build's system configuration is the environment's.
      {"squid in http_proxy", "", "http://" + squid + "/", true,
       "internet reachable through the proxy: no probe host answered, the proxy " + squid +
           " accepted a connection in "},
#endif
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    StartAfresh();
    SetEnv("http_proxy", c.http_proxy);
    SetEnv("no_proxy", "");
    probe_hosts_ = "nao-existe.invalid;http://dois.invalid/";
    WriteSettings(c.proxy_setting.empty() ? "" : "PROXY=" + c.proxy_setting + "\r\n");
    RunLauncher({"S"});
    SetEnv("http_proxy", "");
    const std::string log = SupportLog();
    EXPECT_EQ(Installed("TarnPDV"), c.installs ? "1.1.0.58" : "1.1.0.50") << log;
    EXPECT_NE(log.find("ping nao-existe.invalid: no answer"), std::string::npos) << log;
    EXPECT_NE(log.find(c.decided), std::string::npos) << log;
    // Without the internet the installed programs start without a word.
    EXPECT_FALSE(ShowedCannotCheck());
    if (!c.installs) {
      EXPECT_TRUE(view_.boxes.empty());
    }
    EXPECT_EQ(starter_.started.size(), 1u);
  }
}

// The logins the network fixture's login proxy takes besides the first one,
// as (user, password).
std::vector<std::pair<std::string, std::string>> FixtureLogins() {
  std::vector<std::pair<std::string, std::string>> logins;
  std::istringstream list(FixtureEnv("TARNPRO_TEST_PROXY_LOGINS"));
  for (std::string item; std::getline(list, item, ',');) {
    const auto colon = item.find(':');
    std::string password;
    for (std::size_t i = colon + 1; i + 1 < item.size(); i += 2) {
      password += static_cast<char>(std::stoi(item.substr(i, 2), nullptr, 16));
    }
    logins.emplace_back(item.substr(0, colon), password);
  }
  return logins;
}

// Each password as written in PROXY reaches the proxy byte for byte: "@"
// (the host follows the last one), "#", ":" (the user ends at the first),
// a blank, and "%41" (no escapes: it must not arrive as "A"). The update
// server's name is one that only the proxy knows, so nothing installs
// without it.
TEST_F(ProxyRun, EveryPasswordIsTakenAsWritten) {
  PublishAll();
  const std::string proxy = "127.0.0.1:" + FixtureEnv("TARNPRO_TEST_LOGIN_PROXY_PORT");
  const auto logins = FixtureLogins();
  ASSERT_EQ(logins.size(), 5u);
  for (const auto& [user, password] : logins) {
    SCOPED_TRACE(user);
    StartAfresh();
    WriteSettings("PROXY=" + user + ":" + password + "@" + proxy + "\r\n");
    RunLauncher({"S"});
    const std::string log = SupportLog();
    EXPECT_EQ(Installed("TarnPDV"), "1.1.0.58") << log;
    EXPECT_FALSE(ShowedCannotCheck());
    EXPECT_NE(log.find("setting PROXY: ***@" + proxy), std::string::npos) << log;
    EXPECT_EQ(log.find(password), std::string::npos) << log;
  }
}

}  // namespace
}  // namespace tarnpro
