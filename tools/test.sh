#!/usr/bin/env bash
# Builds and runs every test: the plain build with every test (the program,
# the relay, a browser and the package included), a minute of fuzzing the
# parser, then the core, relay and X11 screen tests under AddressSanitizer +
# UndefinedBehaviorSanitizer, then the client's and the relay's tests under
# ThreadSanitizer. Any failure or sanitizer report fails the run.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/install-deps.sh

jobs=$(nproc)
export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1

echo "== plain build"
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DSORREL_WITH_QT=ON -DSORREL_WITH_BENCH=ON \
  -DSORREL_WITH_TESTS=ON >/dev/null
cmake --build build -j "$jobs"
ctest --test-dir build --output-on-failure -j "$jobs"

echo "== parser fuzzing (libFuzzer + AddressSanitizer + UndefinedBehaviorSanitizer, 60 s)"
cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang \
  -DCMAKE_CXX_COMPILER=clang++ -DSORREL_FUZZ=ON >/dev/null
cmake --build build-fuzz -j "$jobs"
rm -rf build-fuzz/corpus && mkdir -p build-fuzz/corpus
./build-fuzz/fuzz/parse_fuzzer -max_total_time=60 -print_final_stats=1 \
  build-fuzz/corpus fuzz/corpus/parse 2>&1 | tail -n 12

echo "== AddressSanitizer + UndefinedBehaviorSanitizer"
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DSORREL_SANITIZE=address,undefined \
  -DSORREL_WITH_QT=OFF -DSORREL_WITH_BENCH=OFF >/dev/null
cmake --build build-asan -j "$jobs"
ctest --test-dir build-asan --output-on-failure -j "$jobs" -L "core|relay|x11"

echo "== ThreadSanitizer (client, relay)"
cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DSORREL_SANITIZE=thread \
  -DSORREL_WITH_QT=OFF -DSORREL_WITH_BENCH=OFF >/dev/null
cmake --build build-tsan -j "$jobs"
ctest --test-dir build-tsan --output-on-failure -j "$jobs" -L "client|relay"
