// Transfers over TLS and through a forward proxy. The network fixture
// (tests/support/network_fixture.py) runs this program inside real servers on
// loopback: TLS fronts with a good, an expired, a wrongly named and an
// untrusted certificate before this program's own HTTP server, and a forward
// proxy that alone knows the update server's name.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "base/fs_utf8.h"
#include "base/platform.h"
#include "base/support_log.h"
#include "download/download_transfer.h"
#include "net/http_fetch.h"
#include "net/http_transport.h"
#include "net/secure_channel.h"

#include "support/child_process.h"
#include "support/fixture_env.h"
#include "support/temp_dir.h"
#include "support/test_http_server.h"
#include "support/test_trust.h"

#ifdef _WIN32
#include <stdlib.h>
#endif

namespace tarnpro {
namespace {

using test_support::FixtureEnv;
using test_support::TempDir;
using test_support::TestHttpResponse;
using test_support::TestHttpServer;

constexpr const char* kProxyOnlyName = "atualizacao.invalid";

std::string PortOf(const char* name) { return FixtureEnv(name); }

void SetEnv(const char* name, const std::string& value) {
#ifdef _WIN32
  _putenv_s(name, value.c_str());
#else
  setenv(name, value.c_str(), 1);
#endif
}

std::string Pattern(std::size_t size) {
  std::string text(size, '\0');
  for (std::size_t i = 0; i < size; ++i) text[i] = static_cast<char>((i * 31 + i / 97) & 0xFF);
  return text;
}

// One HTTP server for the whole program, at the port the fronts forward to.
TestHttpServer& Backend() {
  static TestHttpServer server(std::atoi(FixtureEnv("TARNPRO_TEST_BACKEND_PORT").c_str()));
  return server;
}

const std::string& CaFile() {
  static const std::string file = test_support::TrustTestAuthority(FixtureEnv("TARNPRO_TEST_CA"));
  return file;
}

struct Result {
  bool delivered = false;
  std::string body;
  std::vector<std::string> refusals;
  std::vector<std::string> hosts;
};

// Records each refused channel.
class RefusalRecorder final : public TransferObserver {
 public:
  explicit RefusalRecorder(Result& result) : result_(result) {}
  void OnSecurityRefusal(const std::string& host, const std::string& message) override {
    result_.refusals.push_back(message);
    result_.hosts.push_back(host);
  }

