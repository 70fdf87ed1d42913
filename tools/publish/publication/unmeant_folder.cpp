/*
 * Decides from the content and the name of a server folder whether a publication may go there, and
 * throws Error if not. A folder passes when it already holds part of a publication, or when its
 * own name or its link target's is the served one. Only when both tests fail is it listed, and
 * then it passes if nothing but the staging area lies in it.
 */
#include "unmeant_folder.h"

#include <filesystem>
#include <system_error>

#include "base/error.h"
#include "base/fs_utf8.h"
#include "server_layout.h"

namespace tarnpro::publish {

namespace {

namespace fs = std::filesystem;

bool HoldsPublication(const std::string& server) {
  if (FolderExists(ServerFile(server, "tarnpro"))) return true;
  if (FileExists(ServerFile(server, kManifestPath)) ||
      FileExists(ServerFile(server, kReleasePath))) {
    return true;
  }
  for (const DependencyFile& dependency : kDependencyFiles) {
    if (FileExists(ServerFile(server, DependencyServerPath(dependency)))) return true;
  }
  return false;
}

// The folder's own name, "." and a trailing separator resolved, and the
// name of the folder a link leads to.
bool NamedServedFolder(const std::string& server) {
  std::error_code ec;
  const fs::path given = fs::absolute(PathFromUtf8(server), ec).lexically_normal();
  const auto named = [](fs::path path) {
    // After normalizing, "/srv/downloads/" has an empty file name, so the name is taken from its
    // parent path, "/srv/downloads".
    if (!path.has_filename()) path = path.parent_path();
    return Utf8FromPath(path.filename()) == kServedFolderName;
  };
  if (!ec && named(given)) return true;
  const fs::path target = fs::weakly_canonical(PathFromUtf8(server), ec);
  return !ec && named(target);
}

}  // namespace

void RefuseUnmeantFolder(const std::string& server, const std::string& staging_name) {
  if (HoldsPublication(server) || NamedServedFolder(server)) return;
  std::error_code ec;
  bool holds_files = false;
  // A failed open or step also ends the loop, so ec must be tested before holds_files: a partial
  // listing could otherwise pass for an empty folder.
  for (fs::directory_iterator item(PathFromUtf8(server), ec), end; !ec && item != end;
       item.increment(ec)) {
    if (Utf8FromPath(item->path().filename()) != staging_name) holds_files = true;
  }
  if (ec) throw Error("Cannot list " + server + ": " + ec.message());
  if (!holds_files) return;
  const bool above = FolderExists(ServerFile(server, kServedFolderName));
  throw Error(server + " holds other files but no publication, and is not named " +
              kServedFolderName + ": it does not look like the folder the web server offers as /" +
              kServedFolderName + "/" +
              (above ? " (it holds " + std::string(kServedFolderName) + "/: name that one)"
                     : "; name that folder, or an empty one for a new publication"));
}

}  // namespace tarnpro::publish
