// The file download against a real local server, through the platform's
// HTTP client, with a scripted launcher view.
#include "download/file_download.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <optional>

#include "base/error.h"
#include "base/fs_utf8.h"
#include "base/platform.h"
#include "net/http_transport.h"
#include "support/flush_recorder.h"
#include "support/scripted_view.h"
#include "support/temp_dir.h"
#include "support/test_http_server.h"

namespace tarnpro {
namespace {

using test_support::ReadFile;
using test_support::RecordingSleeper;
using test_support::ScriptedView;
using test_support::TempDir;
using test_support::TestHttpResponse;
using test_support::TestHttpServer;
using test_support::WriteFile;
using Framing = TestHttpResponse::Framing;

// Each byte depends on its index alone, so a shorter pattern is the start of a longer one. The i /
// 251 term keeps the bytes from repeating every 256: byte 0 is 0, but byte 256 is (3328 + 1) &
// 0xFF = 1. A block that is lost, doubled or moved therefore shows up in a comparison.
std::string Pattern(std::size_t size) {
  std::string text(size, '\0');
  for (std::size_t i = 0; i < size; ++i) text[i] = static_cast<char>((i * 13 + i / 251) & 0xFF);
  return text;
}

// Runs unsigned downloads from a local server into a temporary folder and keeps what the windows
// were told. Tests route an answer, download, and then compare the final file, the partial file,
// the recorded events and the requests.
class FileDownloadTest : public ::testing::Test {
 protected:
  FileDownloadTest() {
    services_.view = &view_;
    services_.sleeper = &sleeper_;
    services_.http = http_.get();
    settings_.server = "127.0.0.1:" + std::to_string(server_.port());
    context_.default_title = DownloadTitle::kUpdates;
  }

  // Downloads "files/<name>" into the destination folder.
  bool Download(const std::string& name, std::optional<DownloadTitle> title = std::nullopt,
                bool show = true) {
    // The job asks for no signature and names no expected content, so these tests see the transfer
    // without the delivery check.
    return FileDownload(context_, {"files/" + name, dest_.path(), title, show, false});
  }
  std::string Final(const std::string& name) const { return dest_.file(name); }
  std::string Partial(const std::string& name) const { return dest_.file(name + ".part"); }
  // Windows are numbered in the order they were created. at() throws when the test has not opened
  // that many.
  const std::vector<std::string>& Events(std::size_t index = 0) const {
    return view_.download_windows.at(index)->events;
  }
  // Looks at the first window of the test. Hiding must be the last thing that happened to it.
  bool WindowHidden() const { return !Events().empty() && Events().back() == "hide"; }

