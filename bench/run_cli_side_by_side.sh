#!/usr/bin/env bash
# Two simulated instruments and two tmv540-update processes side by side, at real speed: each
# simulator paced at 115200 baud with its automatic operator, each updater with --yes in a
# working directory of its own. Prints each updater's exit status, wall time and CPU time, which
# should stay well under 1% of its wall time. It takes a little over three minutes.
#
# Usage: bench/run_cli_side_by_side.sh [BUILD_DIR]    (default: build/bench-cli, a Release build)
set -euo pipefail

. "$(dirname "$0")/terminal_programs.sh"

for n in 1 2; do
  mkdir -p "$work/$n"
  "$build/sim/tmv540-sim" --pace --auto-operator --link "$work/$n/line" </dev/null >"$work/$n/simulator.out" 2>&1 &
  pids+=($!)
done
for n in 1 2; do
  for _ in $(seq 100); do [ -e "$work/$n/line" ] && break; sleep 0.05; done
  [ -e "$work/$n/line" ] || { echo "simulator $n did not start:"; cat "$work/$n/simulator.out"; exit 1; }
done

updaters=()
for n in 1 2; do
  (
    set +e
    TIMEFORMAT='%R %U %S'
    { time "$build/src/cli/tmv540-update" --port "$work/$n/line" --workdir "$work/$n" --yes \
      </dev/null >"$work/$n/run.txt" 2>&1; echo $? >"$work/$n/status"; } 2>"$work/$n/time"
  ) &
  updaters+=($!)
done
wait "${updaters[@]}"

failed=0
printf '%-12s %-12s %10s %10s %12s\n' updater "exit status" "wall (s)" "CPU (s)" "CPU / wall"
for n in 1 2; do
  read -r wall user sys <"$work/$n/time"
  status=$(cat "$work/$n/status")
  awk -v n="$n" -v s="$status" -v w="$wall" -v u="$user" -v y="$sys" \
    'BEGIN { printf "%-12s %-12s %10.2f %10.3f %11.3f%%\n", n, s, w, u + y, 100 * (u + y) / w }'
  [ "$status" = 0 ] || { failed=1; echo "updater $n did not finish; its output:"; tail -n 20 "$work/$n/run.txt"; }
done
[ "$failed" = 0 ] && echo "Both updates finished."
exit "$failed"
