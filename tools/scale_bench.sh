#!/usr/bin/env bash
# Scale benchmark of the chain.  Makes areas of 1, 4 and 16 times the
# example's 400 events with make_example_area (the example's area, seed and
# 40 stations), runs the chain on each with the example's MODEL_01 parameters
# (4 grid orientations) for 2 iterations, every chain program timed alone by
# GNU time, and prints per stage: calls, wall and CPU time, peak memory,
# CPU:wall, and the growth exponents of its wall and CPU time (the slope of
# log time against log size between neighbouring sizes: 1 grows linearly
# with the events, 2 quadratically); then the relocation's CPU time per catalogue pick
# in each iteration.  The tables are Markdown, for the README.
#
# Usage: tools/scale_bench.sh [work-dir]      (default /tmp/scale_bench)
#        tools/scale_bench.sh --report [work-dir]   the tables of the last run
#   SCALE_SIZES     sizes, multiples of the example's events (default "1 4 16")
#   SCALE_TREE      the work tree whose installed programs (PROG/_exe_files,
#                   COMMON/visual_exe) run (default this one, as
#                   tools/setup.sh installs them)
#   SCALE_TOOL      the make_example_area program (default build/tools/)
#   TOMO_THREADS    threads of the chain programs (default: all cores)
# The areas are made once into <work-dir>/areas and used again by later runs
# (remove that folder to make them anew); the chain runs in a fresh copy.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
report_only=0
if [ "${1:-}" = --report ]; then
  report_only=1
  shift
fi
work=${1:-/tmp/scale_bench}
sizes=${SCALE_SIZES:-"1 4 16"}
tree=${SCALE_TREE:-$top}
programs=$tree/PROG/_exe_files
tool=${SCALE_TOOL:-$top/build/tools/make_example_area}
timer=/usr/bin/time  # GNU time: wall, user and system time and peak memory of a program and its children
example_events=400
iterations=2

log="$work/stages.log"
if [ "$report_only" = 0 ]; then
for need in "$timer" "$tool" "$programs/start"; do
  [ -x "$need" ] || { echo " $need is missing (GNU time, or build and install the suite first)"; exit 1; }
done
mkdir -p "$work/areas"
: >"$log"

area_name() { printf 'SCALEx%02d' "$1"; }

# The areas, made side by side (make_example_area runs on one core).
for f in $sizes; do
  area=$(area_name "$f")
  dir="$work/areas/$area"
  if [ ! -s "$dir/DATA/$area/inidata/rays.dat" ]; then
    rm -rf "$dir" && mkdir -p "$dir"
    "$tool" "$dir" --area "$area" --events $((example_events * f)) >"$dir.log" 2>&1 &
  fi
done
wait
for f in $sizes; do
  area=$(area_name "$f")
  [ -s "$work/areas/$area/DATA/$area/inidata/rays.dat" ] ||
    { echo " make_example_area failed for $area: see $work/areas/$area.log"; exit 1; }
done

