#!/usr/bin/env bash
# Builds the Debian package of the programs, their man pages, the README and the demo BBS:
#   scripts/package.sh            -> build-package/karv-tools_<version>_<arch>.deb
# Install it with `sudo apt install ./build-package/karv-tools_*.deb` (or dpkg -i), remove it
# with `sudo apt remove karv-tools`.
#
# The package's maintainer is KARV_MAINTAINER ("Name <address>"), else DEBFULLNAME and
# DEBEMAIL, else the default of cmake/install.cmake. File dates in the package are
# SOURCE_DATE_EPOCH, by default the time of the last commit, so two builds of one commit give
# the same package byte for byte.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
dir="$root/build-package"

if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
  SOURCE_DATE_EPOCH="$(git -C "$root" log -1 --format=%ct 2>/dev/null || echo 0)"
fi
export SOURCE_DATE_EPOCH

maintainer="${KARV_MAINTAINER:-}"
if [ -z "$maintainer" ] && [ -n "${DEBEMAIL:-}" ]; then
  maintainer="${DEBFULLNAME:-KARV network tools maintainers} <$DEBEMAIL>"
fi
settings=(-DCMAKE_BUILD_TYPE=Release -DKARV_TESTS=OFF -DKARV_BENCH=OFF)
if [ -n "$maintainer" ]; then
  settings+=("-DKARV_PACKAGE_MAINTAINER=$maintainer")
else
  settings+=(-UKARV_PACKAGE_MAINTAINER)
fi

cmake -S "$root" -B "$dir" -G Ninja "${settings[@]}" >/dev/null
cmake --build "$dir"
"$root/scripts/make-deb.sh" "$dir" "$dir"
ls "$dir"/*.deb
