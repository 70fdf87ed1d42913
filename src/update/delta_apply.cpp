#include "update/delta_apply.h"

#include <fstream>
#include <optional>

#include "base/atomic_replace.h"
#include "base/error.h"
#include "base/fs_utf8.h"
#include "formats/delta_patch.h"
#include "formats/exe_delta_patch.h"
#include "signature/crypto.h"

namespace tarnpro {

namespace {

std::int64_t SizeOf(const std::string& path) {
  const auto size = FileSizeOf(path);
  if (!size) throw Error("cannot read " + path);
  return *size;
}

// The whole file, whose size has been checked.
std::string ReadWhole(const std::string& path, std::int64_t size) {
  std::ifstream in(PathFromUtf8(path), std::ios::binary);
  std::string bytes(static_cast<std::size_t>(size), '\0');
  if (!in.read(bytes.data(), static_cast<std::streamsize>(size)) || in.peek() != EOF) {
    throw Error("cannot read " + path);
  }
  return bytes;
}

void CheckPatchFile(const DeltaApplyJob& job) {
  if (SizeOf(job.patch_path) != job.patch.size) throw Error("the patch is not of the listed size");
  if (Blake2b512OfFile(job.patch_path) != job.patch.blake2b_512) {
    throw Error("the patch's digest differs from the listed one");
  }
}

// The header of either version; exe set for version 2.
DeltaHeader ReadHeader(std::ifstream& patch, const DeltaApplyJob& job,
                       std::optional<ExeDeltaHeader>& exe) {
  std::string first(kExeDeltaHeaderBytes, '\0');
  patch.read(first.data(), static_cast<std::streamsize>(first.size()));
  first.resize(static_cast<std::size_t>(patch.gcount()));
  if (IsExeDelta(first)) exe = ParseExeDeltaHeader(first, job.patch.size);
  const DeltaHeader header = exe ? exe->streams : ParseDeltaHeader(first, job.patch.size);
  if (header.source_size != job.source.size || header.source_blake2b != job.source.blake2b_512 ||
      header.target_size != job.target.size || header.target_blake2b != job.target.blake2b_512) {
    throw Error("the patch's header names other files than the listed ones");
  }
  return header;
}

void WriteTarget(const DeltaApplyJob& job, const DeltaHeader& header,
                 const std::optional<ExeDeltaHeader>& exe, std::ifstream& patch,
                 std::string& source, const std::string& part) {
  std::ofstream out(PathFromUtf8(part), std::ios::binary | std::ios::trunc);
  if (!out) throw Error("cannot create " + part);
  Blake2b hash(kDeltaDigestBytes);
  std::int64_t written = 0;
  const DeltaPatchReader read = [&patch](std::int64_t offset, char* buffer, std::size_t size) {
    patch.clear();
    patch.seekg(offset);
    patch.read(buffer, static_cast<std::streamsize>(size));
    if (patch.bad()) throw Error("the patch cannot be read");
    return static_cast<std::size_t>(patch.gcount());
  };
  const DeltaTargetWriter write = [&](std::string_view bytes) {
    hash.Update(bytes);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw Error("cannot write " + part + " (disk full?)");
    written += static_cast<std::int64_t>(bytes.size());
  };
  if (exe) {
    ApplyExeDeltaInstructions(source, *exe, read, write);  // labels the source in place
  } else {
    ApplyDeltaInstructions(source, header, read, write);
  }
  out.close();
  if (!out) throw Error("cannot write " + part + " (disk full?)");
  if (written != job.target.size || hash.Final() != job.target.blake2b_512) {
    throw Error("the patched file is not the listed target");
  }
}

}  // namespace

std::string ApplyDeltaFile(const DeltaApplyJob& job) {
  const std::string part = job.target_path + ".part";
  try {
    CheckPatchFile(job);
    std::ifstream patch(PathFromUtf8(job.patch_path), std::ios::binary);
    if (!patch) throw Error("cannot read the patch");
    std::optional<ExeDeltaHeader> exe;
    const DeltaHeader header = ReadHeader(patch, job, exe);
    if (SizeOf(job.source_path) != job.source.size) throw Error("the installed file changed");
    std::string source = ReadWhole(job.source_path, job.source.size);
    {
      Blake2b hash(kDeltaDigestBytes);
      hash.Update(source);
      if (hash.Final() != job.source.blake2b_512) throw Error("the installed file changed");
    }
    WriteTarget(job, header, exe, patch, source, part);
    ReplaceFileAtomically(part, job.target_path);
    return "";
  } catch (const std::exception& error) {
    DeleteFileIfPresent(part);
    return error.what();
  }
}

}  // namespace tarnpro
