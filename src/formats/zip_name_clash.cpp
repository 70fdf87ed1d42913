#include "formats/zip_name_clash.h"

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "formats/name_case.h"

namespace tarnpro {

namespace {

// Stands between a folder and an extension in an alias's key: no name holds it.
constexpr char16_t kKeySeparator = 0xFFFF;
// Hashes met twice whose names turn out to differ: past this many, the
// archive is taken as made to collide and refused.
constexpr std::size_t kMaxUnconfirmed = 16;

// A hash of UTF-16 units that can go on from any point, so that each folder
// of a path is hashed on the way to the whole path. Seeded per check, so an
// archive cannot be made to collide in advance.
class UnitHash {
 public:
  explicit UnitHash(std::uint64_t seed) : state_(seed) {}
  void Add(char16_t unit) {
    state_ = (state_ ^ unit) * 0x9E3779B97F4A7C15ull;
    state_ ^= state_ >> 29;
  }
  std::uint64_t Value() const {
    std::uint64_t x = state_;
    x ^= x >> 33;
    x *= 0xFF51AFD7ED558CCDull;
    x ^= x >> 33;
    x *= 0xC4CEB9FE1A85EC53ull;
    return x ^ (x >> 33);
  }

 private:
  std::uint64_t state_;
};

bool IsDigit(char16_t unit) { return unit >= u'0' && unit <= u'9'; }

// A generated short name's form: up to 8 characters "NAME~N" with an
// optional extension of up to 3 (the name already folded).
bool IsShortNameAlias(std::u16string_view segment) {
  const std::size_t dot = segment.find(u'.');
  const std::u16string_view base = segment.substr(0, dot);
  const std::u16string_view extension =
      dot == std::u16string_view::npos ? std::u16string_view() : segment.substr(dot + 1);
  if (base.size() > 8 || extension.size() > 3 || extension.find(u'.') != extension.npos) {
    return false;
  }
  const std::size_t tilde = base.rfind(u'~');
  if (tilde == std::u16string_view::npos || tilde == 0 || tilde + 1 == base.size()) return false;
  return std::all_of(base.begin() + static_cast<std::ptrdiff_t>(tilde) + 1, base.end(), IsDigit);
}

// Gives on_unit the extension a short name made from the segment would
// carry: the first three characters after its last dot, blanks dropped, and
// what a short name cannot hold as "_".
template <typename OnUnit>
void ForEachShortExtensionUnit(std::u16string_view segment, OnUnit&& on_unit) {
  const std::size_t dot = segment.rfind(u'.');
  if (dot == std::u16string_view::npos) return;
  constexpr std::u16string_view kNotInShortNames = u"+,;=[]";
  int taken = 0;
  for (const char16_t unit : segment.substr(dot + 1)) {
    if (taken == 3) break;
    if (unit == u' ') continue;
    const bool kept = unit < 0x80 && kNotInShortNames.find(unit) == std::u16string_view::npos;
    on_unit(kept ? unit : u'_');
    ++taken;
  }
}

// One segment of a folded path, as a pass sees it.
struct Segment {
  std::size_t begin;    // of the segment in the path's units
  std::size_t end;      // one past it: units [0, end) are the segment's path
  std::uint64_t path;   // hash of that path
  std::uint64_t alias;  // hash of the folder's path and the short extension
  bool is_alias;        // has the form of a generated short name
  bool names_a_folder;  // not the entry's last segment, or a folder entry
};

// Calls on_segment for each segment of the folded path, with its hashes.
template <typename OnSegment>
void ForEachSegment(const std::u16string& units, bool is_folder, std::uint64_t seed,
                    OnSegment&& on_segment) {
  UnitHash hash(seed);
  std::size_t begin = 0;
  while (begin < units.size()) {
    std::size_t end = units.find(u'/', begin);
    if (end == std::u16string::npos) end = units.size();
    const std::u16string_view text(units.data() + begin, end - begin);
    UnitHash alias = hash;  // the folder's path so far
    alias.Add(kKeySeparator);
    ForEachShortExtensionUnit(text, [&alias](char16_t unit) { alias.Add(unit); });
    for (std::size_t i = begin; i < end; ++i) hash.Add(units[i]);
    const bool last = end == units.size();
    on_segment(Segment{begin, end, hash.Value(), alias.Value(), IsShortNameAlias(text),
                       !last || is_folder});
    if (!last) hash.Add(u'/');
    begin = end + 1;
  }
}

// The text an alias hash stands for: the folder's path and the extension.
std::u16string AliasKey(const std::u16string& units, const Segment& segment) {
  std::u16string key = units.substr(0, segment.begin == 0 ? 0 : segment.begin - 1);
  key += kKeySeparator;
  ForEachShortExtensionUnit(
      std::u16string_view(units).substr(segment.begin, segment.end - segment.begin),
      [&key](char16_t unit) { key += unit; });
  return key;
}

enum class ClashKind { kSameFile, kFileAsFolder, kAlias };

struct Suspect {
  std::uint64_t hash;
  ClashKind kind;
  bool operator==(const Suspect&) const = default;
};

bool Contains(const std::vector<std::uint64_t>& sorted, std::uint64_t hash) {
  return std::binary_search(sorted.begin(), sorted.end(), hash);
}

// One more pass, holding the first text of each side with the suspect's
// hash: the path of the entry whose text equals the other side's, or nullopt.
std::optional<std::string> Confirm(const ZipNamePass& pass, std::uint64_t seed,
                                   const Suspect& suspect) {
  std::optional<std::u16string> first;   // a file, or an alias's key
  std::optional<std::u16string> second;  // a folder, or a long name's key
  std::optional<std::string> found;
  pass([&](std::string_view path, bool is_folder) {
    if (found) return;
    const std::u16string units = FoldNameCase(path);
    ForEachSegment(units, is_folder, seed, [&](const Segment& segment) {
      if (found) return;
      const auto meet = [&](std::optional<std::u16string>& own,
                            std::optional<std::u16string>& other, std::u16string text,
                            bool same_side_clashes) {
        if ((other && *other == text) || (same_side_clashes && own && *own == text)) {
          found = std::string(path);
        } else if (!own) {
          own = std::move(text);
        }
      };
      switch (suspect.kind) {
        case ClashKind::kSameFile:
        case ClashKind::kFileAsFolder:
          if (segment.path != suspect.hash) return;
          if (segment.names_a_folder) {
            meet(second, first, units.substr(0, segment.end), false);
          } else {
            meet(first, second, units, suspect.kind == ClashKind::kSameFile);
          }
          return;
        case ClashKind::kAlias:
          if (segment.alias != suspect.hash) return;
          if (segment.is_alias) {
            meet(first, second, AliasKey(units, segment), false);
          } else {
            meet(second, first, AliasKey(units, segment), false);
          }
          return;
      }
    });
  });
  return found;
}

}  // namespace

std::optional<std::string> FindWindowsNameClash(const ZipNamePass& pass, std::size_t files_hint) {
  const std::uint64_t seed =
      (static_cast<std::uint64_t>(std::random_device{}()) << 32) ^ std::random_device{}();
  std::vector<std::uint64_t> files;
  files.reserve(files_hint);
  std::vector<std::uint64_t> aliases;
  pass([&](std::string_view path, bool is_folder) {
    ForEachSegment(FoldNameCase(path), is_folder, seed, [&](const Segment& segment) {
      if (segment.is_alias && (aliases.empty() || aliases.back() != segment.alias)) {
        aliases.push_back(segment.alias);
      }
      if (!segment.names_a_folder) files.push_back(segment.path);
    });
  });
  std::sort(files.begin(), files.end());
  std::sort(aliases.begin(), aliases.end());
  aliases.erase(std::unique(aliases.begin(), aliases.end()), aliases.end());

  std::vector<Suspect> suspects;
  const auto suspect = [&suspects](Suspect found) {
    if (suspects.size() <= kMaxUnconfirmed &&
        std::find(suspects.begin(), suspects.end(), found) == suspects.end()) {
      suspects.push_back(found);
    }
  };
  for (std::size_t i = 1; i < files.size(); ++i) {
    if (files[i] == files[i - 1]) suspect({files[i], ClashKind::kSameFile});
  }
  pass([&](std::string_view path, bool is_folder) {
    if (suspects.size() > kMaxUnconfirmed) return;
    ForEachSegment(FoldNameCase(path), is_folder, seed, [&](const Segment& segment) {
      if (segment.names_a_folder && Contains(files, segment.path)) {
        suspect({segment.path, ClashKind::kFileAsFolder});
      }
      if (!segment.is_alias && Contains(aliases, segment.alias)) {
        suspect({segment.alias, ClashKind::kAlias});
      }
    });
  });
  for (std::size_t i = 0; i < suspects.size() && i < kMaxUnconfirmed; ++i) {
    if (auto clash = Confirm(pass, seed, suspects[i])) return clash;
  }
  if (suspects.size() > kMaxUnconfirmed) return "nomes com o mesmo resumo demais";
  return std::nullopt;
}

}  // namespace tarnpro
