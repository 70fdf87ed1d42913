// The authenticity gate of the file download: signatures made by the
// minisign tool (tests/fixtures/download_signing/make.sh), served by a real
// local server next to the files.
#include <gtest/gtest.h>

#include "base/fs_utf8.h"
#include "download/file_download.h"
#include "net/http_transport.h"
#include "support/scripted_view.h"
#include "support/temp_dir.h"
#include "support/test_http_server.h"
#include "support/test_paths.h"

namespace tarnpro {
namespace {

using test_support::ReadFile;
using test_support::ScriptedView;
using test_support::TempDir;
using test_support::TestHttpResponse;
using test_support::TestHttpServer;
using test_support::WriteFile;

// Reads a signing fixture by its path in the source tree, so the tests do not depend on the folder
// they are started from.
std::string Fixture(const std::string& name) {
  return ReadFile(test_support::SourceTreePath("tests/fixtures/download_signing/" + name));
}

std::string KeyLine(const std::string& pub) { return test_support::PublicKeyLine(pub); }

// Runs signed downloads from a local server into a temporary folder. Each test routes a file and
// its .minisig, calls Download and then looks at the folder and at the requests the server
// recorded.
class SignedDownloadTest : public ::testing::Test {
 protected:
  // context_ is already initialised when this body runs. The tests count on values set here, and
  // on later changes to settings_, being seen through it.
  SignedDownloadTest() {
    services_.view = &view_;
    services_.http = http_.get();
    settings_.server = "127.0.0.1:" + std::to_string(server_.port());
  }
  void Serve(const std::string& name, const std::string& body) {
    server_.Route("/downloads/deps/" + name, TestHttpResponse::Ok(body));
  }
  // Reads public_key_ at each call, so a test can change the key between two downloads. The job
  // carries that one key and no title.
  bool Download(const std::string& name, bool signature_required = true) {
    return FileDownload(
        context_,
        {"deps/" + name, dest_.path(), std::nullopt, true, signature_required, {public_key_}});
  }

