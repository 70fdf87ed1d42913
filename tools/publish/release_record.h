// The signed release file of an update server folder, as the publishing
// commands rewrite it: every change gets a new serial, today's date, the
// digests of the manifest and the dependency files as they will be served,
// and a signature by a key the published release file trusts.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "formats/release_file.h"
#include "signing.h"

namespace tarnpro::publish {

inline constexpr const char* kReleasePath = "tarnpro/release.txt";

// The release file and its signature, ready to be placed.
struct PreparedRelease {
  ReleaseFile release;
  std::string text;
  std::string signature;
};

// The published release file of the server folder; nullopt when there is
// none. Raises Error when it cannot be read or parsed.
std::optional<ReleaseFile> PublishedRelease(const std::string& server);

// The next release file: serial max(published + 1, now), date now, a file
// line for the manifest and each dependency file that the server folder
// holds (pending holds the bytes of files about to be placed there, by path
// below the server folder, and wins over the folder), the published rollout
// lines, reverts and keys, then change applied, then a rollout line (100 %
// unless set) for each manifest line in table order. A revert stands while
// it names its entry's manifest line, and keeps the halted rollout lines of
// that entry's other versions after those; every other rollout line and
// revert is dropped. The first release file lists the signing key. Raises
// Error when the key that signs is not trusted by the published release file
// (listed or announced) or not listed by the new one, or when the text would
// be larger than a launcher reads.
PreparedRelease PrepareRelease(const std::string& server, const SecretKey& key, std::int64_t now,
                               const std::map<std::string, std::string>& pending,
                               const std::function<void(ReleaseFile&)>& change);

// Places the release file, then its signature, each in one step.
void PlaceRelease(const std::string& server, const PreparedRelease& prepared);

// The version a new build of the entry must be newer than: the manifest's
// line, or, while a revert stands for the entry, the newest version it
// halted (a build between the two would leave the shops on the halted
// version where they are).
std::string VersionToSurpass(const std::optional<ReleaseFile>& published, const std::string& entry,
                             const std::string& manifest_line);

// A rollout percentage given on the command line: 0 to 100, 100 when
// empty. Raises UsageError for anything else.
int RolloutPercent(const std::string& text);

// True when keys holds key (base64 lines).
bool ListsKey(const std::vector<std::string>& keys, const std::string& key);

// The base64 line of the key's public half.
std::string PublicKeyLine(const SecretKey& key);

}  // namespace tarnpro::publish
