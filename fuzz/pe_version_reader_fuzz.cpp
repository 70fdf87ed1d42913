// Executables from anywhere: the version reader either returns a text or
// raises Error, never reads outside the bytes, never crashes or hangs. A text
// read is at most what the UTF-16 bytes hold, bytes appended to the file (as
// a signature or an installer's payload are) do not change it, and reading
// the file where its headers point gives what reading its bytes gives.
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <optional>
#include <string>

#include "base/error.h"
#include "formats/pe_version_reader.h"
#include "fuzz_check.h"
#include "scratch_folder.h"

namespace {

// The text, or nullopt for an Error.
template <typename Read>
std::optional<std::string> TextOrError(const Read& read) {
  try {
    return read();
  } catch (const tarnpro::Error&) {
    return std::nullopt;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const ScratchFolder scratch("tarnpro-pe-fuzz-");
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  const std::optional<std::string> text =
      TextOrError([&] { return tarnpro::ReadVersionTextFromBytes(bytes); });

  const std::string path = (scratch.path() / "program.exe").string();
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  FUZZ_CHECK(TextOrError([&] { return tarnpro::ReadVersionText(path); }) == text);

  if (!text) return 0;
  FUZZ_CHECK(text->size() <= size / 2 * 3);
  const std::optional<std::string> appended = TextOrError(
      [&] { return tarnpro::ReadVersionTextFromBytes(bytes + std::string(512, '\xA5')); });
  FUZZ_CHECK(appended == text);
  return 0;
}
