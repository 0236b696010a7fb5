#!/usr/bin/env bash
# Installs what is missing (Debian 12, as root or through sudo), builds everything with
# AddressSanitizer and UndefinedBehaviorSanitizer, and runs every test with ctest.
set -euo pipefail
cd "$(dirname "$0")"
tools/install-deps.sh --tests  # with mdb-reader, into build/npm

cmake -S . -B build/test -G Ninja -DCMAKE_BUILD_TYPE=Debug -DZELVO_SANITIZE=ON
cmake --build build/test -j2
ctest --test-dir build/test --output-on-failure -j2
