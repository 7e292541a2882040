#!/usr/bin/env bash
# Renders the window in the middle of an update against the simulated TMV540 to docs/window.png,
# the picture the README shows, and describes the window's menus beside it in
# docs/window-menus.txt, which the window's tests compare with the live window; then the archive
# with that update's backup and a later one to docs/backups.png. It runs offscreen (no display is
# needed) at the protocol's real pace: about a minute and a half.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build/release -j"$(nproc)" --target window_screenshot
mkdir -p docs
QT_QPA_PLATFORM=offscreen build/release/tools/window_screenshot docs/window.png docs/window-menus.txt docs/backups.png
echo "Wrote docs/window.png, docs/window-menus.txt and docs/backups.png"
