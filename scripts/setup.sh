#!/usr/bin/env bash
# Installs every Debian package that the two builds, the tests, the demo and the
# benchmarks need. Safe to run again: apt skips what is already there.
set -euo pipefail

packages=(
  # builds
  cmake ninja-build g++ pkg-config
  g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64
  zlib1g-dev libgcrypt20-dev libcurl4-openssl-dev libicu-dev
  libz-mingw-w64-dev libgcrypt-mingw-w64-dev libgpg-error-mingw-w64-dev
  googletest libgtest-dev libbenchmark-dev
  # tests and demo
  python3 minisign zip unzip p7zip-full curl time locales openssl
  wine wine64 xvfb xdotool x11-utils imagemagick
  # fuzz targets (scripts/fuzz.sh) and memory checks
  clang libclang-rt-14-dev valgrind
)

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ "${#missing[@]}" -gt 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  "${sudo_cmd[@]}" apt-get update -qq
  "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# The Brazilian regional settings, for the tests of the number separators.
if ! locale -a 2>/dev/null | grep -qix 'pt_BR.utf8'; then
  "${sudo_cmd[@]}" localedef -i pt_BR -f UTF-8 pt_BR.UTF-8
fi
