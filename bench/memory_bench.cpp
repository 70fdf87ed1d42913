// Peak memory of the launcher's steps that read the installed executables,
// each in a process of its own so that scripts/bench-memory.sh can compare a
// suite of 1 GiB executables with one of the small fixtures:
//   memory_bench start BASE          window creation over BASE (the four
//                                    executables' versions, the settings)
//   memory_bench patch OLD NEW PATCH a patch from OLD to NEW of the same
//                                    size, byte against byte (the bench's
//                                    own maker, streamed: not what release
//                                    makes, and not measured)
//   memory_bench apply OLD PATCH OUT the patch applied as the launcher does
//                                    (every size and digest checked, the
//                                    target streamed into OUT.part)
// Each prints one line ending in peak_rss_kib=N.
#include <sys/resource.h>
#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <exception>
#include <fstream>
#include <stdexcept>
#include <string>

#include "base/fs_utf8.h"
#include "formats/delta_patch.h"
#include "launcher/uprincipal.h"
#include "signature/crypto.h"
#include "support/scripted_view.h"
#include "update/delta_apply.h"

namespace {

using namespace tarnpro;

long PeakRssKib() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

std::int64_t SizeOf(const std::string& path) {
  const auto size = FileSizeOf(path);
  if (!size) throw std::runtime_error("cannot read " + path);
  return *size;
}

int Start(const std::string& base) {
  test_support::ScriptedView view;
  test_support::RecordingSleeper sleeper;
  LauncherServices services;
  services.sleeper = &sleeper;
  services.own_executable = base + "/TarnPro.exe";
  services.loading_resource = "GIF89a";
  Tfprincipal window(view, std::move(services));
  window.FormCreate();
  std::string versions;
  for (const std::string& text : window.local_version_texts) versions += text + ",";
  std::printf("start versions=%s peak_rss_kib=%ld\n", versions.c_str(), PeakRssKib());
  return 0;
}

std::string Deflated(const std::string& bytes) {
  uLongf size = compressBound(static_cast<uLong>(bytes.size()));
  std::string out(size, '\0');
  if (compress2(reinterpret_cast<Bytef*>(out.data()), &size,
                reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uLong>(bytes.size()),
                Z_BEST_COMPRESSION) != Z_OK) {
    throw std::runtime_error("deflate failed");
  }
  out.resize(size);
  return out;
}

// One instruction adds the whole target to the source; the diff stream's
// runs are made a MiB at a time (runs may be cut anywhere), so that a 1 GiB
// pair of mostly equal files needs a few KiB of memory.
int Patch(const std::string& old_path, const std::string& new_path, const std::string& patch_path) {
  const std::int64_t size = SizeOf(old_path);
  if (SizeOf(new_path) != size) throw std::runtime_error("OLD and NEW differ in size");
  std::ifstream old_file(PathFromUtf8(old_path), std::ios::binary);
  std::ifstream new_file(PathFromUtf8(new_path), std::ios::binary);
  std::string runs;
  std::string a(1 << 20, '\0');
  std::string b(1 << 20, '\0');
  for (std::int64_t at = 0; at < size; at += static_cast<std::int64_t>(a.size())) {
    const auto piece = static_cast<std::size_t>(std::min<std::int64_t>(size - at, 1 << 20));
    old_file.read(a.data(), static_cast<std::streamsize>(piece));
    new_file.read(b.data(), static_cast<std::streamsize>(piece));
    if (!old_file || !new_file) throw std::runtime_error("cannot read OLD or NEW");
    std::string diff(piece, '\0');
    for (std::size_t i = 0; i < piece; ++i) {
      diff[i] =
          static_cast<char>(static_cast<unsigned char>(b[i]) - static_cast<unsigned char>(a[i]));
    }
    runs += DeltaDiffRuns(diff);
  }
  const std::string control = Deflated(DeltaInstructionBytes({0, size, 0}));
  const std::string diff = Deflated(runs);
  const std::string extra = Deflated("");
  DeltaHeader header;
  header.source_size = size;
  header.source_blake2b = Blake2b512OfFile(old_path);
  header.target_size = size;
  header.target_blake2b = Blake2b512OfFile(new_path);
  header.control_bytes = static_cast<std::int64_t>(control.size());
  header.diff_bytes = static_cast<std::int64_t>(diff.size());
  header.extra_bytes = static_cast<std::int64_t>(extra.size());
  std::ofstream out(PathFromUtf8(patch_path), std::ios::binary | std::ios::trunc);
  out << DeltaHeaderBytes(header) << control << diff << extra;
  if (!out) throw std::runtime_error("cannot write " + patch_path);
  std::printf("patch bytes=%zu\n",
              DeltaHeaderBytes(header).size() + control.size() + diff.size() + extra.size());
  return 0;
}

int Apply(const std::string& old_path, const std::string& patch_path, const std::string& out) {
  // What a release file would list: the patch's size and digest, and the
  // header's source and target (checked against the files all the same).
  std::ifstream patch(PathFromUtf8(patch_path), std::ios::binary);
  std::string first(kDeltaHeaderBytes, '\0');
  patch.read(first.data(), static_cast<std::streamsize>(first.size()));
  const std::int64_t patch_size = SizeOf(patch_path);
  const DeltaHeader header = ParseDeltaHeader(first, patch_size);
  const std::string problem =
      ApplyDeltaFile({.source_path = old_path,
                      .patch_path = patch_path,
                      .target_path = out,
                      .patch = {patch_size, Blake2b512OfFile(patch_path)},
                      .source = {header.source_size, header.source_blake2b},
                      .target = {header.target_size, header.target_blake2b}});
  if (!problem.empty()) throw std::runtime_error("apply: " + problem);
  std::printf("apply source_bytes=%lld peak_rss_kib=%ld\n",
              static_cast<long long>(header.source_size), PeakRssKib());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    if (argc == 3 && std::strcmp(argv[1], "start") == 0) return Start(argv[2]);
    if (argc == 5 && std::strcmp(argv[1], "patch") == 0) return Patch(argv[2], argv[3], argv[4]);
    if (argc == 5 && std::strcmp(argv[1], "apply") == 0) return Apply(argv[2], argv[3], argv[4]);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "%s\n", error.what());
    return 1;
  }
  std::fprintf(stderr,
               "usage: memory_bench start BASE | patch OLD NEW PATCH | apply OLD PATCH OUT\n");
  return 2;
}
