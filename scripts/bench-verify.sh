#!/usr/bin/env bash
# Benchmark of the verified download: a signed 1 GiB archive from a local
# HTTP server (Python's, sending with sendfile) through the launcher's file download,
# which hashes the body on a second thread while it is written, flushes it
# to the disk and checks the minisign signature without reading the file
# back, against the same durability on the other side: `curl -o`, `sync
# FILE`, then `minisign -V`, on the same file in the same run. Three rounds;
# prints each, the best of each side, their speed ratio and the peak memory
# of both.
#
#   scripts/bench-verify.sh [BUILD_DIR] [SIZE_MIB]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build/host}
size_mib=${2:-1024}
bench=$build/bench/download_bench
cmake --build "$build" --target download_bench >/dev/null

source "$root/scripts/bench-common.sh"

www=$work/www/downloads/bench
mkdir -p "$www" "$work/out"
head -c "$((size_mib * 1048576))" /dev/urandom >"$www/big.zip"
minisign -G -W -p "$work/key.pub" -s "$work/key.sec" >/dev/null
minisign -S -W -s "$work/key.sec" -m "$www/big.zip" -t "file:big.zip" >/dev/null
key=$(sed -n 2p "$work/key.pub")
port=$(free_port)
# A file server that sends with sendfile(2), so that the server is not what
# both sides wait for.
python3 - "$port" "$work/www" >/dev/null 2>&1 <<'PY' &
import functools, http.server, sys
class Handler(http.server.SimpleHTTPRequestHandler):
    def copyfile(self, source, output):
        output.flush()
        self.connection.sendfile(source)
    def log_message(self, *args):
        pass
handler = functools.partial(Handler, directory=sys.argv[2])
http.server.ThreadingHTTPServer(("127.0.0.1", int(sys.argv[1])), handler).serve_forever()
PY
server_pid=$!
wait_for_port "$port"
url="http://127.0.0.1:$port/downloads/bench/big.zip"

best_ours=0
best_theirs=0
peak_kib=0
for round in 1 2 3; do
  rm -f "$work/out/"*
  line=$("$bench" "127.0.0.1:$port" bench/big.zip "$work/out" "$key")
  ours=$(result_field mib_per_s "$line")
  rss=$(result_field peak_rss_kib "$line")
  cmp -s "$work/out/big.zip" "$www/big.zip" || { echo "downloaded file differs" >&2; exit 1; }
  rm -f "$work/out/"*
  start=$(now)
  run_theirs curl -s --noproxy '*' -o "$work/out/big.zip" "$url"
  run_theirs sync "$work/out/big.zip"
  run_theirs curl -s --noproxy '*' -o "$work/out/big.zip.minisig" "$url.minisig"
  run_theirs minisign -V -q -p "$work/key.pub" -m "$work/out/big.zip"
  end=$(now)
  theirs=$(mib_per_second "$size_mib" "$start" "$end")
  echo "round $round: file download + check $ours MiB/s (peak RSS $rss KiB)," \
    "curl -o + sync + minisign -V $theirs MiB/s"
  best_ours=$(larger "$best_ours" "$ours")
  best_theirs=$(larger "$best_theirs" "$theirs")
  peak_kib=$((rss > peak_kib ? rss : peak_kib))
done
echo "best: file download + check $best_ours MiB/s, curl + sync + minisign $best_theirs MiB/s," \
  "ratio $(ratio "$best_ours" "$best_theirs") (goal >= 1.3)"
echo "peak RSS: file download $((peak_kib / 1024)) MiB (goal < 32 MiB)," \
  "curl and minisign $((their_peak_kib / 1024)) MiB"
