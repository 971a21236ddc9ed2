#!/usr/bin/env bash
# The exchange under faults: MERIDOX killed (SIGKILL) at seeded random moments on a simulated
# network, then run again to the end, and the node's files checked after each trial.
#   scripts/sim-faults.sh [trials] [seed]     (default 200 trials per scenario, seed 1)
# Scenarios: the directive pass of -N over 3,000 mixed directives; -N applying an update of
# 1,000 nodes (store, apply, save, routes); "U" on a coordinator with 1,000 changed nodes; a
# carrier appending directives while -N starts again and again; -N under a random file-size
# limit (a full disk), then with room.
# Exit 0 when no trial lost, duplicated or tore anything.
set -uo pipefail
cd "$(dirname "$0")/.."
trials=${1:-200}
seed=${2:-1}
dir=build-faults
if [ ! -f "$dir/build.ninja" ]; then
  cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKARV_BENCH=OFF >/dev/null || exit 1
fi
cmake --build "$dir" --target meridox culdrave sim_campaign >/dev/null || exit 1
campaign=$(find "$dir" -name sim_campaign -type f -perm -u+x | head -n 1)
# The programs are started inside the BBS trees, so their directory must be absolute.
programs=$(cd "$(dirname "$(find "$dir" -name meridox -type f -perm -u+x | head -n 1)")" && pwd)
status=0
for scenario in directives update issue carrier fulldisk; do
  KARV_BIN_DIR="$programs" "$campaign" "$scenario" "$trials" "$seed" || status=1
done
exit $status
