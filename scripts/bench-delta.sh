#!/usr/bin/env bash
# Our binary patch from OLD to NEW against bsdiff's on the same pair: makes
# both, applies both and compares the results with NEW, zips NEW as `release`
# would, and prints one line
#   patch_bytes=N bsdiff_bytes=N archive_bytes=N make_s=S bsdiff_s=S apply_s=S
#   bspatch_s=S apply_peak_kib=N bspatch_peak_kib=N exe_patch_bytes=N exe_make_s=S
#   exe_apply_s=S exe_apply_peak_kib=N
# where the exe_ figures are those of the executable-aware patch (format 2,
# what `release` publishes beside ours for executables; all 0 when OLD and
# NEW are not both PE32+ x86-64 executables).
# Times are processor seconds (user + system), best of ROUNDS (default 3);
# peaks are the maximum resident set size of any round. Our apply checks
# every digest as the launcher does; bspatch checks none.
# Usage: [ROUNDS=N] scripts/bench-delta.sh OLD NEW
set -euo pipefail
[ $# -eq 2 ] || { echo "usage: scripts/bench-delta.sh OLD NEW" >&2; exit 2; }
old=$(realpath "$1")
new=$(realpath "$2")
cd "$(dirname "$0")/.."
rounds=${ROUNDS:-3}
command -v bsdiff >/dev/null || { echo "bsdiff is missing: scripts/setup.sh installs it" >&2; exit 1; }

[ -f build/host/build.ninja ] || cmake --preset host -B build/host >/dev/null
cmake --build build/host --target delta_bench >/dev/null
bench=$PWD/build/host/bench/delta_bench

work=$(mktemp -d "${TMPDIR:-/tmp}/tarnpro-bench-delta.XXXXXX")
trap 'rm -rf "$work"' EXIT

# best SECONDS_SO_FAR PROGRAM...: runs it once; sets $seconds to the smaller
# of the two and $peak to the larger of $peak and this run's.
best() {
  local so_far=$1
  shift
  /usr/bin/time -f "%U %S %M" -o "$work/time.txt" "$@" >/dev/null
  read -r user system rss <"$work/time.txt"
  seconds=$(awk -v a="$user" -v b="$system" -v c="$so_far" 'BEGIN {t = a + b; printf "%.3f", (t < c) ? t : c}')
  peak=$((rss > peak ? rss : peak))
}

cat "$old" "$new" >/dev/null  # every side reads them from the page cache
make_s=999999; bsdiff_s=999999; apply_s=999999; bspatch_s=999999
apply_peak=0; bspatch_peak=0
exe_make_s=999999; exe_apply_s=999999; exe_apply_peak=0
exe=yes
"$bench" make-exe "$old" "$new" "$work/ours.delta2" 2>"$work/exe.txt" || { exe=no; cat "$work/exe.txt" >&2; }
for _ in $(seq 1 "$rounds"); do
  peak=0; best "$make_s" "$bench" make "$old" "$new" "$work/ours.delta"; make_s=$seconds
  peak=0; best "$bsdiff_s" bsdiff "$old" "$new" "$work/theirs.bsdiff"; bsdiff_s=$seconds
  rm -f "$work/ours.out"
  listed=$(b2sum "$work/ours.delta" | cut -d' ' -f1)  # what the release file would list
  peak=$apply_peak; best "$apply_s" "$bench" apply "$old" "$work/ours.delta" "$work/ours.out" "$listed"
  apply_s=$seconds; apply_peak=$peak
  peak=$bspatch_peak; best "$bspatch_s" bspatch "$old" "$work/theirs.out" "$work/theirs.bsdiff"
  bspatch_s=$seconds; bspatch_peak=$peak
  # Both must give NEW, or the figures mean nothing.
  cmp -s "$work/ours.out" "$new" || { echo "our patch did not give NEW" >&2; exit 1; }
  cmp -s "$work/theirs.out" "$new" || { echo "bspatch did not give NEW" >&2; exit 1; }
  [ $exe = yes ] || continue
  peak=0; best "$exe_make_s" "$bench" make-exe "$old" "$new" "$work/ours.delta2"; exe_make_s=$seconds
  rm -f "$work/exe.out"
  listed=$(b2sum "$work/ours.delta2" | cut -d' ' -f1)
  peak=$exe_apply_peak; best "$exe_apply_s" "$bench" apply "$old" "$work/ours.delta2" "$work/exe.out" "$listed"
  exe_apply_s=$seconds; exe_apply_peak=$peak
  cmp -s "$work/exe.out" "$new" || { echo "our executable-aware patch did not give NEW" >&2; exit 1; }
done
if [ $exe = yes ]; then
  exe_bytes=$(stat -c %s "$work/ours.delta2")
else
  exe_bytes=0; exe_make_s=0; exe_apply_s=0
fi
"$bench" zip "$new" "$work/archive.zip"

echo "patch_bytes=$(stat -c %s "$work/ours.delta") bsdiff_bytes=$(stat -c %s "$work/theirs.bsdiff")" \
  "archive_bytes=$(stat -c %s "$work/archive.zip") make_s=$make_s bsdiff_s=$bsdiff_s" \
  "apply_s=$apply_s bspatch_s=$bspatch_s apply_peak_kib=$apply_peak bspatch_peak_kib=$bspatch_peak" \
  "exe_patch_bytes=$exe_bytes exe_make_s=$exe_make_s exe_apply_s=$exe_apply_s exe_apply_peak_kib=$exe_apply_peak"
