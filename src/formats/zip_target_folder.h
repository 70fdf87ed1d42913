// The folder an archive is unpacked into, and the folders made below it.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_set>

namespace tarnpro {

// Paths below the target are joined as text: joining path objects splits
// and copies every element of the folder again for each of many small files,
// and the system takes the text as it is (converted only on Windows).
class ZipTargetFolder {
 public:
  // folder: UTF-8, with or without a final separator.
  explicit ZipTargetFolder(const std::string& folder);
  const std::string& root() const { return root_; }
  // The path of a "/" separated name below the folder.
  std::string Below(std::string_view relative) const;
  // The same into path, whose memory is reused from one file to the next.
  void Below(std::string_view relative, std::string& path) const;

 private:
  std::string root_;       // as given
  std::string root_text_;  // with a final separator
};

// Creates each folder once: archives list many files of few folders, and
// asking the file system again costs a stat per folder level. Folders are
// remembered by their relative name, which compares as plain text. The
// memory of folders made is capped, so it does not grow with the archive.
class ZipFolderMaker {
 public:
  explicit ZipFolderMaker(const ZipTargetFolder& target) : target_(target) {}
  // Makes the folder ("/" separated below the target; "" for the target
  // itself, made already) and those above it. Raises Error when it cannot,
  // or a file stands in its place.
  void Make(std::string_view relative_folder);
  // The folder a file of that relative name lies in.
  void MakeFolderOf(std::string_view relative_file);

 private:
  static constexpr std::size_t kRemembered = 1024;
  const ZipTargetFolder& target_;
  std::unordered_set<std::string> made_;
  std::string last_;
};

// Makes the folder (UTF-8) and those above it. Raises Error when it cannot,
// or a file stands in its place.
void MakeZipTargetFolders(const std::string& folder);

}  // namespace tarnpro
