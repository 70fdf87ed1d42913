// Only a validators file as KeepValidators writes it, beside a part shorter
// than the whole, is taken up: anything else found in the stage starts the
// file again.
#include <gtest/gtest.h>

#include <string>

#include "download/held_part.h"

#include "support/temp_dir.h"

namespace tarnpro {
namespace {

using test_support::TempDir;
using test_support::WriteFile;

HttpResponseHead Answer(std::string etag, std::string last_modified,
                        std::optional<std::int64_t> length) {
  HttpResponseHead head;
  head.status = 200;
  head.etag = std::move(etag);
  head.last_modified = std::move(last_modified);
  head.content_length = length;
  return head;
}

// Runs each answer through KeepValidators and back through ReadHeldPart, with a real part of the
// given size on disk, so writer and reader are checked against each other.
TEST(HeldPart, WhatIsWrittenIsTakenUpAndNothingElse) {
  struct Case {
    const char* name;
    HttpResponseHead first;
    std::int64_t part_bytes;
    const char* if_range;  // the validator taken up, nullptr for none
  };
  // Against a total of 100, parts of 0, 100 and 120 bytes lie just outside or beyond the accepted
  // range of 1 to 99. The control character case carries no date, so nothing is left to fall back
  // on and no record is written.
  const Case cases[] = {
      {"strong ETag", Answer("\"v1\"", "Sun, 03 Jan 2027 05:00:00 GMT", 100), 40, "\"v1\""},
      {"weak ETag: the date", Answer("W/\"v1\"", "Sun, 03 Jan 2027 05:00:00 GMT", 100), 40,
       "Sun, 03 Jan 2027 05:00:00 GMT"},
      {"weak ETag alone", Answer("W/\"v1\"", "", 100), 40, nullptr},
      {"no length", Answer("\"v1\"", "", std::nullopt), 40, nullptr},
      {"part empty", Answer("\"v1\"", "", 100), 0, nullptr},
      {"part whole", Answer("\"v1\"", "", 100), 100, nullptr},
      {"part longer", Answer("\"v1\"", "", 100), 120, nullptr},
      {"control character", Answer("\"v1\"\r\nX-Evil: 1", "", 100), 40, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new directory for each case, so no record from the case before can be taken up.
    TempDir dir("held");
    const std::string part = dir.file("a.zip.part");
    WriteFile(part, std::string(static_cast<std::size_t>(c.part_bytes), 'x'));
    KeepValidators(part, c.first);
    const std::optional<HeldPart> held = ReadHeldPart(part);
    // An assertion rather than an expectation: held is dereferenced below, and a mismatch here
    // ends the test before that.
    ASSERT_EQ(held.has_value(), c.if_range != nullptr);
    if (!held) continue;
    EXPECT_EQ(held->size, c.part_bytes);
    EXPECT_EQ(held->first.content_length, c.first.content_length);
    // Only one validator is ever written, so an empty ETag means that the date was recorded. The
    // first case has both and must come back with the ETag.
    EXPECT_EQ(held->first.etag.empty() ? held->first.last_modified : held->first.etag, c.if_range);
    ForgetValidators(part);
    // The part still has its bytes, so only the missing record can make this fail.
    EXPECT_FALSE(ReadHeldPart(part));
  }
}

TEST(HeldPart, AValidatorsFileNotWrittenHereIsIgnored) {
  // Written by hand, past the checks in KeepValidators, so that the reader's own checks are what
  // refuses them.
  const char* texts[] = {
      "",
      "ETag: \"v1\"\n",                                 // no length
      "ETag: \"v1\"\nContent-Length: 100",              // cut short
      "ETag: \"v1\"\nContent-Length: -5\n",             // not a size
      "ETag: \"v1\"\nContent-Length: 100\nRange: 1\n",  // a line of nobody's
      "ETag: \"v1\"\x01\nContent-Length: 100\n",        // control character
  };
  for (const char* text : texts) {
    SCOPED_TRACE(text);
    TempDir dir("held");
    const std::string part = dir.file("a.zip.part");
    WriteFile(part, std::string(40, 'x'));
    WriteFile(part + kValidatorsSuffix, text);
    EXPECT_FALSE(ReadHeldPart(part));
  }
  // The counterpart to the refusals: the same 40 bytes with a well-formed record are accepted,
  // which shows that the texts above fail by their content and not by the setup.
  TempDir dir("held");
  WriteFile(dir.file("a.zip.part"), std::string(40, 'x'));
  WriteFile(dir.file("a.zip.part") + kValidatorsSuffix, "ETag: \"v1\"\nContent-Length: 100\n");
  EXPECT_TRUE(ReadHeldPart(dir.file("a.zip.part")));
}

TEST(HeldPart, TheOwnerOfAStageFile) {
  EXPECT_EQ(HeldPartOwner("a.zip.part"), "a.zip");
  EXPECT_EQ(HeldPartOwner("a.zip.part.validators"), "a.zip");
  EXPECT_EQ(HeldPartOwner("a.zip"), std::nullopt);
  EXPECT_EQ(HeldPartOwner(".part"), std::nullopt);
}

}  // namespace
}  // namespace tarnpro
