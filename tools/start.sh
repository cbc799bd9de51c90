#!/usr/bin/env bash
# Builds the program and the relay, starts the relay, then the program; the
# relay stops when the program ends. With no display set, the program runs on
# a virtual one (Xvfb) and says so.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build --target sorrel sorrel-relay

children=()
cleanup() {
  for pid in "${children[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
}
trap cleanup EXIT INT TERM

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  display=""
  for n in $(seq 90 140); do
    [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] || { display=":$n"; break; }
  done
  if [ -z "$display" ]; then
    echo "no display is set, and no free display number (:90 to :140) for a virtual one" >&2
    exit 1
  fi
  Xvfb "$display" -screen 0 1280x800x24 -nolisten tcp -noreset >/dev/null 2>&1 &
  children+=($!)
  for _ in $(seq 50); do [ -e "/tmp/.X11-unix/X${display#:}" ] && break; sleep 0.1; done
  export DISPLAY="$display"
  echo "no display is set: running on the virtual display $DISPLAY (Xvfb)"
fi

./build/relay/sorrel-relay &
children+=($!)

./build/app/sorrel "$@"
