#!/usr/bin/env bash
# Benchmark of the file download: a 1 GiB file from a local HTTP server
# (python3 -m http.server) through the launcher's file download, with the
# progress handlers on, against `curl -o` of the same file followed by
# `sync FILE` (the file download flushes the file to the disk before it
# takes its name, so the other side does too), in the same run. Three
# rounds; prints each, the ratio of the best of each side and the peak
# memory of both.
#
#   scripts/bench-download.sh [BUILD_DIR] [SIZE_MIB]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build/host}
size_mib=${2:-1024}
bench=$build/bench/download_bench
[ -x "$bench" ] || cmake --build "$build" --target download_bench

source "$root/scripts/bench-common.sh"

mkdir -p "$work/www/downloads/bench" "$work/out"
head -c "$((size_mib * 1048576))" /dev/urandom >"$work/www/downloads/bench/big.bin"
port=$(free_port)
python3 -m http.server "$port" --bind 127.0.0.1 --directory "$work/www" >/dev/null 2>&1 &
server_pid=$!
wait_for_port "$port"
url="http://127.0.0.1:$port/downloads/bench/big.bin"

best_ours=0
best_curl=0
peak_kib=0
for round in 1 2 3; do
  rm -f "$work/out/"*
  line=$("$bench" "127.0.0.1:$port" bench/big.bin "$work/out")
  ours=$(result_field mib_per_s "$line")
  rss=$(result_field peak_rss_kib "$line")
  cmp -s "$work/out/big.bin" "$work/www/downloads/bench/big.bin" || { echo "downloaded file differs" >&2; exit 1; }
  rm -f "$work/out/"*
  start=$(now)
  run_theirs curl -s --noproxy '*' -o "$work/out/curl.bin" "$url"
  run_theirs sync "$work/out/curl.bin"
  end=$(now)
  theirs=$(mib_per_second "$size_mib" "$start" "$end")
  echo "round $round: file download $ours MiB/s (peak RSS $rss KiB), curl -o + sync $theirs MiB/s"
  best_ours=$(larger "$best_ours" "$ours")
  best_curl=$(larger "$best_curl" "$theirs")
  peak_kib=$((rss > peak_kib ? rss : peak_kib))
done
echo "best: file download $best_ours MiB/s, curl -o + sync $best_curl MiB/s," \
  "ratio $(ratio "$best_ours" "$best_curl") (goal >= 0.9)"
echo "peak RSS: file download $((peak_kib / 1024)) MiB (goal < 32 MiB)," \
  "curl $((their_peak_kib / 1024)) MiB"
