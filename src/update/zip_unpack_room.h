// Whether an update archive may be unpacked at all: what its entries state
// they unpack to is bounded by the largest size accepted, and must fit on
// the disk before the first byte is written.
#pragma once

#include <cstdint>
#include <string>

namespace tarnpro {

// True when the sum of the entries' stated sizes is at most max_bytes
// (TAMANHOMAXIMO) and the drive of the versions folder has room for it plus,
// when copies_executable, the copy of the entry's executable that follows
// the unpacking. Logs why
// not, naming the entry. A drive whose free space cannot be read is not
// held against the archive. Raises Error when the archive's directory
// cannot be read.
bool ZipFitsUnpackLimits(const std::string& entry_name, const std::string& archive_path,
                         const std::string& versions_folder, bool copies_executable,
                         std::int64_t max_bytes);

}  // namespace tarnpro
