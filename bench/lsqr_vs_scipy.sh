#!/usr/bin/env bash
# pstomo on 1 thread and on all cores, and SciPy's lsqr, on the same random
# system (bench_lsqr's), in one run.  Usage: bench/lsqr_vs_scipy.sh [build-dir]
# (a build configured with -DTOMO_BENCH=ON; SciPy from Debian's python3-scipy).
# Timings are wall-clock; run it on an otherwise idle machine.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$top/build-bench}
bench=$(find "$build" -name bench_lsqr -type f -perm -u+x | head -1)
dump=$(mktemp)
trap 'rm -f "$dump"' EXIT
echo "== pstomo, 1 thread"
TOMO_THREADS=1 TOMO_LSQR_DUMP="$dump" "$bench" --benchmark_repetitions=3 --benchmark_report_aggregates_only=true
echo "== pstomo, all cores ($(nproc))"
"$bench" --benchmark_repetitions=3 --benchmark_report_aggregates_only=true
echo "== SciPy"
/usr/bin/python3 "$top/bench/lsqr_scipy.py" "$dump" 10
