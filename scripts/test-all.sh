#!/usr/bin/env bash
# Builds everything from scratch and runs every test.
#   scripts/test-all.sh              release build with warnings as errors
#   scripts/test-all.sh --sanitize   the same with AddressSanitizer and UndefinedBehaviorSanitizer
#   scripts/test-all.sh --clang      the release build with clang++ (its warnings are errors too)
set -euo pipefail
cd "$(dirname "$0")/.."

dir=build-test
flags=(-DCMAKE_BUILD_TYPE=Release)
case "${1:-}" in
  --sanitize)
    dir=build-sanitize
    flags=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DKARV_SANITIZE=ON)
    export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}"
    export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
    ;;
  --clang)
    dir=build-clang
    flags=(-DCMAKE_BUILD_TYPE=Release -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++)
    ;;
esac

rm -rf "$dir"
cmake -S . -B "$dir" -G Ninja -DKARV_WERROR=ON "${flags[@]}"
cmake --build "$dir"
ctest --test-dir "$dir" --output-on-failure -j "$(nproc)" --timeout 900
