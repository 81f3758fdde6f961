#!/usr/bin/env bash
# Sets up the suite and runs the chain driver on the bundled run list
# (all_areas.dat and the example area under DATA/).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
bash "$top/tools/setup.sh"
if [ ! -x "$top/PROG/_exe_files/start" ]; then
  echo " the chain driver is not built yet: set-up done, nothing to run"
  exit 0
fi
cd "$top/PROG/_exe_files"
exec ./start </dev/null
