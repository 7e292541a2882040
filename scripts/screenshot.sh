#!/usr/bin/env bash
# Renders the window in the middle of an update against the simulated TMV540 to docs/window.png,
# the picture the README shows. It runs offscreen: no display is needed.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build/release -j"$(nproc)" --target window_screenshot
mkdir -p docs
QT_QPA_PLATFORM=offscreen build/release/src/ui/window_screenshot docs/window.png
echo "Wrote docs/window.png"
