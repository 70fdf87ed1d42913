// The whole of a file read into memory, for the files the launcher and the
// publishing tool read at once (settings, state, release files, inputs).
#pragma once

#include <cstdint>
#include <limits>
#include <string>

namespace tarnpro {

inline constexpr std::int64_t kAnyFileSize = std::numeric_limits<std::int64_t>::max();

// The bytes of the file at the path (UTF-8). Raises Error
// 'Cannot read file "<path>": <reason>' when there is no file, it is a
// folder, it cannot be opened, a read fails (never passed off as the end of
// the file, which would make a rewrite drop the rest) or it holds more than
// max_bytes (nothing past max_bytes + 1 bytes is read).
std::string ReadWholeFile(const std::string& path, std::int64_t max_bytes = kAnyFileSize);

}  // namespace tarnpro
