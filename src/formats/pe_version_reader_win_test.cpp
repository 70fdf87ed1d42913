// The reader against the Windows version API (GetFileVersionInfoW and
// VerQueryValueW) on the fixtures and on the system folder's programs.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/fs_utf8.h"
#include "base/wide_text_win.h"
#include "formats/pe_version_reader.h"

namespace tarnpro {
namespace {

// Three outcomes: has_resource false when no version data could be read, true with nullopt when
// the resource gave no FileVersion, and true with a text that the reader has to match.
struct ApiResult {
  bool has_resource = false;
  std::optional<std::string> file_version;  // nullopt: the API cannot tell
};

ApiResult ApiFileVersion(const std::filesystem::path& path) {
  ApiResult result;
  DWORD ignored = 0;
  // The API returns size 0 for a file without a version resource and also when the call fails, so
  // both leave has_resource false.
  const DWORD size = GetFileVersionInfoSizeW(path.c_str(), &ignored);
  if (size == 0) return result;
  std::vector<char> data(size);
  if (!GetFileVersionInfoW(path.c_str(), 0, size, data.data())) return result;
  result.has_resource = true;
  void* value = nullptr;
  UINT length = 0;
  // The value is an array of language and code page pairs, two WORDs each, and its length is in
  // bytes: below 4 there is not one whole pair to build the query from.
  if (!VerQueryValueW(data.data(), L"\\VarFileInfo\\Translation", &value, &length) || length < 4) {
    return result;
  }
  const auto* words = static_cast<const WORD*>(value);
  wchar_t query[64];
  // String tables are named by language and code page in eight hex digits: the words 0x0409 and
  // 0x04b0 give \StringFileInfo\040904b0\FileVersion. The first pair alone is asked for.
  std::swprintf(query, 64, L"\\StringFileInfo\\%04x%04x\\FileVersion", words[0], words[1]);
  if (VerQueryValueW(data.data(), query, &value, &length)) {
    const auto* text = static_cast<const wchar_t*>(value);
    // For a string the length counts characters, so the text ends at its first null or at the end
    // of the value, whichever comes first.
    result.file_version = Utf8FromWide(std::wstring_view(text, wcsnlen(text, length)));
  }
  return result;
}

void ExpectSameAsApi(const std::filesystem::path& path, int& compared, int& without) {
  SCOPED_TRACE(Utf8FromPath(path));
  const ApiResult api = ApiFileVersion(path);
  // A file whose resource gives no FileVersion through the API falls through both branches and
  // moves neither counter.
  if (!api.has_resource) {
    try {
      ReadVersionText(Utf8FromPath(path));
      ADD_FAILURE() << "no error";
    } catch (const Error& e) {
      EXPECT_STREQ(e.what(), "No version info loaded");
    }
    ++without;
  } else if (api.file_version) {
    EXPECT_EQ(ReadVersionText(Utf8FromPath(path)), *api.file_version);
    ++compared;
  }
}

TEST(PeVersionReaderOnWindows, AgreesWithTheVersionApiOnTheFixtures) {
  const char* dir = std::getenv("TARNPRO_BINARY_DIR");
  ASSERT_NE(dir, nullptr);
  int compared = 0;
  int without = 0;
  for (const char* set : {"old", "new", "special"}) {
    const auto folder = PathFromUtf8(std::string(dir) + "/fixtures/" + set);
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
      if (entry.path().extension() == ".exe") ExpectSameAsApi(entry.path(), compared, without);
    }
  }
  EXPECT_GE(compared, 10);  // all but noversion.exe and nofileversion.exe
  EXPECT_EQ(without, 1);
}

TEST(PeVersionReaderOnWindows, AgreesWithTheVersionApiOnSystemFiles) {
  wchar_t system[MAX_PATH];
  const UINT length = GetSystemDirectoryW(system, MAX_PATH);
  ASSERT_GT(length, 0U);
  int compared = 0;
  int without = 0;
  for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::path(system))) {
    const std::wstring extension = entry.path().extension().wstring();
    // The extension is compared with case, so a name ending in .DLL is passed over.
    if (!entry.is_regular_file() || (extension != L".dll" && extension != L".exe")) continue;
    ExpectSameAsApi(entry.path(), compared, without);
  }
  EXPECT_GT(compared, 50);
  std::printf("compared %d files with and %d without a version resource\n", compared, without);
}

}  // namespace
}  // namespace tarnpro
