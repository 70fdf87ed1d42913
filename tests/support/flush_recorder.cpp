#include <filesystem>

#include "base/fs_utf8.h"
#include "flush_recorder.h"

namespace tarnpro::testing {

bool FlushRecorder::DurablyPutInPlace(const std::string& target) const {
  const std::string file = FileIdentity(target);
  const std::string folder =
      FileIdentity(Utf8FromPath(std::filesystem::path(PathFromUtf8(target)).parent_path()));
  const std::vector<FileEvent> all = events();
  for (std::size_t i = 0; i < all.size(); ++i) {
    if (all[i].kind != FileEvent::Kind::kRename || all[i].file != file || file.empty()) continue;
    bool flushed = false;
    for (std::size_t j = 0; j < i; ++j) {
      flushed = flushed || (all[j].kind == FileEvent::Kind::kFlush && all[j].file == file);
    }
    bool rename_durable = all[i].write_through;
    for (std::size_t j = i + 1; j < all.size(); ++j) {
      rename_durable =
          rename_durable || (all[j].kind == FileEvent::Kind::kFolderFlush && all[j].file == folder);
    }
    if (flushed && rename_durable) return true;
  }
  return false;
}

}  // namespace tarnpro::testing
