#!/usr/bin/env bash
# Installs what the suite needs (Debian packages), builds it, and installs the
# programs into the work tree: chain programs and their settings files into
# PROG/_exe_files, the plotting program into COMMON/visual_exe.  Safe to run
# again.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"

packages="g++ cmake make pkg-config libgtest-dev libbenchmark-dev libcairo2-dev libpugixml-dev libnetcdf-dev"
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

# Optional: Python with xarray and matplotlib, to open the exported NetCDF
# model (README, "The results in other tools"); the suite builds and runs
# without them, and the test of the README's lines is skipped.
optional="python3-xarray python3-netcdf4 python3-matplotlib"
missing_optional=""
for p in $optional; do
  dpkg -s "$p" >/dev/null 2>&1 || missing_optional="$missing_optional $p"
done
if [ -n "$missing_optional" ]; then
  echo " installing (optional):$missing_optional"
  export DEBIAN_FRONTEND=noninteractive
  { apt-get update -qq && apt-get install -y -qq $missing_optional >/dev/null; } ||
    echo " (optional packages not installed:$missing_optional)"
fi

cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j"$(nproc)"
# The install step also puts the settings of propose_defaults (SET.SET) and
# list_origin_dates (SET.dat) beside the programs, keeping a copy the user has
# edited.
cmake --install build --prefix "$top" >/dev/null
echo " programs installed into $top/PROG/_exe_files"
