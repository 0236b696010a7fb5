#!/usr/bin/env bash
# Installs the Debian packages that building, testing and running Zelvo need, where missing
# (as root or through sudo). With --tests also the npm package mdb-reader, into the
# repository's build/npm, for the MDB tests.
set -euo pipefail

packages=(cmake ninja-build g++ ccache pkg-config libicu-dev libgtest-dev libgmock-dev
          libbenchmark-dev libsqlite3-dev libexpat1-dev mdbtools-dev mdbtools nodejs
          qt6-base-dev libgl-dev xvfb xauth fonts-dejavu-core)
missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" ||
    missing+=("$package")
done
if ((${#missing[@]})); then
  sudo=""
  [ "$(id -u)" -ne 0 ] && sudo=sudo
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

[ "${1:-}" = "--tests" ] || exit 0

# mdb-reader: an independent reader of the MDB files the export writes (tests/mdb). npm comes
# with nodejs from NodeSource; Debian's nodejs wants the npm package beside it.
root="$(cd "$(dirname "$0")/.." && pwd)"
if ! command -v npm >/dev/null; then
  sudo=""
  [ "$(id -u)" -ne 0 ] && sudo=sudo
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends npm
fi
[ -d "$root/build/npm/node_modules/mdb-reader" ] ||
  npm install --prefix "$root/build/npm" --no-audit --no-fund --silent mdb-reader@3
