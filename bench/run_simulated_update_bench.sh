#!/usr/bin/env bash
# Whole updates on simulated time against the in-memory simulated instrument: the CPU time one
# takes when nothing waits for real, in a Release build. Takes a few seconds.
#
# Usage: bench/run_simulated_update_bench.sh [UPDATES] [BUILD_DIR]   (default: 5, build/bench)
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
updates=${1:-5}
build=${2:-$root/build/bench}

if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DTMV_WITH_QT=OFF >/dev/null
fi
cmake --build "$build" -j2 --target simulated_update_bench >/dev/null
"$build/bench/simulated_update_bench" "$updates"
