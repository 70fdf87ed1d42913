#!/usr/bin/env bash
# Builds fuzz targets with clang (libFuzzer, ASan, UBSan) in build/fuzz and
# runs them, one after the other, for the given seconds each (600 when not
# given).
#   scripts/fuzz.sh NAME [SECONDS]     e.g. scripts/fuzz.sh manifest 300
#   scripts/fuzz.sh all [SECONDS]      every target of fuzz/CMakeLists.txt
# NAME is a target of fuzz/CMakeLists.txt, with or without its "_fuzz" ending.
# Each run starts from the committed seeds (fuzz/corpus/NAME), the inputs of
# every crash found so far (fuzz/regressions/NAME), for the version reader
# the fixture executables and for the ZIP reader the fixture archives; what
# it learns grows build/fuzz/corpus/NAME. A crash stops the run and leaves its
# input in build/fuzz/artifacts/NAME/: fix the parser and add the input to
# fuzz/regressions/NAME, where the host tests replay it (ctest -R fuzz_NAME).
set -euo pipefail
if [ $# -lt 1 ] || [ $# -gt 2 ]; then
  echo "usage: $0 NAME|all [SECONDS]" >&2
  exit 2
fi
seconds=${2:-600}
root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build/fuzz

if [ "$1" = all ]; then
  names=$(sed -n 's/^tarnpro_fuzz(\([a-z_0-9]*\).*/\1/p' "$root/fuzz/CMakeLists.txt")
else
  names=${1%_fuzz}
fi

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DTARNPRO_FUZZ=ON -DTARNPRO_BENCH=OFF >/dev/null

for name in $names; do
  target=${name}_fuzz
  cmake --build "$build" --target "$target" -- -j2
  corpus=$build/corpus/$name
  extra=$build/seeds/$name
  artifacts=$build/artifacts/$name
  mkdir -p "$corpus" "$extra" "$artifacts"
  if [ "$name" = pe_version_reader ]; then
    cmake --build "$build" --target tarnpro_fixtures -- -j2
    for set in old new special; do
      for exe in "$build/fixtures/$set"/*.exe; do cp "$exe" "$extra/${set}_$(basename "$exe")"; done
    done
  fi
  if [ "$name" = zip_reader ]; then cp "$root"/tests/fixtures/zip/*.zip "$extra/"; fi
  inputs=("$corpus" "$extra")
  for folder in "$root/fuzz/corpus/$name" "$root/fuzz/regressions/$name"; do
    if [ -d "$folder" ]; then inputs+=("$folder"); fi
  done

  start=$(date +%s)
  # The first folder takes what the run learns; the others are only read.
  "$build/fuzz/$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -artifact_prefix="$artifacts/" -print_final_stats=1 "${inputs[@]}"
  echo "$target ran $(($(date +%s) - start)) s with no crash"
done
