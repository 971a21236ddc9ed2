#!/usr/bin/env bash
# Builds the Debian package of the programs, their man pages, the README and the demo BBS:
#   scripts/package.sh            -> build-package/karv-tools_<version>_<arch>.deb
# Install it with `sudo apt install ./build-package/karv-tools_*.deb` (or dpkg -i), remove it
# with `sudo apt remove karv-tools`.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
dir="$root/build-package"

cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKARV_TESTS=OFF -DKARV_BENCH=OFF \
  >/dev/null
cmake --build "$dir"
(cd "$dir" && cpack -G DEB >/dev/null)
ls "$dir"/*.deb
