// One zlib stream of the bytes, as the patch format holds its streams.
#pragma once

#include <zlib.h>

#include <string>

namespace tarnpro::test_support {

inline std::string Deflated(const std::string& bytes) {
  uLongf size = compressBound(static_cast<uLong>(bytes.size()));
  std::string out(size, '\0');
  compress2(reinterpret_cast<Bytef*>(out.data()), &size,
            reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uLong>(bytes.size()), 9);
  out.resize(size);
  return out;
}

}  // namespace tarnpro::test_support
