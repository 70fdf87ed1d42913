#include "formats/zip_reader.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <span>

#include "base/error.h"
#include "base/fs_utf8.h"
#include "base/platform.h"
#include "formats/cp437.h"
#include "formats/name_case.h"
#include "formats/zip_entry_writer.h"
#include "formats/zip_names.h"
#include "support/small_disk.h"
#include "support/temp_dir.h"

namespace tarnpro {
namespace {

using test_support::ReadFile;
using test_support::TempDir;
using test_support::WriteFile;
namespace fs = std::filesystem;

// The bytes make_fixtures.py puts in the archives.
std::string LcgBytes(std::size_t count) {
  std::uint32_t x = 12345;
  std::string out;
  for (std::size_t i = 0; i < count; ++i) {
    x = x * 1103515245u + 12345u;
    out += static_cast<char>((x >> 16) & 0xFF);
  }
  return out;
}

std::string Repeat(const std::string& text, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += text;
  return out;
}

const std::map<std::string, std::string>& Tree() {
  static const std::map<std::string, std::string> tree = {
      {"leia-me.txt", Repeat("Olá, mundo!\n", 50000)},
      {"pasta/sub/dados.bin", LcgBytes(3000)},
      {"vazio.txt", ""},
  };
  return tree;
}

std::string SourceDir() {
  const char* dir = std::getenv("TARNPRO_SOURCE_DIR");
  return dir ? dir : ".";
}

// Regular files below a folder, as "/" separated relative UTF-8 names.
std::set<std::string> FilesBelow(const std::string& folder) {
  std::set<std::string> files;
  const fs::path root = PathFromUtf8(folder);
  for (const auto& item : fs::recursive_directory_iterator(root)) {
    if (!item.is_regular_file()) continue;
    const std::u8string name = item.path().lexically_relative(root).generic_u8string();
    files.insert(std::string(name.begin(), name.end()));
  }
  return files;
}

bool FolderIsEmpty(const std::string& folder) { return fs::is_empty(PathFromUtf8(folder)); }

// The committed archives, and on the host a set made right now by the tools
// themselves, so that both builds test the same files and the host also
// tests what today's tools write.
class ZipReaderTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    folders_.push_back(SourceDir() + "/tests/fixtures/zip/");
#if TARNPRO_POSIX
    fresh_ = new TempDir("zip-fresh");
    const std::string command = "python3 '" + SourceDir() +
                                "/tests/fixtures/zip/make_fixtures.py' '" + fresh_->path() + "'";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    folders_.push_back(fresh_->with_separator());
#endif
  }
  static void TearDownTestSuite() {
    delete fresh_;
    fresh_ = nullptr;
    folders_.clear();
  }

  static std::vector<std::string> folders_;
  static TempDir* fresh_;
};
std::vector<std::string> ZipReaderTest::folders_;
TempDir* ZipReaderTest::fresh_ = nullptr;

TEST_F(ZipReaderTest, UnpacksArchivesOfEveryTool) {
  const std::set<std::string> stored_only = {"pasta/sub/dados.bin", "vazio.txt"};
  const std::map<std::string, std::set<std::string>> archives = {
      {"zip.zip", {}},     {"zip-pipe.zip", {}},           {"zip64.zip", {}},
      {"7z.zip", {}},      {"py-deflated.zip", {}},        {"py-zip64.zip", {}},
      {"py-pipe.zip", {}}, {"py-stored.zip", stored_only},
  };
  for (const auto& folder : folders_) {
    for (const auto& [archive, subset] : archives) {
      SCOPED_TRACE(folder + archive);
      const std::string path = folder + archive;
      std::set<std::string> expected;
      for (const auto& [name, bytes] : Tree()) {
        if (subset.empty() || subset.count(name)) expected.insert(name);
      }
      std::set<std::string> listed;
      for (const auto& entry : ListZipEntries(path)) {
        EXPECT_FALSE(entry.encrypted);
        if (entry.is_folder) continue;
        listed.insert(entry.name);
        EXPECT_EQ(entry.size, Tree().at(entry.name).size()) << entry.name;
      }
      EXPECT_EQ(listed, expected);
      EXPECT_TRUE(ZipNamesStayInside(path));

      TempDir out("Área de Trabalho");
      ExtractZip(path, out.path());
      EXPECT_EQ(FilesBelow(out.path()), expected);
      for (const auto& name : expected)
        EXPECT_EQ(ReadFile(out.file(name)), Tree().at(name)) << name;
      EXPECT_TRUE(FolderExists(out.file("pasta/vazia")));
    }
  }
}

