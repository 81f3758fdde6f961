# shellcheck shell=bash disable=SC2154
# Checks run after each block of the README walkthrough; sourced by
# tools/own_area_walkthrough.sh into the shell that runs the blocks.  The
# work tree is $WALK_TREE; `block` is the number of the block that just ran.
# begin_block, called before each block, marks its start: the files a block's
# programs must write are looked for among the files written after that mark.

walk_readme="$WALK_TREE/README.md"

check_fail() {
  echo " block $block: $*"
  return 1
}

begin_block() {
  touch "$WALK_TREE/.block_start"
}

# Files below the tree that exist and are not empty.
need() {
  local f
  for f in "$@"; do
    [ -s "$WALK_TREE/$f" ] || check_fail "$f was not written" || return 1
  done
}

need_png() {
  local f
  for f in "$@"; do
    need "$f" || return 1
    [ "$(head -c 4 "$WALK_TREE/$f" | tail -c 3)" = "PNG" ] || check_fail "$f is not a PNG picture" || return 1
  done
}

walk_area() { head -n 1 "$WALK_TREE/model.dat" | cut -c1-8; }

# The data-set records of the run list: area, model, iterations.
walk_data_sets() { tail -n +5 "$WALK_TREE/all_areas.dat" | awk '{ print substr($0, 1, 8), substr($0, 10, 8), substr($0, 19, 1) }'; }

# The file names (with a placeholder-free extension) of the README's table rows
# given on standard input, as find patterns: <it> <gr> <ps> stand for one
# character, <lv> <ver> <sel> for two, <area> <ar> <model> <md> <name> for a
# name.
walk_patterns() {
  grep '^|' | grep -o '`[^`]*`' | tr -d '`' | grep -E '\.(dat|DAT|png|grd|bln|txt|TXT|xyz|bak|SET)$' |
    sed -e 's/<it>\|<gr>\|<ps>/?/g' -e 's/<lv>\|<ver>\|<sel>/??/g' -e 's/<area>\|<ar>\|<model>\|<md>\|<name>/*/g' |
    sort -u
}

# Each pattern on standard input names a file that the block wrote.
need_written() {
  local what=$1 pattern found bad=0
  while IFS= read -r pattern; do
    case "$pattern" in
      */*) found=$(find "$WALK_TREE" -newer "$WALK_TREE/.block_start" -path "*/$pattern" -print -quit) ;;
      *) found=$(find "$WALK_TREE" -newer "$WALK_TREE/.block_start" -name "$pattern" -print -quit) ;;
    esac
    [ -n "$found" ] || { echo " block $block: README names $pattern for $what, which it did not write"; bad=1; }
  done
  return $bad
}

check_inspect_catalogue() {
  local ar ini
  ar=$(walk_area)
  ini="DATA/$ar/inidata"
  need "$ini/data_info.txt" "$ini/sources_ini.dat" "$ini/stat_actual.dat" "$ini/dist_tp.dat" "$ini/dist_ts.dat"
  need_png "PICS/$ar/ini_data.png"
  # One line per event, as many as the catalogue's headers say.
  local nev
  nev=$(grep -c '' "$WALK_TREE/$ini/sources_ini.dat")
  grep -q "Number of events: *$nev\$" "$WALK_TREE/$ini/data_info.txt" || check_fail "data_info.txt does not count $nev events"
}

check_propose_defaults() {
  local ar md=MODEL_XX
  ar=$(walk_area)
  need "DATA/$ar/$md/MAJOR_PARAM.DAT" "DATA/$ar/inidata/histo.bln" "TMP_files/rays/area.bln" "TMP_files/rays/area2.bln"
  cmp -s "$WALK_TREE/COMMON/various/ref_start.dat" "$WALK_TREE/DATA/$ar/$md/ref_start.dat" ||
    check_fail "ref_start.dat of $md is not the generic model of COMMON/various"
  # The run list names this data set alone; the one it replaced is kept.
  [ "$(walk_data_sets)" = "$ar $md 3" ] || check_fail "the run list is not the one data set $ar $md 3"
  need "all_areas.dat.bak"
  grep -q "^EXAMPLE1 MODEL_01" "$WALK_TREE/all_areas.dat.bak" || check_fail "all_areas.dat.bak is not the earlier run list"
}