  const std::string payload_ = Fixture("payload.bin");
  TestHttpServer server_;
  TempDir dest_;
  ScriptedView view_;
  std::unique_ptr<HttpTransport> http_ = MakeSystemHttpTransport();
  std::string public_key_ = KeyLine(Fixture("key.pub"));
  DownloadServices services_;
  DownloadSettings settings_;
  DownloadContext context_{.services = services_, .settings = settings_};
};

TEST_F(SignedDownloadTest, SignedFilesAreDeliveredAfterTheirSignatureIsChecked) {
  for (const std::string name : {"gbak.exe", "TarnProSis_2.0.0.1.zip"}) {
    SCOPED_TRACE(name);
    Serve(name, payload_);
    Serve(name + ".minisig", Fixture(name + ".minisig"));
    // With an older file in place, the test also shows that a verified download replaces it.
    WriteFile(dest_.file(name), "older file");
    EXPECT_TRUE(Download(name));
    EXPECT_EQ(ReadFile(dest_.file(name)) == payload_, true);
    EXPECT_FALSE(FileExists(dest_.file(name + ".part")));
  }
  // The exact list fixes the order as well as the number of requests: each file is fetched first,
  // then its signature, once each.
  EXPECT_EQ(server_.requests(), (std::vector<std::string>{
                                    "/downloads/deps/gbak.exe", "/downloads/deps/gbak.exe.minisig",
                                    "/downloads/deps/TarnProSis_2.0.0.1.zip",
                                    "/downloads/deps/TarnProSis_2.0.0.1.zip.minisig"}));
}

// The signature lies under another path and is reached through one redirect. It still counts as
// the signature of gbak.exe, because the name asked for decides and not the address that finally
// answered.
TEST_F(SignedDownloadTest, TheSignatureMayBeRedirectedLikeAnyFile) {
  Serve("gbak.exe", payload_);
  server_.Route("/downloads/deps/gbak.exe.minisig",
                TestHttpResponse::Redirect("/signatures/gbak.exe.minisig"));
  server_.Route("/signatures/gbak.exe.minisig", TestHttpResponse::Ok(Fixture("gbak.exe.minisig")));
  EXPECT_TRUE(Download("gbak.exe"));
  EXPECT_TRUE(FileExists(dest_.file("gbak.exe")));
}

TEST_F(SignedDownloadTest, AFileThatFailsNeverTakesItsName) {
  std::string tampered = payload_;
  // Flips one bit and leaves the length as it was, so the size cannot give the change away and the
  // signature has to.
  tampered[100] = static_cast<char>(tampered[100] ^ 1);
  TestHttpResponse cut_signature = TestHttpResponse::Ok(Fixture("gbak.exe.minisig"));
  // The answer breaks off after 150 bytes, which leaves an incomplete signature text.
  cut_signature.cut_after = 150;
  TestHttpResponse huge_signature = TestHttpResponse::Ok(Fixture("gbak.exe.minisig"));
  huge_signature.endless = true;
  // Announces 1 GiB and then never stops sending, so the signature fetch needs a bound of its own
  // to come to an end.
  huge_signature.announced_length = std::int64_t{1} << 30;
  struct Case {
    const char* name;
    std::string body;
    std::optional<TestHttpResponse> signature;  // none: 404
    std::string key;
  };
  const std::string key = KeyLine(Fixture("key.pub"));
  // Each row spoils one thing, either the body, the key or the signature, and leaves the others
  // good. A failure therefore points to the one check that let it through.
  const Case cases[] = {
      {"tampered file", tampered, TestHttpResponse::Ok(Fixture("gbak.exe.minisig")), key},
      {"wrong key", payload_, TestHttpResponse::Ok(Fixture("gbak.exe.minisig")),
       KeyLine(Fixture("other.pub"))},
      {"no key", payload_, TestHttpResponse::Ok(Fixture("gbak.exe.minisig")), ""},
      {"signature of another file", payload_, TestHttpResponse::Ok(Fixture("gfix.exe.minisig")),
       key},
      {"missing signature", payload_, std::nullopt, key},
      {"cut signature", payload_, cut_signature, key},
      {"oversized signature", payload_, huge_signature, key},
      {"garbage signature", payload_, TestHttpResponse::Ok("not a signature"), key},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new server for each case starts without routes, so the missing signature is really
    // answered with 404 and not with the route of an earlier case. Its port differs, hence the new
    // address in settings_.
    TestHttpServer server;
    settings_.server = "127.0.0.1:" + std::to_string(server.port());
    public_key_ = c.key;
    server.Route("/downloads/deps/gbak.exe", TestHttpResponse::Ok(c.body));
    if (c.signature) server.Route("/downloads/deps/gbak.exe.minisig", *c.signature);
    WriteFile(dest_.file("gbak.exe"), "older good file");
    EXPECT_FALSE(Download("gbak.exe"));
    EXPECT_EQ(ReadFile(dest_.file("gbak.exe")), "older good file");
    EXPECT_FALSE(FileExists(dest_.file("gbak.exe.part")));

    // Second round without an older file: a refused download must not leave a new file under the
    // final name either.
    DeleteFileIfPresent(dest_.file("gbak.exe"));
    EXPECT_FALSE(Download("gbak.exe"));
    EXPECT_FALSE(FileExists(dest_.file("gbak.exe")));
    EXPECT_TRUE(view_.download_windows.back()->destroyed);
  }
}

// The job, not the file's name, says whether a signature is required.
TEST_F(SignedDownloadTest, OnlyJobsThatRequireASignatureAreChecked) {
  // No .minisig is routed for these names, so each required signature is missing and each download
  // must be refused, whatever the extension or its case.
  for (const std::string name : {"FBCLIENT.DLL", "Setup.Exe", "pacote.Zip", "dados.txt"}) {
    Serve(name, payload_);
    EXPECT_FALSE(Download(name, true)) << name;
    EXPECT_FALSE(FileExists(dest_.file(name))) << name;
  }
  // The reverse: dados.exe looks like a program, but its job asks for no signature, so it is
  // delivered unchecked.
  for (const std::string name : {"sqlite3.def", "versao.txt", "gbak.exe.bak", "dados.exe"}) {
    Serve(name, "data");
    EXPECT_TRUE(Download(name, false)) << name;
    EXPECT_EQ(ReadFile(dest_.file(name)), "data") << name;
  }
  for (const std::string& path : server_.requests()) {
    // Picks out the requests of the second loop by their names. Those of the first loop may ask
    // for signatures.
    const bool text =
        path.find(".def") != std::string::npos || path.find("versao.txt") != std::string::npos ||
        path.find(".bak") != std::string::npos || path.find("dados.exe") != std::string::npos;
    if (text) {
      EXPECT_EQ(path.find(".minisig"), std::string::npos) << path;
    }
  }
}

// A 404 delivers no file, so there is nothing to check and nothing to refuse. The result is true,
// and the single request shows that the signature was not asked for.
TEST_F(SignedDownloadTest, UndeliveredFilesFetchNoSignature) {
  server_.Route("/downloads/deps/gbak.exe", TestHttpResponse::Status(404, "missing"));
  EXPECT_TRUE(Download("gbak.exe"));
  EXPECT_EQ(server_.requests(), std::vector<std::string>{"/downloads/deps/gbak.exe"});
}

// The check hashes the body while it is written, so a body that arrives in
// parts (resumed after a cut) or starts over (the server sends it whole again)
// must still be checked as the bytes that end up in the file.
TEST_F(SignedDownloadTest, ABodyThatArrivesInPartsIsCheckedAsAWhole) {
  for (const bool ranges : {true, false}) {
    SCOPED_TRACE(ranges ? "resumed from the cut" : "sent whole again");
    TestHttpServer server;
    settings_.server = "127.0.0.1:" + std::to_string(server.port());
    TestHttpResponse cut = TestHttpResponse::Ok(payload_);
    // Two cut answers come before the complete one, the first after a third of the payload.
    cut.cut_sequence = {payload_.size() / 3, payload_.size() / 2};
    cut.ranges = ranges;
    server.Route("/downloads/deps/gbak.exe", cut);
    server.Route("/downloads/deps/gbak.exe.minisig",
                 TestHttpResponse::Ok(Fixture("gbak.exe.minisig")));
    // Removes what the first round delivered, so the second round has to produce the file itself.
    DeleteFileIfPresent(dest_.file("gbak.exe"));
    EXPECT_TRUE(Download("gbak.exe"));
    EXPECT_EQ(ReadFile(dest_.file("gbak.exe")) == payload_, true);
  }
}

// A shop's proxy or a CDN edge may answer for an archive or a patch, whose
// names carry their versions; every other file changes with a publication, so its requests
// (a resumed part and the signatures included) make a cache ask the origin.
TEST_F(SignedDownloadTest, OnlyArchivesAndPatchesMayBeAnsweredFromACache) {
  for (const std::string name : {"gbak.exe", "TarnProSis_2.0.0.1.zip"}) {
    Serve(name, payload_);
    Serve(name + ".minisig", Fixture(name + ".minisig"));
    EXPECT_TRUE(Download(name));
  }
  TestHttpResponse cut = TestHttpResponse::Ok("1.1.0.61\r\n1.1.0.58\r\n");
  // The body has 20 bytes. The first answer stops after "1.1.0.", and the second request asks for
  // the other 14.
  cut.cut_sequence = {6};
  cut.ranges = true;
  server_.Route("/downloads/deps/versao.txt", cut);
  EXPECT_TRUE(Download("versao.txt", false));
  for (const std::string patch :
       {"TarnProSis_2.0.0.1_2.0.0.2.delta", "TarnProSis_2.0.0.1_2.0.0.2.delta2"}) {
    Serve(patch, payload_);
    EXPECT_TRUE(Download(patch, false));
  }
  EXPECT_EQ(ReadFile(dest_.file("versao.txt")), "1.1.0.61\r\n1.1.0.58\r\n");

  // One row for each request in the order sent. The space that ends each request line keeps
  // "gbak.exe " from matching the request for gbak.exe.minisig.
  const struct {
    const char* request_line;
    bool revalidated;
  } expected[] = {
      {"GET /downloads/deps/gbak.exe ", true},
      {"GET /downloads/deps/gbak.exe.minisig ", true},
      {"GET /downloads/deps/TarnProSis_2.0.0.1.zip ", false},
      {"GET /downloads/deps/TarnProSis_2.0.0.1.zip.minisig ", true},
      {"GET /downloads/deps/versao.txt ", true},
      {"GET /downloads/deps/versao.txt ", true},  // the rest, from byte 6
      {"GET /downloads/deps/TarnProSis_2.0.0.1_2.0.0.2.delta ", false},
      {"GET /downloads/deps/TarnProSis_2.0.0.1_2.0.0.2.delta2 ", false},
  };
  const std::vector<std::string> heads = server_.request_heads();
  // Stops the test on a different count, since the loop below indexes the table by the position of
  // the request.
  ASSERT_EQ(heads.size(), std::size(expected));
  for (std::size_t i = 0; i < heads.size(); ++i) {
    const std::string& head = heads[i];
    // rfind from position 0 finds the text only at the start, so this is a prefix test.
    EXPECT_EQ(head.rfind(expected[i].request_line, 0), 0u) << head;
    const bool no_cache = head.find("\r\nCache-Control: no-cache\r\n") != std::string::npos;
    const bool pragma = head.find("\r\nPragma: no-cache\r\n") != std::string::npos;
    // Both headers must be there or both must be absent. One alone fails the row.
    EXPECT_EQ(no_cache, expected[i].revalidated) << head;
    EXPECT_EQ(pragma, expected[i].revalidated) << head;
  }
  // Index 5 is the second request for versao.txt. It shows that a resumed part carries the range
  // and the cache headers together.
  EXPECT_NE(heads[5].find("\r\nRange: bytes=6-\r\n"), std::string::npos) << heads[5];
}

}  // namespace
}  // namespace tarnpro
