/*
 * Appends archive names to the target's text and creates the folders they need. MakeFolderOf cuts
 * a file name at its last slash and passes the folder to Make, which asks the file system only for
 * a name that is neither the previous one nor in the remembered set.
 */
#include "formats/zip_target_folder.h"

#include <filesystem>
#include <system_error>

#include "base/error.h"
#include "base/folder_path.h"
#include "base/fs_utf8.h"

namespace tarnpro {

ZipTargetFolder::ZipTargetFolder(const std::string& folder)
    : root_(folder), root_text_(WithSeparator(folder)) {}

std::string ZipTargetFolder::Below(std::string_view relative) const {
  std::string path;
  Below(relative, path);
  return path;
}

void ZipTargetFolder::Below(std::string_view relative, std::string& path) const {
  path.assign(root_text_);
  path += relative;
}

void ZipFolderMaker::Make(std::string_view relative_folder) {
  if (relative_folder.empty() || relative_folder == last_) return;
  last_.assign(relative_folder);
  if (made_.count(last_) != 0) return;
  MakeZipTargetFolders(target_.Below(relative_folder));
  // Forgetting all names at the cap costs only repeated work, since create_directories accepts a
  // folder that exists.
  if (made_.size() >= kRemembered) made_.clear();
  made_.insert(last_);
}

void ZipFolderMaker::MakeFolderOf(std::string_view relative_file) {
  // "a/b/c.txt" gives "a/b"; a name without a slash needs no folder.
  const std::size_t slash = relative_file.rfind('/');
  if (slash != std::string_view::npos) Make(relative_file.substr(0, slash));
}

void MakeZipTargetFolders(const std::string& folder) {
  const std::filesystem::path path = PathFromUtf8(folder).make_preferred();
  std::error_code ec;
  std::filesystem::create_directories(path, ec);
  if (ec || !std::filesystem::is_directory(path, ec)) {
    throw Error("Não foi possível criar a pasta " + Utf8FromPath(path));
  }
}

}  // namespace tarnpro
