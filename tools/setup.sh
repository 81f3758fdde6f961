#!/usr/bin/env bash
# Installs what the suite needs (Debian packages), builds it, and installs the
# programs into the work tree: chain programs and their settings files into
# PROG/_exe_files, the plotting program into COMMON/visual_exe.  Safe to run
# again.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"

packages="g++ cmake make pkg-config libgtest-dev libbenchmark-dev libcairo2-dev libpugixml-dev"
missing=""
for p in $packages; do
  dpkg -s "$p" >/dev/null 2>&1 || missing="$missing $p"
done
if [ -n "$missing" ]; then
  echo " installing:$missing"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq $missing >/dev/null
fi

cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j"$(nproc)"
# The install step also puts the settings of propose_defaults (SET.SET) and
# list_origin_dates (SET.dat) beside the programs, keeping a copy the user has
# edited.
cmake --install build --prefix "$top" >/dev/null
echo " programs installed into $top/PROG/_exe_files"
