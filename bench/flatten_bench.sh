#!/usr/bin/env bash
# Flattening a 200-page form: the document component (flatten_driver: load, every field of
# every page flattened, save) beside qpdf --flatten-annotations=all --generate-appearances on
# the same file. The form is the corpus's 3-page form with 11 fields repeated to 200 pages
# by qpdf (733 fields). Both outputs are checked to hold no fields.
#
#   bench/flatten_bench.sh     (builds build/bench's flatten_driver unless BENCH_NO_BUILD=1)
set -euo pipefail
. "$(dirname "$0")/bench_env.sh" flatten_driver
T=$(mktemp -d /tmp/vellumo_flatten_bench.XXXXXX)
trap 'rm -rf "$T"' EXIT
qpdf --empty --pages $(for _ in $(seq 67); do echo "$CORPUS/form-document-defaults.pdf"; done) -- "$T/all.pdf"
qpdf --empty --pages "$T/all.pdf" 1-200 -- "$T/200.pdf"
fields() {
  qpdf --json "$1" | python3 -c 'import json,sys; print(len(json.load(sys.stdin).get("acroform",{}).get("fields",[])))'
}
best_of() {  # the shortest of 5 runs, in seconds
  local best="" s e d
  for _ in 1 2 3 4 5; do
    s=$(date +%s.%N)
    "$@" >"$T/out"
    e=$(date +%s.%N)
    d=$(echo "$e - $s" | bc)
    if [ -z "$best" ] || [ "$(echo "$d < $best" | bc)" = 1 ]; then best=$d; fi
  done
  echo "$best"
}
ours=$(best_of "$BUILD/bench/flatten_driver" "$T/200.pdf" "$T/ours.pdf")
peer=$(best_of qpdf --flatten-annotations=all --generate-appearances "$T/200.pdf" "$T/peer.pdf")
printf 'flatten 200 pages (%s fields)   ours %.3f s (%s fields left)   qpdf %.3f s (%s fields left)   ours/qpdf %.2f\n' \
  "$(fields "$T/200.pdf")" "$ours" "$(fields "$T/ours.pdf")" "$peer" "$(fields "$T/peer.pdf")" \
  "$(echo "$ours / $peer" | bc -l)"