  TestHttpServer server_;
  // The space and the accented letters take the downloads of this fixture through a path that is
  // not plain ASCII.
  TempDir dest_{"destino ção"};
  ScriptedView view_;
  RecordingSleeper sleeper_;
  std::unique_ptr<HttpTransport> http_ = MakeSystemHttpTransport();
  DownloadServices services_;
  DownloadSettings settings_;
  DownloadContext context_{.services = services_, .settings = settings_};
};

TEST_F(FileDownloadTest, DeliveredBodiesTakeTheFinalName) {
  const std::string body = Pattern(700000);
  struct Case {
    const char* name;
    TestHttpResponse response;
    std::string expected;
  };
  // Announces 1000 bytes for a body of 700000. The announced length ends the body, so the first
  // 1000 bytes count as complete and are delivered.
  TestHttpResponse told_less = TestHttpResponse::Status(200, body, Framing::kLength);
  told_less.announced_length = 1000;
  // The first three rows differ in how the end of the body is known: by a length, by the closed
  // connection or by the last chunk. An empty body is still a delivery and creates an empty final
  // file.
  const Case cases[] = {
      {"length.txt", TestHttpResponse::Status(200, body, Framing::kLength), body},
      {"nolength.txt", TestHttpResponse::Status(200, body, Framing::kNoLength), body},
      {"chunked.txt", TestHttpResponse::Status(200, body, Framing::kChunked), body},
      {"partial.txt", TestHttpResponse::Status(206, body, Framing::kLength), body},
      {"empty.txt", TestHttpResponse::Ok(""), ""},
      {"toldless.txt", told_less, body.substr(0, 1000)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    server_.Route(std::string("/downloads/files/") + c.name, c.response);
    EXPECT_TRUE(Download(c.name));
    ASSERT_TRUE(FileExists(Final(c.name)));
    // Compared as a bool, so that a mismatch does not print 700000 bytes.
    EXPECT_EQ(ReadFile(Final(c.name)) == c.expected, true);
    EXPECT_FALSE(FileExists(Partial(c.name)));
  }
  // Each download opens a window of its own and none is reused.
  EXPECT_EQ(view_.download_windows.size(), std::size(cases));
  for (const auto& w : view_.download_windows) EXPECT_TRUE(w->destroyed);
}

// A delivered file (a library, a program, a definition file) has its data on
// the disk before it takes its final name.
TEST_F(FileDownloadTest, DeliveredFileIsOnTheDiskBeforeItTakesItsName) {
  server_.Route("/downloads/files/sqlite3.def",
                TestHttpResponse::Status(200, Pattern(300000), Framing::kLength));
  // Made before the download starts, so that it sees both the flush and the rename and can compare
  // their order.
  test_support::FlushRecorder recorder;
  ASSERT_TRUE(Download("sqlite3.def"));
  EXPECT_TRUE(recorder.FlushedBeforeRenamedTo(Final("sqlite3.def")));
}

// A file whose data the disk did not take is not delivered: the old file
// stays as it was, nothing is raised, and the user reads no system English.
TEST_F(FileDownloadTest, AFailedFlushDeliversNothingAndKeepsTheOldFile) {
  server_.Route("/downloads/files/sqlite3.def",
                TestHttpResponse::Status(200, Pattern(300000), Framing::kLength));
  WriteFile(Final("sqlite3.def"), "old");
  test_support::FlushRecorder recorder;
  recorder.FailFlushes();
  // Declared outside the macro, so that the value can still be checked after the call.
  bool result = false;
  EXPECT_NO_THROW(result = Download("sqlite3.def"));
  EXPECT_TRUE(result) << "the transfer ran to its end, as after a cut answer";
  EXPECT_EQ(ReadFile(Final("sqlite3.def")), "old");
  // Unlike after a cut answer, the partial file does not stay behind when its flush failed.
  EXPECT_FALSE(FileExists(Partial("sqlite3.def")));
  EXPECT_TRUE(view_.boxes.empty());
  ASSERT_FALSE(recorder.events().empty()) << "the partial file was never flushed";
  // A flush as the first recorded event shows that no rename was tried before it.
  EXPECT_EQ(recorder.events().front().kind, test_support::FileEvent::Kind::kFlush);
}

// In all these cases the download returns true, which says that the transfer ran to its end and
// not that a file was delivered. The difference shows in the folder: the final name keeps its old
// content and the received bytes lie in the partial file.
TEST_F(FileDownloadTest, UndeliveredBodiesStayPartialAndEndNormally) {
  const std::string body = Pattern(200000);
  struct Case {
    const char* name;
    TestHttpResponse response;
    std::string partial;  // what the partial file holds afterwards
  };
  TestHttpResponse cut = TestHttpResponse::Ok(body);
  cut.cut_after = 150000;
  TestHttpResponse told_more = TestHttpResponse::Ok(body);
  // 300000 bytes are announced and 200000 come. The whole pattern arrives, but the transfer still
  // counts as cut because 100000 bytes are outstanding.
  told_more.announced_length = 300000;
  TestHttpResponse chunked_cut = TestHttpResponse::Ok(body);
  chunked_cut.framing = Framing::kChunked;
  // All 200000 data bytes are sent and the cut falls before the chunk that would end the body.
  // Nothing but the missing end mark shows that the answer is incomplete.
  chunked_cut.cut_after = body.size();
  // The body of an error page is written to the partial file like any other. The status then keeps
  // it from taking the final name.
  const Case cases[] = {
    {"missing.txt", TestHttpResponse::Status(404, "<html>404 page</html>"),
     "<html>404 page</html>"},
    {"broken.txt", TestHttpResponse::Status(500, body), body},
    {"cut.txt", cut, body.substr(0, 150000)},
    {"toldmore.txt", told_more, body},
#if !defined(TARNPRO_WINDOWS)
    // WinHTTP cannot tell this one from a whole body (see the transport).
    {"chunkedcut.txt", chunked_cut, body},
#endif
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Old content under the final name makes a wrong delivery visible, even when the bytes
    // delivered would be incomplete.
    WriteFile(Final(c.name), "old");
    server_.Route(std::string("/downloads/files/") + c.name, c.response);
    EXPECT_TRUE(Download(c.name));
    EXPECT_EQ(ReadFile(Final(c.name)) == "old", true);
    ASSERT_TRUE(FileExists(Partial(c.name)));
    EXPECT_EQ(ReadFile(Partial(c.name)) == c.partial, true);
    EXPECT_TRUE(WindowHidden());  // the after-download event occurred
  }
}

TEST_F(FileDownloadTest, ReplacesAnExistingFinalFileAndTheLeftoverPartial) {
  WriteFile(Final("versao.txt"), "1.0.0.1\n");
  // The leftover is longer than the new body of 8 bytes. Resuming after it or writing over it
  // without cutting it off would leave old text in the delivered file.
  WriteFile(Partial("versao.txt"), "leftover bytes of an earlier attempt");
  server_.Route("/downloads/files/versao.txt", TestHttpResponse::Ok("1.0.0.9\n"));
  EXPECT_TRUE(Download("versao.txt"));
  EXPECT_EQ(ReadFile(Final("versao.txt")), "1.0.0.9\n");
  EXPECT_FALSE(FileExists(Partial("versao.txt")));
}

// The chain runs from r0 to r6, and r6 holds the content. Starting at r1 needs five redirects and
// starting at r0 needs six, so the two downloads lie on either side of the limit.
TEST_F(FileDownloadTest, FollowsFiveRedirectsAndNoMore) {
  for (int i = 0; i < 6; ++i) {
    // Relative, absolute-path and absolute locations.
    const std::string folder = "/downloads/files/";
    const std::string next = std::string("r").append(std::to_string(i + 1));
    // The three forms take turns: r0 points to "r1", r1 to "/downloads/files/r2", r2 to the full
    // address of r3, and r3 begins again with "r4".
    const std::string location = i % 3 == 0   ? next
                                 : i % 3 == 1 ? folder + next
                                              : server_.Url(folder + next);
    server_.Route(folder + "r" + std::to_string(i), TestHttpResponse::Redirect(location));
  }
  server_.Route("/downloads/files/r6", TestHttpResponse::Ok("end of chain"));

  // Five redirects from r1 on: delivered under the name asked for.
  EXPECT_TRUE(FileDownload(context_, {"files/r1", dest_.path(), std::nullopt, true, false}));
  // The file is named after the job's path, not after r6, where the content came from.
  EXPECT_EQ(ReadFile(Final("r1")), "end of chain");
  // One request for the start and one for each redirect followed, r1 to r6.
  EXPECT_EQ(server_.requests().size(), 6u);

  // Six from r0: the sixth is not followed.
  EXPECT_TRUE(FileDownload(context_, {"files/r0", dest_.path(), std::nullopt, true, false}));
  EXPECT_FALSE(FileExists(Final("r0")));
  // Six more requests, r0 to r5. The answer of r5 points to r6, which would be the sixth redirect.
  EXPECT_EQ(server_.requests().size(), 12u);
  EXPECT_EQ(server_.requests().back(), "/downloads/files/r5");
  EXPECT_TRUE(view_.download_windows.back()->destroyed);
}

TEST_F(FileDownloadTest, ARedirectLoopEndsLikeAnErrorStatus) {
  server_.Route("/downloads/files/a.txt", TestHttpResponse::Redirect("b.txt"));
  server_.Route("/downloads/files/b.txt", TestHttpResponse::Redirect("a.txt"));
  EXPECT_TRUE(Download("a.txt"));
  EXPECT_FALSE(FileExists(Final("a.txt")));
  // Two requests and not six: a redirect back to an address already asked ends the chain at once,
  // before the limit of five is reached.
  EXPECT_EQ(server_.requests(),
            (std::vector<std::string>{"/downloads/files/a.txt", "/downloads/files/b.txt"}));
}

TEST_F(FileDownloadTest, NoAnswerEndsNormallyWithAnEmptyPartialFile) {
  // Nothing listens on this port, so no connection comes about and no status is ever received.
  settings_.server = "127.0.0.1:" + std::to_string(test_support::UnusedLoopbackPort());
  EXPECT_TRUE(Download("gbak.exe"));
  EXPECT_FALSE(FileExists(Final("gbak.exe")));
  // The partial file is there although no byte came, so it is created without waiting for an
  // answer.
  EXPECT_EQ(ReadFile(Partial("gbak.exe")), "");
  // HR_Connect came, then the after-download event.
  EXPECT_EQ(Events(), (std::vector<std::string>{"title:Baixando atualizações.....", "show",
                                                "file:Baixando gbak.exe", "pos:0", "hide"}));
}

TEST_F(FileDownloadTest, GivesUpOnAStalledServer) {
  // The server sends its head and then nothing for 10 seconds. With a timeout of 1 second, the
  // bound of 8 seconds below can be met only if the client gives up by itself.
  settings_.http_timeout_ms = 1000;
  TestHttpResponse silent = TestHttpResponse::Ok("late");
  silent.stall_after_head_ms = 10000;
  server_.Route("/downloads/files/silent.txt", silent);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(Download("silent.txt"));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(8000));
  EXPECT_FALSE(FileExists(Final("silent.txt")));
  EXPECT_TRUE(WindowHidden());
}

// The limit itself is allowed: 100000 bytes are delivered and 100001 are not. The endless body
// announces no length, so it can be stopped only by counting what arrives.
TEST_F(FileDownloadTest, CutsOffBodiesOverTheSizeLimit) {
  settings_.max_download_bytes = 100000;
  TestHttpResponse endless = TestHttpResponse::Ok("");
  endless.framing = Framing::kNoLength;
  endless.endless = true;
  server_.Route("/downloads/files/endless.txt", endless);
  server_.Route("/downloads/files/big.txt", TestHttpResponse::Ok(Pattern(100001)));
  server_.Route("/downloads/files/fits.txt", TestHttpResponse::Ok(Pattern(100000)));
  for (const char* name : {"endless.txt", "big.txt"}) {
    EXPECT_TRUE(Download(name));
    EXPECT_FALSE(FileExists(Final(name))) << name;
    // No byte beyond the limit reaches the disk, not even in the partial file.
    EXPECT_LE(ReadFile(Partial(name)).size(), 100000u) << name;
  }
  EXPECT_TRUE(Download("fits.txt"));
  EXPECT_TRUE(FileExists(Final("fits.txt")));
}

// The partial file cannot be created in a folder that does not exist. This error is raised to the
// caller, while failures of the server end the download normally.
TEST_F(FileDownloadTest, MissingDestinationFolderRaisesAfterTheWindowIsGone) {
  try {
    FileDownload(context_,
                 {"files/x.txt", dest_.file("no such folder"), std::nullopt, true, false});
    FAIL() << "no error raised";
  } catch (const Error& error) {
    // The message has to name the file that could not be written, which is the partial one.
    EXPECT_NE(std::string(error.what()).find("x.txt.part"), std::string::npos) << error.what();
  }
  ASSERT_EQ(view_.download_windows.size(), 1u);
  EXPECT_TRUE(view_.download_windows[0]->destroyed);
  // The last entry of the log shows that the window was gone before the error reached the caller,
  // so a message box shown there would not lie behind it.
  EXPECT_EQ(view_.log.back(), "download-window-destroyed");
  // The file is opened before the server is asked, so a bad folder costs no request.
  EXPECT_TRUE(server_.requests().empty());
}

TEST_F(FileDownloadTest, EventsOfOneTransferInOrder) {
  // Gives 196708 bytes, three full packets of 64 KiB and a small rest. In whole KB that is 192,
  // the number expected in the last text.
  const std::string body = Pattern(3 * 65536 + 100);
  server_.Route("/downloads/files/dados.zip.txt", TestHttpResponse::Ok(body));
  // Without show the window is not opened at the start, so the file name follows directly after
  // the title. It still appears with the first packet.
  EXPECT_TRUE(Download("dados.zip.txt", DownloadTitle::kDependency, false));

  const auto& e = Events();
  // The checks below use fixed positions from both ends, so the test stops here when the list is
  // too short for them.
  ASSERT_GE(e.size(), 8u);
  EXPECT_EQ(e[0], "title:Baixando Dependência");
  EXPECT_EQ(e[1], "file:Baixando dados.zip.txt");
  EXPECT_EQ(e[2], "pos:0");  // HR_Connect
  EXPECT_EQ(e[3], "range:" + std::to_string(body.size()));
  EXPECT_EQ(e[4], "pos:0");  // HR_ReadCount
  // Then per packet: position, text, show; positions grow to the size.
  std::int64_t last = 0;
  std::size_t reports = 0;
  // Starts after the five opening events and takes three at a time. The condition i + 1 < size
  // leaves out the final "hide", which stands alone.
  for (std::size_t i = 5; i + 1 < e.size(); i += 3) {
    ASSERT_EQ(e[i].rfind("pos:", 0), 0u) << e[i];
    const std::int64_t position = std::stoll(e[i].substr(4));
    // Each packet has to move the bar forward. A repeated or smaller position would mean that
    // bytes were counted twice or lost.
    EXPECT_GT(position, last);
    last = position;
    EXPECT_EQ(e[i + 1].rfind("info:", 0), 0u);
    EXPECT_EQ(e[i + 2], "show");
    ++reports;
  }
  EXPECT_EQ(last, static_cast<std::int64_t>(body.size()));
  EXPECT_GE(reports, 4u);  // at most 64 KiB per packet
  // Counted from the end: "hide" is last, before it comes "show", and before that the text of the
  // last packet.
  EXPECT_EQ(e[e.size() - 3].substr(0, 18), "info:192 / 192 KB ");
  EXPECT_EQ(e.back(), "hide");
  // Pending messages processed before the window, before the start and at
  // every packet.
  EXPECT_EQ(view_.log.at(0), "pump");
  EXPECT_EQ(view_.log.at(1), "download-window");
  EXPECT_EQ(view_.Count("pump"), static_cast<int>(reports) + 2);
}

// Without an announced length there is no maximum to give to the bar, so no range may be sent. The
// text still appears and shows 0 KB as the total.
TEST_F(FileDownloadTest, WithoutLengthTheBarKeepsItsRange) {
  TestHttpResponse r = TestHttpResponse::Ok(Pattern(5000));
  r.framing = Framing::kNoLength;
  server_.Route("/downloads/files/n.txt", r);
  EXPECT_TRUE(Download("n.txt"));
  for (const std::string& event : Events()) EXPECT_NE(event.rfind("range:", 0), 0u) << event;
  // The first text is enough, because the total stays unknown for the whole transfer.
  const auto info = std::find_if(Events().begin(), Events().end(),
                                 [](const std::string& e) { return e.rfind("info:", 0) == 0; });
  ASSERT_NE(info, Events().end());
  EXPECT_NE(info->find(" / 0 KB  -  "), std::string::npos) << *info;
}

TEST_F(FileDownloadTest, FromAServedFolder) {
  TempDir site;
  // The folder tree mirrors the address: the job's path is put after downloads/, so the file lies
  // below that folder.
  std::filesystem::create_directories(PathFromUtf8(site.path() + "/downloads/sqlite/win64"));
  const std::string body = Pattern(150000);
  WriteFile(site.path() + "/downloads/sqlite/win64/sqlite3.def", body);
  // The path ../secret.txt leads from downloads to this file. It exists, so the missing delivery
  // below is not for want of a file.
  WriteFile(site.path() + "/secret.txt", "outside");
  server_.ServeFolder(site.path());
  EXPECT_TRUE(FileDownload(context_,
                           {"sqlite/win64/sqlite3.def", dest_.path(), std::nullopt, true, false}));
  EXPECT_EQ(ReadFile(Final("sqlite3.def")) == body, true);
  // Paths that climb out of the folder are not served.
  EXPECT_TRUE(FileDownload(context_, {"../secret.txt", dest_.path(), std::nullopt, true, false}));
  EXPECT_FALSE(FileExists(Final("secret.txt")));
}

TEST(FileDownloadNames, FileNameAndDestinationForm) {
  EXPECT_EQ(FileNamePart("firebird/win64/gbak.exe"), "gbak.exe");
  // A backslash and a colon separate like a slash, and the last of them counts: after "a\b:" the
  // rest is "c.dll".
  EXPECT_EQ(FileNamePart("a\\b:c.dll"), "c.dll");
  EXPECT_EQ(FileNamePart("versao.txt"), "versao.txt");
  // A path that ends in a separator has no file name, and the result is empty.
  EXPECT_EQ(FileNamePart("dir/"), "");
  // Blanks, tabs and line ends are trimmed at both ends, then one separator is added unless one of
  // either kind is there already.
  EXPECT_EQ(DestinationForm(" \tC:\\Suite \r\n"), std::string("C:\\Suite") + kPathSeparator);
  EXPECT_EQ(DestinationForm("C:\\Suite\\"), "C:\\Suite\\");
  EXPECT_EQ(DestinationForm("/srv/suite/"), "/srv/suite/");
  // A blank folder stays empty. An added separator would turn it into the root of the drive.
  EXPECT_EQ(DestinationForm("   "), "");
  EXPECT_EQ(DestinationForm(""), "");
  // Without a scheme the server is asked over http. A given scheme is recognised in any letter
  // case and kept as written, a slash at the end is not doubled, and a path stays in front of
  // downloads/.
  EXPECT_EQ(UpdateBaseUrl("upd.example:8080"), "http://upd.example:8080/downloads/");
  EXPECT_EQ(UpdateBaseUrl("https://upd.example"), "https://upd.example/downloads/");
  EXPECT_EQ(UpdateBaseUrl("HTTPS://upd.example:8443/"), "HTTPS://upd.example:8443/downloads/");
  EXPECT_EQ(UpdateBaseUrl("http://upd.example"), "http://upd.example/downloads/");
  EXPECT_EQ(UpdateBaseUrl("upd.example:8080/espelho/tarn/"),
            "http://upd.example:8080/espelho/tarn/downloads/");
  EXPECT_EQ(UpdateBaseUrl("https://upd.example/a"), "https://upd.example/a/downloads/");
}

TEST_F(FileDownloadTest, BlankedDestinationAndEmptyTitle) {
  context_.default_title = DownloadTitle::kNone;
  server_.Route("/downloads/files/sqlite3.def", TestHttpResponse::Ok("EXPORTS"));
  // The job names no title, so the default of the context applies, here the empty band. The blanks
  // around the folder must be gone before the file name is added.
  EXPECT_TRUE(FileDownload(
      context_, {"files/sqlite3.def", "  " + dest_.path() + " ", std::nullopt, true, false}));
  EXPECT_EQ(ReadFile(Final("sqlite3.def")), "EXPORTS");
  EXPECT_EQ(Events().at(0), "title:");
}

}  // namespace
}  // namespace tarnpro

