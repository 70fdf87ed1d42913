#!/usr/bin/env bash
# Times ExtractZip (bench/zip_bench) against `unzip -o -q` on the same archive
# in the same run, and their peak memory, at each archive size given (MiB,
# default 128 and 512) to show that memory does not grow with the archive,
# then on an archive of many small files (MANY, default 100000; MANY=0 skips
# it) to show that it does not grow with the number of entries either.
# The sized archives are made by zip from a mix of random data (stored),
# base64 text and number lists (deflated), plus a folder of small files; the
# many-files archive by Python's zipfile (deflated, 100 folders).
# Usage: [MANY=N] [ROUNDS=N] scripts/bench-unzip.sh [SIZE_MIB...] (a size of 0
# skips the sized archives: `MANY=10000 scripts/bench-unzip.sh 0`)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
sizes=("$@")
[ ${#sizes[@]} -gt 0 ] || sizes=(128 512)
rounds=${ROUNDS:-3}
many=${MANY:-100000}

[ -f build/host/build.ninja ] || cmake --preset host -B build/host >/dev/null
cmake --build build/host --target zip_bench >/dev/null
bench=$root/build/host/bench/zip_bench

work=$(mktemp -d "${TMPDIR:-/tmp}/tarnpro-bench-unzip.XXXXXX")
trap 'rm -rf "$work"' EXIT

# make_archive SIZE_MIB: $work/archive.zip of about that size.
make_archive() {
  local mib=$1 data=$work/data i
  rm -rf "$data" "$work/archive.zip"
  mkdir -p "$data/pequenos"
  set +o pipefail  # head ends the generators early on purpose
  for i in 1 2 3 4; do
    head -c $((mib * 1024 * 1024 / 8)) /dev/urandom >"$data/aleatorio-$i.bin"
    head -c $((mib * 1024 * 1024 * 3 / 40 + 4096)) /dev/urandom | base64 -w 76 |
      head -c $((mib * 1024 * 1024 / 10)) >"$data/texto-$i.txt"
    seq 1 100000000 | head -c $((mib * 1024 * 1024 * 3 / 20)) >"$data/numeros-$i.txt"
  done
  for i in $(seq 1 200); do head -c 4096 /dev/urandom | base64 >"$data/pequenos/$i.txt"; done
  set -o pipefail
  (cd "$data" && zip -q -r "$work/archive.zip" .)
  rm -rf "$data"
}

# make_many_archive COUNT: $work/archive.zip of COUNT small text files.
make_many_archive() {
  rm -f "$work/archive.zip"
  python3 - "$work/archive.zip" "$1" <<'PY'
import random, sys, zipfile
path, count = sys.argv[1], int(sys.argv[2])
rng = random.Random(14)
words = ["pedido", "cliente", "estoque", "nota", "caixa", "produto", "preço", "venda"]
with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as archive:
    for i in range(count):
        text = " ".join(rng.choice(words) for _ in range(rng.randint(10, 120))) + "\n"
        archive.writestr(f"pasta-{i % 100:03d}/registro-{i:06d}.txt", text)
PY
}

# measure PROGRAM...: prints "processor_seconds wall_seconds peak_kib" of one
# run (output folder emptied first). Processor time is user + system: on a
# shared machine wall time varies by a factor of two between runs, so both
# are shown, with the load average at the start.
measure() {
  rm -rf "$work/out"
  /usr/bin/time -f "%U %S %e %M" -o "$work/time.txt" "$@" >/dev/null
  awk '{printf "%.2f %.2f %d\n", $1 + $2, $3, $4}' "$work/time.txt"
}

# smaller A B: the smaller of two numbers.
smaller() { echo "$1 $2" | awk '{print ($1 < $2) ? $1 : $2}'; }

echo "load average at start: $(cut -d' ' -f1-3 /proc/loadavg)"
printf "%-10s %-12s %-16s %-16s %-12s %-14s %-14s\n" archive uncompressed \
  "ours_cpu/wall" "unzip_cpu/wall" "ratio_c/w" ours_peak unzip_peak
# compare LABEL: times both on $work/archive.zip, checks that they unpack the
# same files and prints one line.
compare() {
  local label=$1 t w m peak_ours=0 peak_unzip=0
  local cpu_ours=999999 cpu_unzip=999999 wall_ours=999999 wall_unzip=999999
  cat "$work/archive.zip" >/dev/null  # both read it from the page cache
  for _ in $(seq 1 "$rounds"); do
    read -r t w m < <(measure "$bench" "$work/archive.zip" "$work/out")
    cpu_ours=$(smaller "$t" "$cpu_ours")
    wall_ours=$(smaller "$w" "$wall_ours")
    [ "$m" -gt "$peak_ours" ] && peak_ours=$m
    read -r t w m < <(measure unzip -o -q "$work/archive.zip" -d "$work/out")
    cpu_unzip=$(smaller "$t" "$cpu_unzip")
    wall_unzip=$(smaller "$w" "$wall_unzip")
    [ "$m" -gt "$peak_unzip" ] && peak_unzip=$m
  done
  # Same files as unzip's, or the figures mean nothing.
  "$bench" "$work/archive.zip" "$work/ours" >/dev/null
  unzip -o -q "$work/archive.zip" -d "$work/theirs"
  diff -rq "$work/ours" "$work/theirs"
  rm -rf "$work/ours" "$work/theirs"
  unpacked_mib=$(unzip -l "$work/archive.zip" | tail -1 | awk '{print int($1 / 1048576)}')
  ratios=$(echo "$cpu_ours $cpu_unzip $wall_ours $wall_unzip" |
    awk '{printf "%.2f/%.2f", $2 / $1, $4 / $3}')
  printf "%-10s %-12s %-16s %-16s %-12s %-14s %-14s\n" "$label" "${unpacked_mib}MiB" \
    "${cpu_ours}/${wall_ours}" "${cpu_unzip}/${wall_unzip}" "$ratios" \
    "${peak_ours}KiB" "${peak_unzip}KiB"
  rm -rf "$work/out" "$work/archive.zip"
}

for size in "${sizes[@]}"; do
  [ "$size" -gt 0 ] || continue
  make_archive "$size"
  compare "$(($(stat -c %s "$work/archive.zip") / 1024 / 1024))MiB"
done
if [ "$many" -gt 0 ]; then
  make_many_archive "$many"
  compare "${many}files"
fi
echo "seconds: processor (user + system) / wall, each the best of $rounds; ratio = unzip / ExtractZip; peak = maximum resident set size"
