#!/usr/bin/env bash
# Makes the Debian package of a configured and built tree:
#   scripts/make-deb.sh <build dir> <output dir>
# CPack makes the package; it is then packed again with dpkg-deb, every file dated
# SOURCE_DATE_EPOCH (default: the time of the last commit), owned by root and in name order,
# so that two builds of one commit give the same package byte for byte.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "$1" && pwd)"
mkdir -p "$2"
out="$(cd "$2" && pwd)"
if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
  SOURCE_DATE_EPOCH="$(git -C "$root" log -1 --format=%ct 2>/dev/null || echo 0)"
fi
export SOURCE_DATE_EPOCH

work="$(mktemp -d "${TMPDIR:-/tmp}/karv-deb.XXXXXX")"
trap 'rm -rf "$work"' EXIT
cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/cpack" >/dev/null
deb="$(ls "$work"/cpack/*.deb)"
dpkg-deb --raw-extract "$deb" "$work/stage"
find "$work/stage" -exec touch --no-dereference --date="@$SOURCE_DATE_EPOCH" {} +
dpkg-deb --root-owner-group --build "$work/stage" "$out/$(basename "$deb")" >/dev/null
