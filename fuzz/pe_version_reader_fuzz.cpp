// Executables from anywhere: the version reader either returns a text or
// raises Error, never reads outside the bytes, never crashes or hangs.
#include <cstddef>
#include <cstdint>
#include <string>

#include "base/error.h"
#include "formats/pe_version_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  try {
    tarnpro::ReadVersionTextFromBytes(bytes);
  } catch (const tarnpro::Error&) {
  }
  return 0;
}