# Every data set of the run list has its pictures, models and residual
# report, and the relocation and inversion have brought the residuals down.
check_start() {
  local ar md nit it red
  while read -r ar md nit; do
    need "PICS/$ar/$md/info_resid.dat" "PICS/$ar/$md/final_resid.dat"
    for it in $(seq 1 "$nit"); do
      need "DATA/$ar/$md/data/dv_v1$it.dat" "DATA/$ar/$md/data/dv_v2$it.dat"
      need_png "PICS/$ar/$md/IT$it/hor_dv1 1.png" "PICS/$ar/$md/IT$it/ver_dv2 1.png"
    done
    if grep -q "^ 2 .*SYNTHETIC" "$WALK_TREE/DATA/$ar/$md/MAJOR_PARAM.DAT"; then
      need "DATA/$ar/$md/data/rays_syn.dat"
      ls "$WALK_TREE/PICS/$ar/$md/SYN/"*.png >/dev/null || check_fail "no picture of the test model in PICS/$ar/$md/SYN"
    fi
    # The reduction of the mean residual against the first iteration, in
    # percent, of P and S in the last iteration.
    for red in $(grep "iter= *$nit " "$WALK_TREE/PICS/$ar/$md/info_resid.dat" | sed 's/.*red= *//'); do
      awk -v r="$red" 'BEGIN { exit !(r > 10) }' || check_fail "$ar $md: residual reduced by only $red %"
    done
    [ "$(grep -c "iter= *$nit " "$WALK_TREE/PICS/$ar/$md/info_resid.dat")" = 2 ] ||
      check_fail "$ar $md: info_resid.dat has no P and S line for iteration $nit"
  done < <(walk_data_sets)
  # The practice catalogue was traced through the example generator's bodies
  # about its centre (12.5 E, 46.0 N): a fast one at x = -25, y = 20 km,
  # 8 km deep (+0.35 km/s), and a slow one at x = 28, y = -18 km, 12 km deep
  # (-0.40 km/s), both 12-14 km wide.  On the 15 km map of the real-data
  # model each must come back with its sign and more than 1 % of the
  # reference velocity (the true values there are about +5 % and -6 %).
  if [ "$(walk_data_sets)" = "MYAREA01 MODEL_XX 3" ]; then
    local map="$WALK_TREE/TMP_files/hor/dv13 2.xyz" body mean
    need "TMP_files/hor/dv13 2.xyz"
    for body in "12.176 46.180 1" "12.863 45.838 -1"; do
      set -- $body
      mean=$(awk -v f="$1" -v t="$2" '$3 > -998 && ($1 - f) ^ 2 + ($2 - t) ^ 2 < 0.06 ^ 2 { s += $3; n++ }
                                     END { if (n) print s / n; else print 0 }' "$map")
      awk -v m="$mean" -v sg="$3" 'BEGIN { exit !(m * sg > 1) }' ||
        check_fail "the body at $1 E, $2 N came back as $mean % (sign $3 expected)" || return 1
    done
  fi
  # What the README's tables of the chain's outputs name.
  awk '/^## What the chain writes, and where/ {on = 1} /^## The work tree/ {on = 0} on' "$walk_readme" |
    walk_patterns | need_written "the chain"
  awk '/^Where a run leaves its results/ || /leaves its results/ {on = 1} /^### Stand-alone tools/ {on = 0} on' \
    "$walk_readme" | walk_patterns | need_written "a run"
}

# The correlation of recovered and true board, per phase and depth band: the
# upper layer, where most rays are, must come back in place.
check_checker_recovery() {
  local ar md nit line
  while read -r ar md nit; do
    grep -q "^ 2 .*SYNTHETIC" "$WALK_TREE/DATA/$ar/$md/MAJOR_PARAM.DAT" || continue
    for ps in P S; do
      line=$("$WALK_TREE/build/tools/checker_recovery" "$WALK_TREE" "$ar" "$md" "$nit" | grep "^ $ps  *0.0-" || true)
      [ -n "$line" ] || check_fail "checker_recovery gave no $ps line for the top depth band" || return 1
      awk -v c="$(echo "$line" | awk '{ print $5 }')" 'BEGIN { exit !(c > 0.3) }' ||
        check_fail "$ar $md: the board came back with a correlation of only: $line" || return 1
    done
  done < <(walk_data_sets)
}

# The practice catalogue holds what a user brings and nothing more: the
# station file and the pick file (StationXML and QuakeML), with the counts
# asked for.
check_make_example_area() {
  local dir="$HOME/practice/DATA/MYAREA01"
  [ "$(cd "$dir" && find . -type f | sort | tr '\n' ' ')" = "./inidata/events.xml ./inidata/stations.xml " ] ||
    check_fail "the practice folder holds more than the two input files: $(cd "$dir" && find . -type f)" || return 1
  [ "$(grep -c '<Station ' "$dir/inidata/stations.xml")" = 24 ] || check_fail "the practice station file is not 24 stations"
  [ "$(grep -c '<event ' "$dir/inidata/events.xml")" = 80 ] || check_fail "the practice catalogue is not 80 events"
}

# The import of the practice QuakeML: every event and pick taken, and the
# catalogue the same as the one the example generator writes in the area's
# own layout (the pick catalogue byte for byte, the station list value for
# value: the generator writes it in fixed columns).
check_import_picks() {
  local ar=MYAREA01 ini native="$HOME/native"
  ini="DATA/$ar/inidata"
  need "$ini/rays.dat" "$ini/stat_ft.dat" "$ini/event_ids.dat" "$ini/import_report.txt" || return 1
  grep -q "events read: 80, imported: 80, left out: 0" "$WALK_TREE/$ini/import_report.txt" ||
    check_fail "the import did not take all 80 events: $(cat "$WALK_TREE/$ini/import_report.txt")" || return 1
  grep -q "left out: 0\$" <(grep "picks read" "$WALK_TREE/$ini/import_report.txt") ||
    check_fail "the import left picks out: $(cat "$WALK_TREE/$ini/import_report.txt")" || return 1
  [ "$(grep -c '' "$WALK_TREE/$ini/event_ids.dat")" = 80 ] || check_fail "event_ids.dat is not 80 lines" || return 1
  rm -rf "$native"
  "$WALK_TREE/build/tools/make_example_area" "$native" --area $ar --seed 7 --stations 24 --events 80 \
    --centre 12.5 46.0 --catalogue-only >/dev/null
  cmp -s "$native/DATA/$ar/inidata/rays.dat" "$WALK_TREE/$ini/rays.dat" ||
    check_fail "the imported rays.dat is not the generator's" || return 1
  paste -d ' ' "$native/DATA/$ar/inidata/stat_ft.dat" "$WALK_TREE/$ini/stat_ft.dat" |
    awk 'NF != 8 || $1 != $5 || $2 != $6 || $3 != $7 || $4 != $8 { bad = 1 } END { exit bad }' ||
    check_fail "the imported stat_ft.dat does not hold the generator's stations" || return 1
  rm -rf "$native"
}

# The reference table and the preliminary location run alone (step 6): the
# table of the model, the preliminary location's events and tally, and the
# residual lists of this area in TMP_files/rays.
check_preliminary() {
  local md="DATA/$(walk_area)/MODEL_XX/data"
  case $1 in
    ray_sweep_1d) need "$md/table.dat" ;;
    seed_by_lookup)
      need "$md/rays0.dat" "$md/left_out0.dat" TMP_files/rays/dt_dist_p0.dat TMP_files/rays/dt_dist_s0.dat || return 1
      [ -n "$(find "$WALK_TREE/TMP_files/rays/dt_dist_p0.dat" -newer "$WALK_TREE/.block_start")" ] ||
        check_fail "TMP_files/rays/dt_dist_p0.dat was not made by this block" || return 1
      grep -q "^ *Preliminary location (seed_by_lookup): events in 80," "$WALK_TREE/$md/left_out0.dat" ||
        check_fail "$md/left_out0.dat does not count the 80 events of the practice catalogue" ;;
  esac
}

# A stand-alone tool writes what its row of the README's table of tools
# ("| tool | writes |") names.
check_tool() {
  local p=$1
  awk '/^\| tool \| writes \|/ {on = 1} on && !/^\|/ {on = 0} on' "$walk_readme" | grep "^| \`$p\` |" |
    walk_patterns | need_written "$p"
}

after_block() {
  local n=$1 progs=$2 p
  for p in $progs; do
    case $p in
      inspect_catalogue) check_inspect_catalogue ;;
      propose_defaults) check_propose_defaults ;;
      start) check_start ;;
      checker_recovery) check_checker_recovery ;;
      make_example_area) check_make_example_area ;;
      import_picks) check_import_picks ;;
      ray_sweep_1d | seed_by_lookup) check_preliminary "$p" ;;
      *) check_tool "$p" ;;
    esac
  done
  echo " checked block $n:$progs"
}
