// The launcher's own state file "TarnPro.estado" in the base folder: what
// verified release files taught this installation (the highest serial and
// the keys to trust) and the rollout bucket it drew once.
//
//   TarnPro estado 1
//   serial 1765843200
//   digest <BLAKE2b-512 of the release file of that serial, 128 hex digits>
//   bucket 37
//   key RWQ...
//
// Lines end with CR LF. Written whole through a temporary file and one
// rename, so a crash leaves the old state or the new one. Read as a person
// may have saved it: a byte order mark (UTF-8, or UTF-16 of ASCII text),
// blank lines, blanks around a line, LF or CR LF.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tarnpro {

inline constexpr const char* kReleaseStateFileName = "TarnPro.estado";

struct ReleaseState {
  std::optional<std::int64_t> serial;  // highest serial of a verified release
  std::optional<int> bucket;           // 0..99, drawn once
  std::vector<std::string> keys;       // trusted keys (base64 lines)
  std::optional<std::string> digest;   // of the release file of that serial, hex
  // The file is there but cannot be understood (or read): it taught this
  // installation something that is now unknown, so nothing is trusted less
  // than a verified release file until support deletes it.
  bool unreadable = false;

  bool operator==(const ReleaseState&) const = default;
};

// The state of the base folder (ending with a separator). A missing file
// gives the empty state: never seen. A file that is there but cannot be read
// or understood gives the empty state marked unreadable. Never raises.
ReleaseState ReadReleaseState(const std::string& base_folder);

// Writes the state file crash-safely. Raises Error when it cannot; the old
// file is then as it was.
void WriteReleaseState(const std::string& base_folder, const ReleaseState& state);

// The text of the state file.
std::string ReleaseStateText(const ReleaseState& state);
// The state a text holds; nullopt when it is not a state file.
std::optional<ReleaseState> ParseReleaseState(const std::string& text);

// A bucket 0..99 drawn from the system's random source.
int DrawRolloutBucket();

// A bucket 0..99 that is the same at every start of one installation: from
// the machine's name and the base folder. Used when the drawn one cannot be
// stored.
int StableRolloutBucket(const std::string& machine_name, const std::string& base_folder);

}  // namespace tarnpro
