#!/usr/bin/env bash
# Builds an optimised Vellumo (when needed) and starts it, passing on its arguments.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${BUILD_DIR:-build/release}
if [ "${VELLUMO_SKIP_INSTALL:-0}" != "1" ] && [ ! -x "$BUILD_DIR/app/vellumo" ]; then
  # A fresh machine: install what building and running need first.
  scripts/install-deps.sh
fi
LAUNCHER=()
if command -v ccache >/dev/null 2>&1; then
  LAUNCHER=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
  export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1
fi
if [ ! -f "$BUILD_DIR/build.ninja" ]; then
  cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELLUMO_TESTS=OFF "${LAUNCHER[@]}" >/dev/null
fi
cmake --build "$BUILD_DIR" --target vellumo -j "$(nproc)" >/dev/null
exec "$BUILD_DIR/app/vellumo" "$@"
