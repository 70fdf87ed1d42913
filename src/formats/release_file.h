// The release file "release.txt" beside the manifest: signed by the
// publisher, it binds the manifest and the dependency files to their digests,
// carries a serial that only grows, the rollout of each published entry
// version and the keys the launcher is to trust. What the launcher and the
// publishing tool both read and write of it.
//
//   TarnPro release 1
//   serial 1765843200
//   published 2026-12-16T00:00:00Z
//   format 2
//   channel producao
//   background on
//   file tarnpro/versao.txt 48 <BLAKE2b-512, 128 hex digits>
//   file firebird/win64/gbak.exe 1536 <hex>
//   file tarnpro/TarnProSis_1.1.0.61.zip 5123456 <hex>
//   previous-file tarnpro/versao.txt 40 <hex>
//   rollout TarnProSis 1.1.0.61 100%
//   rollout TarnPDV 1.1.0.58 halted
//   delta TarnProSis 1.1.0.59 1.1.0.61 <patch size> <hex> <source size> <hex>
//         <target size> <hex>                                  (one line)
//   delta2 TarnProSis 1.1.0.59 1.1.0.61 <the same six fields>   (one line)
//   rollout TarnPDV 1.1.0.50 100%
//   revert TarnPDV 1.1.0.50
//   key RWQ...
//   next-key RWQ...
//
// One field per line, words separated by one blank, lines ended by CR LF
// (LF alone is read too). Lines of an unknown kind are skipped, so that a
// later publisher may add some: readers of format 1 (no "format" line) skip
// the "delta" lines. "format N" names the format a reader must understand to
// use the file at all; a reader refuses a higher one. A release file without
// a channel line is of the production channel. "background on" or "off" is
// the publisher's default of the launcher's background mode for the shops
// whose settings do not choose (readers before it skip it, so it needs no
// higher format). A previous-file line names the
// bytes a path held in the publication being replaced: while a publisher puts
// the new files in place one by one, either is accepted.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/hex_text.h"

namespace tarnpro {

inline constexpr const char* kReleaseName = "release.txt";
// Beside the release file's signature, the signature of the text being put
// in its place: a signature file holds one signature (launchers of earlier
// versions read no more), and the text and its signature are two files, so
// between their two replacements a launcher finds the text's signature here.
inline constexpr const char* kReleaseNextSignatureName = "release.txt.next.minisig";
// A release file is a few dozen short lines.
inline constexpr std::int64_t kMaxReleaseBytes = 64 * 1024;
// The channel of a release file that names none.
inline constexpr const char* kDefaultReleaseChannel = "producao";
// The highest serial a publisher writes: serials are seconds since 1970 or
// just above, so anything near the 18 digits a reader takes is a mistake
// that would leave no room to publish again.
inline constexpr std::int64_t kMaxReleaseSerial = 999'999'999'999;

struct ReleaseFileEntry {
  std::string path;  // below the update server's /downloads/, "/" separated
  std::int64_t size = 0;
  std::string blake2b_hex;  // BLAKE2b-512 of the bytes, 128 lower-case hex digits
};

struct ReleaseRollout {
  std::string entry;    // TarnProSis, TarnPDV, TarnPro or QuovaBackUp
  std::string version;  // the manifest's line for the entry
  int percent = 100;    // 0..100: installations whose bucket is below it
  bool halted = false;  // offered to no further installation
};

// A binary patch from one build of an entry to another (its path:
// release/update_layout.h). Format 1 patches are listed by "delta" lines;
// format 2 (executable-aware) by "delta2" lines of the same fields, which
// readers that know only format 1 skip as a line of an unknown kind.
struct ReleaseDelta {
  std::string entry;
  std::string from;  // version texts, as the manifest writes them
  std::string to;
  std::int64_t patch_size = 0;
  std::string patch_hex;  // BLAKE2b-512 as 128 lower-case hex digits, as in a file line
  std::int64_t source_size = 0;
  std::string source_hex;
  std::int64_t target_size = 0;
  std::string target_hex;
  int format = 1;  // of the patch: 1 or 2
};

// The format this code reads and writes.
inline constexpr int kReleaseFormat = 2;

// The publisher took the entry back to an older published version (the
// manifest's line): installations on a version the release file halts are
// offered it, although it is older.
struct ReleaseRevert {
  std::string entry;
  std::string version;
};

struct ReleaseFile {
  std::int64_t serial = 0;
  std::int64_t published = 0;  // seconds since 1970, UTC
  std::string channel = kDefaultReleaseChannel;
  // The publisher's default of the background mode; none: not said (off).
  std::optional<bool> background;
  std::vector<ReleaseFileEntry> files;
  std::vector<ReleaseFileEntry> previous_files;  // accepted beside files while placing
  std::vector<ReleaseRollout> rollouts;
  std::vector<ReleaseDelta> deltas;
  std::vector<ReleaseRevert> reverts;  // at most one per entry
  std::vector<std::string> keys;       // trusted public keys (base64 lines)
  std::vector<std::string> next_keys;  // announced keys of a rotation

  const ReleaseFileEntry* File(const std::string& path) const;
  // True when size and digest are the listed file's, or its previous one's.
  bool Accepts(const std::string& path, std::int64_t size, const std::string& blake2b_hex) const;
  const ReleaseRollout* Rollout(const std::string& entry, const std::string& version) const;
  ReleaseRollout* Rollout(const std::string& entry, const std::string& version);
  const ReleaseDelta* Delta(const std::string& entry, const std::string& from,
                            const std::string& to, int format = 1) const;
  const ReleaseRevert* Revert(const std::string& entry) const;
};

// The text of the release file, as described above.
std::string ReleaseText(const ReleaseFile& release);

// Reads a release file's text. Raises Error naming the line and the fault
// for a wrong first line, a missing or repeated serial or date, a malformed
// field, a repeated patch, no key, or a format above kReleaseFormat.
ReleaseFile ParseRelease(const std::string& text);

// "YYYY-MM-DDThh:mm:ssZ" of seconds since 1970.
std::string UtcTimeText(std::int64_t unix_seconds);
// The seconds since 1970 of such a text; nullopt when it is not one.
std::optional<std::int64_t> ParseUtcTime(const std::string& text);

}  // namespace tarnpro
