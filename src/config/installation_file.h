// "TarnPro.instalacao" in the base folder: what the update server may learn
// of this installation beyond the versions it runs, kept apart from
// TarnPro.estado because launchers that read that file refuse any line they
// do not know.
//
//   TarnPro instalacao 1
//   id 5f0c2a9e41d7b8c3e6a1d4f7b2c5e809
//   last installed
//
// id is drawn at random once (128 bits, 32 lower-case hex digits): it tells
// the server's log that two requests come from one installation and nothing
// else (no computer, user or folder name goes into it). last is the outcome
// of the latest update check (a word of UpdateOutcomeWord). Lines end with
// CR LF; lines of another kind are skipped, so that a later launcher may add
// some. Written whole through a temporary file and one rename.
#pragma once

#include <string>

namespace tarnpro {

inline constexpr const char* kInstallationFileName = "TarnPro.instalacao";

struct InstallationFacts {
  std::string id;    // "" when none could be kept
  std::string last;  // "" before the first update check

  bool operator==(const InstallationFacts&) const = default;
};

// The facts of the base folder (ending with a separator); empty fields for a
// missing or unreadable file, or one whose fields are malformed. Never
// raises.
InstallationFacts ReadInstallationFacts(const std::string& base_folder);

// The facts, with an id drawn and the file written when it held none. When
// the file cannot be written the id is left empty: one drawn afresh at each
// start would count one installation many times. Never raises.
InstallationFacts InstallationFactsWithId(const std::string& base_folder);

// Stores the outcome of this run's update check beside the id (drawing one
// when missing). Returns false when the file cannot be written. Never raises.
bool RecordLastUpdate(const std::string& base_folder, const std::string& outcome_word);

// The file's text, and the facts a text holds (nullopt fields left empty).
std::string InstallationFileText(const InstallationFacts& facts);
InstallationFacts ParseInstallationFile(const std::string& text);

// 32 lower-case hex digits from the system's random source.
std::string DrawInstallationId();

}  // namespace tarnpro
