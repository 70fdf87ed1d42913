// How a patch's applier reads the patch and hands on the target: the two
// callbacks both patch formats and their streams share.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>

namespace tarnpro {

// Bytes of the patch from an offset into a buffer: how many were read, fewer
// than asked only at the end of the patch. Raises Error when the patch
// cannot be read.
using DeltaPatchReader =
    std::function<std::size_t(std::int64_t offset, char* buffer, std::size_t size)>;
// Takes the next bytes of the target, in order.
using DeltaTargetWriter = std::function<void(std::string_view bytes)>;

}  // namespace tarnpro
