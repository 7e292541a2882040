#!/usr/bin/env bash
# Builds the Debian package: a Release build of the programs alone, then `cpack -G DEB`.
# The .deb lands in build/package/.
set -euo pipefail
cd "$(dirname "$0")/.."
# cpack finds the programs with `file` and their library dependencies with dpkg-shlibdeps.
scripts/install-deps.sh dpkg-dev file
cmake -S . -B build/package -DCMAKE_BUILD_TYPE=Release -DTMV_WITH_QT=ON -DTMV_WITH_TESTS=OFF >/dev/null
cmake --build build/package -j"$(nproc)"
(cd build/package && cpack -G DEB)
