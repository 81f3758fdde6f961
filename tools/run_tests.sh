#!/usr/bin/env bash
# Sets up the suite and runs the whole test suite, then the unit tests again
# under the address and undefined-behaviour sanitizers, the example chain
# under the address, undefined-behaviour and leak sanitizers, the parallel code and
# the plotting program under the thread sanitizer, then (when clang and its
# fuzzer runtime are there) every fuzz target briefly.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
bash "$top/tools/setup.sh"
cd "$top"
ctest --test-dir build -j"$(nproc)" --output-on-failure </dev/null

cmake -S . -B build-sanitize -DCMAKE_BUILD_TYPE=Debug -DTOMO_SANITIZE=ON >/dev/null
cmake --build build-sanitize -j"$(nproc)" --target unit_tests
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
  build-sanitize/bin/unit_tests --gtest_brief=1 </dev/null

# The whole example chain under the address, undefined-behaviour and leak
# sanitizers: the programs of a sanitizer build (optimised, with line
# numbers) installed into a temporary copy of the work tree and the chain
# run there as tools/chain_snapshot.sh runs it.  Every sanitized process
# writes its reports to a file of its own in the report folder; any report,
# or a chain that does not end with status 0, fails the run.  The leaks of
# the drawing library's own font caches (cairo, fontconfig), which live to
# the end of the plotting program by design, are left out by
# tools/lsan.supp.
cmake -S . -B build-sanitize-chain -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTOMO_SANITIZE=ON -DTOMO_TESTS=OFF >/dev/null
cmake --build build-sanitize-chain -j"$(nproc)"
chain=$(mktemp -d)
mkdir -p "$chain/PROG" "$chain/reports"
cp -r COMMON DATA all_areas.dat "$chain/"
cmake --install build-sanitize-chain --prefix "$chain" >/dev/null
chain_start=$SECONDS
chain_status=0
(
  cd "$chain/PROG/_exe_files"
  ASAN_OPTIONS="detect_leaks=1:log_path=$chain/reports/asan" \
  LSAN_OPTIONS="suppressions=$top/tools/lsan.supp:print_suppressions=0" \
  UBSAN_OPTIONS="print_stacktrace=1:log_path=$chain/reports/ubsan" \
    ./start </dev/null >"$chain/console.txt" 2>&1
) || chain_status=$?
echo " the example chain under the address, undefined-behaviour and leak sanitizers: $((SECONDS - chain_start)) s, status $chain_status"
if [ "$chain_status" -ne 0 ] || [ -n "$(ls -A "$chain/reports")" ]; then
  tail -n 20 "$chain/console.txt"
  for f in "$chain"/reports/*; do [ -e "$f" ] && head -n 60 "$f"; done
  echo " the example chain under the sanitizers failed (reports above; work tree kept: $chain)"
  exit 1
fi
rm -rf "$chain"

# The thread sanitizer (where the compiler has it) on the parallel loops and
# the unit tests of the routines that use them, and on the plotting program,
# whose tests run the sanitized program: a race fails the run.
probe_tsan=$(mktemp -d)
echo 'int main() { return 0; }' >"$probe_tsan/p.cpp"
if c++ -fsanitize=thread "$probe_tsan/p.cpp" -o "$probe_tsan/p" >/dev/null 2>&1 && "$probe_tsan/p"; then
  cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=Release -DTOMO_TSAN=ON >/dev/null
  cmake --build build-tsan -j"$(nproc)" --target unit_tests test_visual visual
  export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$top/tools/tsan.supp"
  build-tsan/bin/unit_tests --gtest_brief=1 \
    --gtest_filter='OrderedParallelLoop.*:WorkTeam.*:ParallelLoops.*:RelocationRun.*:ResultSampling.*:Volume.*:SyntheticTimes.*:Picture.Batch*:Platform.*:Lsqr.*:Coverage.*:EventRays.*' </dev/null
  build-tsan/bin/test_visual --gtest_brief=1 </dev/null
  unset TSAN_OPTIONS
else
  echo " the compiler has no thread sanitizer: the thread-sanitizer run is left out"
fi
rm -rf "$probe_tsan"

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
