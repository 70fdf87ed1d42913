# Sourced by the bench-*.sh scripts that start a local server: a scratch
# folder $work, removed at exit together with the server whose pid the
# script keeps in $server_pid, and helpers for the server's port and start.
work=$(mktemp -d "${TMPDIR:-/tmp}/tarnpro-bench.XXXXXX")
server_pid=
bench_cleanup() {
  [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap bench_cleanup EXIT

# A loopback port that nothing listens on.
free_port() {
  python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

# Waits up to 5 s until something accepts connections on the port.
wait_for_port() {
  for _ in $(seq 50); do
    python3 -c "import socket; socket.create_connection(('127.0.0.1', $1), 1)" 2>/dev/null && return 0
    sleep 0.1
  done
}

# Seconds since the epoch, with nanoseconds.
now() { date +%s.%N; }

# The value of NAME=value in a benchmark program's result line.
result_field() { sed -n "s/.*$1=\([0-9.]*\).*/\1/p" <<<"$2"; }

# MiB a second for SIZE_MIB moved between the two times.
mib_per_second() { python3 -c "print(f'{$1 / ($3 - $2):.1f}')"; }

# The larger of two numbers, either of them with decimals.
larger() { python3 -c "print(max($1, $2))"; }

# The ratio of two speeds, to two decimals.
ratio() { python3 -c "print(f'{$1 / $2:.2f}')"; }

# Runs a command of the other side, its output discarded, and keeps the
# largest peak RSS (KiB) of such commands in $their_peak_kib.
their_peak_kib=0
run_theirs() {
  /usr/bin/time -f "%M" -o "$work/rss.txt" "$@" >/dev/null
  local rss
  rss=$(tail -n 1 "$work/rss.txt")
  their_peak_kib=$((rss > their_peak_kib ? rss : their_peak_kib))
}
