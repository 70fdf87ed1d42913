// An INI file editor that keeps every line it does not change.
// Names compare without regard to case; blanks and control characters around
// lines, names and values are ignored; the value is everything after the
// first "=". Writes rewrite the whole file with CR LF line ends, through a
// temporary file beside it and one rename. Texts are UTF-8; a byte order
// mark at the start is kept.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace tarnpro {

class IniFile {
 public:
  // Reads the file; a missing file reads as empty. Raises Error when an
  // existing file cannot be read.
  explicit IniFile(std::string path);

  // Parses text instead of a file (no path; Save is not allowed).
  static IniFile FromText(const std::string& text);

  // The value, or nullopt when the section or key is absent. A key present
  // with an empty value gives "".
  std::optional<std::string> Read(const std::string& section, const std::string& key) const;
  // The value, or the default when absent.
  std::string ReadString(const std::string& section, const std::string& key,
                         const std::string& default_value) const;

  // Sets the value in memory: an existing key keeps its written name and
  // place, a new key goes to the end of its section, a new section to the
  // end of the file after one empty line. Raises Error for a name that is
  // empty, has blanks around it or control characters in it, a key holding
  // "=" or starting with ";" or "[", and a value holding a line break: none
  // of them could be read back.
  void Write(const std::string& section, const std::string& key, const std::string& value);

  // The file's text as it would be written.
  std::string Text() const;

  // Writes the whole file at once (temporary file + rename). Raises Error
  // when it cannot; the old file is then left as it was.
  void Save() const;

  // Write + Save.
  void WriteString(const std::string& section, const std::string& key, const std::string& value);

 private:
  IniFile() = default;
  std::string path_;
  std::vector<std::string> lines_;
  bool byte_order_mark_ = false;
};

}  // namespace tarnpro
