#include "update/delta_apply.h"

#include <fstream>
#include <optional>

#include "base/atomic_replace.h"
#include "base/error.h"
#include "base/fs_utf8.h"
#include "formats/delta_patch.h"
#include "formats/exe_delta_patch.h"
#include "formats/zip_entry_output.h"
#include "signature/crypto.h"

namespace tarnpro {

namespace {

constexpr std::size_t kWritePieceBytes = 64 * 1024;

// Turns an absent size into an exception, so callers can compare the number directly.
std::int64_t SizeOf(const std::string& path) {
  const auto size = FileSizeOf(path);
  if (!size) throw Error("cannot read " + path);
  return *size;
}

// Reads of a file at offsets, through a stream of its own.
DeltaPatchReader ReaderOf(std::ifstream& file, const std::string& what) {
  return [&file, what](std::int64_t offset, char* buffer, std::size_t size) {
    file.clear();
    file.seekg(offset);
    file.read(buffer, static_cast<std::streamsize>(size));
    if (file.bad()) throw Error(what + " cannot be read");
    return static_cast<std::size_t>(file.gcount());
  };
}

// The whole source, for the patch that labels it in place.
std::string ReadWhole(std::ifstream& file, const std::string& path, std::int64_t size) {
  std::string bytes(static_cast<std::size_t>(size), '\0');
  file.clear();
  file.seekg(0);
  if (!file.read(bytes.data(), size) || file.peek() != EOF) throw Error("cannot read " + path);
  return bytes;
}

void CheckPatchFile(const DeltaApplyJob& job) {
  // The size is tested first because it is cheap: a file of the wrong length is never hashed.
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

// An executable-aware patch labels the source in place, so it holds the
// source; the first format reads it where the instructions point. Written
// through the platform's own calls, which tell a full disk from other
// failures, in pieces of 64 KiB (an instruction may give a few bytes).
void WriteTarget(const DeltaApplyJob& job, const DeltaHeader& header,
                 const std::optional<ExeDeltaHeader>& exe, std::ifstream& patch,
                 std::ifstream& source, const std::string& part) {
  ZipEntryOutput out;
  out.Open(part);
  std::string pending;
  pending.reserve(kWritePieceBytes);
  const auto flush = [&] {
    out.Write(reinterpret_cast<const unsigned char*>(pending.data()), pending.size());
    pending.clear();
  };
  Blake2b hash(kDeltaDigestBytes);
  std::int64_t written = 0;
  const DeltaTargetWriter write = [&](std::string_view bytes) {
    hash.Update(bytes);
    if (pending.size() + bytes.size() > kWritePieceBytes) flush();
    if (bytes.size() >= kWritePieceBytes) {
      out.Write(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    } else {
      pending.append(bytes);
    }
    written += static_cast<std::int64_t>(bytes.size());
  };
  if (exe) {
    std::string whole = ReadWhole(source, job.source_path, job.source.size);
    ApplyExeDeltaInstructions(whole, *exe, ReaderOf(patch, "the patch"), write);
  } else {
    ApplyDeltaInstructions(ReaderOf(source, "the installed file"), header,
                           ReaderOf(patch, "the patch"), write);
  }
  flush();
  if (written != job.target.size || hash.Final() != job.target.blake2b_512) {
    throw Error("the patched file is not the listed target");
  }
  out.Commit(std::nullopt);
}

}  // namespace

std::string ApplyDeltaFile(const DeltaApplyJob& job) {
  const std::string part = PartialPathOf(job.target_path);
  try {
    CheckPatchFile(job);
    std::ifstream patch(PathFromUtf8(job.patch_path), std::ios::binary);
    if (!patch) throw Error("cannot read the patch");
    std::optional<ExeDeltaHeader> exe;
    const DeltaHeader header = ReadHeader(patch, job, exe);
    if (SizeOf(job.source_path) != job.source.size ||
        Blake2b512OfFile(job.source_path) != job.source.blake2b_512) {
      throw Error("the installed file changed");
    }
    // Read where the instructions point; a change meanwhile shows in the
    // target's digest.
    std::ifstream source(PathFromUtf8(job.source_path), std::ios::binary);
    if (!source) throw Error("cannot read " + job.source_path);
    WriteTarget(job, header, exe, patch, source, part);
    ReplaceFileAtomically(part, job.target_path);
    return "";
  } catch (const DiskFullError&) {
    DeleteFileIfPresent(part);
    throw;
  } catch (const std::exception& error) {
    DeleteFileIfPresent(part);
    return error.what();
  }
}

}  // namespace tarnpro
