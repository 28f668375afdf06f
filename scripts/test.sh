#!/usr/bin/env bash
# Installs what is needed, builds Vellumo with AddressSanitizer and
# UndefinedBehaviorSanitizer, and runs every test. Exits non-zero on any failure.
set -euo pipefail
cd "$(dirname "$0")/.."

if [ "${VELLUMO_SKIP_INSTALL:-0}" != "1" ]; then
  scripts/install-deps.sh
fi

BUILD_DIR=${BUILD_DIR:-build/sanitize}
LAUNCHER=()
if command -v ccache >/dev/null 2>&1; then
  # Rebuilds of an unchanged file (other work trees, a later CI run on this machine) come from the cache.
  LAUNCHER=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
  export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1
fi
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVELLUMO_SANITIZE=ON -DVELLUMO_TESTS=ON "${LAUNCHER[@]}"
cmake --build "$BUILD_DIR" -j "$(nproc)"

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
ctest --test-dir "$BUILD_DIR" -j "$(nproc)" --output-on-failure
