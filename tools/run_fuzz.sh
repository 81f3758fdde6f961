#!/usr/bin/env bash
# Builds the fuzz targets of tests/fuzz (clang, -DTOMO_FUZZ=ON, in its own
# build folder) and runs each for the given number of seconds, four at a
# time, then prints the executions and the findings of every target.
#
#     tools/run_fuzz.sh [--ci] <seconds> [target...]
#
# Targets: text_io params catalogue run_files record_table models event_rays
# visual exchange_picks exchange_stations (all when none is named).  The starting corpus of each target is
# written from the repository's own files into <build>/fuzz/seeds/<target>;
# what a run adds is kept in <build>/fuzz/corpus/<target> for the next run.
#
# A normal run keeps going after a finding (the fuzzer is started again), saves
# every input that ends in a crash, leak, undefined behaviour, failed check,
# timeout or excessive allocation in <build>/fuzz/findings/<target>/, and
# prints one line per distinct finding (replayed from the saved inputs).
#
# --ci: the brief run of the continuous integration.  Each target starts
# from its seeds only, with a fixed random seed, and stops at its first
# finding, which fails the run (exit status 1).  Targets listed in
# tests/fuzz/known_findings (faults already reported and being fixed) only
# run their seeds once, which must pass.
#
# Environment: CXX_FUZZ (default clang++), TOMO_FUZZ_BUILD (default
# build-fuzz), TOMO_FUZZ_PARALLEL (targets run at a time, default 4),
# TOMO_FUZZ_JOBS (build jobs, default 4).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
ci=0
if [ "${1:-}" = "--ci" ]; then ci=1; shift; fi
if [ $# -lt 1 ] || ! [[ $1 =~ ^[0-9]+$ ]]; then
  echo " usage: tools/run_fuzz.sh [--ci] <seconds> [target...]" >&2
  exit 2
fi
seconds=$1
shift
all_targets="text_io params catalogue run_files record_table models event_rays visual exchange_picks exchange_stations"
targets=${*:-$all_targets}
for t in $targets; do
  case " $all_targets " in *" $t "*) ;; *) echo " unknown fuzz target: $t" >&2; exit 2 ;; esac
done

cxx=${CXX_FUZZ:-clang++}
build=${TOMO_FUZZ_BUILD:-$top/build-fuzz}
parallel=${TOMO_FUZZ_PARALLEL:-4}
cmake -S "$top" -B "$build" -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_BUILD_TYPE=Release -DTOMO_FUZZ=ON -DTOMO_TESTS=OFF \
  >/dev/null
cmake --build "$build" -j"${TOMO_FUZZ_JOBS:-4}" --target fuzz_targets >/dev/null

fz=$build/fuzz
rm -rf "$fz/seeds"
"$fz/make_fuzz_seeds" "$top" "$fz/seeds"
# The work trees of the targets (files written and read at every execution)
# live in memory when /dev/shm is there.
tmp_parent=$fz
if [ -d /dev/shm ] && [ -w /dev/shm ]; then tmp_parent=/dev/shm; fi
tmp=$(mktemp -d "$tmp_parent/tomo_fuzz.XXXXXX")
trap 'rm -rf "$tmp"' EXIT
logs=$fz/logs
mkdir -p "$logs"
stamp=$tmp/stamp
touch "$stamp"
export TOMO_FUZZ_TMP=$tmp/trees
# Any undefined behaviour or leak ends the input as a finding.
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0
limits=(-rss_limit_mb=2048 -malloc_limit_mb=256 -timeout=10)

known() { grep -qE "^$1( |$)" "$top/tests/fuzz/known_findings" 2>/dev/null; }

