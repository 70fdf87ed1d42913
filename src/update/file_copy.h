// Putting a new executable in place.
#pragma once

#include <string>

namespace tarnpro {

// Copies source to target, replacing the target in one step and giving it the
// source's modification time (CopyFileAtomically in base/atomic_replace.h).
// The copy is first written to a temporary file beside the target, every
// write checked, and flushed to the disk, so the target is never left
// half-written: on any failure (a full disk or a locked target included) the
// old target stays as it was and the temporary file is removed. Returns
// whether the target was replaced; when not, failure (if given) receives
// why, in the system's words (locked, access denied, disk full). Never
// raises.
bool CopyFileKeepingTime(const std::string& source, const std::string& target,
                         std::string* failure = nullptr);

}  // namespace tarnpro
