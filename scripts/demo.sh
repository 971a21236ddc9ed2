#!/usr/bin/env bash
# Builds MERIDOX and starts it on a fresh scratch copy of the demo BBS in demo/, so the sample
# itself never changes. Arguments go to MERIDOX (for example .1 to start on the second network).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"

cmake -S "$root" -B "$root/build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$root/build" --target meridox

scratch="$(mktemp -d "${TMPDIR:-/tmp}/meridox-demo.XXXXXX")"
cp -R "$root/demo/." "$scratch/"
mkdir -p "$scratch/TEMP"
echo "Demo BBS copied to $scratch"

cd "$scratch"
set +e
"$root/build/bin/meridox" "$@"
rc=$?
set -e
echo "MERIDOX ended with return code $rc; the demo BBS copy stays in $scratch"
exit "$rc"
