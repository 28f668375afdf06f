#!/usr/bin/env bash
# PDF to Images, the batch's operation (batch_sweep images:FORMAT:DPI), in every picture
# format: the kept 14,400 x 14,400 pt page at the default 300 dpi (drawn at the highest
# resolution under the picture cap, 2^28 pixels) and an ordinary Letter page of form text
# (the corpus's form-filled-by-acrobat-out.pdf, page 1) at 300 and 600 dpi. Each row is one process under /usr/bin/time:
# wall seconds and peak resident size. With a second program (main's batch_sweep built
# with the images:FORMAT option), both run by turns and their pictures are compared.
#
#   bench/page_images_bench.sh [BEFORE_BATCH_SWEEP]   (the optimised build's batch_sweep
#                                                      in build/rel, or $OURS)
set -euo pipefail
HERE=$(cd "$(dirname "$0")/.." && pwd)
OURS=${OURS:-$HERE/build/rel/batch_sweep}
BEFORE=${1:-}
CORPUS=${VELLUMO_CORPUS_DIR:-$HERE/../shared/corpus}
T=$(mktemp -d /tmp/vellumo_page_images_bench.XXXXXX)
trap 'rm -rf "$T"' EXIT
qpdf --empty --pages "$CORPUS/qpdf/form-filled-by-acrobat-out.pdf" 1 -- "$T/letter.pdf"
cp "$CORPUS/hostile/page-14400pt-square.pdf" "$T/square.pdf"

run() {  # run NAME BIN OP INPUT: prints "seconds MiB verdict" and leaves the pictures in $T/NAME
  local dir="$T/$1"
  rm -rf "$dir" && mkdir -p "$dir"
  /usr/bin/time -f '%e %M' -o "$T/time" "$2" "$3" "$dir" "$4" >"$T/log" 2>&1 || true
  read -r secs kib <"$T/time"
  printf '%s %.0f %s' "$secs" "$((kib / 1024))" "$(tail -1 "$T/log" | sed 's/VERDICT: //')"
}

same() {  # same DIR1 DIR2: "bytes" when every file is identical, else the pixels apart (AE)
  local a b ae total=0
  if diff -rq "$1" "$2" >/dev/null; then echo bytes; return; fi
  for a in "$1"/*; do
    b="$2/$(basename "$a")"
    [ -f "$b" ] || { echo "missing $(basename "$a")"; return; }
    ae=$(compare -metric AE "$a" "$b" null: 2>&1 || true)
    total=$((total + ${ae%% *}))
  done
  echo "AE $total"
}

printf '%-8s %-6s %-5s | %-22s | %-22s | %s\n' page format dpi "ours s / MiB" "before s / MiB" pictures
for row in "square 300" "letter 300" "letter 600"; do
  set -- $row
  for fmt in jpeg bmp tiff mtiff emf; do
    # The EMF of the large page is a metafile: nothing is drawn, nothing to compare.
    o=$(run ours "$OURS" "images:$fmt:$2" "$T/$1.pdf")
    if [ -n "$BEFORE" ]; then
      b=$(run before "$BEFORE" "images:$fmt:$2" "$T/$1.pdf")
      s=$(same "$T/ours" "$T/before")
    else
      b="-" s="-"
    fi
    printf '%-8s %-6s %-5s | %-22s | %-22s | %s\n' "$1" "$fmt" "$2" "$o" "$b" "$s"
  done
done
