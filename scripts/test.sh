#!/usr/bin/env bash
# Sets up and runs every check, each once: a test that fails, fails. First the lint (a Release
# build of the programs that must compile without a warning, clang-format, lintian on the Debian
# package made from that build), then every program and test built with AddressSanitizer and
# UndefinedBehaviorSanitizer, whose tests (the window offscreen) run while clang-tidy reads that
# build's compile database (those on a real line after it), then everything without Qt again under ThreadSanitizer, and last a
# minute of fuzzing the engine's reply handling from the committed seeds (clang's libFuzzer).
# Each stage's time, and the total, are printed at the end.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)
mkdir -p build

timings=()
# Runs one stage and notes its wall time for the summary.
stage() {
  local name=$1 began=$SECONDS
  shift
  echo "== $name"
  "$@"
  timings+=("$name|$((SECONDS - began))")
}

# A build's tests run in two groups. Most run on simulated time and only wait: they start in the
# background while the next stage keeps the CPUs busy. The few on a real pseudo-terminal and the
# real clock (the label real_line) run afterwards on their own, so that no reply comes late for
# want of a CPU; they too mostly wait, so two a CPU run at once.
declare -A test_pids test_began
start_simulated_tests() {
  local dir=$1
  test_began[$dir]=$SECONDS
  ctest --test-dir "$dir" -LE real_line -j"$((jobs * 2))" --output-on-failure >"$dir/tests.log" 2>&1 &
  test_pids[$dir]=$!
}
finish_simulated_tests() {
  local dir=$1 name=$2
  if ! wait "${test_pids[$dir]}"; then
    grep -v "^ *[0-9]*/[0-9]* Test *#.* Passed" "$dir/tests.log" | tail -n 200
    echo "$name failed: see $dir/tests.log." >&2
    exit 1
  fi
  grep -E "tests passed|tests failed" "$dir/tests.log"
  timings+=("$name (alongside the stage before)|$((SECONDS - test_began[$dir]))")
}
real_line_tests() {
  ctest --test-dir "$1" -L real_line -j"$((jobs * 2))" --output-on-failure >"$1/real-line-tests.log" 2>&1 ||
    { grep -v "^ *[0-9]*/[0-9]* Test *#.* Passed" "$1/real-line-tests.log" | tail -n 200; exit 1; }
  grep -E "tests passed|tests failed" "$1/real-line-tests.log"
}

# Ninja and lld shorten every build; the fuzzer needs clang and its runtimes; the lint needs
# clang-format, clang-tidy, and cpack and lintian for the package; the printed record is read back
# with poppler's pdftotext; the network ports' tests need socat and ser2net.
stage "Installing what is missing" scripts/install-deps.sh ninja-build lld clang libclang-rt-dev clang-format \
  clang-tidy dpkg-dev file lintian poppler-utils socat ser2net

# Every build: Ninja, lld, and warnings as errors.
configure() {
  cmake -S . -B "$1" -G Ninja -DCMAKE_COMPILE_WARNING_AS_ERROR=ON -DCMAKE_EXE_LINKER_FLAGS=-fuse-ld=lld \
    -DCMAKE_SHARED_LINKER_FLAGS=-fuse-ld=lld "${@:2}" >/dev/null
}

