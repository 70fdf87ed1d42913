// An INI file editor that keeps every line it does not change.
// Names compare without regard to case; blanks and control characters around
// lines, names and values are ignored; the value is everything after the
// first "=". A section line may end in a comment ("[A] ; note"). Writes
// rewrite the whole file with CR LF line ends, through a temporary file
// beside it and one rename.
// Texts given and returned are UTF-8. The file keeps the encoding it was
// found in, and every line not changed keeps its bytes: UTF-8 (with or
// without a byte order mark; a new file is UTF-8 without one), UTF-16 LE or
// BE with its byte order mark, or, when its bytes are not UTF-8, the Windows
// ANSI code page (base/text_encoding.h). Reading never fails on the bytes.
#pragma once

#include <optional>
#include <string>
#include <string_view>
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
  // with an empty value gives "". Never raises: a name the file's code page
  // cannot hold (or that is not UTF-8) is absent.
  std::optional<std::string> Read(const std::string& section, const std::string& key) const;
  // The value, or the default when absent.
  std::string ReadString(const std::string& section, const std::string& key,
                         const std::string& default_value) const;

  // Sets the value in memory, in the file's encoding: an existing key keeps its written name and
  // place, a new key goes to the end of its section, a new section to the
  // end of the file after one empty line. Raises Error for a name that is
  // empty, has blanks around it or control characters in it, a key holding
  // "=" or starting with ";" or "[", and a value holding a line break: none
  // of them could be read back; also for a text that is not UTF-8 or that
  // the file's code page has no bytes for.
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
  enum class Encoding { kUtf8, kUtf8WithMark, kUtf16Le, kUtf16Be, kAnsi };

  // Between the UTF-8 texts of callers and the lines as held: UTF-8, or
  // the code page's bytes for an ANSI file.
  std::string FromFileText(std::string_view text) const;
  // nullopt when the text is not UTF-8 or the file's code page has no bytes
  // for it.
  std::optional<std::string> FileTextOf(const std::string& text) const;
  // FileTextOf, raising Error for a text it cannot hold.
  std::string ToFileText(const std::string& text) const;

  std::string path_;
  // UTF-8 for UTF-8 and UTF-16 files, the bytes as found for ANSI files.
  std::vector<std::string> lines_;
  Encoding encoding_ = Encoding::kUtf8;
};

}  // namespace tarnpro
