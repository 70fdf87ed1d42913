// The guard against publishing into a folder the publisher did not mean
// (the web root above downloads/, a home folder): a first publication
// writes there only when the folder looks like an update folder.
#pragma once

#include <string>

namespace tarnpro::publish {

// The name of the folder a web server offers as /downloads/.
inline constexpr const char* kServedFolderName = "downloads";

// Raises Error saying why, and what to name instead, when the server folder
// holds files (the staging area, named staging_name, aside) but no
// publication (no manifest, release file, dependency file or tarnpro/
// folder) and is not named downloads. Writes nothing.
void RefuseUnmeantFolder(const std::string& server, const std::string& staging_name);

}  // namespace tarnpro::publish
