// The built TarnPro.exe carries what the system and the launcher read from
// it: the version resource, the raw-data resources, the icon and the
// application manifest.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "base/fs_utf8.h"
#include "base/single_launcher.h"
#include "base/win_handle.h"
#include "formats/pe_version_reader.h"
#include "support/temp_dir.h"

namespace tarnpro {
namespace {

// An unset variable gives an empty string, because building a std::string from a null pointer is
// undefined.
std::string Env(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

std::string ExePath() { return Env("TARNPRO_BINARY_DIR") + "/TarnPro.exe"; }

// Binary mode keeps Windows from translating line ends, which would break the byte comparisons. A
// file that cannot be opened reads as empty.
std::string ReadFile(const std::string& path) {
  std::ifstream in(PathFromUtf8(path), std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

struct ModuleFreer {
  void operator()(HMODULE module) const noexcept { FreeLibrary(module); }
};

// The program's resources, loaded as data (nothing of it runs).
class ExeResources : public ::testing::Test {
 protected:
  void SetUp() override {
    // Loading as a data file maps the program without running its entry point or resolving its
    // imports; the resource functions accept such a handle.
    module_.reset(LoadLibraryExW(PathFromUtf8(ExePath()).c_str(), nullptr,
                                 LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE));
    // A fatal failure in SetUp makes the framework skip the test body, so Resource is not called
    // with a null module.
    ASSERT_TRUE(module_) << ExePath();
  }

  // The bytes of a resource; empty when it is missing.
  std::string Resource(const wchar_t* name, const wchar_t* type) const {
    HRSRC info = FindResourceW(module_.get(), name, type);
    if (info == nullptr) return {};
    HGLOBAL loaded = LoadResource(module_.get(), info);
    const void* data = loaded != nullptr ? LockResource(loaded) : nullptr;
    if (data == nullptr) return {};
    // The size must be passed because resource data is not null-terminated and may hold zero
    // bytes. The copy stays valid after the module is freed; LockResource needs no matching
    // unlock.
    return std::string(static_cast<const char*>(data), SizeofResource(module_.get(), info));
  }

  // HMODULE is itself a pointer type, so its pointee is the template argument; the module is freed
  // when the fixture is destroyed after each test.
  std::unique_ptr<std::remove_pointer_t<HMODULE>, ModuleFreer> module_;
};

TEST_F(ExeResources, RawDataIsTheCommittedPictures) {
  const std::string source = Env("TARNPRO_SOURCE_DIR") + "/resources/";
  const std::string loading = Resource(L"LOADING", MAKEINTRESOURCEW(10));  // RT_RCDATA
  // Checking the signature first matters: a missing resource and an unreadable source file would
  // both be empty and compare equal below.
  EXPECT_EQ(loading.substr(0, 6), "GIF89a");
  EXPECT_EQ(loading, ReadFile(source + "loading.gif"));
  EXPECT_EQ(Resource(L"DOWNLOADPNG", MAKEINTRESOURCEW(10)), ReadFile(source + "download.png"));
}

TEST_F(ExeResources, ManifestAndIcon) {
  // The manifest is searched as plain text, not parsed as XML, so a change of quotes or spacing
  // inside one of these parts fails the test.
  const std::string manifest = Resource(MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24));  // RT_MANIFEST
  for (const char* part : {"Microsoft.Windows.Common-Controls", "version=\"6.0.0.0\"",
                           "level=\"asInvoker\"", "PerMonitorV2", "<activeCodePage", ">UTF-8<"}) {
    EXPECT_NE(manifest.find(part), std::string::npos) << part;
  }
  EXPECT_FALSE(Resource(MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(14)).empty());  // RT_GROUP_ICON
}

// A text of the version resource's string table, as the system reads it.
std::string VersionString(const std::vector<char>& block, const wchar_t* name) {
  // On success this points into the block, so it must not be freed and the block must outlive its
  // use.
  void* value = nullptr;
  UINT length = 0;
  // The key's eight hex digits are language 0416 and code page 04E4, which is 1252: the same pair
  // the test expects from the Translation entry.
  const std::wstring key = std::wstring(L"\\StringFileInfo\\041604E4\\") + name;
  // The marker tells an absent field from one that is present but empty, so the fields expected to
  // be empty must still exist.
  if (!VerQueryValueW(block.data(), key.c_str(), &value, &length)) return "<missing>";
  // For string values the length counts characters, not bytes, and can include the terminating
  // null, hence the trimming that follows.
  std::wstring text(static_cast<const wchar_t*>(value), length);
  while (!text.empty() && text.back() == L'\0') text.pop_back();
  return Utf8FromPath(std::filesystem::path(text));
}

// Reads the version in three ways: through the launcher's own reader, through the fixed binary
// block and through the string table.
TEST(ExeVersion, FileAndProductVersionOtherFieldsEmpty) {
  EXPECT_EQ(ReadVersionText(ExePath()), "1.1.0.55");
  const std::wstring path = PathFromUtf8(ExePath()).wstring();
  DWORD ignored = 0;
  const DWORD size = GetFileVersionInfoSizeW(path.c_str(), &ignored);
  // A size of zero means that no version information was found; stopping here keeps the later
  // calls off an empty block.
  ASSERT_GT(size, 0u);
  std::vector<char> block(size);
  ASSERT_TRUE(GetFileVersionInfoW(path.c_str(), 0, size, block.data()));

  void* fixed = nullptr;
  UINT fixed_length = 0;
  ASSERT_TRUE(VerQueryValueW(block.data(), L"\\", &fixed, &fixed_length));
  const auto* info = static_cast<const VS_FIXEDFILEINFO*>(fixed);
  // Each 32-bit field packs two version parts, the high word first: 0x00010001 is 1.1, and 0x37 in
  // the next field is 55.
  EXPECT_EQ(info->dwFileVersionMS, 0x00010001u);
  EXPECT_EQ(info->dwFileVersionLS, 0x00000037u);  // 0.55
  EXPECT_EQ(info->dwProductVersionMS, 0x00010001u);
  EXPECT_EQ(info->dwProductVersionLS, 0x00000000u);

  void* translation = nullptr;
  UINT translation_length = 0;
  ASSERT_TRUE(VerQueryValueW(block.data(), L"\\VarFileInfo\\Translation", &translation,
                             &translation_length));
  // One translation takes four bytes, two 16-bit words, so both reads below stay inside the value.
  ASSERT_GE(translation_length, 4u);
  const auto* words = static_cast<const WORD*>(translation);
  EXPECT_EQ(words[0], 0x0416);  // Portuguese (Brazil)
  EXPECT_EQ(words[1], 1252);

  EXPECT_EQ(VersionString(block, L"FileVersion"), "1.1.0.55");
  EXPECT_EQ(VersionString(block, L"ProductVersion"), "1.1.0.0");
  for (const wchar_t* empty : {L"CompanyName", L"FileDescription", L"InternalName",
                               L"LegalCopyright", L"OriginalFilename", L"ProductName"}) {
    EXPECT_EQ(VersionString(block, empty), "") << Utf8FromPath(std::filesystem::path(empty));
  }
}

// A second launcher of the same folder, started while the first runs, ends at
// once and quietly, touching nothing.
TEST(ExeSecondLauncher, EndsQuietlyWhileTheFirstRuns) {
  // The folder name holds a space and a non-ASCII letter, so the run also covers quoting and the
  // UTF-8 path conversions.
  test_support::TempDir base("Su\xC3\xADte Tarn");
  const std::string exe = base.file("TarnPro.exe");
  // The launcher takes its base folder from its own path, so running a copy confines its lock and
  // log to the temporary folder.
  std::filesystem::copy_file(PathFromUtf8(ExePath()), PathFromUtf8(exe));
  // This test stands for the first launcher.
  const LauncherLocks first = TakeLauncherLocks(base.with_separator());
  // The child's result means something only if this process really took the updating role; the
  // locks object stays in scope until the test ends.
  ASSERT_EQ(first.role, LauncherRole::kUpdates);

  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION info{};
  const std::wstring application = PathFromUtf8(exe).wstring();
  // CreateProcessW may write to the command line, so it needs a mutable buffer. The quotes keep
  // the path with its space together as one argument.
  std::wstring command_line = L"\"" + application + L"\"";
  ASSERT_TRUE(CreateProcessW(application.c_str(), command_line.data(), nullptr, nullptr, FALSE, 0,
                             nullptr, nullptr, &startup, &info));
  const UniqueHandle thread(info.hThread);
  const UniqueHandle process(info.hProcess);
  const DWORD waited = WaitForSingleObject(process.get(), 20000);
  // A child still running after 20 seconds is ended before the assertion on the wait, which
  // returns from the test at once and would leave it behind.
  if (waited != WAIT_OBJECT_0) TerminateProcess(process.get(), 9);
  // Starts as a failure value, so that a failed query cannot pass for exit code 0.
  DWORD exit_code = 1;
  GetExitCodeProcess(process.get(), &exit_code);
  ASSERT_EQ(waited, WAIT_OBJECT_0) << "the second launcher kept running";
  EXPECT_EQ(exit_code, 0u);
  // No settings file, no versions folder, no picture: only the program, the
  // first launcher's lock file and the log line of this one's decision.
  std::vector<std::string> files;
  for (const auto& item : std::filesystem::directory_iterator(PathFromUtf8(base.path()))) {
    files.push_back(Utf8FromPath(item.path().filename()));
  }
  // Directory iteration has no specified order, so the names are sorted before the comparison.
  std::sort(files.begin(), files.end());
  EXPECT_EQ(files, (std::vector<std::string>{"TarnPro.exe", "TarnPro.lock", "TarnPro.log"}));
  EXPECT_NE(ReadFile(base.file("TarnPro.log"))
                .find("session lock held by another launcher: the launcher of this session comes "
                      "forward, this one ends"),
            std::string::npos);
}

}  // namespace
}  // namespace tarnpro
