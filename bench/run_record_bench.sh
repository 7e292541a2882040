#!/usr/bin/env bash
# What keeping the runs' records costs, in a Release build with Qt: the CPU time a whole update's
# record takes as JSON and as a PDF beside the update's own on simulated time, and the time the
# history takes over an archive of generated records. Takes a minute or so, most of it making the
# archive.
#
# Usage: bench/run_record_bench.sh [RECORDS] [BUILD_DIR]   (default: 10000, build/bench-qt)
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
records=${1:-10000}
build=${2:-$root/build/bench-qt}

if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
fi
cmake --build "$build" -j2 --target record_bench >/dev/null
"$build/bench/record_bench" "$records"