TEST_F(ZipReaderTest, DecodesNamesByFlagUnicodeFieldOrCodePage) {
  struct Case {
    const char* archive;
    const char* listed;
    const char* written;
    const char* content;
  };
  const Case cases[] = {
      {"names-utf8.zip", "Área/Suíte.txt", "Área/Suíte.txt", "Suíte\n"},
      {"names-infozip.zip", "Área/Suíte.txt", "Área/Suíte.txt", "Suíte\n"},
      {"names-unicode-field.zip", "Área/Suíte.txt", "Área/Suíte.txt", "Suíte\n"},
      {"names-cp437.zip", "café.txt", "café.txt", "café\n"},
      {"names-dots.zip", "a/../b.txt", "b.txt", "b\n"},
  };
  for (const auto& folder : folders_) {
    for (const auto& c : cases) {
      SCOPED_TRACE(folder + c.archive);
      const auto entries = ListZipEntries(folder + c.archive);
      ASSERT_FALSE(entries.empty());
      EXPECT_EQ(entries[0].name, c.listed);
      TempDir out;
      ExtractZip(folder + c.archive, out.with_separator());
      EXPECT_EQ(ReadFile(out.file(c.written)), c.content);
    }
  }
}

TEST_F(ZipReaderTest, RefusesNamesLeadingOutBeforeWritingAnything) {
  for (const auto& folder : folders_) {
    for (const char* archive : {"unsafe-parent.zip", "unsafe-absolute.zip", "unsafe-drive.zip",
                                "unsafe-deep.zip", "unsafe-backslash.zip"}) {
      SCOPED_TRACE(folder + archive);
      EXPECT_FALSE(ZipNamesStayInside(folder + archive));
      TempDir parent;
      const std::string out = parent.file("destino");
      EXPECT_THROW(ExtractZip(folder + archive, out), Error);
      // Not even the harmless first entry is written.
      EXPECT_EQ(FilesBelow(parent.path()), std::set<std::string>{});
    }
  }
}

// Entries that Windows would write to one file, or that share their data,
// make the whole archive refused before anything is written.
TEST_F(ZipReaderTest, RefusesCollidingOrOverlappingEntriesBeforeWritingAnything) {
  for (const auto& folder : folders_) {
    for (const char* archive :
         {"collide-case.zip", "collide-accent.zip", "collide-folder.zip", "overlap.zip"}) {
      SCOPED_TRACE(folder + archive);
      EXPECT_FALSE(ZipNamesStayInside(folder + archive));
      TempDir parent;
      EXPECT_THROW(ExtractZip(folder + archive, parent.file("destino")), Error);
      EXPECT_EQ(FilesBelow(parent.path()), std::set<std::string>{});
    }
  }
}

TEST_F(ZipReaderTest, EncryptedEntryRaisesAndWritesNothing) {
  for (const auto& folder : folders_) {
    const std::string path = folder + "encrypted.zip";
    const auto entries = ListZipEntries(path);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_TRUE(entries[0].encrypted);
    TempDir out;
    EXPECT_THROW(ExtractZip(path, out.path()), Error);
    EXPECT_TRUE(FolderIsEmpty(out.path()));
  }
}

