/*
 * Two gates in a fixed order: the stated size against the configured ceiling, then that size plus
 * extras against free disk space; the archive variant only supplies the byte counts.
 */
#include "update/zip_unpack_room.h"

#include <filesystem>
#include <system_error>

#include "base/fs_utf8.h"
#include "base/support_log.h"
#include "formats/zip_reader.h"

namespace tarnpro {

bool UpdateFitsLimits(const std::string& entry_name, const char* what, std::uint64_t stated,
                      std::uint64_t extra_bytes, const std::string& versions_folder,
                      std::int64_t max_bytes) {
  // The sign is tested first, since a negative limit cast to unsigned would become huge and accept
  // everything.
  if (max_bytes < 0 || stated > static_cast<std::uint64_t>(max_bytes)) {
    Log("install ", entry_name, ": ", what, " ", stated, " bytes, over TAMANHOMAXIMO ", max_bytes);
    return false;
  }
  std::error_code ec;
  const auto space = std::filesystem::space(PathFromUtf8(versions_folder), ec);
  if (ec) {
    Log("install ", entry_name, ": free space of ", versions_folder, " unknown (", ec.message(),
        ")");
    return true;
  }
  // Saturates instead of wrapping: with extra_bytes 1, a stated 2^64-1 exceeds ~1 (2^64-2), so
  // needed stays at the maximum rather than becoming 0.
  const std::uint64_t needed = stated > ~extra_bytes ? ~std::uint64_t{0} : stated + extra_bytes;
  if (needed > space.available) {
    Log("install ", entry_name, ": writing and copying need ", needed, " bytes, the drive of ",
        versions_folder, " has ", space.available, " free");
    return false;
  }
  return true;
}

bool ZipFitsUnpackLimits(const std::string& entry_name, const std::string& archive_path,
                         const std::string& versions_folder, bool copies_executable,
                         std::int64_t max_bytes) {
  const ZipStatedSizes sizes = ZipStatedSize(archive_path, entry_name + ".exe");
  // The executable's copy counts towards disk space only, not towards max_bytes.
  return UpdateFitsLimits(entry_name, "archive unpacks to", sizes.total,
                          copies_executable ? sizes.top_level_file : 0, versions_folder, max_bytes);
}

}  // namespace tarnpro
