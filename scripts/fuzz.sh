#!/usr/bin/env bash
# Builds one fuzz target with clang (libFuzzer, ASan, UBSan) in build/fuzz and
# runs it for the given number of seconds.
#   scripts/fuzz.sh NAME SECONDS     e.g. scripts/fuzz.sh pe_version_reader 600
# NAME is a target of fuzz/CMakeLists.txt, with or without its "_fuzz" ending.
# The corpus grows in build/fuzz/corpus/NAME; seeds come from fuzz/seeds/NAME
# when that folder exists, for the version reader from the fixture
# executables, and for the ZIP reader from the fixture archives. A crash leaves its input in build/fuzz/artifacts/NAME/.
set -euo pipefail
if [ $# -ne 2 ]; then
  echo "usage: $0 NAME SECONDS" >&2
  exit 2
fi
name=${1%_fuzz}
target=${name}_fuzz
seconds=$2
root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build/fuzz

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DTARNPRO_FUZZ=ON -DTARNPRO_BENCH=OFF >/dev/null
cmake --build "$build" --target "$target" -- -j2

corpus=$build/corpus/$name
seeds=$build/seeds/$name
artifacts=$build/artifacts/$name
mkdir -p "$corpus" "$seeds" "$artifacts"
if [ -d "$root/fuzz/seeds/$name" ]; then cp -r "$root/fuzz/seeds/$name/." "$seeds/"; fi
if [ "$name" = pe_version_reader ]; then
  cmake --build "$build" --target tarnpro_fixtures -- -j2
  for set in old new special; do
    for exe in "$build/fixtures/$set"/*.exe; do cp "$exe" "$seeds/${set}_$(basename "$exe")"; done
  done
fi
if [ "$name" = zip_reader ]; then cp "$root"/tests/fixtures/zip/*.zip "$seeds/"; fi

start=$(date +%s)
"$build/fuzz/$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
  -artifact_prefix="$artifacts/" -print_final_stats=1 "$corpus" "$seeds"
echo "$target ran $(($(date +%s) - start)) s with no crash"
