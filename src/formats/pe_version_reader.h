// Reads the "FileVersion" text of a Windows executable's version resource.
// One portable reader for both builds: it parses the PE file itself.
#pragma once

#include <string>

namespace tarnpro {

// The FileVersion value of the string table chosen by the first translation
// (else the first table), unchanged; "" when that table has none or the
// resource has no string table. Of several version resources the first name
// and language in the resource directory counts. Raises
// Error("No version info loaded") when the file has no version resource, and
// an Error with a clear text when the file cannot be read, is not a PE file
// or is damaged anywhere. Never reads outside the file's bytes.
std::string ReadVersionText(const std::string& path);

// The same over bytes already in memory.
std::string ReadVersionTextFromBytes(const std::string& bytes);

}  // namespace tarnpro
