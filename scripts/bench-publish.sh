#!/usr/bin/env bash
# What `tarnpro-publish release` costs against `zip -9` + `minisign -S` of the
# same builds. Two runs, each on a fresh server folder:
#   one:  one build of 64 MiB released on an empty folder;
#   four: four builds of 31 MB released on a folder holding their previous
#         builds (which share most bytes), so that patches are made too.
# Prints one line per run
#   run=NAME release_s=S release_peak_kib=N theirs_s=S theirs_peak_kib=N ratio=R
# where times are wall seconds, peaks the largest resident set of any process
# of the side (/usr/bin/time -v), and ratio is release_s / theirs_s. Theirs
# makes no patches: the ratio of the four-build run includes the patch maker.
# Then what the patch maker alone needs for one of the four builds
# (bench/delta_bench: the plain patch made, the executable-aware one made and
# applied again as release checks it), the part of release's peak that grows
# with the builds:
#   maker=FORMAT old_bytes=N peak_kib=N per_old_byte=R
# Usage: [PUBLISH=path/to/tarnpro-publish] scripts/bench-publish.sh
set -euo pipefail
cd "$(dirname "$0")/.."
command -v minisign >/dev/null || { echo "minisign is missing: scripts/setup.sh installs it" >&2; exit 1; }
command -v zip >/dev/null || { echo "zip is missing: scripts/setup.sh installs it" >&2; exit 1; }
[ -f build/host/build.ninja ] || cmake --preset host >/dev/null
cmake --build build/host >/dev/null  # the tool and the versioned fixture builds
publish=${PUBLISH:-$PWD/build/host/tools/publish/tarnpro-publish}
fixtures=$PWD/build/host/fixtures
source scripts/bench-common.sh

"$publish" keygen -p "$work/ours.pub" -s "$work/ours.key" -W >/dev/null
minisign -G -W -p "$work/theirs.pub" -s "$work/theirs.key" >/dev/null

# builds SET SIZE SEED FOLDER: the fixture builds of SET (versioned
# executables) padded to SIZE bytes with pseudo-random bytes of SEED, in which
# every 64 KiB-th byte differs by set, as a rebuild of a large program would.
builds() {
  mkdir -p "$4"
  python3 - "$fixtures/$1" "$2" "$3" "$4" "$1" <<'PY'
import os, random, sys
source, size, seed, folder, version_set = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), sys.argv[4], sys.argv[5]
for name in sorted(os.listdir(source)):
    head = open(os.path.join(source, name), "rb").read()
    padding = bytearray(random.Random(seed + sum(name.encode())).randbytes(size - len(head)))
    mark = sum(version_set.encode())
    for at in range(0, len(padding), 65536):
        padding[at] = (padding[at] + mark) % 256
    with open(os.path.join(folder, name), "wb") as out:
        out.write(head + padding)
PY
}

# peak_of LOG: the maximum resident set size in KiB that time -v logged.
peak_of() { sed -n 's/.*Maximum resident set size (kbytes): //p' "$1"; }

run() {
  local name=$1 server=$2 folder=$3
  local start end release_s release_peak theirs_s
  start=$(now)
  /usr/bin/time -v -o "$work/time.txt" "$publish" release -s "$work/ours.key" --server "$server" \
    --channel producao "$folder" >/dev/null
  end=$(now)
  release_s=$(python3 -c "print(f'{$end - $start:.2f}')")
  release_peak=$(peak_of "$work/time.txt")
  their_peak_kib=0
  mkdir -p "$work/theirs-$name"
  start=$(now)
  for exe in "$folder"/*.exe; do
    local zip_file
    zip_file="$work/theirs-$name/$(basename "$exe" .exe).zip"
    run_theirs zip -9 -j -q "$zip_file" "$exe"
    run_theirs minisign -S -s "$work/theirs.key" -m "$zip_file"
  done
  end=$(now)
  theirs_s=$(python3 -c "print(f'{$end - $start:.2f}')")
  echo "run=$name release_s=$release_s release_peak_kib=$release_peak theirs_s=$theirs_s" \
    "theirs_peak_kib=$their_peak_kib ratio=$(ratio "$release_s" "$theirs_s")"
}

# One 64 MiB build on an empty folder.
builds new $((64 * 1024 * 1024)) 1 "$work/all-new"
mkdir -p "$work/one" "$work/server-one"
cp "$work/all-new/TarnProSis.exe" "$work/one/"
run one "$work/server-one" "$work/one"

# Four 31 MB builds with patches from the builds before them.
builds old 31000000 2 "$work/old"
builds new 31000000 2 "$work/new"
mkdir -p "$work/server-four"
"$publish" release -s "$work/ours.key" --server "$work/server-four" --channel producao \
  "$work/old" >/dev/null
run four "$work/server-four" "$work/new"

# The patch maker alone, on the largest pair of the four-build run.
for format in make make-exe; do
  /usr/bin/time -v -o "$work/time.txt" "$PWD/build/host/bench/delta_bench" "$format" \
    "$work/old/TarnProSis.exe" "$work/new/TarnProSis.exe" "$work/patch" >/dev/null
  old_bytes=$(stat -c %s "$work/old/TarnProSis.exe")
  peak=$(peak_of "$work/time.txt")
  echo "maker=$format old_bytes=$old_bytes peak_kib=$peak" \
    "per_old_byte=$(python3 -c "print(f'{$peak * 1024 / $old_bytes:.1f}')")"
done
