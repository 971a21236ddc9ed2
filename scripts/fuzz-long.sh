#!/usr/bin/env bash
# Runs every fuzz harness under libFuzzer with AddressSanitizer and UndefinedBehaviorSanitizer
# (clang), each for the same time, several at once, and prints what each found.
#   scripts/fuzz-long.sh [seconds per harness] [harnesses at once]   (default 600 s, nproc/2)
# Corpora grow in build-fuzz/corpus/<harness>/ (not checked in); a crash leaves its input as
# build-fuzz/findings/<harness>/crash-* and is listed at the end.
set -uo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-600}
parallel=${2:-$(( $(nproc) / 2 ))}
[ "$parallel" -ge 1 ] || parallel=1
dir="$(pwd)/build-fuzz"   # absolute: some harnesses work in a directory of their own
if [ ! -f "$dir/build.ninja" ]; then
  cmake -S . -B "$dir" -G Ninja -DKARV_FUZZ=ON -DCMAKE_CXX_COMPILER=clang++ \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKARV_TESTS=OFF -DKARV_BENCH=OFF >/dev/null || exit 1
fi
cmake --build "$dir" >/dev/null || exit 1
mkdir -p "$dir/logs"
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
run_one() {
  local harness=$1 name
  name=$(basename "$harness")
  mkdir -p "$dir/corpus/$name" "$dir/findings/$name"
  "$harness" "$dir/corpus/$name" -max_total_time="$seconds" -print_final_stats=1 \
    -artifact_prefix="$dir/findings/$name/" -close_fd_mask=3 >"$dir/logs/$name.log" 2>&1
  echo "$name exit $?"
}
export -f run_one
export dir seconds
find "$dir/fuzz" -maxdepth 1 -name '*_fuzz' -type f -perm -u+x | sort |
  xargs -P "$parallel" -I{} bash -c 'run_one {}'
echo
status=0
for log in "$dir"/logs/*.log; do
  name=$(basename "$log" .log)
  runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$')
  found=$(find "$dir/findings/$name" -type f | wc -l)
  printf '%-28s %12s runs  %s finding(s)\n' "$name" "${runs:-?}" "$found"
  [ "$found" -eq 0 ] || status=1
done
exit $status