// Offset of the central (or local) header of the named entry.
std::size_t HeaderOf(const std::string& bytes, const std::string& name, bool central) {
  const std::string signature =
      central ? std::string("PK\x01\x02", 4) : std::string("PK\x03\x04", 4);
  const std::size_t name_at = central ? 46 : 30;
  for (std::size_t at = bytes.find(signature); at != std::string::npos;
       at = bytes.find(signature, at + 1)) {
    if (bytes.compare(at + name_at, name.size(), name) == 0) return at;
  }
  ADD_FAILURE() << "no header for " << name;
  return 0;
}

void Put32(std::string& bytes, std::size_t at, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

std::size_t EndRecord(const std::string& bytes) {
  return bytes.rfind(std::string("PK\x05\x06", 4));
}

TEST_F(ZipReaderTest, DamagedArchivesRaiseAndLeaveNothingBehind) {
  // leia-me.txt is the first entry of zip.zip, so no case may leave any file.
  const std::string original = ReadFile(folders_[0] + "zip.zip");
  ASSERT_FALSE(original.empty());
  const std::string name = "leia-me.txt";
  const std::map<std::string, std::function<void(std::string&)>> damages = {
      {"empty", [](std::string& z) { z.clear(); }},
      {"not an archive", [](std::string& z) { z = LcgBytes(5000); }},
      {"cut in half", [](std::string& z) { z.resize(z.size() / 2); }},
      {"end record cut", [](std::string& z) { z.resize(z.size() - 10); }},
      {"crc flipped", [&](std::string& z) { z[HeaderOf(z, name, true) + 16] ^= 0x01; }},
      {"data flipped",
       [&](std::string& z) { z[HeaderOf(z, name, false) + 30 + name.size() + 40] ^= 0x55; }},
      {"directory out of range", [](std::string& z) { Put32(z, EndRecord(z) + 16, 0x7FFFFFF0); }},
      {"directory size too big", [](std::string& z) { Put32(z, EndRecord(z) + 12, 0x00FFFFFF); }},
      {"local header out of range",
       [&](std::string& z) { Put32(z, HeaderOf(z, name, true) + 42, 0x7FFFFFF0); }},
      {"local header missing", [&](std::string& z) { z[HeaderOf(z, name, false)] = 'X'; }},
      {"size smaller", [&](std::string& z) { Put32(z, HeaderOf(z, name, true) + 24, 1000); }},
      {"size larger", [&](std::string& z) { Put32(z, HeaderOf(z, name, true) + 24, 700000); }},
      {"compressed size smaller",
       [&](std::string& z) { Put32(z, HeaderOf(z, name, true) + 20, 100); }},
      {"compressed size larger",
       [&](std::string& z) { Put32(z, HeaderOf(z, name, true) + 20, 4000); }},
      {"unsupported method", [&](std::string& z) { z[HeaderOf(z, name, true) + 10] = 12; }},
  };
  for (const auto& [label, damage] : damages) {
    SCOPED_TRACE(label);
    std::string bytes = original;
    damage(bytes);
    TempDir parent;
    WriteFile(parent.file("a.zip"), bytes);
    EXPECT_THROW(ExtractZip(parent.file("a.zip"), parent.file("destino")), Error);
    EXPECT_EQ(FilesBelow(parent.path()), std::set<std::string>{"a.zip"});
  }
  TempDir parent;
  EXPECT_THROW(ListZipEntries(parent.file("missing.zip")), Error);
  EXPECT_THROW(ZipNamesStayInside(parent.file("missing.zip")), Error);
}

TEST_F(ZipReaderTest, ReplacesFilesCreatesFoldersAndKeepsTimes) {
  TempDir out;
  WriteFile(out.file("leia-me.txt"), std::string(700000, 'x'));  // longer than the new one
  ExtractZip(folders_[0] + "zip.zip", out.with_separator());
  EXPECT_EQ(ReadFile(out.file("leia-me.txt")), Tree().at("leia-me.txt"));
  EXPECT_EQ(ReadFile(out.file("pasta/sub/dados.bin")), Tree().at("pasta/sub/dados.bin"));
  const auto written = fs::last_write_time(PathFromUtf8(out.file("leia-me.txt")));
  const auto expected = std::chrono::file_clock::from_sys(
      std::chrono::sys_seconds{std::chrono::seconds{1577934246}});  // 2020-01-02 03:04:06 UTC
  EXPECT_EQ(std::chrono::duration_cast<std::chrono::seconds>(written - expected).count(), 0);

  // A file standing where the archive needs a folder cannot be replaced by one.
  TempDir blocked;
  WriteFile(blocked.file("pasta"), "file");
  EXPECT_THROW(ExtractZip(folders_[0] + "zip.zip", blocked.path()), Error);
}

void Put16(std::string& bytes, std::uint16_t value) {
  bytes += static_cast<char>(value & 0xFF);
  bytes += static_cast<char>(value >> 8);
}
void Append32(std::string& bytes, std::uint32_t value) {
  Put16(bytes, static_cast<std::uint16_t>(value & 0xFFFF));
  Put16(bytes, static_cast<std::uint16_t>(value >> 16));
}

// A stored, UTF-8 flagged archive of the files, in this order.
std::string StoredArchive(const std::vector<std::pair<std::string, std::string>>& files) {
  std::string data, directory;
  for (const auto& [name, content] : files) {
    const auto crc =
        static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const unsigned char*>(content.data()),
                                         static_cast<unsigned>(content.size())));
    const auto offset = static_cast<std::uint32_t>(data.size());
    const auto size = static_cast<std::uint32_t>(content.size());
    const auto name_size = static_cast<std::uint16_t>(name.size());
    Append32(data, 0x04034b50);
    for (int v : {20, 1 << 11, 0, 0, 0x21}) Put16(data, static_cast<std::uint16_t>(v));
    for (std::uint32_t v : {crc, size, size}) Append32(data, v);
    Put16(data, name_size);
    Put16(data, 0);
    data += name + content;
    Append32(directory, 0x02014b50);
    for (int v : {20, 20, 1 << 11, 0, 0, 0x21}) Put16(directory, static_cast<std::uint16_t>(v));
    for (std::uint32_t v : {crc, size, size}) Append32(directory, v);
    for (int v : {int{name_size}, 0, 0, 0, 0}) Put16(directory, static_cast<std::uint16_t>(v));
    Append32(directory, 0);
    Append32(directory, offset);
    directory += name;
  }
  const auto count = static_cast<std::uint16_t>(files.size());
  std::string end;
  Append32(end, 0x06054b50);
  for (int v : {0, 0, int{count}, int{count}}) Put16(end, static_cast<std::uint16_t>(v));
  Append32(end, static_cast<std::uint32_t>(directory.size()));
  Append32(end, static_cast<std::uint32_t>(data.size()));
  Put16(end, 0);
  return data + directory + end;
}

