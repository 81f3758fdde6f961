#!/usr/bin/env bash
# Runs the README's section "A study area of your own" as a user would: every
# ```sh block of that section, in order, in one shell, in a fresh work tree
# laid out by the install step alone (cmake --install), with a home folder of
# its own for the practice catalogue.  After each block it checks what the
# block's programs wrote; at the end it checks that every file named in the
# README's tables was made by the run, so that the README names only what the
# programs write.
#
# Usage: tools/own_area_walkthrough.sh <build-dir> [work-dir]
# (work-dir, made afresh, is kept for a look; by default a temporary folder
# that is removed after a successful run).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:?usage: own_area_walkthrough.sh <build-dir> [work-dir]}" && pwd)
keep=${2:-}
wt=${keep:-$(mktemp -d)}
rm -rf "$wt" && mkdir -p "$wt"
wt=$(cd "$wt" && pwd)
readme="$top/README.md"

fail() {
  echo " WALKTHROUGH FAILED: $*"
  exit 1
}

# --- The work tree: what a clone holds, then the install step. -------------
mkdir -p "$wt/PROG/_exe_files" "$wt/COMMON" "$wt/DATA" "$wt/home"
cp "$readme" "$top/all_areas.dat" "$wt/"
for d in scales_scl various; do cp -r "$top/COMMON/$d" "$wt/COMMON/"; done
cp "$top"/COMMON/noise_histo.* "$wt/COMMON/"
cp -r "$top/DATA/EXAMPLE1" "$wt/DATA/"
rm -rf "$wt"/DATA/EXAMPLE1/*/data
ln -s "$build" "$wt/build"
"${CMAKE:-cmake}" --install "$build" --prefix "$wt" >"$wt/install.log"
for f in SET.SET SET.dat; do
  cmp -s "$top/COMMON/various/$f" "$wt/PROG/_exe_files/$f" || fail "the install step did not put $f beside the programs"
done
# A settings file the user has edited is kept by a second install.
echo " 2016 1 1 0 0    an edited first line" >"$wt/PROG/_exe_files/SET.dat.edited"
cat "$wt/PROG/_exe_files/SET.dat.edited" >"$wt/PROG/_exe_files/SET.dat"
"${CMAKE:-cmake}" --install "$build" --prefix "$wt" >>"$wt/install.log"
cmp -s "$wt/PROG/_exe_files/SET.dat" "$wt/PROG/_exe_files/SET.dat.edited" || fail "a second install replaced an edited SET.dat"
cp "$top/COMMON/various/SET.dat" "$wt/PROG/_exe_files/SET.dat"
rm "$wt/PROG/_exe_files/SET.dat.edited"

# --- The README's blocks. ---------------------------------------------------
section=$(awk '/^## A study area of your own/ {on = 1; next} on && /^## / {exit} on' "$readme")
[ -n "$section" ] || fail "README.md has no section \"A study area of your own\""
nblocks=$(printf '%s\n' "$section" | grep -c '^```sh$' || true)
[ "$nblocks" -ge 8 ] || fail "the README section holds $nblocks command blocks"

# One script of all blocks, each followed by the checks of what it ran.
runner="$wt/walkthrough_blocks.sh"
{
  echo "set -euo pipefail"
  echo "source \"$top/tools/own_area_checks.sh\""
  echo "cd \"$wt\""
  printf '%s\n' "$section" | awk '
    /^```sh$/ { inblock = 1; n++; progs = ""; print "block=" n; print "echo \" --- block " n "\""; print "begin_block"; next }
    inblock && /^```$/ { inblock = 0; print "after_block " n " \"" progs "\""; next }
    inblock && /^\.\/[a-z_]+/ { split($1, w, "/"); progs = progs " " w[2] }
    inblock && /make_example_area|checker_recovery/ { split($1, w, "/"); progs = progs " " w[3] }
    inblock { print }'
} >"$runner"

export HOME="$wt/home" WALK_TREE="$wt"
if ! (bash "$runner" </dev/null >"$wt/walkthrough.log" 2>&1); then
  tail -40 "$wt/walkthrough.log"
  fail "a block of the README section ended with an error (console in $wt/walkthrough.log)"
fi
grep '^ --- \|^ checked' "$wt/walkthrough.log"

# --- Every file named in the README's tables exists after the run. ----------
# Placeholders stand for one character (<it> <gr> <ps>), two (<lv> <ver>
# <sel>) or a name (<area> <ar> <model> <md> <name>).
missing=0
while IFS= read -r token; do
  pattern=$(printf '%s' "$token" | sed -e 's/<it>\|<gr>\|<ps>/?/g' -e 's/<lv>\|<ver>\|<sel>/??/g' \
    -e 's/<area>\|<ar>\|<model>\|<md>\|<name>/*/g')
  case "$pattern" in
    */*) found=$(cd "$wt" && find . -path "*/$pattern" -not -path "./home/*" -print -quit 2>/dev/null) ;;
    *) found=$(cd "$wt" && find . -name "$pattern" -not -path "./home/*" -print -quit 2>/dev/null) ;;
  esac
  if [ -z "$found" ]; then
    echo " README names \`$token\`, which no step wrote"
    missing=$((missing + 1))
  fi
done < <(grep '^|' "$readme" | grep -o '`[^`]*`' | tr -d '`' |
  grep -E '\.(dat|DAT|png|grd|bln|txt|TXT|xyz|bak|SET)$' | sort -u)
# Folders (names ending in /) are looked for in the run's tree and in the
# repository (the source folders).
while IFS= read -r token; do
  pattern=$(printf '%s' "${token%/}" | sed -e 's/<program>/*/g' -e 's/<area>\|<ar>\|<model>\|<md>/*/g')
  found=$(cd "$wt" && find . -type d -path "*/$pattern" -not -path "./home/*" -print -quit 2>/dev/null)
  [ -n "$found" ] || found=$(cd "$top" && find . -type d -path "*/$pattern" -not -path "./build*" -print -quit 2>/dev/null)
  if [ -z "$found" ]; then
    echo " README names the folder \`$token\`, which is nowhere"
    missing=$((missing + 1))
  fi
done < <(grep '^|' "$readme" | grep -o '`[^`]*`' | tr -d '`' | grep '/$' | sort -u)
[ "$missing" -eq 0 ] || fail "$missing file or folder names of the README's tables were not written"
echo " every file and folder named in the README's tables was written"

[ -n "$keep" ] || rm -rf "$wt"
echo " walkthrough of \"A study area of your own\": all steps ended with status 0"
