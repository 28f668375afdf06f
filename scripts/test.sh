#!/usr/bin/env bash
# Installs what is needed, builds Vellumo and runs every test. Exits non-zero on any failure.
#
# VELLUMO_BUILD chooses the configuration:
#   sanitize (the default): Debug with AddressSanitizer and UndefinedBehaviorSanitizer, the kit's
#     libraries shared; BUILD_DIR defaults to build/sanitize.
#   default: what a plain `cmake -S . -B build` gives users (RelWithDebInfo, static libraries);
#     BUILD_DIR defaults to build/rel. Behaviour that depends on which object files the static
#     linker keeps shows up only here.
# CMAKE_BUILD_PARALLEL_LEVEL and CTEST_PARALLEL_LEVEL, when set, bound the build's and the
#   suite's parallel jobs (on a shared machine); otherwise both use every processor.
# VELLUMO_CTEST_EXCLUDE: a ctest -E pattern of tests this run leaves out (CI runs the slowest
#   corpus sweeps in one configuration only; every test passes in both).
# VELLUMO_SOFFICE_CACHE: the folder of the cache of LibreOffice's conversions the tests share
#   (tests/support/tools/soffice), build/soffice-cache by default, kept between the two builds;
#   set it empty to have every test run LibreOffice itself.
set -euo pipefail
cd "$(dirname "$0")/.."

if [ "${VELLUMO_SKIP_INSTALL:-0}" != "1" ]; then
  scripts/install-deps.sh
fi

VELLUMO_BUILD=${VELLUMO_BUILD:-sanitize}
case "$VELLUMO_BUILD" in
  sanitize)
    BUILD_DIR=${BUILD_DIR:-build/sanitize}
    # Its test programs share the kit's libraries and are small: they keep their debug
    # information, so a sanitizer report names the test's own lines.
    CONFIG=(-DCMAKE_BUILD_TYPE=Debug -DVELLUMO_SANITIZE=ON -DVELLUMO_TEST_DEBUG_INFO=ON)
    ;;
  default)
    BUILD_DIR=${BUILD_DIR:-build/rel}
    # The project's own defaults: the test programs leave out their debug information (five
    # hundred statically linked test programs would otherwise fill the disk); the program
    # keeps its own, compressed. The option is named so that a build folder configured
    # earlier with it on is built as the default is.
    CONFIG=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELLUMO_SANITIZE=OFF
            -DVELLUMO_TEST_DEBUG_INFO=OFF)
    ;;
  *)
    echo "VELLUMO_BUILD must be sanitize or default, not $VELLUMO_BUILD" >&2
    exit 2
    ;;
esac

LAUNCHER=()
if command -v ccache >/dev/null 2>&1; then
  # Rebuilds of an unchanged file (other work trees, a later CI run on this machine) come from the cache.
  LAUNCHER=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
  export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1
fi
cmake -S . -B "$BUILD_DIR" -G Ninja "${CONFIG[@]}" -DVELLUMO_TESTS=ON "${LAUNCHER[@]}"
cmake --build "$BUILD_DIR" -j "${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}"

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
# The tests find LibreOffice through the caching wrapper (on the PATH, and by
# VELLUMO_TOOL_WRAPPERS for those that name the Debian program by its path); without
# LibreOffice the tests that need it skip as before.
if command -v soffice >/dev/null 2>&1; then
  TOOLS="$PWD/tests/support/tools"
  export PATH="$TOOLS:$PATH" VELLUMO_TOOL_WRAPPERS="$TOOLS"
  export VELLUMO_SOFFICE_CACHE="${VELLUMO_SOFFICE_CACHE-$PWD/build/soffice-cache}"
fi
# A fresh build folder has no record of how long each test takes, and ctest would start the
# longest ones whenever their turn comes, some at the end: the seed lets them start first.
# ctest keeps the record up to date from then on.
COSTS="$BUILD_DIR/Testing/Temporary/CTestCostData.txt"
if [ ! -f "$COSTS" ]; then
  mkdir -p "$(dirname "$COSTS")"
  cp tests/support/ctest-cost-seed.txt "$COSTS"
fi
EXCLUDE=()
if [ -n "${VELLUMO_CTEST_EXCLUDE:-}" ]; then EXCLUDE=(-E "$VELLUMO_CTEST_EXCLUDE"); fi
ctest --test-dir "$BUILD_DIR" -j "${CTEST_PARALLEL_LEVEL:-$(nproc)}" --output-on-failure "${EXCLUDE[@]}"