// A directory of many entries is read in pieces; records that straddle two
// pieces, and the check of their number at the end, must come out the same.
TEST(ZipDirectoryTest, ManyEntriesAreStreamedFromTheDirectory) {
  std::vector<std::pair<std::string, std::string>> files;
  for (int i = 0; i < 4000; ++i) {
    const std::string n = std::to_string(i);
    files.emplace_back("pasta-" + std::to_string(i / 1000) + "/arquivo com um nome bem comprido " +
                           std::string(i % 97, 'x') + n + ".txt",
                       "conte\xC3\xBA"
                       "do " +
                           n);
  }
  const std::string archive = StoredArchive(files);
  TempDir dir;
  WriteFile(dir.file("muitos.zip"), archive);
  const auto entries = ListZipEntries(dir.file("muitos.zip"));
  ASSERT_EQ(entries.size(), files.size());
  for (std::size_t i = 0; i < files.size(); ++i) ASSERT_EQ(entries[i].name, files[i].first);
  EXPECT_TRUE(ZipNamesStayInside(dir.file("muitos.zip")));
  ExtractZip(dir.file("muitos.zip"), dir.file("out"));
  for (std::size_t i = 0; i < files.size(); i += 7) {
    ASSERT_EQ(ReadFile(dir.file("out/" + files[i].first)), files[i].second) << files[i].first;
  }
  EXPECT_EQ(FilesBelow(dir.file("out")).size(), files.size());

  // One name leading out, as the very last entry: nothing is written.
  files.emplace_back("../fora.txt", "x");
  WriteFile(dir.file("fora.zip"), StoredArchive(files));
  EXPECT_FALSE(ZipNamesStayInside(dir.file("fora.zip")));
  EXPECT_THROW(ExtractZip(dir.file("fora.zip"), dir.file("nada")), Error);
  EXPECT_FALSE(FolderExists(dir.file("nada")));

  // An end record that counts one entry fewer than the directory holds.
  std::string miscounted = archive;
  const std::size_t end = EndRecord(miscounted);
  Put32(miscounted, end + 8, 3999 | (3999u << 16));  // one fewer, on disk and in all
  WriteFile(dir.file("contagem.zip"), miscounted);
  EXPECT_THROW(ListZipEntries(dir.file("contagem.zip")), Error);
  EXPECT_THROW(ExtractZip(dir.file("contagem.zip"), dir.file("nada")), Error);
  EXPECT_FALSE(FolderExists(dir.file("nada")));
}

