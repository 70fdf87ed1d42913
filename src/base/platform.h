// The one place that tells which platform the code is built for.
#pragma once

#if defined(_WIN32)
#define TARNPRO_WINDOWS 1
#else
#define TARNPRO_POSIX 1
#endif

namespace tarnpro {

#if defined(_WIN32)
inline constexpr char kPathSeparator = '\\';
#else
inline constexpr char kPathSeparator = '/';
#endif

}  // namespace tarnpro
