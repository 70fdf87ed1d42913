// Fuzzes the INI editor: arbitrary text parsed, read, written to and written
// out must never crash, and what is written must read back the same.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "base/ini_file.h"
#include "config/launcher_settings.h"
#include "fuzz_check.h"

namespace {

// Strips blanks, control bytes and DEL from both ends, the form in which a written value is
// expected to read back. For example, "\t a b \r" gives "a b", and a value of blanks alone gives
// "".
std::string Trimmed(std::string_view text) {
  const auto edge = [](char c) {
    // Without the cast, bytes from 0x80 up would be negative where char is signed, and would be
    // trimmed as blanks.
    const auto byte = static_cast<unsigned char>(c);
    return byte <= 0x20 || byte == 0x7F;
  };
  while (!text.empty() && edge(text.front())) text.remove_prefix(1);
  while (!text.empty() && edge(text.back())) text.remove_suffix(1);
  return std::string(text);
}

// Folds only A-Z, whatever the locale, so "basedados" equals "BASEDADOS" while accented letters
// must match byte for byte.
bool SameName(std::string_view a, std::string_view b) {
  const auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? c - 'A' + 'a' : c; };
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  const std::string section = input.ConsumeRandomLengthString(24);
  const std::string key = input.ConsumeRandomLengthString(24);
  const std::string value = input.ConsumeRandomLengthString(64);
  const std::string text = input.ConsumeRemainingBytesAsString();

  using tarnpro::IniFile;
  // Outside any try block: an exception from parsing, whatever the text, ends the run.
  IniFile ini = IniFile::FromText(text);
  const std::pair<const char*, const char*> known[] = {
      {"BASEDADOS", "VERSOES"}, {"BASEDADOS", "ATUALIZA"}, {"INICIALIZADOR", "HOSTSPING"}};
  (void)tarnpro::ReadLauncherSettings(ini);

  // Writing out and reading again changes no value, and is stable.
  const std::string first = ini.Text();
  const IniFile again = IniFile::FromText(first);
  FUZZ_CHECK(again.Text() == first);
  for (const auto& [s, k] : known) FUZZ_CHECK(again.Read(s, k) == ini.Read(s, k));
  FUZZ_CHECK(again.Read(section, key) == ini.Read(section, key));

  // Taken before Write changes ini. The optional keeps a missing key apart from an empty value.
  std::optional<std::string> before[3];
  for (int i = 0; i < 3; ++i) before[i] = ini.Read(known[i].first, known[i].second);
  try {
    ini.Write(section, key, value);
  } catch (const tarnpro::Error&) {
    FUZZ_CHECK(ini.Text() == first);  // refused: nothing changed
    return 0;
  }
  const IniFile written = IniFile::FromText(ini.Text());
  // A value of blanks alone must read back as "", since a missing key would not compare equal.
  FUZZ_CHECK(ini.Read(section, key) == Trimmed(value));
  FUZZ_CHECK(written.Read(section, key) == Trimmed(value));
  FUZZ_CHECK(written.Text() == ini.Text());
  // Every other key keeps its value.
  for (int i = 0; i < 3; ++i) {
    // The write may have hit this known key under another casing, so its old value no longer
    // applies.
    if (SameName(section, known[i].first) && SameName(key, known[i].second)) continue;
    FUZZ_CHECK(written.Read(known[i].first, known[i].second) == before[i]);
  }
  return 0;
}
