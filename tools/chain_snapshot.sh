#!/usr/bin/env bash
# Runs the chain on the bundled example area in a fresh copy of the work tree
# and prints the driver's console and exit status followed by a checksum of
# every file the run made or changed: two builds whose snapshots are equal
# give byte-identical outputs.  Usage: tools/chain_snapshot.sh [work-dir]
set -uo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
wt=${1:-$(mktemp -d)}
rm -rf "$wt" && mkdir -p "$wt/PROG"
cp -r "$top/PROG/_exe_files" "$wt/PROG/"
cp -r "$top/COMMON" "$top/DATA" "$top/all_areas.dat" "$wt/"
cd "$wt/PROG/_exe_files"
TOMO_THREADS=${TOMO_THREADS:-} ./start </dev/null >"$wt/console.txt" 2>&1
echo "exit $?" >>"$wt/console.txt"
cd "$wt"
cat console.txt
find DATA TMP_files PICS -type f -print0 2>/dev/null | sort -z | xargs -0 sha256sum