 private:
  Result& result_;
};

Result Transfer(const std::string& url, const HttpProxy& proxy = {}) {
  TempDir dir;
  const std::unique_ptr<HttpTransport> http = MakeSystemHttpTransport(CaFile());
  Result result;
  RefusalRecorder recorder(result);
  TACBrDownload component(*http, recorder);
  component.StartDownload({.url = url,
                           .folder = dir.path(),
                           .file_name = "arquivo.zip",
                           .timeout_ms = 5000,
                           .proxy = proxy});
  result.delivered = FileExists(dir.file("arquivo.zip"));
  if (result.delivered) result.body = test_support::ReadFile(dir.file("arquivo.zip"));
  return result;
}

std::string Https(const char* port_variable, const std::string& path,
                  const std::string& host = "localhost") {
  return "https://" + host + ":" + PortOf(port_variable) + path;
}

std::size_t CountRequests(const std::string& path) {
  const auto all = Backend().requests();
  return static_cast<std::size_t>(std::count(all.begin(), all.end(), path));
}

TEST(SecureTransfer, DeliversFromATrustedServerAndResumesOverTls) {
  const std::string body = Pattern(400000);
  Backend().Route("/tls/whole.zip", TestHttpResponse::Ok(body));
  TestHttpResponse cut = TestHttpResponse::Ok(body);
  cut.headers = {{"ETag", "\"t1\""}};
  cut.ranges = true;
  cut.cut_sequence = {150000};
  Backend().Route("/tls/cut.zip", cut);

  const Result whole = Transfer(Https("TARNPRO_TEST_TLS_GOOD", "/tls/whole.zip"));
  EXPECT_TRUE(whole.delivered);
  EXPECT_TRUE(whole.body == body);
  EXPECT_TRUE(whole.refusals.empty());

  const Result resumed = Transfer(Https("TARNPRO_TEST_TLS_GOOD", "/tls/cut.zip"));
  EXPECT_TRUE(resumed.delivered);
  EXPECT_TRUE(resumed.body == body);
  EXPECT_EQ(CountRequests("/tls/cut.zip"), 2u);
}

// The refusal names the host and the fault. WinHTTP under Wine reports every
// failed check as a channel error, so there the reason may only say that the
// channel failed, with WinHTTP's code; Windows and libcurl tell the fault.
bool NamesHostAndReason(const std::string& message, CertificateProblem problem) {
  const std::string prefix = SecureChannelRefusedMessage("localhost", "");
  if (message.rfind(prefix, 0) != 0) return false;
  const std::string reason = message.substr(prefix.size());
  if (reason == CertificateProblemText(problem)) return true;
#ifdef _WIN32
  return reason.rfind(CertificateProblemText(CertificateProblem::kOther) + " (erro ", 0) == 0;
#else
  return false;
#endif
}

TEST(SecureTransfer, ACertificateFaultRefusesTheTransferNamingHostAndReason) {
  Backend().Route("/tls/refused.zip", TestHttpResponse::Ok("never sent"));
  struct Case {
    const char* port;
    CertificateProblem problem;
  };
  for (const Case& c : {Case{"TARNPRO_TEST_TLS_EXPIRED", CertificateProblem::kExpired},
                        Case{"TARNPRO_TEST_TLS_WRONG_NAME", CertificateProblem::kWrongName},
                        Case{"TARNPRO_TEST_TLS_UNTRUSTED", CertificateProblem::kUntrustedIssuer}}) {
    SCOPED_TRACE(c.port);
    const Result result = Transfer(Https(c.port, "/tls/refused.zip"));
    EXPECT_FALSE(result.delivered);
    ASSERT_EQ(result.refusals.size(), 1u);
    EXPECT_TRUE(NamesHostAndReason(result.refusals[0], c.problem)) << result.refusals[0];
  }
  // Nothing crossed an untrusted channel.
  EXPECT_EQ(CountRequests("/tls/refused.zip"), 0u);
}

TEST(SecureTransfer, ARedirectMayNotLeaveHttps) {
  const std::string body = Pattern(5000);
  Backend().Route("/tls/plain.zip", TestHttpResponse::Ok(body));
  const std::string plain =
      "http://127.0.0.1:" + PortOf("TARNPRO_TEST_BACKEND_PORT") + "/tls/plain.zip";
  const std::string secure = Https("TARNPRO_TEST_TLS_GOOD", "/tls/plain.zip");
  Backend().Route("/tls/to-plain.zip", TestHttpResponse::Redirect(plain));
  Backend().Route("/tls/to-secure.zip", TestHttpResponse::Redirect(secure));

  const std::string from = Https("TARNPRO_TEST_TLS_GOOD", "/tls/to-plain.zip");
  const Result refused = Transfer(from);
  EXPECT_FALSE(refused.delivered);
  EXPECT_EQ(refused.refusals, std::vector<std::string>{InsecureRedirectMessage(from, plain)});
  const std::unique_ptr<HttpTransport> http = MakeSystemHttpTransport(CaFile());
  EXPECT_FALSE(FetchToMemory(*http, from, 20000, 100000).has_value());
  EXPECT_EQ(CountRequests("/tls/plain.zip"), 0u);

  const Result followed = Transfer(Https("TARNPRO_TEST_TLS_GOOD", "/tls/to-secure.zip"));
  EXPECT_TRUE(followed.delivered);
  EXPECT_TRUE(followed.refusals.empty());
}

// A server's Location is outside text: the box shows at most 64 bytes of it
// and no password in it.
TEST(SecureTransfer, ARefusedRedirectShowsTheLocationCut) {
  const std::string location =
      "http://usuario:senha@127.0.0.1:" + PortOf("TARNPRO_TEST_BACKEND_PORT") + "/" +
      std::string(890, 'a');
  Backend().Route("/tls/to-long.zip", TestHttpResponse::Redirect(location));
  const Result refused = Transfer(Https("TARNPRO_TEST_TLS_GOOD", "/tls/to-long.zip"));
  EXPECT_FALSE(refused.delivered);
  ASSERT_EQ(refused.refusals.size(), 1u);
  const std::string& message = refused.refusals[0];
  EXPECT_LT(message.size(), 200u) << message;
  EXPECT_EQ(message.find("senha"), std::string::npos) << message;
  EXPECT_NE(message.find("http://***@127.0.0.1:"), std::string::npos) << message;
  EXPECT_TRUE(message.ends_with(std::string(10, 'a') + "...")) << message;
  EXPECT_EQ(refused.hosts, std::vector<std::string>{"localhost"});
}

HttpProxy Named() {
  return {HttpProxy::Mode::kNamed, "127.0.0.1:" + PortOf("TARNPRO_TEST_PROXY_PORT"), "", ""};
}

TEST(ProxiedTransfer, ReachesTheServerThatOnlyTheProxyKnows) {
  const std::string body = Pattern(70000);
  Backend().Route("/proxy/http.zip", TestHttpResponse::Ok(body));
  Backend().Route("/proxy/https.zip", TestHttpResponse::Ok(body));
  const std::string http_url = "http://" + std::string(kProxyOnlyName) + ":" +
                               PortOf("TARNPRO_TEST_BACKEND_PORT") + "/proxy/http.zip";
  // HTTPS goes through CONNECT; the certificate still names the server.
  const std::string https_url = Https("TARNPRO_TEST_TLS_GOOD", "/proxy/https.zip", kProxyOnlyName);
  for (const std::string& url : {http_url, https_url}) {
    SCOPED_TRACE(url);
    const Result direct = Transfer(url, HttpProxy{HttpProxy::Mode::kDirect, "", "", ""});
    EXPECT_FALSE(direct.delivered);
    const Result proxied = Transfer(url, Named());
    EXPECT_TRUE(proxied.delivered);
    EXPECT_TRUE(proxied.body == body);
  }
  EXPECT_EQ(CountRequests("/proxy/http.zip"), 1u);
  EXPECT_EQ(CountRequests("/proxy/https.zip"), 1u);
}

TEST(ProxiedTransfer, TheSystemSettingsNameTheProxy) {
  const std::string body = Pattern(3000);
  Backend().Route("/proxy/system.zip", TestHttpResponse::Ok(body));
  const std::string url = "http://" + std::string(kProxyOnlyName) + ":" +
                          PortOf("TARNPRO_TEST_BACKEND_PORT") + "/proxy/system.zip";
  const std::string proxy = "http://127.0.0.1:" + PortOf("TARNPRO_TEST_PROXY_PORT");
  SetEnv("http_proxy", proxy);
  SetEnv("https_proxy", proxy);
  SetEnv("no_proxy", "");
  const Result result = Transfer(url, HttpProxy{HttpProxy::Mode::kSystem, "", "", ""});
  SetEnv("http_proxy", "");
  SetEnv("https_proxy", "");
  EXPECT_TRUE(result.delivered);
  EXPECT_EQ(CountRequests("/proxy/system.zip"), 1u);
}

HttpProxy LoginProxy(const std::string& user, const std::string& password) {
  return {HttpProxy::Mode::kNamed, "127.0.0.1:" + PortOf("TARNPRO_TEST_LOGIN_PROXY_PORT"), user,
          password};
}

// A proxy that asks for a login (Basic) lets requests through with its user
// and password, over plain HTTP and in a CONNECT tunnel; with a wrong or no
// password the request ends without an answer, as if the server could not
// be reached, and the support log says why, without the password.
TEST(ProxiedTransfer, ALoginProxyTakesTheRightPasswordOnly) {
  const std::string body = Pattern(20000);
  Backend().Route("/login/http.zip", TestHttpResponse::Ok(body));
  Backend().Route("/login/https.zip", TestHttpResponse::Ok(body));
  const std::string user = FixtureEnv("TARNPRO_TEST_PROXY_USER");
  const std::string password = FixtureEnv("TARNPRO_TEST_PROXY_PASSWORD");
  TempDir log_dir;
  OpenSupportLog(log_dir.file("TarnPro.log"));
  const struct {
    const char* label;
    HttpProxy proxy;
    bool delivered;
  } cases[] = {
      {"no login", LoginProxy("", ""), false},
      {"wrong password", LoginProxy(user, password + "x"), false},
      {"wrong user", LoginProxy("outro", password), false},
      {"right login", LoginProxy(user, password), true},
  };
  // The server by a name only the proxy knows: Wine's WinHTTP asks a proxy
  // at the server's own address as if it were the server.
  const std::string http_url = "http://" + std::string(kProxyOnlyName) + ":" +
                               PortOf("TARNPRO_TEST_BACKEND_PORT") + "/login/http.zip";
  std::vector<std::string> urls = {http_url};
  // Wine's WinHTTP does not answer a proxy's 407 to CONNECT: it starts the
  // TLS handshake on the refused tunnel. Windows' reports the 407.
  const bool tunnels_answer_logins = !test_support::RunningUnderWine();
  if (tunnels_answer_logins) urls.push_back(Https("TARNPRO_TEST_TLS_GOOD", "/login/https.zip"));
  for (const std::string& url : urls) {
    for (const auto& c : cases) {
      SCOPED_TRACE(url + ", " + c.label);
      const Result result = Transfer(url, c.proxy);
      EXPECT_EQ(result.delivered, c.delivered);
      if (c.delivered) {
        EXPECT_TRUE(result.body == body);
      }
      EXPECT_TRUE(result.refusals.empty());
    }
  }
  CloseSupportLog();
  const std::string log = test_support::ReadFile(log_dir.file("TarnPro.log"));
  std::size_t refusals = 0;
  for (auto at = log.find("proxy asked for a login"); at != std::string::npos;
       at = log.find("proxy asked for a login", at + 1)) {
    ++refusals;
  }
  EXPECT_EQ(refusals, 3 * urls.size()) << log;
  EXPECT_EQ(log.find(password), std::string::npos) << log;
  // Only the right login reached the server.
  EXPECT_EQ(CountRequests("/login/http.zip"), 1u);
  EXPECT_EQ(CountRequests("/login/https.zip"), tunnels_answer_logins ? 1u : 0u);
}

// With PROXY empty, a proxy of the system's settings that asks for a login
// it cannot be given (Basic has no login of the user's own to offer) ends
// the request the same way.
TEST(ProxiedTransfer, ASystemProxyAskingForALoginEndsLikeNoServer) {
  Backend().Route("/login/system.zip", TestHttpResponse::Ok(Pattern(3000)));
  const std::string url = "http://" + std::string(kProxyOnlyName) + ":" +
                          PortOf("TARNPRO_TEST_BACKEND_PORT") + "/login/system.zip";
  const std::string proxy = "http://127.0.0.1:" + PortOf("TARNPRO_TEST_LOGIN_PROXY_PORT");
  SetEnv("http_proxy", proxy);
  SetEnv("no_proxy", "");
  TempDir log_dir;
  OpenSupportLog(log_dir.file("TarnPro.log"));
  const Result result = Transfer(url, HttpProxy{HttpProxy::Mode::kSystem, "", "", ""});
  CloseSupportLog();
  SetEnv("http_proxy", "");
  EXPECT_FALSE(result.delivered);
  const std::string log = test_support::ReadFile(log_dir.file("TarnPro.log"));
  EXPECT_NE(log.find("proxy asked for a login: 127.0.0.1:" +
                     PortOf("TARNPRO_TEST_LOGIN_PROXY_PORT") + " offers Basic; no login"),
            std::string::npos)
      << log;
  EXPECT_EQ(CountRequests("/login/system.zip"), 0u);
}

}  // namespace
}  // namespace tarnpro
