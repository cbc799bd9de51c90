#!/usr/bin/env bash
# Builds the program and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DSORREL_WITH_QT=ON -DSORREL_WITH_BENCH=ON \
  -DSORREL_WITH_TESTS=ON >/dev/null
cmake --build build --target sorrel
exec ./build/app/sorrel "$@"
