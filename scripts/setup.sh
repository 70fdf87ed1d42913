#!/usr/bin/env bash
# Installs every Debian package that the two builds, the tests, the demo and the
# benchmarks need. Safe to run again: apt skips what is already there.
set -euo pipefail

packages=(
  # builds
  cmake ninja-build g++ pkg-config clang-format
  g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64
  zlib1g-dev libgcrypt20-dev libcurl4-openssl-dev libicu-dev
  libz-mingw-w64-dev libgcrypt-mingw-w64-dev libgpg-error-mingw-w64-dev
  googletest libgtest-dev libbenchmark-dev
  # the publishing tool's binary patches (suffix arrays)
  libdivsufsort-dev
  # tests and demo
  python3 minisign zip unzip p7zip-full curl time locales openssl
  wine wine64 xvfb xdotool x11-utils imagemagick
  # the update server (nginx) and the shop's proxy (squid) that the tests and
  # the demo start themselves on free loopback ports; never their services
  nginx-light squid
  # the fleet report's page, rendered headless by its test
  chromium
  # fuzz targets (scripts/fuzz.sh) and memory checks
  clang libclang-rt-14-dev valgrind
  # the patch benchmark's reference (bsdiff/bspatch)
  bsdiff
)

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
# Services whose packages this run installs: they must not start (the system
# nginx would take port 80, squid 3128, and an install fails where a port is
# taken or there is no init system). The tests run their own.
services=()
for p in "${missing[@]}"; do
  case "$p" in nginx-light) services+=(nginx) ;; squid) services+=(squid) ;; esac
done

policy=/usr/sbin/policy-rc.d
own_policy=
if [ "${#services[@]}" -gt 0 ] && [ ! -e "$policy" ]; then
  # Refuses every start during the install; removed again on the way out.
  printf '#!/bin/sh\nexit 101\n' | "${sudo_cmd[@]}" tee "$policy" >/dev/null
  "${sudo_cmd[@]}" chmod 755 "$policy"
  own_policy=1
  trap '"${sudo_cmd[@]}" rm -f "$policy"' EXIT
fi

if [ "${#missing[@]}" -gt 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  "${sudo_cmd[@]}" apt-get update -qq
  "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# Nor at the next boot. Only the services installed just now: one the machine
# had before is its owner's.
if [ "${#services[@]}" -gt 0 ] && [ -d /run/systemd/system ]; then
  "${sudo_cmd[@]}" systemctl disable --now "${services[@]}" >/dev/null 2>&1 || true
fi
if [ -n "$own_policy" ]; then
  "${sudo_cmd[@]}" rm -f "$policy"
  trap - EXIT
fi

# The Brazilian regional settings, for the tests of the number separators.
if ! locale -a 2>/dev/null | grep -qix 'pt_BR.utf8'; then
  "${sudo_cmd[@]}" localedef -i pt_BR -f UTF-8 pt_BR.UTF-8
fi
