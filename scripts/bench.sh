#!/usr/bin/env bash
# Builds the benchmarks in an optimised build and runs them all.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ "${VELLUMO_SKIP_INSTALL:-0}" != "1" ]; then
  scripts/install-deps.sh
fi
BUILD_DIR=${BUILD_DIR:-build/bench}
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELLUMO_TESTS=OFF -DVELLUMO_BENCH=ON
cmake --build "$BUILD_DIR" -j "$(nproc)"
for b in "$BUILD_DIR"/bench/*_bench; do
  [ -x "$b" ] && "$b" "$@"
done
