#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the program need,
# only when one is missing (the machine may already have them).
set -euo pipefail

packages=(
  cmake ninja-build g++ pkg-config
  clang libclang-rt-14-dev
  libuv1-dev libsqlite3-dev qt6-base-dev
  libturbojpeg0-dev libxcb1-dev libxcb-shm0-dev libxcb-randr0-dev
  libboost-dev
  googletest libgtest-dev libbenchmark-dev
  xvfb xauth x11-xserver-utils xdotool imagemagick chromium
  fonts-dejavu-core fonts-noto-cjk
  dpkg-dev file lintian desktop-file-utils sqlite3
  libpipewire-0.3-dev pipewire pipewire-bin dbus-daemon dbus-bin
)

missing=()
for package in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$package")
  fi
done

if [ ${#missing[@]} -gt 0 ]; then
  echo "installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
