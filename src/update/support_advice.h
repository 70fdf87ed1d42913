// What support does when the shop cannot update: the end of each support log
// line that says an update could not happen, in the words of docs/settings.md's
// "When the update check fails".
#pragma once

namespace tarnpro {

// The manifest did not arrive after every attempt.
inline constexpr const char* kNoManifestAdvice =
    "support: until the server answers, ATUALIZA=N in section BASEDADOS of ConfLocais.ini starts "
    "the installed programs without asking it";

// A release file was refused, or none came where one is required.
inline constexpr const char* kReleaseRefusedAdvice =
    "support: CHAVEPUBLICA must be the publisher's public key and CANAL its channel; a "
    "TarnPro.estado that cannot be read, or that trusts keys the publisher no longer signs with, "
    "is deleted to trust CHAVEPUBLICA again";

}  // namespace tarnpro
