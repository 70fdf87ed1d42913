/*
 * Answers questions about durability from the list of recorded events. Both queries hand a
 * snapshot of events() to AnyRenameOnto, which searches before and after each rename of the
 * target's file and lets the caller's check judge what it found. One rename that passes is enough.
 */
#include <filesystem>

#include "base/fs_utf8.h"
#include "flush_recorder.h"

namespace tarnpro::test_support {

namespace {

// For each rename onto the file now at target: whether it was flushed before
// it, and whether the rename was made durable after it.
template <typename Check>
bool AnyRenameOnto(const std::vector<FileEvent>& all, const std::string& target, Check check) {
  // The identity is taken now, at the time of the question, so a rename whose file has since been
  // replaced at target no longer matches.
  const std::string file = FileIdentity(target);
  const std::string folder =
      FileIdentity(Utf8FromPath(std::filesystem::path(PathFromUtf8(target)).parent_path()));
  for (std::size_t i = 0; i < all.size(); ++i) {
    if (all[i].kind != FileEvent::Kind::kRename || all[i].file != file || file.empty()) continue;
    bool flushed = false;
    // Order decides: in flush, rename, folder flush, the rename at index 1 finds the flush at 0
    // and the folder flush at 2. A file flush that comes after the rename does not count.
    for (std::size_t j = 0; j < i; ++j) {
      flushed = flushed || (all[j].kind == FileEvent::Kind::kFlush && all[j].file == file);
    }
    bool rename_durable = all[i].write_through;
    for (std::size_t j = i + 1; j < all.size(); ++j) {
      rename_durable =
          rename_durable || (all[j].kind == FileEvent::Kind::kFolderFlush && all[j].file == folder);
    }
    if (check(flushed, rename_durable)) return true;
  }
  return false;
}

}  // namespace

bool FlushRecorder::FlushedBeforeRenamedTo(const std::string& target) const {
  return AnyRenameOnto(events(), target, [](bool flushed, bool) { return flushed; });
}

bool FlushRecorder::DurablyPutInPlace(const std::string& target) const {
  return AnyRenameOnto(events(), target,
                       [](bool flushed, bool rename_durable) { return flushed && rename_durable; });
}

}  // namespace tarnpro::test_support
