#!/usr/bin/env bash
# Installs the Debian packages that building, testing and running Zelvo need, where missing
# (as root or through sudo).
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
