#!/usr/bin/env bash
# Sets up and runs every test: first the lint (a Release build without warnings, then clang-tidy,
# then lintian on the Debian package made from that build), then all of them built with
# AddressSanitizer and UndefinedBehaviorSanitizer (the window offscreen), then everything without
# Qt again under ThreadSanitizer, and last a minute of fuzzing the engine's reply handling from the
# committed seeds (clang's libFuzzer).
set -euo pipefail
cd "$(dirname "$0")/.."
# The fuzzer needs clang and its runtimes; the lint needs clang-tidy, and cpack and lintian for the
# package.
scripts/install-deps.sh clang libclang-rt-dev clang-tidy dpkg-dev file lintian
jobs=$(nproc)

# Runs the tests of one build, one at a time: the few on the real clock and a real line must not
# compete with the others for the machine. A test that fails, fails: there is no second run.
run_tests() {
  ctest --test-dir "$1" --output-on-failure
}

# Lint first, as it fails fastest: a Release build (where GCC's optimizer warns most) that must
# build without a warning, then the checks of .clang-tidy over every source of the tree. The same
# build makes the Debian package, which lintian must pass without an error or a warning; the tree
# carries the demonstration image, so that is the demonstration package.
cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release -DCMAKE_EXPORT_COMPILE_COMMANDS=ON \
  -DCMAKE_COMPILE_WARNING_AS_ERROR=ON -DTMV_DEMONSTRATION_PACKAGE=ON >/dev/null
cmake --build build/release -j"$jobs"
run-clang-tidy -quiet -p build/release -j"$jobs" "$PWD/(src|sim|tests|bench|fuzz|tools)/.*\.cpp$" >build/release/clang-tidy.log 2>&1 ||
  { grep -E -A3 "(error|warning):" build/release/clang-tidy.log; echo "clang-tidy found the above." >&2; exit 1; }
rm -f build/release/*.deb
(cd build/release && cpack -G DEB >/dev/null)
lintian --fail-on error,warning build/release/*.deb

cmake -S . -B build/asan -DCMAKE_BUILD_TYPE=Debug -DTMV_SANITIZE=address,undefined >/dev/null
cmake --build build/asan -j"$jobs"
QT_QPA_PLATFORM=offscreen run_tests build/asan

cmake -S . -B build/tsan -DCMAKE_BUILD_TYPE=Debug -DTMV_SANITIZE=thread -DTMV_WITH_QT=OFF >/dev/null
cmake --build build/tsan -j"$jobs"
run_tests build/tsan

# A finding stops a fuzzer with an error and leaves the input that shows it in build/fuzz/. The
# paths are absolute because each run works in a directory of its own. Each fuzzing starts afresh
# from the seeds, so the time spent on replaying what earlier runs found stays bounded. One fuzzer
# runs on each CPU, with a corpus of its own; each prints how many inputs it ran. The entropic
# schedule is off: in a run this short its bookkeeping cost a fifth of the inputs.
cmake -S . -B build/fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DTMV_FUZZ=ON -DTMV_WITH_QT=OFF >/dev/null
cmake --build build/fuzz -j"$jobs" --target reply_fuzzer
allowed_cpus() {
  local list
  list=$(taskset -pc $$ | sed 's/.*: //')
  for part in ${list//,/ }; do seq "${part%-*}" "${part#*-}"; done
}
rm -rf build/fuzz/corpus-* build/fuzz/fuzz-*.log
fuzzers=()
for cpu in $(allowed_cpus); do
  mkdir -p "build/fuzz/corpus-$cpu"
  taskset -c "$cpu" build/fuzz/fuzz/reply_fuzzer -max_total_time=60 -timeout=30 -entropic=0 \
    -artifact_prefix="$PWD/build/fuzz/" "$PWD/build/fuzz/corpus-$cpu" "$PWD/fuzz/corpus" >"build/fuzz/fuzz-$cpu.log" 2>&1 &
  fuzzers+=($!)
done
for fuzzer in "${fuzzers[@]}"; do
  wait "$fuzzer" || { tail -n 40 build/fuzz/fuzz-*.log; echo "The fuzzer found the above." >&2; exit 1; }
done
awk '/ inputs in / { inputs += $1; runs++ } END { printf "Fuzzing: %d inputs in 60 s on %d CPUs.\n", inputs, runs }' \
  build/fuzz/fuzz-*.log
echo "All tests passed in $((SECONDS / 60)) min $((SECONDS % 60)) s."
