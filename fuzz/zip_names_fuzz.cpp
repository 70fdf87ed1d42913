// Entry names from anywhere. The path an accepted name stands for is plain
// (no "..", ".", empty or absolute segment, no character Windows forbids) and
// is accepted again as itself; a name whose ".." steps lead above the folder
// is refused; "/" and "\" separate alike; letter case changes neither the
// verdict nor the name key. Through the archive check: an archive of one
// file passes exactly when its name is accepted, and two names that differ
// only by ASCII case always collide.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/fs_utf8.h"
#include "base/text_encoding.h"
#include "formats/name_case.h"
#include "formats/zip_names.h"
#include "formats/zip_reader.h"
#include "fuzz_check.h"
#include "scratch_folder.h"

namespace {

namespace fs = std::filesystem;

std::vector<std::string_view> Segments(std::string_view name) {
  std::vector<std::string_view> segments;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= name.size(); ++i) {
    if (i == name.size() || name[i] == '/' || name[i] == '\\') {
      segments.push_back(name.substr(start, i - start));
      start = i + 1;
    }
  }
  return segments;
}

// True when walking the name's steps goes above where it started.
bool LeadsAbove(std::string_view name) {
  int depth = 0;
  for (const auto segment : Segments(name)) {
    if (segment == "..") {
      if (--depth < 0) return true;
    } else if (!segment.empty() && segment != ".") {
      ++depth;
    }
  }
  return false;
}

void CheckPlainPath(const std::string& path) {
  FUZZ_CHECK(tarnpro::IsValidUtf8(path));
  FUZZ_CHECK(path.find('\\') == std::string::npos);
  if (path.empty()) return;
  for (const auto segment : Segments(path)) {
    FUZZ_CHECK(!segment.empty() && segment != "." && segment != "..");
    FUZZ_CHECK(segment.back() != '.' && segment.back() != ' ');
    for (const char c : segment) {
      const auto byte = static_cast<unsigned char>(c);
      FUZZ_CHECK(byte >= 0x20 && byte != 0x7F);
      FUZZ_CHECK(std::string_view(":*?\"<>|").find(c) == std::string_view::npos);
    }
  }
}

void PutLe(std::string& out, std::uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

void PutZeros(std::string& out, std::size_t count) { out.append(count, '\0'); }

// A stored archive of empty files with these UTF-8 names.
std::string ArchiveOf(const std::vector<std::string>& names) {
  std::string local;
  std::string central;
  for (const std::string& name : names) {
    const auto offset = static_cast<std::uint32_t>(local.size());
    const auto length = static_cast<std::uint32_t>(name.size());
    PutLe(local, 0x04034B50, 4);
    PutLe(local, 20, 2);      // version needed
    PutLe(local, 0x0800, 2);  // UTF-8 names
    PutLe(local, 0, 2);       // stored
    PutLe(local, 0, 2);       // time
    PutLe(local, 0x21, 2);    // 1980-01-01
    PutZeros(local, 12);      // CRC and sizes of an empty file
    PutLe(local, length, 2);
    PutLe(local, 0, 2);
    local += name;
    PutLe(central, 0x02014B50, 4);
    PutLe(central, 20, 2);
    PutLe(central, 20, 2);
    PutLe(central, 0x0800, 2);
    PutLe(central, 0, 2);
    PutLe(central, 0, 2);
    PutLe(central, 0x21, 2);
    PutZeros(central, 12);
    PutLe(central, length, 2);
    PutZeros(central, 8);  // extra, comment, disk, internal attributes
    PutLe(central, 0, 4);  // external attributes
    PutLe(central, offset, 4);
    central += name;
  }
  std::string archive = local + central;
  PutLe(archive, 0x06054B50, 4);
  PutLe(archive, 0, 4);
  PutLe(archive, static_cast<std::uint32_t>(names.size()), 2);
  PutLe(archive, static_cast<std::uint32_t>(names.size()), 2);
  PutLe(archive, static_cast<std::uint32_t>(central.size()), 4);
  PutLe(archive, static_cast<std::uint32_t>(local.size()), 4);
  PutLe(archive, 0, 2);
  return archive;
}

class ArchiveFile {
 public:
  // ZipNamesStayInside of the archive of these names.
  bool StaysInside(const std::vector<std::string>& names) const {
    const fs::path path = folder_.path() / "names.zip";
    {
      std::ofstream file(path, std::ios::binary | std::ios::trunc);
      const std::string bytes = ArchiveOf(names);
      file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    return tarnpro::ZipNamesStayInside(tarnpro::Utf8FromPath(path));
  }

 private:
  ScratchFolder folder_{"tarnpro-names-fuzz-"};
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 4096) return 0;
  FuzzedDataProvider input(data, size);
  const std::uint64_t case_bits = input.ConsumeIntegral<std::uint64_t>();
  const std::string name = input.ConsumeRemainingBytesAsString();

  using tarnpro::FoldNameCase;
  using tarnpro::ZipEntryRelativePath;
  const std::optional<std::string> path = ZipEntryRelativePath(name);
  if (path) {
    CheckPlainPath(*path);
    if (!path->empty()) FUZZ_CHECK(ZipEntryRelativePath(*path) == path);
  }
  if (LeadsAbove(name)) FUZZ_CHECK(!path);
  FUZZ_CHECK(!ZipEntryRelativePath("../" + name));
  FUZZ_CHECK(!ZipEntryRelativePath("/" + name));
  FUZZ_CHECK(!ZipEntryRelativePath("\\" + name));

  std::string swapped = name;
  for (char& c : swapped) {
    if (c == '/' || c == '\\') c = c == '/' ? '\\' : '/';
  }
  FUZZ_CHECK(ZipEntryRelativePath(swapped) == path);

  // The same name with ASCII letters in another case, as the bits say.
  std::string other_case = name;
  for (std::size_t i = 0; i < other_case.size(); ++i) {
    char& c = other_case[i];
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (letter && ((case_bits >> (i % 64)) & 1) != 0) c = static_cast<char>(c ^ 0x20);
  }
  const std::optional<std::string> other_path = ZipEntryRelativePath(other_case);
  FUZZ_CHECK(other_path.has_value() == path.has_value());
  if (path) FUZZ_CHECK(FoldNameCase(*path) == FoldNameCase(*other_path));
  FUZZ_CHECK(FoldNameCase(name) == FoldNameCase(other_case));

  // The archive check, on archives holding these names.
  if (name.size() > 512) return 0;
  static const ArchiveFile archive;
  const bool file_name = !name.empty() && name.back() != '/' && name.back() != '\\';
  try {
    const bool one_passes = archive.StaysInside({name});
    if (file_name) FUZZ_CHECK(one_passes == (path.has_value() && !path->empty()));
    if (file_name && path && !path->empty()) FUZZ_CHECK(!archive.StaysInside({name, other_case}));
  } catch (const tarnpro::Error&) {
    // An archive this small is well formed: the names are all it holds.
    FUZZ_CHECK(false);
  }
  return 0;
}
