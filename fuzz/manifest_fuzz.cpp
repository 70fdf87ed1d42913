// Manifests from any server. Its lines hold no line end nor Ctrl-Z, read back
// the same when written out with LF, and stop at Ctrl-Z. Each version text
// gives a number of its digits only, never negative, or raises
// ConversionError. The newer-version test never finds a text newer than
// itself nor two texts each newer than the other, and the field order is
// transitive. A version text the installer accepts builds an archive name
// that is one plain file, and a request URL that asks the server for exactly
// that name (no query, fragment or dot segment, nothing left to escape).
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/text_encoding.h"
#include "download/file_download.h"
#include "formats/manifest_lines.h"
#include "formats/version_numbers.h"
#include "formats/zip_names.h"
#include "fuzz_check.h"
#include "net/http_url.h"
#include "net/request_url.h"
#include "update/safe_version_text.h"

namespace {

// A few lines are enough for the pairs and triples; a manifest has four.
constexpr std::size_t kLinesCompared = 5;

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// The path as the server reads it: "%XX" decoded once.
std::string Decoded(std::string_view path) {
  std::string out;
  for (std::size_t i = 0; i < path.size(); ++i) {
    if (path[i] == '%' && i + 2 < path.size() && HexValue(path[i + 1]) >= 0 &&
        HexValue(path[i + 2]) >= 0) {
      out += static_cast<char>(HexValue(path[i + 1]) * 16 + HexValue(path[i + 2]));
      i += 2;
    } else {
      out += path[i];
    }
  }
  return out;
}

std::optional<int> NumberOf(const std::string& text) {
  try {
    const int number = tarnpro::VersionNumber(text);
    FUZZ_CHECK(number >= 0);
    return number;
  } catch (const tarnpro::ConversionError&) {
    return std::nullopt;
  }
}

void CheckLines(const std::string& bytes, const std::vector<std::string>& lines) {
  std::string written;
  for (const std::string& line : lines) {
    FUZZ_CHECK(line.find_first_of("\r\n\x1a") == std::string::npos);
    written += line + "\n";
  }
  FUZZ_CHECK(written.size() <= bytes.size() + 1);
  FUZZ_CHECK(tarnpro::ManifestLines(written) == lines);
  FUZZ_CHECK(tarnpro::ManifestLines(written + "\x1a" + bytes) == lines);
  FUZZ_CHECK(tarnpro::ManifestLines(bytes.substr(0, bytes.find('\x1a'))) == lines);
}

void CheckNumber(const std::string& text) {
  const std::optional<int> number = NumberOf(text);
  const std::string digits = tarnpro::VersionDigits(text);
  // Only the digits count towards the limit of 255, however long the text.
  if (digits.size() > 255) {
    FUZZ_CHECK(!number);
    return;
  }
  if (digits.empty()) FUZZ_CHECK(number == 0);
  // Only the digits count, whatever stands between them.
  FUZZ_CHECK(NumberOf(digits) == number);
  if (!digits.empty() && digits.size() <= 9) FUZZ_CHECK(number == std::stoi(digits));
}

void CheckOrder(const std::vector<std::string>& texts) {
  using tarnpro::FieldsGreater;
  std::vector<std::optional<int>> numbers;
  for (const std::string& text : texts) numbers.push_back(NumberOf(text));
  for (std::size_t a = 0; a < texts.size(); ++a) {
    FUZZ_CHECK(!FieldsGreater(texts[a], texts[a]));
    if (numbers[a]) {
      FUZZ_CHECK(!tarnpro::IsNewerRelease(texts[a], *numbers[a], texts[a], *numbers[a]));
    }
    for (std::size_t b = 0; b < texts.size(); ++b) {
      FUZZ_CHECK(!(FieldsGreater(texts[a], texts[b]) && FieldsGreater(texts[b], texts[a])));
      if (numbers[a] && numbers[b]) {
        FUZZ_CHECK(!(tarnpro::IsNewerRelease(texts[a], *numbers[a], texts[b], *numbers[b]) &&
                     tarnpro::IsNewerRelease(texts[b], *numbers[b], texts[a], *numbers[a])));
      }
      for (std::size_t c = 0; c < texts.size(); ++c) {
        if (FieldsGreater(texts[a], texts[b]) && FieldsGreater(texts[b], texts[c])) {
          FUZZ_CHECK(FieldsGreater(texts[a], texts[c]));
        }
      }
    }
  }
}

void CheckArchiveUrl(const std::string& version_text) {
  if (!tarnpro::IsSafeVersionText(version_text)) return;
  const std::string name = "TarnProSis_" + version_text + ".zip";
  // One file in the versions folder, under the name it was asked by.
  if (tarnpro::IsValidUtf8(name)) FUZZ_CHECK(tarnpro::ZipEntryRelativePath(name) == name);

  for (const char* server : {"upd.example:8080", "https://upd.example"}) {
    const std::string base = tarnpro::UpdateBaseUrl(server);
    const std::string wire = tarnpro::RequestUrl(base + tarnpro::PathForUrl("tarnpro/" + name));
    FUZZ_CHECK(tarnpro::UrlHost(wire) == "upd.example");
    FUZZ_CHECK(wire.find_first_of("?# ") == std::string::npos);
    for (const char c : wire) {
      const auto byte = static_cast<unsigned char>(c);
      FUZZ_CHECK(byte > 0x20 && byte < 0x7F);
    }
    const std::size_t path_start = wire.find('/', wire.find("://") + 3);
    const std::string path = Decoded(std::string_view(wire).substr(path_start));
    FUZZ_CHECK(path == "/downloads/tarnpro/" + name);
    FUZZ_CHECK(path.find("/./") == std::string::npos && path.find("/../") == std::string::npos);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > static_cast<std::size_t>(tarnpro::kMaxManifestBytes)) return 0;
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  const std::vector<std::string> lines = tarnpro::ManifestLines(bytes);
  CheckLines(bytes, lines);

  std::vector<std::string> compared;
  for (const std::string& line : lines) {
    CheckNumber(line);
    CheckArchiveUrl(line);
    if (compared.size() < kLinesCompared) compared.push_back(line);
  }
  CheckOrder(compared);
  return 0;
}
