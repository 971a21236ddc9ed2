#!/usr/bin/env bash
# Builds MERIDOX, CULDRAVE and karvmap and starts one of them on a fresh scratch copy of the
# demo BBS in demo/, so the sample itself never changes:
#   scripts/demo.sh [args]             MERIDOX (for example .1 to start on the second network)
#   scripts/demo.sh culdrave [args]    CULDRAVE, which purges NETS\KARVNET\DEAD.NET
#   scripts/demo.sh karvmap [args]     karvmap, the picture of a network (-o name.svg)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"

program=meridox
if [ "${1:-}" = culdrave ] || [ "${1:-}" = karvmap ] || [ "${1:-}" = meridox ]; then
  program="$1"
  shift
fi

cmake -S "$root" -B "$root/build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$root/build" --target meridox culdrave karvmap

scratch="$(mktemp -d "${TMPDIR:-/tmp}/meridox-demo.XXXXXX")"
cp -R "$root/demo/." "$scratch/"
mkdir -p "$scratch/TEMP"
echo "Demo BBS copied to $scratch"

cd "$scratch"
set +e
"$root/build/bin/$program" "$@"
rc=$?
set -e
echo "${program^^} ended with return code $rc; the demo BBS copy stays in $scratch"
exit "$rc"