// Names that Windows folds together or takes for a short-name alias make
// the whole archive refused before anything is written.
TEST(ZipDirectoryTest, NamesWindowsWouldWriteToOneFileAreRefused) {
  const std::vector<std::vector<std::string>> refused = {
      {"leia-me.txt", "\xE1\xBA\xA1.txt", "\xE1\xBA\xA0.txt"},  // ạ Ạ
      {"leia-me.txt", "\xD2\x91/a", "\xD2\x90/b", "\xD2\x90"},  // ґ/a, Ґ/b, then a file Ґ
      {"leia-me.txt", "longfile.txt", "LONGFI~1.TXT"},
  };
  for (const auto& names : refused) {
    std::vector<std::pair<std::string, std::string>> files;
    for (const auto& name : names)
      files.emplace_back(name,
                         "conte\xC3\xBA"
                         "do");
    TempDir dir;
    WriteFile(dir.file("a.zip"), StoredArchive(files));
    SCOPED_TRACE(names.back());
    EXPECT_FALSE(ZipNamesStayInside(dir.file("a.zip")));
    EXPECT_THROW(ExtractZip(dir.file("a.zip"), dir.file("destino")), Error);
    EXPECT_FALSE(FolderExists(dir.file("destino")));
  }
}

TEST(ZipDirectoryTest, StatedSizes) {
  TempDir dir;
  WriteFile(dir.file("a.zip"), StoredArchive({{"TarnPDV.exe", std::string(3000, 'x')},
                                              {"pasta/TarnPDV.exe", std::string(500, 'y')},
                                              {"leia-me.txt", std::string(20, 'z')}}));
  const ZipStatedSizes sizes = ZipStatedSize(dir.file("a.zip"), "tarnpdv.EXE");
  EXPECT_EQ(sizes.total, 3520u);
  EXPECT_EQ(sizes.top_level_file, 3000u);
  EXPECT_EQ(ZipStatedSize(dir.file("a.zip"), "TarnPro.exe").top_level_file, 0u);
}

using NamedFiles = std::vector<std::pair<std::string, std::string>>;

// Files named prefix000.txt, prefix001.txt... of a few hundred bytes each, as
// archives of many small files hold them.
NamedFiles SmallFiles(const std::string& prefix, int count) {
  NamedFiles files;
  for (int i = 0; i < count; ++i) {
    std::string number = std::to_string(i);
    number.insert(0, 3 - std::min<std::size_t>(3, number.size()), '0');
    files.emplace_back(prefix + number + ".txt", Repeat("registro " + number + "\n", 30));
  }
  return files;
}