# Lint first, as it fails fastest. A Release build (where GCC's optimizer warns most) of the
# programs alone, since the tests are built below; it also makes the Debian package, which
# lintian must pass without an error or a warning. The tree carries the demonstration image, so
# that is the demonstration package.
release_build() {
  configure build/release -DCMAKE_BUILD_TYPE=Release -DTMV_WITH_TESTS=OFF -DTMV_DEMONSTRATION_PACKAGE=ON
  cmake --build build/release -j"$jobs"
}
stage "Release build, without a warning" release_build
format_check() {
  git ls-files -z '*.cpp' '*.h' | xargs -0 clang-format --dry-run --Werror
}
stage "clang-format" format_check
package_check() {
  rm -f build/release/*.deb
  (cd build/release && cpack -G DEB >/dev/null)
  lintian --fail-on error,warning build/release/*.deb
}
stage "Package and lintian" package_check

# Everything, tests included, with AddressSanitizer and UndefinedBehaviorSanitizer. A unity build:
# a program's sources are compiled 16 at a time (measured: 8 took a third longer to build and to
# check), so the heavy headers (GoogleTest, Qt) are read once a batch rather than once a file. The
# Release build compiles each file of the programs on its own, and the ThreadSanitizer build each
# test file without Qt, so a missing include there still fails.
unity=(-DCMAKE_UNITY_BUILD=ON -DCMAKE_UNITY_BUILD_BATCH_SIZE=16)
asan_build() {
  configure build/asan -DCMAKE_BUILD_TYPE=Debug -DTMV_SANITIZE=address,undefined "${unity[@]}" \
    -DCMAKE_EXPORT_COMPILE_COMMANDS=ON
  cmake --build build/asan -j"$jobs"
}
stage "ASan and UBSan build" asan_build
QT_QPA_PLATFORM=offscreen start_simulated_tests build/asan

# clang-tidy with .clang-tidy over every source of the tree, through the build above: its unity
# sources include the files of src, sim, tests, bench and tools, and the few files with
# definitions of their own are compiled, and checked, alone.
tidy_check() {
  run-clang-tidy -quiet -p build/asan -j"$jobs" "$PWD/(build/asan/.*\.cxx|(src|sim|tests|bench|fuzz|tools)/.*\.cpp)$" \
    >build/asan/clang-tidy.log 2>&1 ||
    { grep -E -A3 "(error|warning):" build/asan/clang-tidy.log; echo "clang-tidy found the above." >&2; exit 1; }
}
stage "clang-tidy" tidy_check
finish_simulated_tests build/asan "ASan and UBSan tests on simulated time"
QT_QPA_PLATFORM=offscreen stage "ASan and UBSan tests on a real line" real_line_tests build/asan

# The programs' files in batches, as the Release build compiled each of them alone; the tests' files
# each alone, as the ASan build compiled them in batches.
tsan_build() {
  configure build/tsan -DCMAKE_BUILD_TYPE=Debug -DTMV_SANITIZE=thread -DTMV_WITH_QT=OFF "${unity[@]}" \
    -DTMV_UNITY_TESTS=OFF
  cmake --build build/tsan -j"$jobs"
}
stage "TSan build, without Qt" tsan_build
start_simulated_tests build/tsan

# A finding stops a fuzzer with an error and leaves the input that shows it in build/fuzz/. The
# paths are absolute because each run works in a directory of its own. Each fuzzing starts afresh
# from the seeds, so the time spent on replaying what earlier runs found stays bounded. One fuzzer
# runs on each CPU, with a corpus of its own; each prints how many inputs it ran. The entropic
# schedule is off: in a run this short its bookkeeping cost a fifth of the inputs. A unity build,
# like the ASan build: the other builds compile each file alone.
fuzz_build() {
  configure build/fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DTMV_FUZZ=ON -DTMV_WITH_QT=OFF "${unity[@]}"
  cmake --build build/fuzz -j"$jobs" --target reply_fuzzer
}
stage "Fuzzer build" fuzz_build
finish_simulated_tests build/tsan "TSan tests on simulated time"
stage "TSan tests on a real line" real_line_tests build/tsan

allowed_cpus() {
  local list
  list=$(taskset -pc $$ | sed 's/.*: //')
  for part in ${list//,/ }; do seq "${part%-*}" "${part#*-}"; done
}
fuzz() {
  rm -rf build/fuzz/corpus-* build/fuzz/fuzz-*.log
  local fuzzers=()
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
}
stage "Fuzzing" fuzz

echo
for timing in "${timings[@]}"; do
  seconds=${timing##*|}
  printf '%-58s %2d min %2d s\n' "${timing%|*}" $((seconds / 60)) $((seconds % 60))
done
echo "All tests passed in $((SECONDS / 60)) min $((SECONDS % 60)) s."
