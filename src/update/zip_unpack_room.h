// Whether an update may be written into the versions folder at all: what an
// archive states it unpacks to, or the file a patch states it makes, is
// bounded by the largest size accepted, and must fit on the disk before the
// first byte is fetched or written.
#pragma once

#include <cstdint>
#include <string>

namespace tarnpro {

// True when `stated` bytes (what the update writes into the versions folder)
// are at most max_bytes (TAMANHOMAXIMO) and the drive of the versions folder
// has room for them plus extra_bytes (what lands beside them: the copy of
// the executable that follows, a patch). Logs why not, naming the entry and
// `what` ("archive unpacks to", "patch makes"). A drive whose free space
// cannot be read is not held against the update.
bool UpdateFitsLimits(const std::string& entry_name, const char* what, std::uint64_t stated,
                      std::uint64_t extra_bytes, const std::string& versions_folder,
                      std::int64_t max_bytes);

// UpdateFitsLimits for the sum of the archive's stated entry sizes plus,
// when copies_executable, the copy of the entry's executable that follows
// the unpacking. Raises Error when the archive's directory cannot be read.
bool ZipFitsUnpackLimits(const std::string& entry_name, const std::string& archive_path,
                         const std::string& versions_folder, bool copies_executable,
                         std::int64_t max_bytes);

}  // namespace tarnpro
