/*
 * Makes patches between old and new fixture builds, applies them in memory through the header
 * parser and applier, and compares the result byte for byte with the target. The malformed cases
 * take a good patch apart with Split, damage one thing in it or in the source, and rebuild it with
 * Join. Join recomputes the stream sizes, so a damaged patch gets past the size fields and reaches
 * the check its case is about. Each case then expects an Error with a given text, or at least a
 * result that differs from the target.
 */
#include "exe_delta_maker.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <functional>
#include <string>
#include <vector>

#include "base/error.h"
#include "delta_maker.h"
#include "formats/exe_delta_patch.h"
#include "support/temp_dir.h"
#include "support/test_paths.h"

namespace tarnpro::publish {
namespace {

using test_support::FixtureProgram;
using test_support::ReadFile;

std::string Fixture(const std::string& relative) { return ReadFile(FixtureProgram(relative)); }

// Applies a version 2 patch as the launcher does; returns the target or
// raises, and never lets the applier write past the stated size.
std::string Apply(const std::string& source, const std::string& patch) {
  const ExeDeltaHeader header = ParseExeDeltaHeader(patch, static_cast<std::int64_t>(patch.size()));
  // A working copy, so the caller's source stays as it was whatever the applier does to its
  // buffer.
  std::string labelled = source;
  std::string out;
  ApplyExeDeltaInstructions(labelled, header, PatchReaderOver(patch), [&](std::string_view bytes) {
    out.append(bytes);
    if (static_cast<std::int64_t>(out.size()) > header.streams.target_size) {
      // The throw alone could pass for an expected refusal in the malformed cases, which catch
      // Error; the recorded failure fails the test even then.
      ADD_FAILURE() << "written past the stated size";
      throw Error("past the size");
    }
  });
  return out;
}

TEST(ExeDeltaMaker, RebuildsEveryFixtureBuildAndPaysOffWhereCodeMoved) {
  for (const char* entry : {"TarnProSis", "TarnPDV", "TarnPro", "QuovaBackUp"}) {
    const std::string old_exe = Fixture(std::string("old/") + entry + ".exe");
    const std::string new_exe = Fixture(std::string("new/") + entry + ".exe");
    std::string why;
    const auto patch = MakeExeDelta(old_exe, new_exe, why);
    ASSERT_TRUE(patch) << entry << ": " << why;
    EXPECT_EQ(Apply(old_exe, *patch), new_exe) << entry;
    EXPECT_NO_THROW(CheckExeDeltaGives(old_exe, *patch, new_exe));
    // The good patch checked against the wrong target must raise, which shows that the check
    // compares the bytes and does not just apply the patch.
    EXPECT_THROW(CheckExeDeltaGives(old_exe, *patch, old_exe), Error);
    // Backwards too, and onto itself.
    const auto back = MakeExeDelta(new_exe, old_exe, why);
    ASSERT_TRUE(back);
    EXPECT_EQ(Apply(new_exe, *back), old_exe) << entry;
    const auto same = MakeExeDelta(old_exe, old_exe, why);
    ASSERT_TRUE(same);
    EXPECT_EQ(Apply(old_exe, *same), old_exe) << entry;
  }
  const std::string old_exe = Fixture("old/QuovaBackUp.exe");
  const std::string moved = Fixture("new/QuovaBackUp.exe");
  std::string why;
  // The executable-aware patch must stay under nine tenths of the plain one: beside a plain patch
  // of 1000 bytes, 899 passes and 900 fails.
  EXPECT_LT(MakeExeDelta(old_exe, moved, why)->size() * 10, MakeDelta(old_exe, moved).size() * 9);
}

TEST(ExeDeltaMaker, OtherFilesGetNoExecutableAwarePatch) {
  const std::string exe = Fixture("old/TarnPDV.exe");
  struct Case {
    const char* label;
    std::string source;
    std::string target;
  };
  std::string not_x64 = exe;
  // The field at 0x3C holds the offset of the PE header. Only its low byte is read, so the
  // fixture's header must start below 256. Adding 4 skips the PE signature and lands on the low
  // byte of the machine field.
  not_x64[static_cast<unsigned char>(exe[0x3C]) + 4] = 0x4C;  // machine i386
  const Case cases[] = {
      {"text", "not an executable", exe},
      {"a 32-bit image", Fixture("special/pe32.exe"), exe},
      {"another machine", exe, not_x64},
      {"cut short", exe, exe.substr(0, 300)},
      {"empty", "", exe},
  };
  for (const Case& c : cases) {
    std::string why;
    EXPECT_FALSE(MakeExeDelta(c.source, c.target, why)) << c.label;
    // The reason must be filled in as well, since Prepare prints it when no patch is made.
    EXPECT_FALSE(why.empty()) << c.label;
  }
}

// A patch taken apart, so that a case can damage one field and put it
// together again with every size right.
struct Parts {
  ExeDeltaHeader header;
  std::vector<std::int64_t> labels;  // the label stream's numbers
  std::string control, diff, extra;  // compressed, as they are
  // Lets a case write bytes that encoding a number would not produce, such as an endless run of
  // continuation bytes.
  std::string label_bytes_after;     // raw bytes added after the numbers
};

std::string Inflate(std::string_view bytes) {
  z_stream zs{};
  inflateInit(&zs);
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  zs.avail_in = static_cast<uInt>(bytes.size());
  std::string out;
  char buffer[65536];
  int status = Z_OK;
  // Z_OK means there may be more to come. The end of the stream leaves the loop, and so does an
  // error, in which case the output holds what was inflated until then.
  while (status == Z_OK) {
    zs.next_out = reinterpret_cast<Bytef*>(buffer);
    zs.avail_out = sizeof buffer;
    status = inflate(&zs, Z_NO_FLUSH);
    out.append(buffer, sizeof buffer - zs.avail_out);
  }
  inflateEnd(&zs);
  return out;
}

Parts Split(const std::string& patch) {
  Parts parts;
  parts.header = ParseExeDeltaHeader(patch, static_cast<std::int64_t>(patch.size()));
  const std::string raw =
      Inflate(std::string_view(patch).substr(kExeDeltaHeaderBytes, parts.header.labels_bytes));
  std::uint64_t value = 0;
  int shift = 0;
  for (const char c : raw) {
    // Each byte carries seven bits, lowest group first, and a set high bit says another byte
    // follows. 0x95 0x01 gives 21 + 128 = 149.
    value |= static_cast<std::uint64_t>(static_cast<unsigned char>(c) & 0x7f) << shift;
    shift += 7;
    if ((static_cast<unsigned char>(c) & 0x80) == 0) {
      // Undoes the zigzag coding, where the lowest bit holds the sign: 149 gives 74 ^ -1 = -75,
      // and 150 gives 75.
      parts.labels.push_back(static_cast<std::int64_t>(value >> 1) ^
                             -static_cast<std::int64_t>(value & 1));
      value = 0;
      shift = 0;
    }
  }
  // The three streams lie end to end in the order control, diff, extra, the order in which Join
  // writes them back.
  std::size_t at = static_cast<std::size_t>(parts.header.streams.streams_at);
  for (std::string* stream : {&parts.control, &parts.diff, &parts.extra}) {
    const std::int64_t size = stream == &parts.control ? parts.header.streams.control_bytes
                              : stream == &parts.diff  ? parts.header.streams.diff_bytes
                                                       : parts.header.streams.extra_bytes;
    *stream = patch.substr(at, static_cast<std::size_t>(size));
    at += static_cast<std::size_t>(size);
  }
  return parts;
}

// Only the four stream sizes are recomputed. Label counts, relocation range and target size stay
// as the case left them, so damage to those survives.
std::string Join(const Parts& parts) {
  std::string raw;
  for (const std::int64_t number : parts.labels) AppendDeltaZigzag(raw, number);
  raw += parts.label_bytes_after;
  const std::string labels = DeflateDeltaStream(raw);
  ExeDeltaHeader header = parts.header;
  header.labels_bytes = static_cast<std::int64_t>(labels.size());
  header.streams.control_bytes = static_cast<std::int64_t>(parts.control.size());
  header.streams.diff_bytes = static_cast<std::int64_t>(parts.diff.size());
  header.streams.extra_bytes = static_cast<std::int64_t>(parts.extra.size());
  return ExeDeltaHeaderBytes(header) + labels + parts.control + parts.diff + parts.extra;
}

// A fault that no check can tell from an honest change: the result differs
// from the target, which the caller's digest check refuses.
constexpr const char* kWrongResult = "(a wrong result)";

struct MalformedCase {
  const char* label;
  std::function<void(Parts&, std::string& source)> damage;
  // Empty when the patch must still apply and give the target.
  const char* raised;  // part of the error's text
};

const MalformedCase kMalformed[] = {
    {"AsMade", [](Parts&, std::string&) {}, ""},
    {"SourceNotAnExecutable", [](Parts&, std::string& source) { source[0] = 'X'; },
     "the source is not an executable"},
    {"SourceOfOtherReferences",
     [](Parts&, std::string& source) {
       // A call into the middle of nowhere where the code held something else.
       const std::size_t at = source.find(std::string("\xE8", 1));
       // 0xE8 is the opcode of a call with a 32-bit displacement, stored low byte first. This is
       // its third byte, so adding 7 moves the destination by 7 * 65536 bytes unless the byte
       // wraps.
       source[at + 3] = static_cast<char>(source[at + 3] + 7);
     },
     kWrongResult},
    {"SourceLabelCountOff",
     [](Parts& p, std::string&) {
       // Both counts and the stream grow together, so they still agree with each other and only
       // the comparison with the source's own references can fail.
       ++p.header.source_labels;
       ++p.header.target_labels;
       p.labels.push_back(0);
     },
     "source of other references"},
    {"TargetLabelsFewerThanSource",
     [](Parts& p, std::string&) { p.header.target_labels = p.header.source_labels - 1; },
     "label counts out of range"},
    {"TargetLabelsAboveTheBound",
     [](Parts& p, std::string&) { p.header.target_labels = kMaxExeLabels + 1; },
     "label counts out of range"},
    {"LabelStreamShort", [](Parts& p, std::string&) { p.labels.pop_back(); }, "label stream ends"},
    {"LabelStreamLong", [](Parts& p, std::string&) { p.labels.push_back(5); },
     "label stream holds more"},
    {"LabelNumberTooLong",
     [](Parts& p, std::string&) {
       // The overlong number takes the place of the last one, so the stream is not short. Eleven
       // continuation bytes carry 77 bits, more than 64 can hold.
       p.labels.pop_back();
       p.label_bytes_after = std::string(11, '\x80') + '\x01';
     },
     "too long"},
    {"AReferenceNamesNoLabel",
     [](Parts& p, std::string&) {
       // Without the labels only the target has, its new references name none.
       p.labels.resize(static_cast<std::size_t>(p.header.source_labels));
       p.header.target_labels = p.header.source_labels;
     },
     "names no label"},
    {"Rel32CannotReach", [](Parts& p, std::string&) { p.labels[0] += std::int64_t{1} << 40; },
     "cannot reach"},
    {"RelocationTableElsewhere", [](Parts& p, std::string&) { p.header.relocations_begin += 8; },
     "patch: the target's"},
    {"RelocationTableNone",
     [](Parts& p, std::string&) { p.header.relocations_begin = p.header.relocations_end = 0; },
     "patch: the target's"},
    {"RelocationTablePastTheTarget",
     [](Parts& p, std::string&) { p.header.relocations_end = p.header.streams.target_size + 1; },
     "out of range"},
    {"RelocationTableTooLarge",
     [](Parts& p, std::string&) {
       p.header.relocations_begin = 0;
       p.header.relocations_end = kMaxExeRelocationBytes + 1;
       // Keeps the table's end inside the target, so that its size alone is out of range.
       p.header.streams.target_size = kMaxExeRelocationBytes + 2;
     },
     "out of range"},
    {"TargetSizeAboveWhatTheStreamsMake",
     [](Parts& p, std::string&) { p.header.streams.target_size += 1; }, "stream ends before"},
    {"TargetSizeBelowWhatTheStreamsMake",
     [](Parts& p, std::string&) { p.header.streams.target_size -= 1; }, "past the target's size"},
    {"ControlStreamDamaged",
     [](Parts& p, std::string&) { p.control[p.control.size() / 2] ^= 0x55; }, "patch: "},
    {"SourceOfAnotherSize", [](Parts&, std::string& source) { source += "x"; }, "another size"},
};

class ExeDeltaMalformed : public ::testing::TestWithParam<MalformedCase> {};

TEST_P(ExeDeltaMalformed, RefusedWithinBounds) {
  const std::string old_exe = Fixture("old/QuovaBackUp.exe");
  const std::string new_exe = Fixture("new/QuovaBackUp.exe");
  std::string why;
  Parts parts = Split(*MakeExeDelta(old_exe, new_exe, why));
  std::string source = old_exe;
  GetParam().damage(parts, source);
  const std::string patch = Join(parts);
  // The undamaged case shows that Split and Join lose nothing; without it, a refusal elsewhere
  // could come from the rebuilding itself.
  if (std::string(GetParam().raised).empty()) {
    EXPECT_EQ(Apply(source, patch), new_exe);
    return;
  }
  try {
    const std::string made = Apply(source, patch);
    EXPECT_NE(made, new_exe);
    // Compares pointers, not text, so a case must name kWrongResult itself rather than repeat its
    // words.
    if (GetParam().raised != kWrongResult) {
      ADD_FAILURE() << "no error; expected one with \"" << GetParam().raised << "\"";
    }
  } catch (const Error& error) {
    if (GetParam().raised == kWrongResult) return;  // refused earlier: as good
    EXPECT_NE(std::string(error.what()).find(GetParam().raised), std::string::npos) << error.what();
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, ExeDeltaMalformed, ::testing::ValuesIn(kMalformed),
                         [](const auto& param_info) {
                           // The label becomes part of the test's name, so it must be unique and
                           // made of letters and digits only.
                           return std::string(param_info.param.label);
                         });

}  // namespace
}  // namespace tarnpro::publish