// Hands the files to a writer as ExtractZip does, on a second thread or on
// this one; an entry named in cut_entry fails halfway, as damaged data does.
void WriteThrough(const NamedFiles& files, const std::string& folder, bool beside,
                  const std::string& cut_entry = "") {
  ZipEntryWriter out(folder, beside);
  for (const auto& [name, content] : files) {
    out.BeginFile(name);
    const std::size_t length = name == cut_entry ? content.size() / 2 : content.size();
    for (std::size_t at = 0; at < length;) {
      const std::span<unsigned char> room = out.Room();
      const std::size_t count = std::min(room.size(), length - at);
      std::memcpy(room.data(), content.data() + at, count);
      out.Wrote(count);
      at += count;
    }
    if (name == cut_entry) throw Error("dados cortados em " + name);
    out.EndFile(std::nullopt);
  }
  out.Finish();
}

// Whatever stops an unpack part way, on the writing thread (a folder or a
// file that cannot be made, a disk that fills) or on the reading one
// (damaged data), ends it the same way: an Error, the entries before the
// failed one whole on the disk, the failed one gone, nothing after it.
TEST(ZipWriteFailureTest, EntriesBeforeTheFailureStayWholeAndNothingFollows) {
  test_support::SmallDiskDir disk;
  struct Case {
    std::string label;
    NamedFiles files;  // in archive order
    std::function<void(const std::string& destination)> prepare;
    std::string failing;   // the entry that fails; "" when any may
    std::string message;   // what the Error says
    bool damaged = false;  // its data, not the disk, fails
    bool on_small_disk = false;
  };
  const NamedFiles before = SmallFiles("antes/f", 150);
  const NamedFiles after = SmallFiles("depois/f", 150);
  const auto around = [&](const NamedFiles& middle) {
    NamedFiles files = before;
    files.insert(files.end(), middle.begin(), middle.end());
    files.insert(files.end(), after.begin(), after.end());
    return files;
  };
  NamedFiles large;  // 4 MiB, twice what the small disk holds
  for (int i = 0; i < 40; ++i) {
    large.emplace_back("grande/f" + std::to_string(100 + i) + ".bin",
                       LcgBytes(100 * 1024 + static_cast<std::size_t>(i)));
  }
  const std::vector<Case> cases = {
      {"a file stands where a folder is needed", around({{"bloqueada/x.txt", "x"}}),
       [](const std::string& d) { WriteFile(d + "/bloqueada", "arquivo"); }, "bloqueada/x.txt",
       "Não foi possível criar a pasta"},
      {"a folder stands at a file's name", around({{"antes/pasta.txt", "x"}}),
       [](const std::string& d) { fs::create_directories(PathFromUtf8(d + "/antes/pasta.txt")); },
       "antes/pasta.txt", "Não foi possível gravar o arquivo"},
      {"the disk fills", large, [](const std::string&) {}, "", "Não foi possível gravar o arquivo",
       false, true},
      {"damaged data", around({{"meio.txt", Repeat("meio\n", 2000)}}), [](const std::string&) {},
       "meio.txt", "", true},
  };
  for (const Case& c : cases) {
    for (const bool beside : {true, false}) {
      for (const bool through_archive : {true, false}) {
        SCOPED_TRACE(c.label + (beside ? ", beside" : ", one thread") +
                     (through_archive ? ", ExtractZip" : ", writer"));
        // Without the small disk (not root) only that row is left out.
        if (c.on_small_disk && disk.path().empty()) continue;
        // ExtractZip picks its own threads: once is enough.
        if (through_archive && !beside) continue;
        TempDir dir;
        const std::string destination =
            c.on_small_disk ? disk.file("destino") : dir.file("destino");
        fs::create_directories(PathFromUtf8(destination));
        c.prepare(destination);
        const std::set<std::string> prepared = FilesBelow(destination);
        try {
          if (through_archive) {
            std::string archive = StoredArchive(c.files);
            // Flips a byte of the failing entry's stored data: its CRC-32 no longer holds.
            if (c.damaged)
              archive[HeaderOf(archive, c.failing, false) + 30 + c.failing.size() + 5] ^= 1;
            WriteFile(dir.file("a.zip"), archive);
            ExtractZip(dir.file("a.zip"), destination);
          } else {
            WriteThrough(c.files, destination, beside, c.damaged ? c.failing : "");
          }
          ADD_FAILURE() << "no error";
        } catch (const Error& error) {
          EXPECT_NE(std::string(error.what()).find(c.message), std::string::npos) << error.what();
        }
        // The files written are the entries in order up to the failed one, each whole.
        std::set<std::string> written = FilesBelow(destination);
        for (const auto& file : prepared) written.erase(file);
        std::size_t whole = 0;
        while (whole < c.files.size() && written.count(c.files[whole].first) != 0) {
          EXPECT_EQ(ReadFile(destination + "/" + c.files[whole].first), c.files[whole].second)
              << c.files[whole].first;
          ++whole;
        }
        EXPECT_EQ(written.size(), whole) << "a file past the first missing one";
        EXPECT_LT(whole, c.files.size());
        if (!c.failing.empty()) {
          EXPECT_EQ(whole, before.size());
          EXPECT_EQ(c.files[whole].first, c.failing);
        }
        std::error_code ignored;
        fs::remove_all(PathFromUtf8(destination), ignored);
      }
    }
  }
}

