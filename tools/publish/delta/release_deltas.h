// The patches that `release` publishes beside a new build: one from each of
// the last few published builds of the entry, checked before they are offered.
#pragma once

#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "formats/release_file.h"

namespace tarnpro::publish {

struct PreparedDelta {
  ReleaseDelta line;       // for the release file
  std::string path;        // below the server folder
  std::string file;        // the local file holding its bytes
  bool published = false;  // already on the server with these bytes (file is the served one)
};

struct NewBuild {
  std::string entry;
  std::string version_text;
  // Its archive as staged or served: patches give the executable in it,
  // not what the build's file may hold by now. Read only when one is made.
  std::string archive_file;
  std::int64_t archive_bytes = 0;  // the size of its archive
};

// A patch to the new build from each of the `count` newest versions of the
// entry older than it whose archive (with the entry's executable in it) is
// in the server folder: made over the executables, applied again and
// compared, and left out (with a line on out) when it is not smaller than
// half of the archive; beside it, for executables, the executable-aware
// patch (format 2), left out when it is not smaller than the plain one.
// Each new patch is written to a file that new_file names (one patch is in
// memory at a time, beside the two executables). A patch already published
// under the name is kept as it is when it gives the new build. Raises Error
// when one already published does not give the new build.
std::vector<PreparedDelta> PrepareDeltas(const std::string& server, const NewBuild& build,
                                         int count, const std::function<std::string()>& new_file,
                                         std::ostream& out);

// The --deltas option: a whole number from 0 to 20, 3 when empty. Raises
// UsageError for anything else.
int DeltaCount(const std::string& text);

}  // namespace tarnpro::publish
