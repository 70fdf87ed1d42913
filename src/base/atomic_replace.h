// Replacing a file in one step, so that readers (and a crash or a full disk)
// see either the old file or the whole new one, never a part.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tarnpro {

// Moves the file tmp onto target in one rename, replacing target when it
// exists; both must lie in the same folder (or at least on the same volume).
// On Windows MoveFileExW with MOVEFILE_REPLACE_EXISTING and
// MOVEFILE_WRITE_THROUGH; on POSIX rename(2) followed by a sync of the folder.
// A target marked read-only (no write permission on POSIX, the read-only
// attribute on Windows) is refused on both platforms. Raises Error naming the
// target and the system's reason when it cannot; tmp is then left where it
// is, and target as it was.
void ReplaceFileAtomically(const std::string& tmp, const std::string& target);

// A new, empty file beside target whose name is target's followed by a
// suffix unique to this process, ending in ".tmp". Returns its path. Raises
// Error when the folder does not accept it.
std::string CreateTemporaryFileBeside(const std::string& target);

// Removes what an interrupted copy or write of the given files (UTF-8 full
// paths) left: for each file, the temporary files CreateTemporaryFileBeside
// made for it, named "<its name>.<digits>-<digits>.tmp", in its own folder.
// Nothing else goes, neither other ".tmp" files nor anything in subfolders.
// Call it only while no write of these files runs. Never raises.
void RemoveLeftoverTemporaryFiles(const std::vector<std::string>& files);

// Writes bytes to target through a temporary file beside it: the bytes are
// written and flushed to the disk, then ReplaceFileAtomically puts the file
// in place, keeping the old file's permissions on POSIX. Raises Error when
// any step fails; target is then as it was and no temporary file is left.
void WriteFileAtomically(const std::string& target, const std::string& bytes);

// Copies the file source onto target the same way: source's bytes go to a
// temporary file beside target, every write checked and the count compared
// with source's size; the temporary file takes source's modification time
// and target's permissions (source's when there is no target yet), is
// flushed to the disk and put in place by ReplaceFileAtomically. Raises
// Error when any step fails; target is then as it was and no temporary file
// is left.
void CopyFileAtomically(const std::string& source, const std::string& target);

namespace detail {

// Platform steps of WriteFileAtomically.
// Replaces the content of the existing file at path with bytes and flushes
// it to the disk before returning. Raises Error when it cannot.
void WriteAndFlush(const std::string& path, std::string_view bytes);
// Copies the bytes of source into the existing file at path, replacing its
// content, gives it source's modification time and flushes it to the disk.
// Raises Error when a read or a write fails or the bytes written are not as
// many as source holds.
void CopyAndFlush(const std::string& source, const std::string& path);
// Gives tmp the permissions (POSIX) or the hidden/system attributes (Windows)
// of target when target exists. Raises Error when it cannot.
void CopyFileMode(const std::string& target, const std::string& tmp);

}  // namespace detail

}  // namespace tarnpro