namespace tarnpro {
namespace {

// A server that drips: the minimum rate ends archives and dependency files
// like a cut body (asked again from where they stopped, a few times), the
// deadline ends small files, and a transfer that keeps its pace is delivered.
TEST_F(FileDownloadTest, DrippingServerEndsLikeACutBody) {
  // The slow server sends 100 bytes a second, a quarter of this minimum. At that pace the 100000
  // bytes would take 1000 seconds, so finishing within the 30 seconds checked below means that the
  // rate ended the transfer.
  settings_.min_bytes_per_second = 400;
  settings_.rate_window_ms = 1000;
  TestHttpResponse slow = TestHttpResponse::Ok(Pattern(100000));
  slow.drip_bytes = 10;
  slow.drip_interval_ms = 100;  // 100 bytes a second
  // With ranges, each new request continues where the last one stopped, and the bytes already
  // written are kept.
  slow.ranges = true;
  server_.Route("/downloads/files/slow.exe", slow);
  // Longer than three windows, at 25 times the minimum.
  TestHttpResponse steady = TestHttpResponse::Ok(Pattern(30000));
  steady.drip_bytes = 500;
  steady.drip_interval_ms = 50;  // 10000 bytes a second
  server_.Route("/downloads/files/steady.txt", steady);

  const auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(Download("slow.exe"));
  // Bounded: the first request and five more, each ended by its own window.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(30000));
  const auto requests = server_.requests();
  EXPECT_EQ(std::count(requests.begin(), requests.end(), "/downloads/files/slow.exe"), 6);
  EXPECT_FALSE(FileExists(Final("slow.exe")));
  // What arrived stays in the partial file, as after a cut.
  const std::string partial = ReadFile(Partial("slow.exe"));
  EXPECT_GT(partial.size(), 0u);
  EXPECT_LT(partial.size(), 100000u);
  // The pieces of the six requests must join without a gap or an overlap, so the partial file has
  // to be an exact start of the pattern.
  EXPECT_EQ(partial, Pattern(100000).substr(0, partial.size()));
  EXPECT_TRUE(WindowHidden());

  // A window that measured too strictly would end this transfer as well. It must arrive whole in
  // spite of the minimum rate.
  EXPECT_TRUE(Download("steady.txt"));
  EXPECT_EQ(ReadFile(Final("steady.txt")) == Pattern(30000), true);
}

TEST_F(FileDownloadTest, SmallFilesEndAtTheirDeadline) {
  TransferLimits limits;
  // One byte every 50 ms gives about 30 bytes in 1.5 seconds, far below the limit of 65536. It is
  // therefore the deadline that ends the transfer, not the size.
  limits.deadline_ms = 1500;
  struct Case {
    const char* name;
    bool drip_head;
  };
  for (const Case& c : {Case{"body.txt", false}, Case{"head.txt", true}}) {
    SCOPED_TRACE(c.name);
    TestHttpResponse endless = TestHttpResponse::Ok("1.1.0.61\r\n");
    endless.framing = Framing::kNoLength;
    endless.endless = true;
    endless.drip_bytes = 1;
    endless.drip_interval_ms = 50;
    endless.drip_head = c.drip_head;
    // A head that alone outlasts the deadline several times over.
    if (c.drip_head) endless.headers.emplace_back("X-Filler", std::string(300, 'x'));
    server_.Route(std::string("/downloads/files/") + c.name, endless);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(FileDownload(
        context_, {std::string("files/") + c.name, dest_.path(), std::nullopt, true, false}, limits,
        65536));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(6000));
    EXPECT_FALSE(FileExists(Final(c.name)));
  }
}

TEST_F(FileDownloadTest, SmallFilesAboveTheirLimitAreNotDelivered) {
  TestHttpResponse endless = TestHttpResponse::Ok("");
  endless.framing = Framing::kNoLength;
  endless.endless = true;
  server_.Route("/downloads/files/endless.txt", endless);
  TestHttpResponse lying = TestHttpResponse::Ok(Pattern(100));
  // Announces 1 TiB but sends 100 bytes. The few bytes would fit the limit, but they are not the
  // announced body and must not be delivered.
  lying.announced_length = std::int64_t{1} << 40;
  server_.Route("/downloads/files/lying.txt", lying);
  // One byte above the limit, next to a file of exactly 65536 bytes that is still delivered.
  server_.Route("/downloads/files/big.txt", TestHttpResponse::Ok(Pattern(65537)));
  server_.Route("/downloads/files/fits.txt", TestHttpResponse::Ok(Pattern(65536)));
  for (const char* name : {"endless.txt", "lying.txt", "big.txt", "fits.txt"}) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(FileDownload(
        context_, {std::string("files/") + name, dest_.path(), std::nullopt, true, false},
        SmallFileTransferLimits(settings_), 65536));
    const bool fits = std::string(name) == "fits.txt";
    EXPECT_EQ(FileExists(Final(name)), fits);
    if (!fits) {
      // A refused body may leave a partial file, but never one larger than the limit.
      EXPECT_LE(ReadFile(Partial(name)).size(), 65536u);
    }
  }
}

TEST_F(FileDownloadTest, NamesWithHashOrPercentAskForThatFile) {
  for (const char* name : {"TarnPDV_1.1.0.58#2.txt", "TarnPDV_1%2E1.txt"}) {
    SCOPED_TRACE(name);
    // The body is the name itself, so the content shows which file was answered.
    server_.Route(std::string("/downloads/files/") + name, TestHttpResponse::Ok(name));
    EXPECT_TRUE(Download(name));
    EXPECT_EQ(server_.requests().back(), std::string("/downloads/files/") + name);
    ASSERT_TRUE(FileExists(Final(name)));
    EXPECT_EQ(ReadFile(Final(name)), name);
  }
}

}  // namespace
}  // namespace tarnpro
