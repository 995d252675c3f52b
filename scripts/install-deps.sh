#!/usr/bin/env bash
# Installs every Debian package the project needs to build, test, benchmark and run the demo.
# Safe to run again; only missing packages are fetched.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config ccache clang clang-format clang-tidy
  libclang-rt-14-dev llvm-14
  libboost-system-dev libboost-filesystem-dev libboost-thread-dev libboost-date-time-dev
  libboost-dev
  libssl-dev liblog4cpp5-dev rapidjson-dev
  libcurl4-openssl-dev libgtk-3-dev libfontconfig-dev libx11-dev libxtst-dev libpugixml-dev libminizip-dev
  libzstd-dev
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  binutils elfutils
  xvfb xauth weston x11-utils xdotool imagemagick at-spi2-core python3-pyatspi
  nginx libnginx-mod-stream tinyproxy openssl curl aria2 procps iproute2 dbus-x11
  fonts-noto-core fonts-noto-cjk fonts-noto-ui-core fonts-wqy-microhei fonts-dejavu-core
  python3 e2fsprogs mount
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if ((${#missing[@]})); then
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -q
  $SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
