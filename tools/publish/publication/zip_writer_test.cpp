#include "zip_writer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "base/error.h"
#include "base/fs_utf8.h"
#include "base/platform.h"
#include "formats/zip_reader.h"
#include "publish_test_support.h"
#include "support/small_disk.h"

namespace tarnpro::publish {
namespace {

std::string Compressible(std::size_t size) {
  std::string data;
  while (data.size() < size) data += "MZ TarnPro section " + std::to_string(data.size() % 977);
  data.resize(size);
  return data;
}

std::string Random(std::size_t size) {
  std::string data(size, '\0');
  std::uint32_t state = 12345;
  for (char& c : data) {
    state = state * 1103515245 + 12345;
    c = static_cast<char>(state >> 24);
  }
  return data;
}

// Members deflated and stored (incompressible), each of several blocks, an
// empty one and a UTF-8 name.
std::vector<ZipMember> Members() {
  return {
      {"TarnPro.exe", Compressible(300000), 1765843200},
      {"random.bin", Random(3 << 20), 1765843201},
      {"empty.txt", "", 1765843202},
      {"pasta/configuração.ini", "[a]\r\nb=1\r\n", 1765843203},
  };
}

// Members deflated and stored (incompressible), an empty one and a UTF-8
// name come back whole through the launcher's own reader.
TEST(ZipWriterTest, ArchivesUnpackWithTheLaunchersReader) {
  const std::vector<ZipMember> members = Members();
  TempDir dir;
  const std::string archive = dir.file("a.zip");
  WriteFile(archive, MakeZip(members));
  const std::vector<ZipEntryInfo> entries = ListZipEntries(archive);
  ASSERT_EQ(entries.size(), members.size());
  EXPECT_EQ(entries[0].method, 8);
  EXPECT_LT(entries[0].compressed_size, 100000u);
  EXPECT_EQ(entries[1].method, 0);
  for (std::size_t i = 0; i < members.size(); ++i) {
    EXPECT_EQ(entries[i].name, members[i].name);
    EXPECT_EQ(entries[i].size, members[i].data.size());
  }
  EXPECT_TRUE(ZipNamesStayInside(archive));
  ExtractZip(archive, dir.file("out"));
  for (const ZipMember& member : members) {
    std::string local = member.name;
    for (char& c : local) c = c == '/' ? kPathSeparator : c;
    EXPECT_EQ(ReadFile(dir.file("out") + kPathSeparator + local), member.data) << member.name;
  }
}

// The archive written from files, block by block, holds the very bytes of
// the one made in memory: deflated, stored after a deflate that did not
// shrink (cut back on the disk), empty, and a header filled in afterwards.
TEST(ZipWriterTest, AnArchiveWrittenFromFilesIsTheOneMadeInMemory) {
  const std::vector<ZipMember> members = Members();
  TempDir dir;
  std::vector<ZipFileMember> files;
  for (std::size_t i = 0; i < members.size(); ++i) {
    const std::string path = dir.file("member" + std::to_string(i));
    WriteFile(path, members[i].data);
    files.push_back({members[i].name, path, members[i].unix_time});
  }
  const std::string archive = dir.file("written.zip");
  WriteFile(archive, "bytes of an earlier archive, longer than nothing");
  WriteZipFile(files, archive);
  EXPECT_EQ(ReadFile(archive), MakeZip(members));
  // One alone, stored: the deflate it tried is cut off the end of the file.
  WriteZipFile({files[1]}, archive);
  EXPECT_EQ(ReadFile(archive), MakeZip({members[1]}));
  EXPECT_EQ(ListZipEntries(archive).at(0).method, 0);
  EXPECT_THROW(WriteZipFile({{"missing.exe", dir.file("missing"), 0}}, archive), Error);
}

// A member that does not shrink is read twice (deflated, then stored):
// one rewritten meanwhile at the same size, as a build being linked again
// is, is an Error, never an archive whose CRC no reader accepts.
TEST(ZipWriterTest, AStoredMemberRewrittenWhileItIsArchivedIsAnError) {
  TempDir dir;
  const std::string member = dir.file("TarnPro.exe");
  WriteFile(member, Random(4 << 20));
  std::atomic<bool> writing{true};
  std::thread rewriter([&] {
    std::fstream file(PathFromUtf8(member), std::ios::binary | std::ios::in | std::ios::out);
    for (std::uint32_t round = 0; writing; ++round) {
      file.seekp(0);
      file.write(reinterpret_cast<const char*>(&round), sizeof round);
      file.flush();
    }
  });
  const std::string archive = dir.file("a.zip");
  std::string error;
  try {
    WriteZipFile({{"TarnPro.exe", member, 1765843200}}, archive);
  } catch (const Error& e) {
    error = e.what();
  }
  writing = false;
  rewriter.join();
  if (error.empty()) {
    EXPECT_NO_THROW(ExtractZip(archive, dir.file("out"))) << "an archive that does not unpack";
  } else {
    EXPECT_NE(error.find("TarnPro.exe changed while it was archived"), std::string::npos) << error;
  }
}

// A member of 4 GiB or more does not fit an archive without ZIP64 (its
// size would read as ZIP64's mark): refused, saying so, before a byte of
// it is read.
TEST(ZipWriterTest, AMemberOf4GiBOrMoreIsRefused) {
  TempDir dir;
  for (const std::uintmax_t size : {std::uintmax_t{0xFFFFFFFF}, std::uintmax_t{1} << 32}) {
    SCOPED_TRACE(size);
    const std::string member = dir.file("TarnPro.exe");
    WriteFile(member, "MZ");
    std::filesystem::resize_file(PathFromUtf8(member), size);  // sparse
    try {
      WriteZipFile({{"TarnPro.exe", member, 1765843200}}, dir.file("a.zip"));
      ADD_FAILURE() << "no error";
    } catch (const Error& e) {
      EXPECT_NE(std::string(e.what()).find("TarnPro.exe is 4 GiB or larger"), std::string::npos)
          << e.what();
    }
  }
}

// A disk that fills while the archive is written is an Error naming the
// archive, not an archive cut short.
TEST(ZipWriterTest, AFullDiskIsAnError) {
  test_support::SmallDiskDir disk;
  if (disk.path().empty()) GTEST_SKIP() << disk.why_missing();
  TempDir dir;
  const std::string member = dir.file("big.bin");
  WriteFile(member, Random(static_cast<std::size_t>(test_support::SmallDiskDir::size()) + 65536));
  const std::string archive = disk.file("big.zip");
  try {
    WriteZipFile({{"big.bin", member, 1765843200}}, archive);
    ADD_FAILURE() << "no error on a full disk";
  } catch (const Error& e) {
    EXPECT_NE(std::string(e.what()).find(archive), std::string::npos) << e.what();
  }
}

TEST(ZipWriterTest, DosTimesKeepLocalTimeAndClampOldDates) {
  const std::time_t when = 1765843207;  // an odd second
  std::tm local{};
#if defined(_WIN32)
  localtime_s(&local, &when);
#else
  localtime_r(&when, &local);
#endif
  const std::uint32_t dos = DosDateTime(when);
  EXPECT_EQ(dos >> 25, static_cast<std::uint32_t>(local.tm_year + 1900 - 1980));
  EXPECT_EQ((dos >> 21) & 15, static_cast<std::uint32_t>(local.tm_mon + 1));
  EXPECT_EQ((dos >> 16) & 31, static_cast<std::uint32_t>(local.tm_mday));
  EXPECT_EQ((dos >> 11) & 31, static_cast<std::uint32_t>(local.tm_hour));
  EXPECT_EQ((dos >> 5) & 63, static_cast<std::uint32_t>(local.tm_min));
  EXPECT_EQ((dos & 31) * 2, static_cast<std::uint32_t>(local.tm_sec & ~1));
  EXPECT_EQ(DosDateTime(0), (1u << 21) | (1u << 16));  // 1980-01-01 00:00:00
}

#if TARNPRO_POSIX
// Another reader (Python's zipfile) agrees on content, CRC and time stamp.
TEST(ZipWriterTest, PythonReadsTheArchive) {
  TempDir dir;
  const std::string archive = dir.file("p.zip");
  WriteFile(archive, MakeZip({{"TarnPDV.exe", Compressible(50000), 1765843200}}));
  const std::string script =
      "import sys, time, zipfile\n"
      "z = zipfile.ZipFile(sys.argv[1])\n"
      "assert z.testzip() is None\n"
      "info = z.getinfo('TarnPDV.exe')\n"
      "assert info.file_size == 50000, info.file_size\n"
      "assert info.date_time == time.localtime(1765843200)[:6], info.date_time\n";
  WriteFile(dir.file("check.py"), script);
  const std::string command = "python3 '" + dir.file("check.py") + "' '" + archive + "'";
  EXPECT_EQ(std::system(command.c_str()), 0);
}
#endif

}  // namespace
}  // namespace tarnpro::publish
