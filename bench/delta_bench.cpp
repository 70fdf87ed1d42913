// The patch's three steps as separate programs, so that scripts/bench-delta.sh
// can time each and take its peak memory against bsdiff and bspatch:
//   delta_bench make OLD NEW PATCH   our patch from OLD to NEW
//   delta_bench make-exe OLD NEW PATCH
//                                    the executable-aware patch (version 2),
//                                    checked as `release` checks it
//   delta_bench apply OLD PATCH OUT PATCH_B2SUM
//                                    applied as the launcher does (every
//                                    digest checked, streamed to OUT.part)
//   delta_bench zip NEW ARCHIVE      NEW packed as `release` packs it
#include <cstdio>
#include <cstring>
#include <exception>
#include <fstream>
#include <stdexcept>
#include <string>

#include "base/fs_utf8.h"
#include "base/whole_file.h"
#include "delta_maker.h"
#include "exe_delta_maker.h"
#include "file_output.h"
#include "formats/delta_patch.h"
#include "formats/exe_delta_patch.h"
#include "formats/release_file.h"
#include "update/delta_apply.h"
#include "zip_writer.h"

namespace {

using namespace tarnpro;

void Write(const std::string& path, const std::string& bytes) {
  std::ofstream out(PathFromUtf8(path), std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path);
}

int Apply(const std::string& old_path, const std::string& patch_path, const std::string& out,
          const std::string& patch_hex) {
  // What a release file would list: the patch's digest (given), and the
  // header's source and target (checked against the files all the same).
  std::ifstream patch(PathFromUtf8(patch_path), std::ios::binary);
  std::string first(kExeDeltaHeaderBytes, '\0');
  patch.read(first.data(), static_cast<std::streamsize>(first.size()));
  const std::int64_t patch_size = static_cast<std::int64_t>(
      std::ifstream(PathFromUtf8(patch_path), std::ios::binary | std::ios::ate).tellg());
  first.resize(static_cast<std::size_t>(patch.gcount()));
  const DeltaHeader header = IsExeDelta(first) ? ParseExeDeltaHeader(first, patch_size).streams
                                               : ParseDeltaHeader(first, patch_size);
  const std::string problem =
      ApplyDeltaFile({.source_path = old_path,
                      .patch_path = patch_path,
                      .target_path = out,
                      .patch = {patch_size, BytesOfHex(patch_hex).value_or("")},
                      .source = {header.source_size, header.source_blake2b},
                      .target = {header.target_size, header.target_blake2b}});
  if (!problem.empty()) {
    std::fprintf(stderr, "apply: %s\n", problem.c_str());
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    if (argc == 5 && std::strcmp(argv[1], "make") == 0) {
      Write(argv[4],
            publish::MakeDelta(tarnpro::ReadWholeFile(argv[2]), tarnpro::ReadWholeFile(argv[3])));
      return 0;
    }
    if (argc == 5 && std::strcmp(argv[1], "make-exe") == 0) {
      const std::string old_bytes = tarnpro::ReadWholeFile(argv[2]);
      const std::string new_bytes = tarnpro::ReadWholeFile(argv[3]);
      std::string why;
      const auto patch = publish::MakeExeDelta(old_bytes, new_bytes, why);
      if (!patch) throw std::runtime_error("no executable-aware patch: " + why);
      publish::CheckExeDeltaGives(old_bytes, *patch, new_bytes);
      Write(argv[4], *patch);
      return 0;
    }
    if (argc == 6 && std::strcmp(argv[1], "apply") == 0) {
      return Apply(argv[2], argv[3], argv[4], argv[5]);
    }
    if (argc == 4 && std::strcmp(argv[1], "zip") == 0) {
      const std::string name = publish::LocalFileName(argv[2]);
      Write(argv[3], publish::MakeZip({{name, tarnpro::ReadWholeFile(argv[2]),
                                        publish::ModificationTime(argv[2])}}));
      return 0;
    }
  } catch (const std::exception& error) {
    std::fprintf(stderr, "%s\n", error.what());
    return 1;
  }
  std::fprintf(stderr,
               "usage: delta_bench make OLD NEW PATCH | make-exe OLD NEW PATCH | apply OLD PATCH "
               "OUT PATCH_B2SUM | zip NEW ZIP\n");
  return 2;
}
