// Entries of one archive that Windows would write to one file.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace tarnpro {

// Receives each entry's safe path below the target folder (UTF-8, "/"
// separated, not empty) and whether the entry is a folder.
using ZipNameVisitor = std::function<void(std::string_view path, bool is_folder)>;
// One pass over the archive's entries: every call gives the same entries in
// the same order to the visitor.
using ZipNamePass = std::function<void(const ZipNameVisitor&)>;

// The path of the first entry that Windows would take for another one's, or
// nullopt:
// - two files whose names differ only in case, as Windows folds it;
// - a file where another entry needs a folder ("a" beside "A/b" or "a/");
// - a short-name alias ("LONGFI~1.TXT") beside another name of its folder
//   whose short name it could be: one with the same extension (its first
//   three characters), such as "longfile.txt".
// Time is linear in the length of the names. Memory is one 64-bit hash per
// file entry and per alias; two passes, and a hash met twice is checked
// against the names themselves in one more pass.
// files_hint: about how many files the passes give (memory for their hashes
// is taken at once), 0 when not known.
std::optional<std::string> FindWindowsNameClash(const ZipNamePass& pass,
                                                std::size_t files_hint = 0);

}  // namespace tarnpro
