/*
 * Keeps a small text record beside a partial download, from which a later run can tell whether the
 * bytes on disk may be continued. KeepValidators drops the old record and writes "Name: value"
 * lines; ReadHeldPart parses them strictly and weighs the recorded total against the actual size
 * of the partial file. The two share no state in memory, only the path built by ValidatorsPath, so
 * the format written by one must stay readable by the other. Whatever does not fit gives no held
 * part, never an error.
 */
#include "download/held_part.h"

#include <fstream>

#include "base/atomic_replace.h"
#include "base/fs_utf8.h"
#include "base/support_log.h"

namespace tarnpro {

namespace {

// Validators are short header values; anything longer was not written here.
constexpr std::size_t kMaxValidatorsBytes = 4096;

// A weak ETag ("W/" in front) only promises equivalent content, not identical bytes, so it cannot
// vouch for joining two byte ranges.
bool IsStrongEtag(const std::string& etag) { return !etag.empty() && !etag.starts_with("W/"); }

// Header values go back to the server: no control characters may ride along.
bool IsHeaderText(const std::string& text) {
  // Without the cast, bytes from 0x80 up would be negative where char is signed and be refused as
  // control characters.
  for (const char c : text) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return false;
  }
  return true;
}

std::optional<std::int64_t> ParseSize(const std::string& text) {
  // Eighteen digits stay below the 64-bit limit of about 9.2e18, so the loop cannot overflow.
  if (text.empty() || text.size() > 18) return std::nullopt;
  std::int64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  return value;
}

std::string ValidatorsPath(const std::string& partial_path) {
  return partial_path + kValidatorsSuffix;
}

}  // namespace

std::optional<HeldPart> ReadHeldPart(const std::string& partial_path) {
  try {
    std::ifstream in(PathFromUtf8(ValidatorsPath(partial_path)), std::ios::binary);
    if (!in) return std::nullopt;
    // One byte more than the limit is read, so that an oversized file shows itself instead of
    // passing as a shortened one.
    std::string text(kMaxValidatorsBytes + 1, '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    text.resize(static_cast<std::size_t>(in.gcount()));
    if (text.size() > kMaxValidatorsBytes) return std::nullopt;
    HeldPart held;
    std::optional<std::int64_t> total;
    std::size_t start = 0;
    while (start < text.size()) {
      const std::size_t end = text.find('\n', start);
      if (end == std::string::npos) return std::nullopt;  // cut short: not ours
      const std::string line = text.substr(start, end - start);
      start = end + 1;
      const std::size_t colon = line.find(": ");
      if (colon == std::string::npos) return std::nullopt;
      const std::string name = line.substr(0, colon);
      const std::string value = line.substr(colon + 2);
      if (!IsHeaderText(value)) return std::nullopt;
      if (name == "ETag") {
        held.first.etag = value;
      } else if (name == "Last-Modified") {
        held.first.last_modified = value;
      } else if (name == "Content-Length") {
        // An unreadable size leaves total empty, which the check after the loop refuses.
        total = ParseSize(value);
      } else {
        return std::nullopt;
      }
    }
    if (!total || (!IsStrongEtag(held.first.etag) && held.first.last_modified.empty())) {
      return std::nullopt;
    }
    held.first.status = 200;
    held.first.content_length = *total;
    const std::optional<std::int64_t> size = FileSizeOf(partial_path);
    // With a total of 100, sizes 1 to 99 pass; at 100 no rest is left to ask for.
    if (!size || *size <= 0 || *size >= *total) return std::nullopt;
    held.size = *size;
    return held;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

void KeepValidators(const std::string& partial_path, const HttpResponseHead& first) {
  // Deleting first keeps an earlier answer's record from staying beside new bytes when the early
  // return or a failed write follows.
  ForgetValidators(partial_path);
  const bool strong = IsStrongEtag(first.etag) && IsHeaderText(first.etag);
  const bool dated = !first.last_modified.empty() && IsHeaderText(first.last_modified);
  if (!first.content_length || (!strong && !dated)) return;
  // The strong ETag alone when there is one: If-Range then names it.
  std::string text =
      strong ? "ETag: " + first.etag + "\n" : "Last-Modified: " + first.last_modified + "\n";
  text += "Content-Length: " + std::to_string(*first.content_length) + "\n";
  try {
    WriteFileAtomically(ValidatorsPath(partial_path), text);
  } catch (const std::exception& error) {
    Log("download: validators of ", partial_path, " not kept: ", error.what());
  }
}

void ForgetValidators(const std::string& partial_path) {
  DeleteFileIfPresent(ValidatorsPath(partial_path));
}

std::optional<std::string> HeldPartOwner(const std::string& name) {
  for (const std::string& suffix :
       {std::string(kHeldPartSuffix), std::string(kHeldPartSuffix) + kValidatorsSuffix}) {
    // The strict comparison refuses a bare ".part", whose owner would have an empty name.
    if (name.size() > suffix.size() && name.ends_with(suffix)) {
      return name.substr(0, name.size() - suffix.size());
    }
  }
  return std::nullopt;
}

}  // namespace tarnpro