TEST(ZipNamesTest, RelativePathRules) {
  const std::map<std::string, std::optional<std::string>> cases = {
      {"a.txt", "a.txt"},
      {"pasta/sub/", "pasta/sub"},
      {"./a//b/", "a/b"},
      {"a\\b.txt", "a/b.txt"},
      {"a/../b.txt", "b.txt"},
      {"a/..", ""},
      {"a/b/../c", "a/c"},
      {"a/b/c/../../d/./e", "a/d/e"},
      {"a/b/../../c", "c"},
      {"CONOUT$X", "CONOUT$X"},
      {"NULL.txt", "NULL.txt"},
      {"Área/Suíte.txt", "Área/Suíte.txt"},
      {"CONSOLE.txt", "CONSOLE.txt"},
      {"COM10", "COM10"},
      {"..x/y..z", "..x/y..z"},
      {"", std::nullopt},
      {"..", std::nullopt},
      {"../x", std::nullopt},
      {"a/../../x", std::nullopt},
      {"a\\..\\..\\x", std::nullopt},
      {"/abs", std::nullopt},
      {"\\abs", std::nullopt},
      {"\\\\server\\share\\x", std::nullopt},
      {"C:x", std::nullopt},
      {"C:/x", std::nullopt},
      {"TarnPro.exe:stream", std::nullopt},
      {"a?b", std::nullopt},
      {"a*b", std::nullopt},
      {"a<b>", std::nullopt},
      {"a|b", std::nullopt},
      {"a\"b", std::nullopt},
      {std::string("a\0b", 3), std::nullopt},
      {"a\nb", std::nullopt},
      {"a\x7f", std::nullopt},
      {"\xff.txt", std::nullopt},
      {"\xc3\x28", std::nullopt},
      {"\xc0\xaf", std::nullopt},      // overlong "/"
      {"\xed\xa0\x80", std::nullopt},  // surrogate
      {"a./b", std::nullopt},
      {"a /b", std::nullopt},
      {"...", std::nullopt},
      {".. /x", std::nullopt},
      {"CON", std::nullopt},
      {"pasta/nul.txt", std::nullopt},
      {"aux .log", std::nullopt},
      {"com1", std::nullopt},
      {"LPT9.dat", std::nullopt},
      {"COM\xc2\xb9", std::nullopt},
      {"conout$", std::nullopt},
      {"CONOUT$ .txt", std::nullopt},
      {"x/LPT\xc2\xb3.log", std::nullopt},
      {"a/b/../../..", std::nullopt},
  };
  for (const auto& [name, expected] : cases) {
    EXPECT_EQ(ZipEntryRelativePath(name), expected) << name;
  }
}

