// Executables from anywhere: the version reader either returns a text or
// raises Error, never reads outside the bytes, never crashes or hangs. A text
// read is at most what the UTF-16 bytes hold, and bytes appended to the file
// (as a signature or an installer's payload are) do not change it.
#include <cstddef>
#include <cstdint>
#include <string>

#include "base/error.h"
#include "formats/pe_version_reader.h"
#include "fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  std::string text;
  try {
    text = tarnpro::ReadVersionTextFromBytes(bytes);
  } catch (const tarnpro::Error&) {
    return 0;
  }
  FUZZ_CHECK(text.size() <= size / 2 * 3);
  std::string appended;
  try {
    appended = tarnpro::ReadVersionTextFromBytes(bytes + std::string(512, '\xA5'));
  } catch (const tarnpro::Error&) {
    FUZZ_CHECK(false);
  }
  FUZZ_CHECK(appended == text);
  return 0;
}
