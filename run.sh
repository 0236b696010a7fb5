#!/usr/bin/env bash
# Runs the main job: ZelvoView on the sample database. Without a display it runs under Xvfb,
# saves a picture of the window to build/screenshot.png and ends.
set -euo pipefail
cd "$(dirname "$0")"
tools/install-deps.sh

# One release folder for the program and the benchmarks; only ZelvoView is built here.
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release > /dev/null
cmake --build build/release -j2 --target ZelvoView
viewer=build/release/viewer/app/ZelvoView

if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  exec "$viewer" examples/cards.zrBase
fi
xvfb-run -a -s "-screen 0 1280x800x24" "$viewer" --screenshot build/screenshot.png examples/cards.zrBase
echo "No display: ZelvoView ran under Xvfb; its window is in build/screenshot.png"
