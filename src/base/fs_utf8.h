// File-system helpers over UTF-8 path texts. The launcher builds paths by
// plain concatenation of texts; these turn such a text into a path the
// platform understands (wide characters on Windows) and back.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tarnpro {

// The path named by a UTF-8 text.
std::filesystem::path PathFromUtf8(const std::string& utf8);

// The UTF-8 text of a path.
std::string Utf8FromPath(const std::filesystem::path& path);

// The size of the file at the path; nullopt when it cannot be read. Never
// raises.
std::optional<std::int64_t> FileSizeOf(const std::string& utf8);

// True when a regular file (or a link to one) exists at the path. Never raises.
bool FileExists(const std::string& utf8);

// True when a folder exists at the path. Never raises.
bool FolderExists(const std::string& utf8);

// Deletes the file when it exists; true when no file is left. Never raises.
bool DeleteFileIfPresent(const std::string& utf8);

// The file a download, a patch or an unpacked entry is written into before
// it takes its final path: the final path with ".part" after it, so that a
// leftover of a killed run is known and deleted by the next.
inline constexpr std::string_view kPartSuffix = ".part";
std::string PartialPathOf(const std::string& final_path);

// Full path of the running program's own executable, UTF-8.
std::string OwnExecutablePath();

// Text of an errno / GetLastError() value in the platform's words.
std::string SystemErrorText(int code);

// True when an errno / GetLastError() value of a failed write says the disk
// or the user's quota is full.
bool IsDiskFullCode(int code);

}  // namespace tarnpro
