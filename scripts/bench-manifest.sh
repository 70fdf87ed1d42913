#!/usr/bin/env bash
# Benchmark of the manifest fetch against hostile servers: an endless
# manifest, a lying length, endless chunks, one line of SIZE_MIB MiB and a
# drip. Prints the time, the longest message text and the peak memory of
# each run; the goal is a peak under 64 MiB whatever the server sends.
#
#   scripts/bench-manifest.sh [BUILD_DIR] [SIZE_MIB]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build/host}
export SIZE_MIB=${2:-1024}
bench=$build/bench/manifest_bench
[ -x "$bench" ] || cmake --build "$build" --target manifest_bench

source "$root/scripts/bench-common.sh"

worst_kib=0
for mode in endless lying chunked line drip; do
  port=$(free_port)
  python3 "$root/bench/hostile_manifest_server.py" "$port" "$mode" &
  server_pid=$!
  wait_for_port "$port"
  mkdir -p "$work/versoes"
  # The drip gets a short deadline so that its five attempts take seconds.
  deadline=$([ "$mode" = drip ] && echo 3000 || echo 90000)
  line=$("$bench" "127.0.0.1:$port" "$work/versoes" "$deadline")
  echo "$mode: $line"
  rss=$(result_field peak_rss_kib "$line")
  worst_kib=$(( rss > worst_kib ? rss : worst_kib ))
  kill "$server_pid" 2>/dev/null || true
  wait "$server_pid" 2>/dev/null || true
  server_pid=
  rm -rf "$work/versoes"
done
echo "highest peak RSS: $((worst_kib / 1024)) MiB (goal < 64 MiB)"
[ "$worst_kib" -lt $((64 * 1024)) ]
