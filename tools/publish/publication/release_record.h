// The signed release file of an update server folder, as the publishing
// commands write it: every change gets a new serial, today's date, the
// digests of the manifest and the dependency files as they will be served,
// and a signature by a key the published release file trusts.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "formats/release_file.h"
#include "release/trusted_keys.h"
#include "server_layout.h"
#include "signing.h"

namespace tarnpro::publish {

// What the folder will serve once a publication is placed.
struct ServedAfter {
  // The manifest's bytes; nullopt when it serves none.
  std::optional<std::string> manifest;
  // Whether it serves the path (below the server folder).
  std::function<bool(const std::string& path)> serves;
  // The path's size and digest as a release file lists them; only asked of
  // a path it serves, and only for the listed ones (an archive is hashed
  // as a stream, never read whole).
  std::function<ReleaseFileEntry(const std::string& path)> listed;
};

// The next release file: the given serial, date now, the channel, a file
// line for the manifest, each dependency file and the archive of each
// manifest line that the folder will serve, the published rollout, patch
// and key lines and reverts, then change applied, then a rollout line
// (100 % unless set) for each manifest line in table order and none for
// other versions, and patch lines only of patches to a manifest line that
// the folder will serve. A revert stands while
// it names its entry's manifest line, and keeps the halted rollout lines of
// that entry's other versions after those; every other revert is dropped.
// The first release file lists the signing key. Raises Error when the key
// that signs is not trusted by the published release file (listed or
// announced) or not listed by the new one.
ReleaseFile NextRelease(const std::optional<ReleaseFile>& published, const std::string& signer,
                        std::int64_t serial, std::int64_t now, const std::string& channel,
                        const ServedAfter& final, const std::function<void(ReleaseFile&)>& change);

// The release file's text, once it has been read back as the launcher reads
// it and found to say what was meant: every manifest line with its rollout.
// Raises Error naming what a launcher could not read (a text larger than it
// reads among them).
std::string CheckedReleaseText(const ReleaseFile& release, const std::string& manifest_bytes);

// Sets the rollout of its entry version, adding the line when missing.
void SetRollout(ReleaseFile& release, const ReleaseRollout& rollout);

// Sets the patch line of its entry and versions, replacing the one there.
void SetDelta(ReleaseFile& release, const ReleaseDelta& delta);

// The version a new build of the entry must be newer than: the manifest's
// line, or, while a revert stands for the entry, the newest version it
// halted (a build between the two would leave the shops on the halted
// version where they are).
std::string VersionToSurpass(const std::optional<ReleaseFile>& published, const std::string& entry,
                             const std::string& manifest_line);

// A rollout percentage given on the command line: 0 to 100, 100 when
// empty. Raises UsageError for anything else.
int RolloutPercent(const std::string& text);

// The background mode's default given on the command line: "on" or "off".
// Raises UsageError for anything else.
bool BackgroundChoice(const std::string& text);

// A channel given on the command line: one word of printable ASCII,
// kDefaultReleaseChannel when empty. Raises UsageError for anything else.
std::string ChannelName(const std::string& text);

// The base64 line of the key's public half.
std::string PublicKeyLine(const SecretKey& key);

}  // namespace tarnpro::publish
