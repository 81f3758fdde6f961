#!/usr/bin/env bash
# Sets up the suite and runs the whole test suite, then the unit tests again
# under the address and undefined-behaviour sanitizers.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
bash "$top/tools/setup.sh"
cd "$top"
ctest --test-dir build -j"$(nproc)" --output-on-failure </dev/null

cmake -S . -B build-sanitize -DCMAKE_BUILD_TYPE=Debug -DTOMO_SANITIZE=ON >/dev/null
cmake --build build-sanitize -j"$(nproc)" --target unit_tests
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
  build-sanitize/bin/unit_tests --gtest_brief=1 </dev/null
