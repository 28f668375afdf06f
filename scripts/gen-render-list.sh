#!/usr/bin/env bash
# Writes tests/fixtures/pdftoppm_renders.txt: the corpus files whose first pages
# pdftoppm renders (exit status 0 within 20 seconds at 10 dpi, at most 3 pages), one
# name a line. The page-rendering sweep (tests/pdf/render/page_sweep_test.cpp) renders
# every page of these files that pdftoppm rendered. Run it again when the corpus changes.
set -euo pipefail
cd "$(dirname "$0")/.."
CORPUS=${1:-../shared/corpus/qpdf}
OUT=tests/fixtures/pdftoppm_renders.txt
SCRATCH=$(mktemp -d)
trap 'rm -rf "$SCRATCH"' EXIT
{
  echo "# Corpus files (../shared/corpus/qpdf) whose first 3 pages pdftoppm renders;"
  echo "# made by scripts/gen-render-list.sh."
  tail -n +2 "$CORPUS/MANIFEST.tsv" | while IFS=$'\t' read -r file bytes check rev user owner; do
    pw=()
    if [ "$user" != "-" ] && [ -n "$user" ]; then
      pw=(-upw "$user")
    elif [ "$owner" != "-" ] && [ -n "$owner" ]; then
      pw=(-opw "$owner")
    fi
    if timeout 20 pdftoppm -q -r 10 -l 3 "${pw[@]}" "$CORPUS/$file" "$SCRATCH/p" \
        </dev/null >/dev/null 2>&1; then
      echo "$file"
    fi
    rm -f "$SCRATCH"/p*
  done
} >"$OUT"
