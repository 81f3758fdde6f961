#!/usr/bin/env bash
# Sets up the suite and runs the whole test suite, then the unit tests again
# under the address and undefined-behaviour sanitizers, then (when clang and
# its fuzzer runtime are there) every fuzz target briefly.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
bash "$top/tools/setup.sh"
cd "$top"
ctest --test-dir build -j"$(nproc)" --output-on-failure </dev/null

cmake -S . -B build-sanitize -DCMAKE_BUILD_TYPE=Debug -DTOMO_SANITIZE=ON >/dev/null
cmake --build build-sanitize -j"$(nproc)" --target unit_tests
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
  build-sanitize/bin/unit_tests --gtest_brief=1 </dev/null

# About 10 s per fuzz target; a finding fails the run (tests/fuzz/README).
probe=$(mktemp -d)
echo 'extern "C" int LLVMFuzzerTestOneInput(const unsigned char*, unsigned long) { return 0; }' >"$probe/p.cpp"
if command -v clang++ >/dev/null 2>&1 &&
   clang++ -fsanitize=fuzzer,address,undefined "$probe/p.cpp" -o "$probe/p" >/dev/null 2>&1; then
  TOMO_FUZZ_JOBS=$(nproc) bash tools/run_fuzz.sh --ci 10 </dev/null
else
  echo " clang++ with libFuzzer not found: the fuzz targets are not run"
fi
rm -rf "$probe"
