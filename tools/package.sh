#!/usr/bin/env bash
# Builds the Debian package: a Release build of the program and the relay,
# then CPack, leaving sorrel_<version>_amd64.deb in the build folder
# (build/ unless another is named). Install it with
#   apt install ./build/sorrel_<version>_amd64.deb
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
bash tools/install-deps.sh
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DSORREL_WITH_QT=ON >/dev/null
cmake --build "$build" --target sorrel sorrel-relay
(cd "$build" && cpack -G DEB)
