#!/usr/bin/env bash
# Installs what is missing (Debian 12, as root or through sudo), builds everything with
# AddressSanitizer and UndefinedBehaviorSanitizer, and runs every test with ctest.
set -euo pipefail
cd "$(dirname "$0")"
tools/install-deps.sh

# mdb-reader: an independent reader of the MDB files the export writes (tests/mdb).
# (npm comes with nodejs from NodeSource; Debian's nodejs wants the npm package beside it.)
command -v npm >/dev/null || { sudo=""; [ "$(id -u)" -ne 0 ] && sudo=sudo
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends npm; }
[ -d build/npm/node_modules/mdb-reader ] ||
  npm install --prefix build/npm --no-audit --no-fund --silent mdb-reader@3

cmake -S . -B build/test -G Ninja -DCMAKE_BUILD_TYPE=Debug -DZELVO_SANITIZE=ON
cmake --build build/test -j2
ctest --test-dir build/test --output-on-failure -j2
