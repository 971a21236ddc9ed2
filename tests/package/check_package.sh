#!/usr/bin/env bash
# The Debian package of a Release build passes lintian (no error, no warning), its programs
# carry the hardening flags, and packing it twice gives the same bytes:
#   tests/package/check_package.sh <build dir> <build type>
# Exit 77 (skipped, and said so) without lintian or dpkg-deb, or for another build type.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="$1"
type="${2:-}"

if [ "$type" != Release ]; then
  echo "the package check runs on a Release build only (this is '$type'): skipped"
  exit 77
fi
for tool in lintian dpkg-deb cpack readelf; do
  if ! command -v "$tool" >/dev/null; then
    echo "$tool is not installed: the package check is skipped"
    exit 77
  fi
done

work="$(mktemp -d "${TMPDIR:-/tmp}/karv-package-test.XXXXXX")"
trap 'rm -rf "$work"' EXIT
export SOURCE_DATE_EPOCH=1700000000
"$root/scripts/make-deb.sh" "$build" "$work/first" 2>/dev/null
sleep 1  # the second packing happens at another time: the dates must not show it
"$root/scripts/make-deb.sh" "$build" "$work/second" 2>/dev/null
deb="$(ls "$work"/first/*.deb)"
failed=0
if ! cmp "$deb" "$work/second/$(basename "$deb")"; then
  echo "two packings of one build differ"
  failed=1
fi

# Lintian: any error or warning fails; what it says is shown.
if ! lintian --fail-on error,warning --tag-display-limit 0 "$deb" >"$work/lintian" 2>&1; then
  echo "lintian found errors or warnings:"
  failed=1
fi
grep -v 'running with root privileges' "$work/lintian" || true

# The hardening flags, as hardening-check sees them: relocations read-only and bound at start,
# the stack protector and fortified calls.
dpkg-deb --extract "$deb" "$work/root"
for program in "$work"/root/usr/bin/*; do
  name="$(basename "$program")"
  readelf -l "$program" | grep -q GNU_RELRO || { echo "$name: no RELRO"; failed=1; }
  readelf -d "$program" | grep -q BIND_NOW || { echo "$name: not bound at start"; failed=1; }
  symbols="$(readelf --wide --dyn-syms "$program")"
  grep -q '__stack_chk_fail' <<<"$symbols" || { echo "$name: no stack protector"; failed=1; }
  grep -q '__[a-z]*_chk' <<<"$symbols" || { echo "$name: no fortified calls"; failed=1; }
done
[ "$failed" -eq 0 ] && echo "package $(basename "$deb"): lintian clean, hardened, reproducible"
exit "$failed"
