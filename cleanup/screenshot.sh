#!/usr/bin/env bash
# Takes a picture of the cleanup window on a virtual X display: build/cleanup-screenshot.png.
# Usage: cleanup/screenshot.sh [BUILD_DIR]   (default build/test, the folder ./test.sh builds)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/test}
out=build/cleanup-screenshot.png
# On X the sanitized build reports libdbus's own allocations as leaks.
export ASAN_OPTIONS=detect_leaks=0
xvfb-run -a "$build/cleanup/version" --screenshot "$out"
echo "$out"