// The pairs NTFS folds together, and some it keeps apart, through the
// system's own table on Windows (under Wine) and ICU's on the host.
TEST(ZipNamesTest, CaseFoldedAsWindowsComparesNames) {
  const std::pair<const char*, const char*> same[] = {
      {"TarnPDV.exe", "tarnpdv.EXE"},
      {"\xC3\x81rea/Su\xC3\xADte.txt", "\xC3\xA1REA/SU\xC3\x8DTE.TXT"},  // Área/Suíte
      {"\xC3\xA7\xC3\xA3o\xC3\xBF", "\xC3\x87\xC3\x83O\xC5\xB8"},        // ção ÿ / ÇÃOŸ
      {"\xC5\x82\xC4\x8D", "\xC5\x81\xC4\x8C"},                          // łč / ŁČ
      {"\xCF\x83", "\xCE\xA3"},                                          // σ / Σ
      {"\xD0\xB4\xD1\x91", "\xD0\x94\xD0\x81"},                          // дё / ДЁ
      {"\xE1\xBA\xA1", "\xE1\xBA\xA0"},                                  // ạ / Ạ
      {"\xD5\xA1", "\xD4\xB1"},                                          // ա / Ա
      {"\xCE\xAC", "\xCE\x86"},                                          // ά / Ά
      {"\xC6\x80", "\xC9\x83"},                                          // ƀ / Ƀ
      {"\xD2\x91", "\xD2\x90"},                                          // ґ / Ґ
      {"\xEF\xBD\x81", "\xEF\xBC\xA1"},                                  // ａ / Ａ
  };
  for (const auto& [a, b] : same) {
    EXPECT_EQ(FoldNameCase(a), FoldNameCase(b)) << a << " " << b;
  }
  const std::pair<const char*, const char*> different[] = {
      {"a.txt", "b.txt"},
      {"a/b", "a.b"},
      {"\xC3\xB7", "\xC3\x97"},  // ÷ ×
      {"e", "\xC3\xA9"},
      {"\xC3\x9F", "SS"},  // ß: one unit never becomes two
      // Capitals that are not these units' own: Windows keeps them apart.
      {"\xCF\x82", "\xCE\xA3"},  // ς Σ
      {"\xC4\xB1", "I"},         // ı I
      {"\xC5\xBF", "S"},         // ſ S
  };
  for (const auto& [a, b] : different) {
    EXPECT_NE(FoldNameCase(a), FoldNameCase(b)) << a << " " << b;
  }
  // One unit for one unit, surrogate pairs kept.
  EXPECT_EQ(FoldNameCase("\xF0\x90\x90\xA8x").size(), 3u);
}

TEST(ZipNamesTest, Cp437UpperHalfAndAscii) {
  EXPECT_EQ(Cp437ToUtf8("caf\x82.txt"), "café.txt");
  EXPECT_EQ(Cp437ToUtf8("\x80\x9e\xa0\xb0\xe1\xff"), "Ç₧á░ß\xc2\xa0");
  EXPECT_EQ(Cp437ToUtf8(std::string("a\0/", 3)), std::string("a\0/", 3));
}

}  // namespace
}  // namespace tarnpro

namespace tarnpro {
namespace {

// The general error handler shows these messages in a box: a name from the
// archive is cut like any outside text and cannot break the message's lines.
TEST(ZipReaderMessages, AnEntryNameIsCutAndCannotForgeLines) {
  TempDir dir;
  const std::string name = "../" + std::string(300, 'n') + "\r\nlinha forjada";
  WriteFile(dir.file("longo.zip"), StoredArchive({{name, "x"}}));
  try {
    ExtractZip(dir.file("longo.zip"), dir.file("destino"));
    FAIL() << "an entry leading out was unpacked";
  } catch (const Error& error) {
    const std::string text = error.what();
    EXPECT_EQ(text.find("linha forjada"), std::string::npos) << text;
    EXPECT_EQ(text.find_first_of("\r\n"), std::string::npos) << text;
    EXPECT_EQ(text.find(std::string(65, 'n')), std::string::npos) << text;
  }
}

}  // namespace
}  // namespace tarnpro
