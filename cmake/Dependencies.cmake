# zlib and libgcrypt in both builds; libcurl, ICU's case table and libdivsufsort
# on the host only (Windows folds file names itself).
# The windows build links the static MinGW libraries from Debian's
# libz-mingw-w64-dev and libgcrypt-mingw-w64-dev.

if(TARNPRO_WINDOWS)
  find_library(TARNPRO_ZLIB_LIB NAMES libz.a z REQUIRED)
  find_library(TARNPRO_GCRYPT_LIB NAMES libgcrypt.a gcrypt REQUIRED)
  find_library(TARNPRO_GPGERROR_LIB NAMES libgpg-error.a gpg-error REQUIRED)
  add_library(tarnpro::zlib INTERFACE IMPORTED)
  set_target_properties(tarnpro::zlib PROPERTIES INTERFACE_LINK_LIBRARIES "${TARNPRO_ZLIB_LIB}")
  add_library(tarnpro::gcrypt INTERFACE IMPORTED)
  set_target_properties(tarnpro::gcrypt PROPERTIES
    INTERFACE_LINK_LIBRARIES "${TARNPRO_GCRYPT_LIB};${TARNPRO_GPGERROR_LIB};ws2_32")
else()
  find_package(ZLIB REQUIRED)
  add_library(tarnpro::zlib INTERFACE IMPORTED)
  set_target_properties(tarnpro::zlib PROPERTIES INTERFACE_LINK_LIBRARIES ZLIB::ZLIB)
  find_library(TARNPRO_GCRYPT_LIB NAMES gcrypt REQUIRED)
  find_library(TARNPRO_GPGERROR_LIB NAMES gpg-error REQUIRED)
  add_library(tarnpro::gcrypt INTERFACE IMPORTED)
  set_target_properties(tarnpro::gcrypt PROPERTIES
    INTERFACE_LINK_LIBRARIES "${TARNPRO_GCRYPT_LIB};${TARNPRO_GPGERROR_LIB}")
  find_package(CURL REQUIRED)
  add_library(tarnpro::curl INTERFACE IMPORTED)
  set_target_properties(tarnpro::curl PROPERTIES INTERFACE_LINK_LIBRARIES CURL::libcurl)
  # The publishing tool's patch maker (suffix arrays); the windows build of
  # the tool makes no patches.
  find_library(TARNPRO_DIVSUFSORT_LIB NAMES divsufsort REQUIRED)
  find_path(TARNPRO_DIVSUFSORT_INCLUDE divsufsort.h REQUIRED)
  add_library(tarnpro::divsufsort INTERFACE IMPORTED)
  set_target_properties(tarnpro::divsufsort PROPERTIES
    INTERFACE_LINK_LIBRARIES "${TARNPRO_DIVSUFSORT_LIB}"
    INTERFACE_INCLUDE_DIRECTORIES "${TARNPRO_DIVSUFSORT_INCLUDE}")
  find_package(Threads REQUIRED)
  # Linked statically: only the case table of the common library is used,
  # which needs none of ICU's data file.
  find_library(TARNPRO_ICUUC_LIB NAMES libicuuc.a REQUIRED)
  find_path(TARNPRO_ICU_INCLUDE unicode/uchar.h REQUIRED)
  add_library(tarnpro::icu_uc INTERFACE IMPORTED)
  set_target_properties(tarnpro::icu_uc PROPERTIES
    INTERFACE_LINK_LIBRARIES "${TARNPRO_ICUUC_LIB};${CMAKE_DL_LIBS};Threads::Threads"
    INTERFACE_INCLUDE_DIRECTORIES "${TARNPRO_ICU_INCLUDE}")
endif()

# GoogleTest from Debian's source package, built the same way in both builds.
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
set(gtest_force_shared_crt ON CACHE BOOL "" FORCE)
add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
