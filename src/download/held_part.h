// A partial file kept across runs: the bytes a transfer cut short left in
// "<file>.part", and beside them in "<file>.part.validators" the validators of
// the answer that began them, so that a later run asks only for the rest and
// only of the same file.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "net/http_transport.h"

namespace tarnpro {

inline constexpr const char* kHeldPartSuffix = ".part";
inline constexpr const char* kValidatorsSuffix = ".validators";

struct HeldPart {
  std::int64_t size = 0;  // bytes the partial file holds
  // The validators and whole size of the answer that began the file.
  HttpResponseHead first = {};
};

// The part held at partial_path: none unless its validators file reads as
// written by KeepValidators, names a strong ETag or a Last-Modified and a
// whole size, and the partial file holds some bytes but fewer than that.
// Never raises.
std::optional<HeldPart> ReadHeldPart(const std::string& partial_path);

// Writes the validators of the answer that begins the partial file (a 200)
// beside it: a strong ETag, else Last-Modified, and its length. An answer
// with neither, or without a length, leaves none (its bytes cannot be told
// from another file's later). Never raises: a part without validators is
// only asked for whole again.
void KeepValidators(const std::string& partial_path, const HttpResponseHead& first);

// Deletes the validators beside the partial file. Never raises.
void ForgetValidators(const std::string& partial_path);

// The file whose held part the stage file name is ("a.zip" for "a.zip.part"
// and "a.zip.part.validators"), or none.
std::optional<std::string> HeldPartOwner(const std::string& name);

}  // namespace tarnpro