for f in $sizes; do
  area=$(area_name "$f")
  wt="$work/run/$area"
  rm -rf "$wt" && mkdir -p "$wt/PROG" "$wt/DATA"
  cp -r "$programs" "$wt/PROG/_exe_files"
  cp -r "$tree/COMMON" "$wt/"
  cp -r "$work/areas/$area/DATA/$area" "$wt/DATA/"
  cp "$top/DATA/EXAMPLE1/MODEL_01/MAJOR_PARAM.DAT" "$wt/DATA/$area/MODEL_01/"
  sed -n '1,4p' "$top/all_areas.dat" >"$wt/all_areas.dat"
  echo "$area MODEL_01 $iterations" >>"$wt/all_areas.dat"
  # Every chain program behind a wrapper that times it and notes the
  # iteration that model.dat names when it starts.
  exe="$wt/PROG/_exe_files"
  for p in "$exe"/*; do
    name=$(basename "$p")
    [ -f "$p" ] && [ -x "$p" ] && [ "$name" != start ] || continue
    mv "$p" "$p.timed"
    cat >"$p" <<EOF
#!/bin/sh
it=\$(sed -n 3p ../../model.dat 2>/dev/null)
exec $timer -a -o "$log" -f "$f $name \${it:-0} %e %U %S %M" "$exe/$name.timed" "\$@"
EOF
    chmod +x "$p"
  done
  picks=$(awk 'NF == 3 && ($1 == 1 || $1 == 2)' "$wt/DATA/$area/inidata/rays.dat" | wc -l)
  echo "$f picks $picks 0 0 0 0" >>"$log"
  echo " $area: $((example_events * f)) events, $picks picks: running the chain" >&2
  (cd "$exe" && $timer -a -o "$log" -f "$f chain 0 %e %U %S %M" ./start </dev/null >"$wt/console.txt" 2>&1) ||
    { echo " the chain failed on $area: see $wt/console.txt"; exit 1; }
done
fi

awk -v sizes="$sizes" '
function fmt(v, d) { return sprintf("%." d "f", v) }
function growth(a, b, fa, fb) {
  if (a <= 0 || b <= 0) return "-";
  return sprintf("%.2f", log(b / a) / log(fb / fa));
}
{
  f = $1; name = $2
  if (name == "picks") { picks[f] = $3; next }
  if (!(name in seen)) { seen[name] = 1; order[++n] = name }
  calls[f, name]++
  wall[f, name] += $4; cpu[f, name] += $5 + $6
  if ($7 / 1024 > peak[f, name]) peak[f, name] = $7 / 1024
  if (name == "refine_sources_3d") rcpu[f, $3] += $5 + $6
}
END {
  ns = split(sizes, s, " ")
  head = "| stage | calls |"; rule = "|---|---|"
  for (i = 1; i <= ns; i++) { head = head " wall s " s[i] "x |"; rule = rule "---|" }
  for (i = 1; i <= ns; i++) { head = head " CPU s " s[i] "x |"; rule = rule "---|" }
  for (i = 1; i <= ns; i++) { head = head " peak MB " s[i] "x |"; rule = rule "---|" }
  for (i = 1; i <= ns; i++) { head = head " CPU:wall " s[i] "x |"; rule = rule "---|" }
  for (i = 2; i <= ns; i++) { head = head " growth wall " s[i - 1] "x-" s[i] "x |"; rule = rule "---|" }
  for (i = 2; i <= ns; i++) { head = head " growth CPU " s[i - 1] "x-" s[i] "x |"; rule = rule "---|" }
  print head; print rule
  # The chain last.
  for (k = 1; k <= n; k++) if (order[k] == "chain") { c = k }
  if (c) { for (k = c; k < n; k++) order[k] = order[k + 1]; order[n] = "chain" }
  for (k = 1; k <= n; k++) {
    name = order[k]
    line = "| " (name == "chain" ? "whole chain" : name) " | " calls[s[ns], name] + 0 " |"
    for (i = 1; i <= ns; i++) line = line " " fmt(wall[s[i], name], 1) " |"
    for (i = 1; i <= ns; i++) line = line " " fmt(cpu[s[i], name], 1) " |"
    for (i = 1; i <= ns; i++) line = line " " fmt(peak[s[i], name], 0) " |"
    for (i = 1; i <= ns; i++)
      line = line " " (wall[s[i], name] > 0 ? fmt(cpu[s[i], name] / wall[s[i], name], 1) : "-") " |"
    for (i = 2; i <= ns; i++) line = line " " growth(wall[s[i - 1], name], wall[s[i], name], s[i - 1], s[i]) " |"
    for (i = 2; i <= ns; i++) line = line " " growth(cpu[s[i - 1], name], cpu[s[i], name], s[i - 1], s[i]) " |"
    print line
  }
  print ""
  print "| size | picks | relocation CPU ms per pick, iteration 1 | iteration 2 |"
  print "|---|---|---|---|"
  for (i = 1; i <= ns; i++) {
    p = picks[s[i]]
    print "| " s[i] "x | " p " | " (p > 0 ? fmt(1000 * rcpu[s[i], 1] / p, 3) : "-") " | " \
          (p > 0 ? fmt(1000 * rcpu[s[i], 2] / p, 3) : "-") " |"
  }
}' "$log"
