#!/usr/bin/env bash
# The crash campaign for saves and routing files: a network of 65,535 nodes in 40 region
# files; in each trial the crash drill (tools/crash_drill.cpp) either moves up to 1,516 nodes
# from one region to another and saves ("S"), or changes the node set and writes the routing
# files ("!"), and is stopped with kill -9 at a random moment of that write. Then MERIDOX is
# started on the tree (meridox -N: its start-up finishes a committed write and removes the
# temporaries of an unfinished one) and the drill checks the files: every node present exactly
# once, the network or the routing files wholly the old ones or wholly the new ones, the five
# BBSDATA files and CONTACT.NET describing one node set, nothing left behind.
#
#   scripts/crash_campaign.sh [--kills N] [--seed S] [--build DIR] [--scenario save|route|both]
#                             [--tree DIR]
#
# Defaults: 200 kills per scenario, seed 1, build/ of this checkout, both scenarios, a fresh
# temporary tree. The random delays come from the seed, so a run can be repeated; where the
# kill lands still depends on the machine's speed. Prints one line per scenario and exits 1
# when any check failed.
set -euo pipefail

kills=200
seed=1
build=""
scenario=both
tree=""
while [ $# -gt 0 ]; do
  case "$1" in
    --kills) kills=$2; shift 2 ;;
    --seed) seed=$2; shift 2 ;;
    --build) build=$2; shift 2 ;;
    --scenario) scenario=$2; shift 2 ;;
    --tree) tree=$2; shift 2 ;;
    *) echo "unknown option $1" >&2; exit 2 ;;
  esac
done
here=$(cd "$(dirname "$0")/.." && pwd)
build=${build:-$here/build}
drill=$build/tools/crash_drill
[ -x "$drill" ] || drill=$build/bin/crash_drill
meridox=$build/bin/meridox
for program in "$drill" "$meridox"; do
  [ -x "$program" ] || { echo "missing $program: build the project first" >&2; exit 2; }
done
own_tree=0
if [ -z "$tree" ]; then
  tree=$(mktemp -d /tmp/karv-crash-XXXXXX)
  own_tree=1
fi
logs=$(mktemp -d /tmp/karv-crash-logs-XXXXXX)
cleanup() {
  rm -rf "$logs"
  if [ "$own_tree" = 1 ]; then rm -rf "$tree"; fi
}
trap cleanup EXIT

RANDOM=$seed
# A random number of microseconds below $1.
random_us() {
  local r=$(( (RANDOM << 15 | RANDOM) % $1 ))
  echo "$r"
}

# The next start of MERIDOX, then the drill's check; prints "old" or "new", or fails.
start_and_check() {
  local kind=$1 log=$2
  (cd "$tree" && "$meridox" -N </dev/null >"$log.start" 2>&1) || {
    echo "meridox -N failed:"; tail -5 "$log.start"; return 1; }
  "$drill" check "$tree" "$kind"
}

failures_total=0
run_scenario() {
  local kind=$1
  rm -rf "$tree"/*
  "$drill" setup "$tree" >/dev/null
  local log="$logs/$kind"
  # How long the write takes here: the kills are spread over 1.25 times that.
  local out done_ms
  out=$("$drill" "$kind" "$tree" 0)
  done_ms=$(echo "$out" | awk '/^done/ {print $2}')
  local window_us=$(( (done_ms > 0 ? done_ms : 1) * 1250 ))
  start_and_check "$kind" "$log" >/dev/null

  local trial=0 killed=0 outside=0 completed=0 old=0 new=0 failed=0
  finished=0
  removed=0
  local started=$SECONDS
  while [ "$killed" -lt "$kills" ]; do
    trial=$((trial + 1))
    rm -f "$log.run"  # so that the wait below never reads the last trial's "ready"
    "$drill" "$kind" "$tree" "$trial" >"$log.run" 2>&1 &
    local pid=$!
    until grep -q '^ready' "$log.run" 2>/dev/null; do
      kill -0 "$pid" 2>/dev/null || break
      sleep 0.002
    done
    local us
    us=$(random_us "$window_us")
    sleep "$(awk -v u="$us" 'BEGIN { printf "%.6f", u / 1000000 }')"
    kill -9 "$pid" 2>/dev/null || true
    local status=0
    { wait "$pid"; } 2>/dev/null || status=$?
    if [ "$status" = 137 ]; then
      # Only a kill between "ready" and "done" stopped the write itself.
      if grep -q '^ready' "$log.run" && ! grep -q '^done' "$log.run"; then
        killed=$((killed + 1))
      else
        outside=$((outside + 1))
      fi
    elif [ "$status" = 0 ]; then
      completed=$((completed + 1))
    else
      echo "trial $trial: the drill failed with status $status:"; cat "$log.run"
      failed=$((failed + 1))
      continue
    fi
    local verdict
    if verdict=$(start_and_check "$kind" "$log"); then
      if grep -q "Completed an interrupted write" "$log.start"; then finished=$((finished + 1)); fi
      if grep -q "temporary files of an unfinished write" "$log.start"; then
        removed=$((removed + 1))
      fi
      case "$verdict" in
        *new) new=$((new + 1)) ;;
        *old) old=$((old + 1)) ;;
      esac
    else
      failed=$((failed + 1))
      echo "trial $trial ($kind, killed after ${us} us): $verdict"
    fi
  done
  echo "$kind: $trial trials, $killed killed during the write ($outside more outside it)," \
       "$completed finished before the kill;" \
       "after the next start $old old and $new new file sets, $failed failed checks;" \
       "the start finished $finished committed writes and removed the temporaries of" \
       "$removed unfinished ones (write ${done_ms} ms, $((SECONDS - started)) s)"
  failures_total=$((failures_total + failed))
}

case "$scenario" in
  save) run_scenario save ;;
  route) run_scenario route ;;
  both) run_scenario save; run_scenario route ;;
  *) echo "unknown scenario $scenario" >&2; exit 2 ;;
esac
[ "$failures_total" = 0 ]
