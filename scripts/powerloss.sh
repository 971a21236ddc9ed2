#!/usr/bin/env bash
# The long run of the power-loss explorer: the suite's power-loss tests (every test named
# *PowerLoss*) with many more states a point and many seeds. Each test records its flow's
# disk calls, builds the states a journaling file system may leave after a power loss at every
# point, runs the next start on each and checks the flow's invariant.
#
#   scripts/powerloss.sh [--seeds N] [--states N] [--build DIR]
#
# Defaults: 20 seeds, 40 states a point, build/ of this checkout. Exits 1 when any state broke
# an invariant (the failing state is described in the test's message).
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
seeds=20
states=40
build="$here/build"
while [ $# -gt 0 ]; do
  case "$1" in
    --seeds) seeds=$2; shift 2 ;;
    --states) states=$2; shift 2 ;;
    --build) build=$2; shift 2 ;;
    *) echo "usage: $0 [--seeds N] [--states N] [--build DIR]" >&2; exit 2 ;;
  esac
done
failed=0
for seed in $(seq 1 "$seeds"); do
  for program in "$build"/tests/*_test; do
    "$program" --gtest_list_tests 2>/dev/null | grep -q PowerLoss || continue
    if ! out=$(KARV_POWERLOSS_SEED=$seed KARV_POWERLOSS_STATES=$states \
      "$program" --gtest_filter='*PowerLoss*' 2>&1); then
      failed=1
      echo "seed $seed, $(basename "$program"): FAILED"
      echo "$out" | grep -E "Failure|lost|state" | head -20
    else
      echo "seed $seed, $(basename "$program"): $(echo "$out" | grep -E 'states .* checked' | tr '\n' ' ')"
    fi
  done
done
exit $failed
