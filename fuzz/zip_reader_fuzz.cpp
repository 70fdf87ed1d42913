// Archives from anywhere: listing, the name check and unpacking either
// succeed or raise Error, never crash, and never write outside the target
// folder. Unpacking succeeds only for archives whose names the check passed.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

#include "base/error.h"
#include "base/fs_utf8.h"
#include "formats/zip_reader.h"
#include "scratch_folder.h"

namespace {

namespace fs = std::filesystem;

// root/a/b holds the archive and the target folder "out"; a name that
// escaped the folder would land in one of the levels above it.
struct Sandbox {
  ScratchFolder folder{"tarnpro-zip-fuzz-"};
  fs::path root = folder.path();
  fs::path level_b = root / "a" / "b";
  fs::path archive = level_b / "archive.zip";
  fs::path out = level_b / "out";

  Sandbox() { fs::create_directories(level_b); }
};

// True when the folder holds exactly the named items.
bool HoldsOnly(const fs::path& folder, std::initializer_list<const char*> names) {
  std::size_t count = 0;
  for (const auto& item : fs::directory_iterator(folder)) {
    bool known = false;
    for (const char* name : names) known = known || item.path().filename() == name;
    if (!known) return false;
    ++count;
  }
  return count <= names.size();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const Sandbox sandbox;
  std::error_code ec;
  fs::remove_all(sandbox.out, ec);
  {
    std::ofstream file(sandbox.archive, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  const std::string archive = tarnpro::Utf8FromPath(sandbox.archive);
  try {
    for (const auto& entry : tarnpro::ListZipEntries(archive)) {
      if (entry.name.empty() && entry.is_folder) std::abort();
    }
  } catch (const tarnpro::Error&) {
  }
  bool inside = false;
  try {
    inside = tarnpro::ZipNamesStayInside(archive);
  } catch (const tarnpro::Error&) {
  }
  try {
    tarnpro::ExtractZip(archive, tarnpro::Utf8FromPath(sandbox.out));
    if (!inside) std::abort();
  } catch (const tarnpro::Error&) {
  }
  if (!HoldsOnly(sandbox.root, {"a"}) || !HoldsOnly(sandbox.root / "a", {"b"}) ||
      !HoldsOnly(sandbox.level_b, {"archive.zip", "out"})) {
    std::abort();
  }
  return 0;
}