run_one() {
  local t=$1 log=$logs/$t.log
  : >"$log"
  if [ $ci = 1 ]; then
    if known "$t"; then
      "$fz/fuzz_$t" -runs=0 "${limits[@]}" "$fz/seeds/$t" >"$log" 2>&1
    else
      mkdir -p "$tmp/corpus/$t" "$fz/findings-ci/$t"
      "$fz/fuzz_$t" -seed=1 -max_total_time="$seconds" -print_final_stats=1 "${limits[@]}" \
        -artifact_prefix="$fz/findings-ci/$t/" "$tmp/corpus/$t" "$fz/seeds/$t" >"$log" 2>&1
    fi
    return
  fi
  # The fuzzer stops at a finding: it is started again, on the corpus grown
  # so far, until the time is used up.
  mkdir -p "$fz/corpus/$t" "$fz/findings/$t"
  local end=$(($(date +%s) + seconds)) execs=0 left n seg=$tmp/$t.segment
  while left=$((end - $(date +%s))); [ "$left" -gt 0 ]; do
    if "$fz/fuzz_$t" -max_total_time="$left" -print_final_stats=1 "${limits[@]}" \
      -artifact_prefix="$fz/findings/$t/" "$fz/corpus/$t" "$fz/seeds/$t" >"$seg" 2>&1; then
      n=$(grep -oE 'stat::number_of_executed_units: [0-9]+' "$seg" | grep -oE '[0-9]+$' || echo 0)
      execs=$((execs + n))
      cat "$seg" >>"$log"
      break
    fi
    n=$(grep -oE 'stat::number_of_executed_units: [0-9]+' "$seg" | grep -oE '[0-9]+$' || echo 0)
    execs=$((execs + n))
    cat "$seg" >>"$log"
    # An input of the corpus that fails now would stop every restart: it is
    # taken out (the saved input bears the same hash as its corpus file).
    local art
    art=$(grep -oE 'Test unit written to .*' "$seg" | tail -1 | sed 's/Test unit written to //')
    if [ -n "$art" ]; then
      rm -f "$fz/corpus/$t/${art##*-}"
    else
      echo " $t: the fuzzer stopped without saving an input" >>"$log"
      break
    fi
  done
  echo "$execs" >"$tmp/$t.execs"
}

# The line that names a finding in a log: the check that failed, the
# sanitizer's summary or libFuzzer's own report.
signature() {
  grep -m1 -E '==FINDING==|^SUMMARY: |ERROR: libFuzzer: (out-of-memory|timeout|deadly signal|fuzz target exited)' "$1" |
    sed -E 's/^==FINDING== /check: /; s/^SUMMARY: //; s/^==[0-9]+== *//; s/malloc\([0-9]+\)/malloc(N)/;
            s/ after [0-9]+ seconds//; s/ \([^()]*\)$//; s/(phase|station|line) -?[0-9]+/\1 N/g' || echo "unnamed"
}

# Runs the targets, $parallel at a time.
declare -A status
pids=()
for t in $targets; do
  run_one "$t" &
  pids+=("$!:$t")
  if [ ${#pids[@]} -ge "$parallel" ]; then
    p=${pids[0]}
    pids=("${pids[@]:1}")
    if wait "${p%%:*}"; then status[${p#*:}]=0; else status[${p#*:}]=$?; fi
  fi
done
for p in "${pids[@]}"; do
  if wait "${p%%:*}"; then status[${p#*:}]=0; else status[${p#*:}]=$?; fi
done

failed=0
printf '\n %-14s %12s %9s  %s\n' target executions findings notes
for t in $targets; do
  log=$logs/$t.log
  if [ $ci = 1 ] && known "$t"; then
    execs=$(grep -oE 'Done [0-9]+ runs' "$log" | grep -oE '[0-9]+' || echo 0)
    if [ "${status[$t]}" = 0 ]; then note="seeds only (known findings)"; nfind=0
    else note="a seed fails: $(signature "$log")"; nfind=1; failed=1; fi
  elif [ $ci = 1 ]; then
    execs=$(grep -oE 'stat::number_of_executed_units: [0-9]+' "$log" | grep -oE '[0-9]+$' || echo 0)
    if [ "${status[$t]}" = 0 ]; then note=""; nfind=0
    else note=$(signature "$log"); nfind=1; failed=1; fi
  else
    execs=$(cat "$tmp/$t.execs" 2>/dev/null || echo 0)
    nfind=$(find "$fz/findings/$t" -newer "$stamp" -type f | wc -l)
    note=""
  fi
  printf ' %-14s %12s %9s  %s\n' "$t" "${execs:-0}" "$nfind" "$note"
done

if [ $ci = 0 ]; then
  # Distinct findings of this run, each replayed once from its saved input.
  for t in $targets; do
    new=$(find "$fz/findings/$t" -newer "$stamp" -type f | sort)
    [ -n "$new" ] || continue
    echo
    echo " $t: distinct findings (count, first input)"
    for f in $new; do
      case ${f##*/} in
        timeout-* | slow-unit-*) echo "timeout: an input ran longer than 10 s|$f" ;;
        *)
          "$fz/fuzz_$t" -runs=1 "${limits[@]}" "$f" >"$tmp/replay.log" 2>&1 || true
          echo "$(signature "$tmp/replay.log")|$f"
          ;;
      esac
    done | sort | awk -F'|' '{n[$1]++; if (!($1 in first)) first[$1]=$2} END {for (s in n) printf "  %4d  %s\n        %s\n", n[s], s, first[s]}'
  done
fi
exit $failed
