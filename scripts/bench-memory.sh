#!/usr/bin/env bash
# Peak memory of a start (window creation, which reads the version of each
# of the four executables) and of a patch applied as the launcher applies it,
# once with the fixture executables as they are and once with each grown to
# SIZE_MIB (default 1024) by a sparse tail, as a large installed build with a
# payload behind its image would be. Prints both peaks of each step and their
# difference; the goal is a difference under 4 MiB: memory bounded by a
# constant plus the patch's fixed buffers, whatever the executables' size.
#
#   scripts/bench-memory.sh [BUILD_DIR] [SIZE_MIB]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build/host}
size_mib=${2:-1024}
bench=$build/bench/memory_bench
cmake --build "$build" --target memory_bench tarnpro_fixtures >/dev/null

source "$root/scripts/bench-common.sh"

fixtures=$build/fixtures
declare -A peak
for kind in small large; do
  base=$work/$kind
  mkdir -p "$base"
  for entry in TarnProSis TarnPDV TarnPro QuovaBackUp; do
    cp "$fixtures/old/$entry.exe" "$base/"
  done
  new=$work/$kind-TarnProSis.exe
  cp "$fixtures/new/TarnProSis.exe" "$new"
  # The patch's two files of one size: the larger fixture's, or SIZE_MIB.
  if [ "$kind" = large ]; then
    size=$((size_mib * 1024 * 1024))
    for entry in TarnProSis TarnPDV TarnPro QuovaBackUp; do truncate -s "$size" "$base/$entry.exe"; done
  else
    size=$(stat -c %s "$base/TarnProSis.exe" "$new" | sort -n | tail -n 1)
    truncate -s "$size" "$base/TarnProSis.exe"
  fi
  truncate -s "$size" "$new"

  line=$("$bench" start "$base")
  echo "$kind start ($(stat -c %s "$base/TarnProSis.exe") bytes each): $line"
  peak[$kind-start]=$(result_field peak_rss_kib "$line")

  "$bench" patch "$base/TarnProSis.exe" "$new" "$work/$kind.delta" >/dev/null
  line=$("$bench" apply "$base/TarnProSis.exe" "$work/$kind.delta" "$work/$kind.out")
  echo "$kind apply ($(stat -c %s "$work/$kind.delta")-byte patch): $line"
  peak[$kind-apply]=$(result_field peak_rss_kib "$line")
  cmp -s "$work/$kind.out" "$new" || { echo "the patch did not give NEW" >&2; exit 1; }
  rm -f "$work/$kind.out" "$new" "$base"/*.exe
done

status=0
for step in start apply; do
  small=${peak[small-$step]}
  large=${peak[large-$step]}
  echo "$step: peak RSS $small KiB with the fixtures, $large KiB with ${size_mib} MiB executables, difference $((large - small)) KiB (goal < 4096)"
  [ $((large - small)) -lt 4096 ] || status=1
done
exit $status
