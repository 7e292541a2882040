#!/usr/bin/env bash
# A whole update through a serial device server at real speed: ser2net on the loopback address in
# front of the paced simulator on a pseudo-terminal pair (socat), the updater on
# rfc2217://127.0.0.1:PORT with --yes. Prints its exit status, wall time against the protocol's
# floor (a whole update on a local line, bench/run_update_bench.sh: 186.5 s) and its CPU share of
# the wall time. It takes a little over three minutes.
#
# Usage: bench/run_network_update_bench.sh [BUILD_DIR]    (default: build/bench-cli, a Release build)
set -euo pipefail

. "$(dirname "$0")/terminal_programs.sh"
floor=186.5

socat pty,raw,echo=0,link="$work/server-side" pty,raw,echo=0,link="$work/instrument-side" 2>"$work/socat.out" &
pids+=($!)
for _ in $(seq 100); do [ -e "$work/server-side" ] && [ -e "$work/instrument-side" ] && break; sleep 0.05; done
port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
cat >"$work/ser2net.yaml" <<YAML
connection: &instrument
  accepter: telnet(rfc2217),tcp,127.0.0.1,$port
  connector: serialdev,$work/server-side,9600n81,local
YAML
ser2net -n -c "$work/ser2net.yaml" -P "$work/ser2net.pid" >"$work/ser2net.out" 2>&1 &
pids+=($!)
"$build/sim/tmv540-sim" --device "$work/instrument-side" --pace --auto-operator </dev/null >"$work/simulator.out" 2>&1 &
pids+=($!)
for _ in $(seq 100); do (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null && break; sleep 0.05; done

set +e
TIMEFORMAT='%R %U %S'
{ time "$build/src/cli/tmv540-update" --port "rfc2217://127.0.0.1:$port" --workdir "$work" --yes \
  </dev/null >"$work/run.txt" 2>&1; echo $? >"$work/status"; } 2>"$work/time"
set -e

read -r wall user system <"$work/time"
status=$(cat "$work/status")
echo "$(tail -n 1 "$work/run.txt")"
awk -v s="$status" -v w="$wall" -v u="$user" -v y="$system" -v f="$floor" 'BEGIN {
  printf "exit status %s; wall %.1f s, %.2f%% over the protocol'\''s floor of %.1f s; CPU %.2f s, %.2f%% of the wall time\n",
    s, w, (w - f) / f * 100, f, u + y, (u + y) / w * 100 }'
[ "$status" -eq 0 ]
