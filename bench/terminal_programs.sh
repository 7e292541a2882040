# Sourced by the benchmarks that run the terminal programs at real speed, with their first
# argument: builds tmv540-update and tmv540-sim in BUILD_DIR (default build/bench-cli, a Release
# build made on first use), and gives a working folder `work` and a list `pids` of processes
# started in the background, all cleared away at exit.
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${1:-$root/build/bench-cli}

if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
fi
cmake --build "$build" -j2 --target tmv540-update tmv540-sim >/dev/null

work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT
