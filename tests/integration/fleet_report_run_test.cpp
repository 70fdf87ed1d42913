// The publisher's view of a staged rollout, from what real start-ups leave
// in nginx's access log: a folder made by tarnpro-publish, served by nginx
// (started around this program by tests/support/network_fixture.py), five
// shops whose launchers run through a rollout of 10 % and then 60 %, a patch
// that falls back to its archive, a declined update and a halted version;
// then status and report read the folder and the log.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>

#include "config/installation_file.h"
#include "config/release_state.h"
#include "published_server.h"

namespace tarnpro {
namespace {

namespace fs = std::filesystem;
using test_support::ReadFile;
using test_support::WriteFile;

struct Shop {
  const char* name;
  int bucket;
};

// Buckets: 10 % reaches the first shop, 60 % the next three, never the last.
constexpr Shop kShops[] = {
    {"primeira", 5}, {"segunda", 30}, {"terceira", 45}, {"recusa", 50}, {"ultima", 85}};
constexpr const char* kPdvPatch = "tarnpro/TarnPDV_1.1.0.50_1.1.0.58.delta";

class FleetReportRun : public test_support::NginxPublishedServer {
 public:
  void SetUp() override {
    NginxPublishedServer::SetUp();
    Tick();
  }
  // Publications dated by the clock nginx logs by: the report judges a
  // request against the date of the release file in force.
  void Tick() {
    now_ = std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
               .count();
  }

  std::string ShopBase(const Shop& shop) const { return root_.file(shop.name) + kPathSeparator; }

  // A shop with the old suite and its dependency files, its bucket drawn.
  void InstallShop(const Shop& shop) {
    base_ = ShopBase(shop);
    fs::create_directories(PathFromUtf8(base_));
    for (const char* name :
         {"gbak.exe", "gfix.exe", "fbclient.dll", "sqlite3.dll", "sqlite3.def"}) {
      WriteFile(base_ + name, "present");
    }
    InstallOldSuite();
    WriteSettings("");
    WriteReleaseState(base_, ReleaseState{std::nullopt, shop.bucket, {}, std::nullopt, false});
  }

  // One start of the shop's launcher; the consent question is answered as
  // given (Yes when nothing is said).
  void Start(const Shop& shop, bool consent = true) {
    base_ = ShopBase(shop);
    view_.boxes.clear();
    if (!consent) view_.box_answers.push_back(7);
    RunLauncher({});
    view_.box_answers.clear();
  }
  void StartAll() {
    for (const Shop& shop : kShops) Start(shop, std::string(shop.name) != "recusa");
  }

  std::string Tool(const std::vector<std::string>& args, int expected = 0) {
    std::ostringstream out, err;
    const publish::Context context{
        out, err, [](const std::string&, bool) -> std::string { throw Error("no password"); },
        [this] { return now_; }};
    EXPECT_EQ(publish::RunPublish(args, context), expected) << args[0] << ": " << err.str();
    return out.str();
  }

