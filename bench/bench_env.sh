# Sourced by the bench scripts: the source tree, the corpus's qpdf folder and the Release
# bench build, with the named driver built in it unless BENCH_NO_BUILD=1.
#   . "$(dirname "$0")/bench_env.sh" DRIVER
ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
CORPUS=${VELLUMO_CORPUS_DIR:-$ROOT/../shared/corpus}/qpdf
BUILD=${BENCH_BUILD_DIR:-$ROOT/build/bench}
if [ "${BENCH_NO_BUILD:-0}" != 1 ]; then
  cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELLUMO_BENCH=ON -DVELLUMO_TESTS=OFF >/dev/null
  cmake --build "$BUILD" -j3 --target "$1" >/dev/null
fi
