#!/usr/bin/env bash
# Searching a word through a 2,000-page text file: the document component's search
# (search_driver, whole words, any case) beside pdftotext | grep -c of the same file. The
# file is the corpus's 11-page text file repeated to 2,000 pages by qpdf; each page reads
# "Original page N", so both sides count 2,000 hits of "page".
#
#   bench/search_bench.sh     (builds build/bench's search_driver unless BENCH_NO_BUILD=1)
set -euo pipefail
. "$(dirname "$0")/bench_env.sh" search_driver
T=$(mktemp -d /tmp/vellumo_search_bench.XXXXXX)
trap 'rm -rf "$T"' EXIT
qpdf --empty --pages $(for _ in $(seq 182); do echo "$CORPUS/11-pages.pdf"; done) -- "$T/all.pdf"
qpdf --empty --pages "$T/all.pdf" 1-2000 -- "$T/2000.pdf"
time_of() {
  local s e
  s=$(date +%s.%N)
  "$@" >"$T/out"
  e=$(date +%s.%N)
  echo "$(echo "$e - $s" | bc) $(cat "$T/out")"
}
read -r ours ours_hits <<<"$(time_of "$BUILD/bench/search_driver" "$T/2000.pdf" page)"
read -r peer peer_hits <<<"$(time_of sh -c "pdftotext '$T/2000.pdf' - | grep -ciw page")"
printf 'search "page" in 2000 pages   ours %.2f s (%s hits)   pdftotext|grep %.2f s (%s lines)   ours/peer %.2f\n' \
  "$ours" "$ours_hits" "$peer" "$peer_hits" "$(echo "$ours / $peer" | bc -l)"