  std::string InstalledIn(const Shop& shop, const std::string& entry) {
    base_ = ShopBase(shop);
    return Installed(entry);
  }
};

bool Has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

TEST_F(FleetReportRun, StatusAndReportTellHowFarTheRolloutReached) {
  // Published: the builds the shops have.
  Publish(
      {"deps", "-s", root_.file("k.key"), "--server", downloads_, deps_, "--channel", "producao"});
  Publish({"release", "-s", root_.file("k.key"), "--server", downloads_, OldBuilds()});
  for (const Shop& shop : kShops) InstallShop(shop);
  StartAll();

  // The new builds to 10 %: the first shop takes them through patches.
  Tick();
  Publish(
      {"release", "-s", root_.file("k.key"), "--server", downloads_, builds_, "--rollout", "10"});
  StartAll();
  EXPECT_EQ(InstalledIn(kShops[0], "TarnPDV"), "1.1.0.58");
  EXPECT_EQ(InstalledIn(kShops[1], "TarnPDV"), "1.1.0.50");

  // To 60 %: the second shop gets a damaged TarnPDV patch and falls back to
  // the archive; the fourth declines.
  Tick();
  for (const char* entry : {"TarnProSis", "TarnPDV", "TarnPro", "QuovaBackUp"}) {
    Publish({"rollout", "-s", root_.file("k.key"), "--server", downloads_, entry, "60"});
  }
  const std::string patch = ReadFile(Served(kPdvPatch));
  std::string damaged = patch;
  damaged[damaged.size() - 3] ^= 0x20;
  WriteFile(Served(kPdvPatch), damaged);
  Start(kShops[1]);
  WriteFile(Served(kPdvPatch), patch);
  Start(kShops[2]);
  Start(kShops[3], false);
  Start(kShops[4]);
  for (int shop : {1, 2}) EXPECT_EQ(InstalledIn(kShops[shop], "TarnPDV"), "1.1.0.58") << shop;
  EXPECT_EQ(InstalledIn(kShops[3], "TarnPDV"), "1.1.0.50");
  EXPECT_EQ(InstalledIn(kShops[4], "TarnPDV"), "1.1.0.50");

  // TarnPDV 1.1.0.58 is halted; every shop starts once more, reporting what
  // it now runs. A launcher too old to read the release file still asks for
  // the halted archive. (The log counts in seconds: the halt gets one of
  // its own.)
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));
  Tick();
  Publish({"halt", "-s", root_.file("k.key"), "--server", downloads_, "TarnPDV"});
  StartAll();
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));
  {
    const auto old_launcher = MakeSystemHttpTransport();
    old_launcher->SetUserAgent("TarnPro/1.1.0.40 (Windows 10.0)");
    struct Sink final : HttpReceiver {
      void OnConnected(bool) override {}
      void OnHead(const HttpResponseHead&) override {}
      bool OnBody(const char*, std::size_t) override { return true; }
    } sink;
    old_launcher->Get("http://" + server_address_ + "/downloads/tarnpro/TarnPDV_1.1.0.58.zip",
                      10000, sink);
  }

  // Each shop sent its own id, kept in its installation file.
  const std::string log = ReadFile(NginxLog());
  for (const Shop& shop : kShops) {
    const InstallationFacts facts = ReadInstallationFacts(ShopBase(shop));
    ASSERT_EQ(facts.id.size(), 32u) << shop.name;
    EXPECT_TRUE(Has(log, " id/" + facts.id + "\"")) << shop.name;
    EXPECT_TRUE(Has(log, " bucket/" + std::to_string(shop.bucket) + " ")) << shop.name;
  }
  EXPECT_EQ(ReadInstallationFacts(ShopBase(kShops[3])).last, "declined");
  EXPECT_EQ(ReadInstallationFacts(ShopBase(kShops[4])).last, "current");
  // Nothing of the base folder's path reaches the server.
  EXPECT_FALSE(Has(log, "primeira")) << log;

  const std::string status = Tool({"status", "--server", downloads_});
  EXPECT_TRUE(Has(status, "verifies      yes")) << status;
  EXPECT_TRUE(Has(status, "TarnPDV     1.1.0.58  halted")) << status;
  EXPECT_TRUE(Has(status, "TarnProSis  1.1.0.61  60%")) << status;
  EXPECT_TRUE(Has(status, "patch from 1.1.0.50: ")) << status;
  const std::string json = Tool({"status", "--server", downloads_, "--json"});
  EXPECT_TRUE(
      Has(json, "\"entry\": \"TarnPDV\", \"version\": \"1.1.0.58\", \"rollout\": \"halted\""))
      << json;
  EXPECT_TRUE(Has(json, "\"verifies\": true")) << json;

  // Beside the log, where the browser's check of the page finds it.
  const std::string log_file = NginxLog();
  const std::string page =
      log_file.substr(0, log_file.find_last_of(kPathSeparator) + 1) + "fleet.html";
  const std::string report =
      Tool({"report", "--log", log_file, "--server", downloads_, "--html", page});
  // One day: five shops and the old launcher's address.
  EXPECT_TRUE(Has(report, ": 6 installation(s) asked\n")) << report;
  // The three shops the rollout reached run the new TarnProSis; every shop
  // but the declining one of those below 60 % fetched it.
  EXPECT_TRUE(Has(report, "TarnProSis: 1.1.0.50 (2) 1.1.0.61 (3)\n")) << report;
  EXPECT_TRUE(Has(report, "rollout TarnProSis 1.1.0.61 60%: offered 4, fetched 3, installed 3\n"))
      << report;
  // The halted version reached three shops before the halt, and the old
  // launcher fetched it after.
  EXPECT_TRUE(Has(report, "rollout TarnPDV 1.1.0.58 halted: offered 4, fetched 4, installed 3\n"))
      << report;
  EXPECT_TRUE(Has(report, "fetched a patch, then the archive (TarnPDV 1.1.0.58)")) << report;
  EXPECT_TRUE(Has(report,
                  "read the manifest and release file of an offered version, never its "
                  "files (TarnProSis 1.1.0.61)"))
      << report;
  EXPECT_TRUE(Has(report, "127.0.0.1 asked for a halted version's archive (TarnPDV 1.1.0.58)"))
      << report;
  // The shop that fell back asked for the archive before the halt.
  EXPECT_EQ(report.find("asked for a halted"), report.rfind("asked for a halted")) << report;
  EXPECT_TRUE(Has(ReadFile(page), "<svg")) << page;
}

}  // namespace
}  // namespace tarnpro
