#!/usr/bin/env bash
# Builds the Debian package: a Release build of the programs alone, then `cpack -G DEB`.
# The .deb lands in build/package/. A tree that carries the demonstration firmware image is
# packaged only with --demonstration, and then as tmv540-update-demo, for the simulator.
set -euo pipefail
cd "$(dirname "$0")/.."
demonstration=OFF
case "${1:-}" in
  "") ;;
  --demonstration) demonstration=ON ;;
  *) echo "Usage: scripts/package.sh [--demonstration]" >&2; exit 2 ;;
esac
# cpack finds the programs with `file` and their library dependencies with dpkg-shlibdeps.
scripts/install-deps.sh dpkg-dev file
cmake -S . -B build/package -DCMAKE_BUILD_TYPE=Release -DTMV_WITH_QT=ON -DTMV_WITH_TESTS=OFF \
  -DTMV_DEMONSTRATION_PACKAGE="$demonstration" >/dev/null
cmake --build build/package -j"$(nproc)"
# A package left from an earlier run must not pass for this one's.
rm -f build/package/*.deb
(cd build/package && cpack -G DEB)
