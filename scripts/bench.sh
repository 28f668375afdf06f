#!/usr/bin/env bash
# Whole-process benchmarks: every kit job against the tool a user would run
# instead, on the same inputs in the same run.
#
#   scripts/bench.sh [JOB-REGEX]     the whole-process table below
#   scripts/bench.sh micro [ARGS]    the Google Benchmark micro-benchmarks of
#                                    bench/*_bench.cpp (inner loops), ARGS passed on
#
# Builds build/bench (Release, -DVELLUMO_BENCH=ON) unless BENCH_NO_BUILD=1, makes
# the inputs under $BENCH_DIR (default /tmp/vellumo-bench; kept between runs,
# delete it to rebuild them) from the corpus (../shared/corpus/qpdf, or
# $VELLUMO_CORPUS_DIR/qpdf) with img2pdf, gs, qpdf, ImageMagick, cjpeg, tiffcp and
# opj_compress, then for each job runs ours and the peer by turns with
# bench/run_pair.py: BENCH_WARMUP warm-up runs (default 1), then BENCH_RUNS timed
# runs (default 5) with the inputs in the page cache (warm), then BENCH_RUNS runs
# with every input dropped from the page cache before each run of either side
# (cold); every run writes into a freshly emptied output folder of its own side,
# and its peak resident size comes from wait4. The two sides alternate run by
# run. It prints one table row a job: which of our programs ran it (core: the
# driver linked with the PDF core alone; fonts: the driver linked with the
# font-program engine alone; text: the driver linked with the text layer and what
# it needs; kit: the driver linked with the whole kit; app: the
# program's own batch run inside that driver), median time of ours and of the
# peer warm and cold with the ratios ours/peer (below 1: we are faster), and both
# peak memories in MiB (warm). The load average is printed with the table.
# Not run by CI: it takes minutes and its figures depend on the machine's load.
#
# Adding a job (two steps):
#   1. the kit side: a subcommand of bench/bench_driver.cpp (a function and one
#      row of its kJobs table; see the comment at the top of that file);
#   2. one row in the job table at the bottom of this script:
#        job NAME "OURS ARGS" "PEER COMMAND"
#      OURS ARGS are the driver's arguments (subcommand first); the commands read
#      inputs from $IN and write only into $O, which is emptied before every run
#      of each side. Inputs a new job needs are made in make_inputs.
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${BENCH_BUILD:-$ROOT/build/bench}
W=$(realpath -m "${BENCH_DIR:-/tmp/vellumo-bench}")  # absolute: each run starts in its output folder
IN=$W/in
RUNS=${BENCH_RUNS:-5}
WARMUP=${BENCH_WARMUP:-1}
FILTER=${1:-.}
if [ "${VELLUMO_SKIP_INSTALL:-1}" != 1 ]; then "$ROOT/scripts/install-deps.sh"; fi

if [ "$FILTER" = micro ]; then
  shift
  cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELLUMO_BENCH=ON \
    -DVELLUMO_TESTS=OFF >/dev/null
  cmake --build "$BUILD" -j3 >/dev/null
  for b in "$BUILD"/bench/*_bench; do [ -x "$b" ] && "$b" "$@"; done
  exit 0
fi
CORPUS=${VELLUMO_CORPUS_DIR:-$ROOT/../shared/corpus}/qpdf
[ -d "$CORPUS" ] || CORPUS=/work/shared/corpus/qpdf

for tool in qpdf img2pdf gs convert cjpeg djpeg tiffcp opj_compress zlib-flate mutool pdftotext; do
  command -v "$tool" >/dev/null || { echo "bench.sh: $tool is missing (scripts/install-deps.sh)" >&2; exit 1; }
done

if [ "${BENCH_NO_BUILD:-0}" != 1 ]; then
  cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELLUMO_BENCH=ON \
    -DVELLUMO_TESTS=OFF >/dev/null
  cmake --build "$BUILD" -j3 --target bench_driver bench_driver_core bench_driver_fonts \
    bench_driver_text bench_driver_render bench_driver_word ft_outlines word_layout_bench rtf_preview_driver docx_bench doc_bench >/dev/null
fi
DRIVER=$BUILD/bench/bench_driver
# The jobs of the PDF core run in the driver linked with the core library alone
# (bench_driver_core), as a program that uses the kit only for them would.
CORE_DRIVER=$BUILD/bench/bench_driver_core
CORE_JOBS=" rewrite merge split extract remove-pages encrypt decrypt decode-jpeg decode-fax decode-flate "
# The font-outlines job runs in the driver linked with the font-program engine alone
# (bench_driver_fonts), as a program that reads glyph outlines with the kit would.
FONT_DRIVER=$BUILD/bench/bench_driver_fonts
FONT_JOBS=" font-outlines "
# The extract-text job runs in the driver linked with the text layer and what it needs
# (bench_driver_text), as a program that extracts text with the kit would.
TEXT_DRIVER=$BUILD/bench/bench_driver_text
TEXT_JOBS=" extract-text "
# The render job runs in the driver linked with the document component and the page
# rasteriser alone (bench_driver_render), and PDF to Word in the one linked with the page
# analysis alone (bench_driver_word): the same work as the kit driver's jobs.
RENDER_DRIVER=$BUILD/bench/bench_driver_render
RENDER_JOBS=" render "
PDFWORD_DRIVER=$BUILD/bench/bench_driver_word
PDFWORD_JOBS=" pdf-to-word "
PREVIEW_DRIVER=$BUILD/bench/rtf_preview_driver
PREVIEW_JOBS=" rtf-preview "
# Jobs that run the program's own batch run (in the full driver).
APP_JOBS=" batch-merge "
# The Word layout's conversion runs in its own benchmark program (bench/word_layout_bench.cpp),
# which builds the Word model in memory (no reader yet) and converts it to PDF.
WORD_DRIVER=$BUILD/bench/word_layout_bench
WORD_JOBS=" word-to-pdf "
# Word to PDF of DOCX and DOC files (reader, layout and PDF writer, through the program's
# converter) runs in the Word reader benchmarks' --ours mode, chosen by the job's name.
DOCX_DRIVER=$BUILD/bench/docx_bench
DOC_DRIVER=$BUILD/bench/doc_bench

# ------------------------------------------------------------------ inputs

# A scanned A4 page at 200 dpi: text lines drawn by ImageMagick, with a little
# noise so that the JPEG coder has work to do. $1 seed, $2 output (.pgm).
scan_page() {
  local words=(lorem ipsum dolor sit amet consectetur adipiscing elit sed do eiusmod tempor
    incididunt labore dolore magna aliqua veniam nostrud exercitation ullamco laboris commodo)
  local text="" i j
  RANDOM=$1
  for ((i = 0; i < 48; i++)); do
    for ((j = 0; j < 11; j++)); do text+="${words[RANDOM % ${#words[@]}]} "; done
    text+=$'\n'
  done
  convert -size 1654x2339 xc:white -font DejaVu-Sans -pointsize 26 -fill black \
    -annotate +130+170 "$text" -attenuate 0.05 +noise Gaussian -blur 0x0.7 -colorspace Gray "$2"
}

# The merge jobs' inputs: 20 distinct files of 10 scanned pages each, pages 1-10,
# 11-20 ... of the 200-page files (each page its own image object), so that no side
# can open one file once for all 20.
make_merge_inputs() {
  local kind i
  mkdir -p "$IN/merge"
  for kind in jpg tif; do
    for ((i = 0; i < 20; i++)); do
      [ -f "$IN/merge/$kind-$i.pdf" ] ||
        qpdf --empty --pages "$IN/scan-$kind.pdf" $((10 * i + 1))-$((10 * i + 10)) -- \
          "$IN/merge/$kind-$i.pdf"
    done
  done
}

# Writes the resolution $2 (dots per inch) into the JFIF header cjpeg wrote to $1
# (units at byte 13, then the two densities), so that a page made from the
# picture has the size of the scanned sheet.
jfif_dpi() {
  [ "$(head -c 10 "$1" | tail -c 4)" = JFIF ] || return 0
  local hi=$(($2 >> 8)) lo=$(($2 & 255))
  printf "\\x01\\x$(printf %02x $hi)\\x$(printf %02x $lo)\\x$(printf %02x $hi)\\x$(printf %02x $lo)" |
    dd of="$1" bs=1 seek=13 conv=notrunc status=none
}

make_inputs() {
  mkdir -p "$IN"
  # (.done-a4: inputs made before the scans were A4 pages at 200 dpi are made anew)
  [ -f "$IN/.done-a4" ] && return
  rm -rf "$IN/merge" "$IN"/render-scan-*.pdf
  echo "making inputs in $IN ..." >&2
  local i f pages=()
  # Scan pages: JPEG (baseline and progressive), Group 4 TIFF, JPEG 2000.
  for i in 1 2 3 4; do
    scan_page "$i" "$IN/scan$i.pgm"
    cjpeg -quality 75 -outfile "$IN/scan$i.jpg" "$IN/scan$i.pgm"
    jfif_dpi "$IN/scan$i.jpg" 200
    convert "$IN/scan$i.pgm" -threshold 60% -density 200 -units PixelsPerInch -compress Group4 \
      "$IN/scan$i.tif"
    opj_compress -i "$IN/scan$i.pgm" -o "$IN/scan$i.jp2" -r 20 >/dev/null
  done
  # One full-colour A4 photo page at 300 dpi for the decoder jobs.
  convert -size 2480x3508 gradient:'#d04020-#2060c0' -swirl 120 -attenuate 0.5 +noise Gaussian \
    "$IN/photo.ppm"
  cjpeg -quality 85 -outfile "$IN/photo.jpg" "$IN/photo.ppm"
  cjpeg -quality 85 -progressive -outfile "$IN/photo-progressive.jpg" "$IN/photo.ppm"
  jfif_dpi "$IN/photo.jpg" 300
  jfif_dpi "$IN/photo-progressive.jpg" 300
  # A 20-page fax file: decoding, not process start-up, should dominate.
  tiffcp -c g4 $(for i in 1 2 3 4 5; do echo "$IN"/scan{1,2,3,4}.tif; done) "$IN/fax.tif"
  # 200-page scanned files, and 20 files of 10 pages for the merges.
  for kind in jpg tif jp2; do
    pages=()
    for ((i = 0; i < 200; i++)); do pages+=("$IN/scan$((i % 4 + 1)).$kind"); done
    # (img2pdf cannot tell the colour space of a grey JPEG 2000 file by itself)
    # (the JPEG 2000 files state no resolution: every page is A4, as the scans are)
    img2pdf -C L --pagesize A4 -o "$IN/scan-$kind.pdf" "${pages[@]}"
    img2pdf -C L --pagesize A4 -o "$IN/scan10-$kind.pdf" "${pages[@]:0:10}"
  done
  make_merge_inputs
  # Text: every unencrypted corpus file qpdf reads cleanly, page by page into
  # one file, and its first 300 pages through gs's PDF writer (object streams,
  # subset fonts).
  local files=()
  while IFS=$'\t' read -r name _ check r _; do
    [ "$check" = ok ] && [ "$r" = - ] || continue
    f=$CORPUS/$name
    [ "$(qpdf --show-npages "$f" 2>/dev/null || echo 0)" -gt 0 ] && files+=("$f")
  done < <(tail -n +2 "$CORPUS/MANIFEST.tsv")
  # qpdf exits with 3 when it only warned.
  qpdf --empty --pages "${files[@]}" -- "$IN/text.pdf" 2>/dev/null || [ $? = 3 ]
  gs -q -dNOPAUSE -dBATCH -sDEVICE=pdfwrite -dLastPage=300 -o "$IN/text-gs.pdf" "$IN/text.pdf" \
    >/dev/null 2>&1
  # Many small files: 200 files of 10 text pages.
  qpdf --empty --pages "$CORPUS/11-pages.pdf" 1-10 -- "$IN/ten.pdf"
  mkdir -p "$IN/many"
  for ((i = 0; i < 200; i++)); do cp "$IN/ten.pdf" "$IN/many/$i.pdf"; done
  # Encrypted with AES-128 by qpdf, for the decrypt job.
  qpdf --encrypt user owner 128 --use-aes=y -- "$IN/scan-jpg.pdf" "$IN/scan-jpg-aes.pdf"
  # A large zlib stream: the corpus text file's content, uncompressed.
  qpdf --qdf --stream-data=uncompress --object-streams=disable "$IN/text.pdf" "$IN/text-qdf.pdf" \
    2>/dev/null || [ $? = 3 ]
  head -c 48M "$IN/text-qdf.pdf" | zlib-flate -compress >"$IN/text.zlib"
  rm "$IN/text-qdf.pdf"
  touch "$IN/.done-a4"
}

# ------------------------------------------------------------------ running

ROWS=()

# job NAME "OURS ARGS" "PEER COMMAND"
# bench/run_pair.py runs the two by turns, warm and then cold (see its header).
job() {
  local name=$1 ours=$2 peer=$3
  [[ $name =~ $FILTER ]] || return 0
  local o=$W/out/ours p=$W/out/peer json=$W/$name.json
  local driver=$DRIVER kind=kit sub=${ours%% *}
  if [[ $CORE_JOBS == *" $sub "* ]]; then
    driver=$CORE_DRIVER kind=core
  elif [[ $FONT_JOBS == *" $sub "* ]]; then
    driver=$FONT_DRIVER kind=fonts
  elif [[ $TEXT_JOBS == *" $sub "* ]]; then
    driver=$TEXT_DRIVER kind=text
  elif [[ $RENDER_JOBS == *" $sub "* ]]; then
    driver=$RENDER_DRIVER kind=rendr sub=
  elif [[ $PDFWORD_JOBS == *" $sub "* ]]; then
    driver=$PDFWORD_DRIVER kind=word sub=
  elif [[ $PREVIEW_JOBS == *" $sub "* ]]; then
    driver=$PREVIEW_DRIVER kind=richtext
  elif [[ $APP_JOBS == *" $sub "* ]]; then
    kind=app
  elif [[ $WORD_JOBS == *" $sub "* ]]; then
    driver=$WORD_DRIVER kind=word
  elif [[ $name == docx-to-pdf-* ]]; then
    driver=$DOCX_DRIVER kind=word
  elif [[ $name == doc-to-pdf-* ]]; then
    driver=$DOC_DRIVER kind=word
  fi
  [ -n "$sub" ] || ours=${ours#* }  # a driver of one job takes no job name
  local ours_cmd="$driver ${ours//\$O/$o}" peer_cmd=${peer//\$O/$p}
  ours_cmd=${ours_cmd//\$IN/$IN}
  peer_cmd=${peer_cmd//\$IN/$IN}
  # The inputs a cold run drops from the page cache: every path below $IN either names.
  local inputs=() w
  for w in $ours_cmd $peer_cmd; do
    [[ $w == "$IN"/* && -e $w ]] && inputs+=("$w")
  done
  if ! python3 "$ROOT/bench/run_pair.py" "$RUNS" "$WARMUP" "$o" "$p" "$ours_cmd" "$peer_cmd" \
    "${inputs[@]}" >"$json" 2>"$W/$name.err"; then
    echo "$name: failed (see $W/$name.err)" >&2
    return 0
  fi
  ROWS+=("$(python3 -c '
import json, sys
r = json.load(open(sys.argv[1]))
w, c = r["warm"], r["cold"]
mo, mp = w["ours_kib"] / 1024, w["peer_kib"] / 1024
print("%-22s %-5s %8.1f %8.1f %5.2f %8.1f %8.1f %5.2f %7.1f %7.1f %5.2f" % (
    sys.argv[2], sys.argv[3], w["ours_s"] * 1000, w["peer_s"] * 1000, w["ours_s"] / w["peer_s"],
    c["ours_s"] * 1000, c["peer_s"] * 1000, c["ours_s"] / c["peer_s"], mo, mp, mo / mp))
if sys.argv[3] == "fonts":  # short processes: their CPU times are steadier than wall-clock
    print("%-22s %-5s %8.1f %8.1f %5.2f %8.1f %8.1f %5.2f" % (
        "  (CPU time)", "", w["ours_cpu_s"] * 1000, w["peer_cpu_s"] * 1000,
        w["ours_cpu_s"] / w["peer_cpu_s"], c["ours_cpu_s"] * 1000, c["peer_cpu_s"] * 1000,
        c["ours_cpu_s"] / c["peer_cpu_s"]))
' "$json" "$name" "$kind")")
  echo "${ROWS[-1]}" >&2
}

header() {
  printf '%-22s %-5s %8s %8s %5s %8s %8s %5s %7s %7s %5s\n' job ours warm_ms peer_ms ratio \
    cold_ms peer_ms ratio ours_MB peer_MB ratio
}

make_inputs
make_merge_inputs  # (inputs made before the merge files were distinct)
# A 1 MB HTML document: headings, paragraphs with inline styles and a style sheet.
if [ ! -f "$IN/page.html" ]; then
  python3 - "$IN/page.html" <<'PY'
import random, sys
random.seed(7)
words = "archive record council minutes reading volume catalogue clerk page year copies request".split()
out = ["<html><head><title>Bench</title><style>h2 { color: #003366 } p.n { font-style: italic }"
       "</style></head><body>"]
n = 0
while sum(map(len, out)) < 1 << 20:
    n += 1
    if n % 10 == 1:
        out.append("<h2>Section %d</h2>" % n)
    w = [random.choice(words) for _ in range(90)]
    w[5] = "<b>" + w[5] + "</b>"
    w[20] = "<i>" + w[20] + "</i>"
    out.append('<p%s>%s.</p>\n' % (' class="n"' if n % 7 == 0 else "", " ".join(w)))
out.append("</body></html>")
open(sys.argv[1], "w").write("".join(out))
PY
fi
# A 1 MB HTML document of tables, lists, preformatted code and pictures (two small
# pictures beside it, each used many times).
if [ ! -f "$IN/tables.html" ]; then
  convert -size 40x30 gradient:navy-skyblue "$IN/pic.png"
  convert -size 24x24 xc:orange -fill white -draw "circle 12,12 12,4" "$IN/dot.gif"
  python3 - "$IN/tables.html" <<'PY'
import random, sys
random.seed(11)
words = "archive record council minutes reading volume catalogue clerk page year copies request".split()
out = ["<html><head><title>Bench tables</title></head><body>"]
n = 0
while sum(map(len, out)) < 1 << 20:
    n += 1
    out.append("<h2>Part %d</h2><table border=1 cellpadding=2 width=90%%><caption>Table %d</caption>" % (n, n))
    out.append("<tr><th>Name</th><th>Count</th><th colspan=2>Notes</th></tr>")
    for r in range(12):
        w = " ".join(random.choice(words) for _ in range(8))
        out.append("<tr><td>%s</td><td align=right>%d</td><td>%s</td><td><img src=\"%s\"></td></tr>"
                   % (random.choice(words), random.randint(1, 9999), w, "pic.png" if r % 2 else "dot.gif"))
    out.append("</table><ol>")
    for i in range(6):
        out.append("<li>%s<ul><li>%s</li></ul></li>" % (" ".join(random.choice(words) for _ in range(12)),
                                                      " ".join(random.choice(words) for _ in range(6))))
    out.append("</ol><pre>\nrecord %d\n    volume = %d\n</pre>" % (n, n * 7))
out.append("</body></html>")
open(sys.argv[1], "w").write("".join(out))
PY
fi
# The rich-text jobs' input, shared by the later rich-text benchmarks: a 300-page RTF file
# written by LibreOffice from a Flat ODT made here: chapters of text with footnotes, bulleted
# and numbered lists, pictures, and one long table whose heading row repeats over its pages.
# make_long_fodt FILE CHAPTERS writes it; 68 chapters make the 300 pages, and the shorter and
# longer versions of the loading jobs scale the chapters and the table's rows alike.
make_long_fodt() {
  python3 - "$1" "$2" <<'PY'
import base64, random, struct, sys, zlib
random.seed(7)
words = ("lorem ipsum dolor sit amet consectetur adipiscing elit sed do eiusmod tempor "
         "incididunt labore dolore magna aliqua veniam nostrud exercitation ullamco laboris "
         "commodo café naïve façade Ελληνικά Русский").split()
def para(n):
    return " ".join(random.choice(words) for _ in range(n)).capitalize() + "."
def png(w, h):
    rows = b"".join(b"\0" + bytes(v for x in range(w) for v in (x * 4 % 256, y * 4 % 256, 128))
                    for y in range(h))
    def chunk(t, d):
        return struct.pack(">I", len(d)) + t + d + struct.pack(">I", zlib.crc32(t + d) & 0xFFFFFFFF)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 2, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))
picture = base64.b64encode(png(64, 48)).decode()
out = ['<?xml version="1.0" encoding="UTF-8"?>\n<office:document '
       'xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" '
       'xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0" '
       'xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0" '
       'xmlns:draw="urn:oasis:names:tc:opendocument:xmlns:drawing:1.0" '
       'xmlns:svg="urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0" '
       'xmlns:xlink="http://www.w3.org/1999/xlink" office:version="1.2" '
       'office:mimetype="application/vnd.oasis.opendocument.text"><office:body><office:text>']
note = 0
chapters = int(sys.argv[2])
for chapter in range(1, chapters + 1):
    out.append('<text:h text:outline-level="1">Chapter %d</text:h>' % chapter)
    for i in range(24):
        text = para(100)
        if i % 6 == 0:
            note += 1
            text += ('<text:note text:note-class="footnote"><text:note-citation>%d</text:note-citation>'
                     '<text:note-body><text:p>%s</text:p></text:note-body></text:note>' % (note, para(15)))
        out.append("<text:p>%s</text:p>" % text)
    out.append("<text:list>" + "".join("<text:list-item><text:p>%s</text:p></text:list-item>" % para(12)
                                       for _ in range(5)) + "</text:list>")
    if chapter % 5 == 0:
        out.append('<text:p><draw:frame svg:width="4cm" svg:height="3cm"><draw:image>'
                   '<office:binary-data>%s</office:binary-data></draw:image></draw:frame></text:p>' % picture)
out.append('<table:table table:name="Long"><table:table-column table:number-columns-repeated="4"/>'
           '<table:table-header-rows><table:table-row>' +
           "".join("<table:table-cell><text:p>Heading %d</text:p></table:table-cell>" % c for c in range(4)) +
           "</table:table-row></table:table-header-rows>")
for r in range(600 * chapters // 68):
    out.append("<table:table-row>" + "".join("<table:table-cell><text:p>%s</text:p></table:table-cell>"
                                             % para(4) for _ in range(4)) + "</table:table-row>")
out.append("</table:table></office:text></office:body></office:document>\n")
open(sys.argv[1], "w").write("".join(out))
PY
}
if [ ! -f "$IN/long.rtf" ]; then
  make_long_fodt "$IN/long.fodt" 68
  soffice -env:UserInstallation=file://$W/lo --headless --convert-to rtf --outdir "$IN" "$IN/long.fodt" >/dev/null 2>&1
fi
for pages in 100 200 400; do
  if [ ! -f "$IN/long$pages.rtf" ]; then
    make_long_fodt "$IN/long$pages.fodt" $((68 * pages / 300))
    soffice -env:UserInstallation=file://$W/lo --headless --convert-to rtf --outdir "$IN" "$IN/long$pages.fodt" >/dev/null 2>&1
  fi
done
# One word of 1.5 million letters at the largest size, on the page and in 65 columns.
if [ ! -f "$IN/long-word.rtf" ]; then
  python3 - "$IN" <<'PY'
import sys
word = "w" * 1500000
head = "{\\rtf1\\ansi{\\fonttbl{\\f0 Liberation Sans;}}\\f0"
open(sys.argv[1] + "/long-word.rtf", "w").write(head + " before\\par \\fs32767 " + word + "\\par\\plain after\\par}")
open(sys.argv[1] + "/long-word-65.rtf", "w").write(head + "\\sectd\\cols65 \\pard before\\par\\pard \\fs32767 " + word.upper() + "\\par\\pard\\plain after\\par}")
PY
fi
# Hostile rich text, each at two sizes: one paragraph of tabbed runs (a word, bold or plain,
# and a tab each), empty paragraphs of the largest space before and after and an exact line
# height of 20,000 twips, and one paragraph of lines broken by \line at the largest exact
# line height (a page a line), also kept together (\keep).
if [ ! -f "$IN/keep-lines-100000.rtf" ]; then
  python3 - "$IN" <<'PY'
import sys
head = "{\\rtf1\\ansi{\\fonttbl{\\f0 Liberation Sans;}}\\f0 "
def tabbed(n):
    return head + "\\pard " + "".join(("{\\b w%d}\\tab " if i % 2 else "x%d\\tab ") % (i % 1000) for i in range(n)) + "\\par}"
def spacing(n):
    return head + "\\pard\\sb2147483647\\sa2147483647\\sl-20000\\slmult0\\par " * n + "}"
def exact(n):
    return head + "\\pard\\sl-2147483647\\slmult0 " + "a\\line " * n + "\\par}"
def keep(n):
    return head + "\\pard\\keep\\sl-2147483647\\slmult0 " + "a\\line " * n + "\\par}"
for name, make, sizes in (("tabbed", tabbed, (100000, 300000)), ("spacing", spacing, (30000, 100000)),
                          ("exact-lines", exact, (100000, 300000)), ("keep-lines", keep, (30000, 100000))):
    for n in sizes:
        open("%s/%s-%d.rtf" % (sys.argv[1], name, n), "w").write(make(n))
PY
fi
# Loading's memory with pictures: 120 PNG pictures of 1200 x 900 pixels in
# RTF (each about 3 MB once decoded). Pictures stay compressed until they are drawn.
if [ ! -f "$IN/pictures.rtf" ]; then
  python3 - "$IN/pictures.rtf" <<'PY'
import random, struct, sys, zlib
random.seed(11)
def png(w, h, seed):
    base = bytes(range(256)) * (3 * w // 256 + 2)
    rows = b"".join(b"\0" + base[(y + seed) % 256:(y + seed) % 256 + 3 * w] for y in range(h))
    def chunk(t, d):
        return struct.pack(">I", len(d)) + t + d + struct.pack(">I", zlib.crc32(t + d) & 0xFFFFFFFF)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 2, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(rows, 9)) + chunk(b"IEND", b""))
out = [r"{\rtf1\ansi\deff0{\fonttbl{\f0 Times New Roman;}}"]
for i in range(120):
    out.append(r"\pard Picture %d\par {\pict\pngblip\picw1200\pich900\picwgoal9000\pichgoal6750 " % i)
    out.append(png(1200, 900, i * 7).hex())
    out.append("}\\par\n")
out.append("}")
open(sys.argv[1], "w").write("".join(out))
PY
fi
# PDF to Word's input: the same 300-page document as a PDF written by LibreOffice.
if [ ! -f "$IN/long.pdf" ]; then
  soffice -env:UserInstallation=file://$W/lo --headless --convert-to pdf --outdir "$IN" "$IN/long.fodt" >/dev/null 2>&1
fi
# The stamping job's inputs: 2,000 text pages, a small picture, and the one-page stamp file
# the peer lays over every page (made by us: the same mark).
if [ ! -f "$IN/pages2000.pdf" ]; then
  qpdf --empty --pages $(printf "$IN/ten.pdf %.0s" {1..200}) -- "$IN/pages2000.pdf"
  convert -size 200x100 gradient:'#2080ff-#ff8020' "$IN/logo.png"
  "$DRIVER" stamp - "DRAFT" "$IN/logo.png" "$IN/stamp.pdf"
fi
# The annotation-reading jobs' inputs: 100 pages of 10 and of 200 annotations, each listed
# twice; the time per annotation of the two shows whether reading stays linear.
[ -f "$IN/annots10.pdf" ] || "$DRIVER" make-annots 10 "$IN/annots10.pdf"
[ -f "$IN/annots200.pdf" ] || "$DRIVER" make-annots 200 "$IN/annots200.pdf"
# The rendering jobs' inputs: 40 text pages of the corpus and 10 scanned pages of each kind.
[ -f "$IN/render-text.pdf" ] || qpdf --empty --pages "$IN/text.pdf" 1-40 -- "$IN/render-text.pdf"
[ -f "$IN/render-scan-jpeg.pdf" ] || cp "$IN/scan10-jpg.pdf" "$IN/render-scan-jpeg.pdf"
[ -f "$IN/render-scan-g4.pdf" ] || cp "$IN/scan10-tif.pdf" "$IN/render-scan-g4.pdf"
# One page drawing a 64 MiB inline image: the figure to watch is the peak memory (about the
# image's data plus its decoded raster once).
[ -f "$IN/inline-image-64mib.pdf" ] || python3 "$ROOT/bench/make_inline_image.py" "$IN/inline-image-64mib.pdf"
[ -f "$IN/outlined520.pdf" ] || python3 "$ROOT/bench/make_outlined.py" "$IN/outlined520.pdf"
mkdir -p "$W/out"
header >&2

# ------------------------------------------------------------------ the jobs
# job NAME                "OURS (driver arguments)"                        "PEER (command)"
job rewrite-text          "rewrite \$IN/text.pdf \$O/out.pdf"              "qpdf \$IN/text.pdf \$O/out.pdf"
job rewrite-text-gs       "rewrite \$IN/text-gs.pdf \$O/out.pdf"           "qpdf \$IN/text-gs.pdf \$O/out.pdf"
# The conversion framework's PDF handler beside the kit's document, same driver, same walk.
job kit-walk-rewrite-text  "kit-walk-rewrite \$IN/text.pdf \$O/out.pdf"     "qpdf \$IN/text.pdf \$O/out.pdf"
job framework-rewrite-text "framework-rewrite \$IN/text.pdf \$O/out.pdf"    "qpdf \$IN/text.pdf \$O/out.pdf"
job rewrite-scan-jpeg     "rewrite \$IN/scan-jpg.pdf \$O/out.pdf"          "qpdf \$IN/scan-jpg.pdf \$O/out.pdf"
job rewrite-scan-jp2      "rewrite \$IN/scan-jp2.pdf \$O/out.pdf"          "qpdf \$IN/scan-jp2.pdf \$O/out.pdf"
job merge-200-small-text  "merge \$O/out.pdf $(echo "$IN"/many/{0..199}.pdf)" \
                          "qpdf --empty --pages $(echo "$IN"/many/{0..199}.pdf) -- \$O/out.pdf"
MERGE_JPG="$(echo "$IN"/merge/jpg-{0..19}.pdf)"
MERGE_TIF="$(echo "$IN"/merge/tif-{0..19}.pdf)"
job merge-20-jpeg-files   "merge \$O/out.pdf $MERGE_JPG"                   "qpdf --empty --pages $MERGE_JPG -- \$O/out.pdf"
job merge-20-g4-files     "merge \$O/out.pdf $MERGE_TIF"                   "qpdf --empty --pages $MERGE_TIF -- \$O/out.pdf"
# The same merge through the program's own batch run (Merge PDF), start-up and all.
job batch-merge-20-jpeg   "batch-merge \$O $MERGE_JPG"                     "qpdf --empty --pages $MERGE_JPG -- \$O/out.pdf"
job split-text            "split \$IN/text.pdf \$O/page-%d.pdf"            "qpdf --split-pages \$IN/text.pdf \$O/page-%d.pdf"
job split-scan-jpeg       "split \$IN/scan-jpg.pdf \$O/page-%d.pdf"        "qpdf --split-pages \$IN/scan-jpg.pdf \$O/page-%d.pdf"
job extract-scan-g4       "extract \$IN/scan-tif.pdf 20 120 \$O/out.pdf"   "qpdf --empty --pages \$IN/scan-tif.pdf 20-120 -- \$O/out.pdf"
# 501 of 520 pages removed from a file whose 546-item outline, names and links point at
# every page: the cut of what led to them stays one pass over the file.
job remove-501-of-520     "remove-pages \$IN/outlined520.pdf 1 501 \$O/out.pdf" "qpdf \$IN/outlined520.pdf --pages . 502-520 -- \$O/out.pdf"
job encrypt-aes-scan      "encrypt \$IN/scan-jpg.pdf \$O/out.pdf"          "qpdf --encrypt user owner 128 --use-aes=y -- \$IN/scan-jpg.pdf \$O/out.pdf"
job encrypt-aes-text      "encrypt \$IN/text.pdf \$O/out.pdf"              "qpdf --encrypt user owner 128 --use-aes=y -- \$IN/text.pdf \$O/out.pdf"
job decrypt-aes-scan      "decrypt \$IN/scan-jpg-aes.pdf \$O/out.pdf"      "qpdf --password=owner --decrypt \$IN/scan-jpg-aes.pdf \$O/out.pdf"
job decode-jpeg           "decode-jpeg \$IN/photo.jpg \$O/out.ppm"         "djpeg -outfile \$O/out.ppm \$IN/photo.jpg"
job decode-jpeg-progr     "decode-jpeg \$IN/photo-progressive.jpg \$O/out.ppm" "djpeg -outfile \$O/out.ppm \$IN/photo-progressive.jpg"
job decode-g4             "decode-fax \$IN/fax.tif \$O/out.pbm"            "tiffcp -c none \$IN/fax.tif \$O/out.tif"
job decode-flate          "decode-flate \$IN/text.zlib \$O/out"            "zlib-flate -uncompress < \$IN/text.zlib > \$O/out"
job extract-text          "extract-text \$IN/text.pdf \$O/out.txt"         "pdftotext \$IN/text.pdf \$O/out.txt"
PICTURES="$(echo "$IN"/scan{1,2,3,4}.jpg "$IN"/photo.jpg "$IN"/photo-progressive.jpg)"
job images-to-pdf         "images-to-pdf \$O/out.pdf $PICTURES"            "img2pdf -o \$O/out.pdf $PICTURES"
job stamp-2000-pages      "stamp \$IN/pages2000.pdf DRAFT \$IN/logo.png \$O/out.pdf" \
                          "qpdf \$IN/pages2000.pdf --overlay \$IN/stamp.pdf --repeat=1 -- \$O/out.pdf"
# Rendering every page at 150 dpi to PNG, beside pdftoppm and mutool on the same files.
for f in render-text render-scan-jpeg render-scan-g4; do
  job "$f-pdftoppm" "render \$IN/$f.pdf 150 \$O/page" "pdftoppm -r 150 -png \$IN/$f.pdf \$O/page"
  job "$f-mutool" "render \$IN/$f.pdf 150 \$O/page" "mutool draw -q -r 150 -o \$O/page-%d.png \$IN/$f.pdf"
done
job render-inline-image-64mib "render \$IN/inline-image-64mib.pdf 36 \$O/page" \
  "pdftoppm -r 36 -png \$IN/inline-image-64mib.pdf \$O/page"
# A long scanned document at 300 dpi (the 200-dpi JPEG scan pages, each page its own image,
# drawn enlarged) at 10, 100 and 500 pages: time grows with the pages, memory stays flat.
# The 500-page rows take many minutes a run: they run once each way (warm and cold), and
# only when the job regex is given (scripts/bench.sh render-scan-300dpi).
for n in 10 100 500; do
  [ "$n" != 500 ] || [ "$FILTER" != . ] || continue
  [[ render-scan-300dpi-$n-pdftoppm =~ $FILTER ]] || [[ render-scan-300dpi-$n-mutool =~ $FILTER ]] || continue
  [ -f "$IN/scan300-$n.pdf" ] ||
    img2pdf -C L --pagesize A4 -o "$IN/scan300-$n.pdf" $(for ((i = 0; i < n; i++)); do echo "$IN/scan$((i % 4 + 1)).jpg"; done)
  SAVED_RUNS=$RUNS SAVED_WARMUP=$WARMUP
  if [ "$n" = 500 ]; then RUNS=1 WARMUP=0; fi
  job "render-scan-300dpi-$n-pdftoppm" "render \$IN/scan300-$n.pdf 300 \$O/page" \
    "pdftoppm -r 300 -png \$IN/scan300-$n.pdf \$O/page"
  job "render-scan-300dpi-$n-mutool" "render \$IN/scan300-$n.pdf 300 \$O/page" \
    "mutool draw -q -r 300 -o \$O/page-%d.png \$IN/scan300-$n.pdf"
  RUNS=$SAVED_RUNS WARMUP=$SAVED_WARMUP
done
# The conversion framework's PDF page drawing every page at 96 dpi onto a bitmap (straight
# through the kit's rasteriser) beside the kit's rendering at 96 dpi, both against pdftoppm -r 96.
for f in render-text render-scan-jpeg render-scan-g4; do
  job "$f-96-kit" "render \$IN/$f.pdf 96 \$O/page" "pdftoppm -r 96 -png \$IN/$f.pdf \$O/page"
  job "$f-96-framework" "framework-draw \$IN/$f.pdf 96 \$O/page" "pdftoppm -r 96 -png \$IN/$f.pdf \$O/page"
done
# The preview pane's road (the page recorded as a metafile at 96 dpi, then played onto a
# bitmap) on a page of 400 scan bands, each 4810 samples wide and 16 rows high.
job render-preview-bands "render $CORPUS/pclm-in.pdf 96 \$O/page preview" \
  "pdftoppm -r 96 -png $CORPUS/pclm-in.pdf \$O/page"
# Reading every annotation's subtype, flags and rectangle, beside MuPDF doing the same in
# its script runner (bench/read_annots.js).
job read-annots-10        "read-annots \$IN/annots10.pdf \$O/out.txt"     "mutool run $ROOT/bench/read_annots.js \$IN/annots10.pdf > \$O/out.txt"
job read-annots-200       "read-annots \$IN/annots200.pdf \$O/out.txt"    "mutool run $ROOT/bench/read_annots.js \$IN/annots200.pdf > \$O/out.txt"
job rtf-read-300-pages   "rtf-read \$IN/long.rtf \$O/out.txt"          "unrtf --text \$IN/long.rtf > \$O/out.txt"
# Loading the same file into a rich-text document with the program's settings, beside
# LibreOffice reading it into its document (converting to ODT), and beside unrtf --html.
job rtf-load-300-pages   "rtf-load \$IN/long.rtf \$O/out.txt"          "soffice -env:UserInstallation=file://$W/lo --headless --convert-to odt --outdir \$O \$IN/long.rtf"
job rtf-load-300-pages-unrtf "rtf-load \$IN/long.rtf \$O/out.txt"      "unrtf --html \$IN/long.rtf > \$O/out.html"
# Loading the same file and saving it as RTF and as a DOCX package, beside LibreOffice
# converting it to DOCX.
job rtf-save-300-pages   "rtf-save \$IN/long.rtf \$O/out.rtf"          "soffice -env:UserInstallation=file://$W/lo --headless --convert-to docx --outdir \$O \$IN/long.rtf"
job rtf-save-docx-300-pages "rtf-save \$IN/long.rtf \$O/out.docx"     "soffice -env:UserInstallation=file://$W/lo --headless --convert-to docx --outdir \$O \$IN/long.rtf"
# The same document at 100, 200 and 400 pages: loading time grows in proportion.
for pages in 100 200 400; do
  job rtf-load-$pages-pages "rtf-load \$IN/long$pages.rtf \$O/out.txt" "soffice -env:UserInstallation=file://$W/lo --headless --convert-to odt --outdir \$O \$IN/long$pages.rtf"
done
# The RTF preview: load the 300-page file, format it at the preview's width and paint its
# first screen, beside LibreOffice loading, laying out and drawing its first page as PNG.
# The 100, 200 and 400-page versions: the time grows in proportion.
job rtf-preview-300-pages "rtf-preview \$IN/long.rtf \$O/screen.bmp" "soffice -env:UserInstallation=file://$W/lo --headless --convert-to png --outdir \$O \$IN/long.rtf"
for pages in 100 200 400; do
  job rtf-preview-$pages-pages "rtf-preview \$IN/long$pages.rtf \$O/screen.bmp" "soffice -env:UserInstallation=file://$W/lo --headless --convert-to png --outdir \$O \$IN/long$pages.rtf"
done
# Word to PDF's rich-text road of the same 300-page file beside LibreOffice's PDF export of it
# (goal: a quarter of LibreOffice's time, lower peak memory), and at 100, 200 and 400 pages:
# layout and pagination are linear, so the times grow in proportion.
job rtf-to-pdf-300-pages "rtf-to-pdf \$IN/long.rtf \$O/out.pdf"       "soffice -env:UserInstallation=file://$W/lo --headless --convert-to pdf --outdir \$O \$IN/long.rtf"
for pages in 100 200 400; do
  job rtf-to-pdf-$pages-pages "rtf-to-pdf \$IN/long$pages.rtf \$O/out.pdf" "soffice -env:UserInstallation=file://$W/lo --headless --convert-to pdf --outdir \$O \$IN/long$pages.rtf"
done
# One word of 1.5 million letters at the largest size (goal: under 10 s and 800 MB): one or a
# few letters a line, about 28,500 pages; in 65 columns a letter a column.
job rtf-to-pdf-long-word "rtf-to-pdf \$IN/long-word.rtf \$O/out.pdf" "soffice -env:UserInstallation=file://$W/lo --headless --convert-to pdf --outdir \$O \$IN/long-word.rtf"
job rtf-to-pdf-long-word-65 "rtf-to-pdf \$IN/long-word-65.rtf \$O/out.pdf" "soffice -env:UserInstallation=file://$W/lo --headless --convert-to pdf --outdir \$O \$IN/long-word-65.rtf"
# Hostile rich text (goal: each under 10 s and 800 MB, growing linearly with the size).
for f in tabbed-100000 tabbed-300000 spacing-30000 spacing-100000 exact-lines-100000 \
         exact-lines-300000 keep-lines-30000 keep-lines-100000; do
  job rtf-to-pdf-$f "rtf-to-pdf \$IN/$f.rtf \$O/out.pdf" "soffice -env:UserInstallation=file://$W/lo --headless --convert-to pdf --outdir \$O \$IN/$f.rtf"
done
# A file of large pictures: peak memory holds the compressed pictures, not their pixels.
job rtf-load-pictures    "rtf-load \$IN/pictures.rtf \$O/out.txt"      "soffice -env:UserInstallation=file://$W/lo --headless --convert-to odt --outdir \$O \$IN/pictures.rtf"
# PDF to Word of the 300-page document (LibreOffice's PDF of the rich-text jobs' Flat ODT)
# beside pdftotext -layout, and beside LibreOffice's own PDF import writing RTF.
job pdf-to-word-300-pages "pdf-to-word \$IN/long.pdf \$O/out.rtf"     "pdftotext -layout \$IN/long.pdf \$O/out.txt"
job pdf-to-word-300-pages-lo "pdf-to-word \$IN/long.pdf \$O/out.rtf"   "soffice -env:UserInstallation=file://$W/lo --headless --infilter=writer_pdf_import --convert-to rtf --outdir \$O \$IN/long.pdf"
# PDF to Word of pages of thousands of rules: 20 pages of 60 small ruled tables each (a row
# of words in every cell), then 20 pages of ruled paper (800 rules right across each page
# both ways) with a word in a few squares. Finding the tables stays near-linear in the
# rules and runs of a page: time per page near the 300-page row's, beside pdftotext.
if [ ! -f "$IN/ruled.pdf" ]; then
  python3 - "$IN/ruled.pdf" <<'PY'
import sys
def rect(x, y, w, h): return "%.2f %.2f %.2f %.2f re f\n" % (x, y, w, h)
def word(x, y, t): return "BT /F1 8 Tf 1 0 0 1 %.2f %.2f Tm (%s) Tj ET\n" % (x, y, t)
pages = []
for p in range(20):
    c = ""
    for t in range(60):
        top = 14380 - t * 230
        for r in range(5): c += rect(20, top - r * 40, 1000, 0.5)
        for k in range(11): c += rect(20 + k * 100, top - 160, 0.5, 160)
        for r in range(4):
            for k in range(10): c += word(25 + k * 100, top - r * 40 - 25, "p%dt%dr%dc%d" % (p, t, r, k))
    pages.append(c)
for p in range(20):
    c = ""
    for i in range(800):
        c += rect(10, 10 + i * 17.9, 14380, 0.5) + rect(10 + i * 17.9, 10, 0.5, 14380)
    for i in range(0, 800, 40): c += word(14 + i * 17.9, 14 + i * 17.9, "sq%d" % i)
    pages.append(c)
objs = ["<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [%s] /Count %d >>" % (" ".join("%d 0 R" % (4 + 2 * i) for i in range(len(pages))), len(pages)),
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"]
for c in pages:
    objs.append("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 14400 14400] /Contents %d 0 R /Resources << /Font << /F1 3 0 R >> >> >>" % (len(objs) + 2))
    objs.append("<< /Length %d >>\nstream\n%s\nendstream" % (len(c), c))
out = b"%PDF-1.4\n"
offs = []
for i, o in enumerate(objs):
    offs.append(len(out))
    out += ("%d 0 obj\n%s\nendobj\n" % (i + 1, o)).encode("latin-1")
x = len(out)
out += ("xref\n0 %d\n0000000000 65535 f \n" % (len(objs) + 1)).encode()
for o in offs: out += ("%010d 00000 n \n" % o).encode()
out += ("trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (len(objs) + 1, x)).encode()
open(sys.argv[1], "wb").write(out)
PY
fi
job pdf-to-word-ruled      "pdf-to-word \$IN/ruled.pdf \$O/out.rtf"       "pdftotext -layout \$IN/ruled.pdf \$O/out.txt"
job html-to-pdf           "html-to-pdf \$IN/page.html \$O/out.pdf"         "soffice -env:UserInstallation=file://$W/lo --headless --convert-to pdf:writer_web_pdf_Export --outdir \$O \$IN/page.html"
job html-tables-to-pdf    "html-to-pdf \$IN/tables.html \$O/out.pdf"       "soffice -env:UserInstallation=file://$W/lo --headless --convert-to pdf:writer_web_pdf_Export --outdir \$O \$IN/tables.html"
# 100,000 tables each opened in a cell of the one before (<table><td>, never closed), a word
# every 10,000 levels: the nesting is capped and the work stays linear (goal: about a second;
# LibreOffice reads the file for some seconds and then refuses it).
if [ ! -f "$IN/nested-tables.html" ]; then
  python3 -c "import sys; open(sys.argv[1], 'w').write(''.join('<table><td>' + ('level%d ' % k if k % 10000 == 0 else '') for k in range(100000)) + 'deep text')" "$IN/nested-tables.html"
fi
job html-nested-tables    "html-to-pdf \$IN/nested-tables.html \$O/out.pdf" "soffice -env:UserInstallation=file://$W/lo --headless --convert-to pdf:writer_web_pdf_Export --outdir \$O \$IN/nested-tables.html"
# The page pictures of a 300-page document played into the framework's PDF engine beside the
# export engine it stands on, both in our driver (goal: at most 1.05 of its time and memory).
if [ ! -f "$IN/pages/page-300.emf" ]; then
  mkdir -p "$IN/pages" && "$DRIVER" make-pages 300 "$IN/pages"
fi
PAGES="$(echo "$IN"/pages/page-{1..300}.emf)"
job pages-300-framework   "pages-to-pdf framework \$O/out.pdf $PAGES"     "$DRIVER pages-to-pdf export \$O/out.pdf $PAGES"
# Every glyph outline of a large CID-keyed CFF face (Noto Sans CJK, face 0 of the collection as an
# OpenType file) and of a large TrueType face, beside FreeType loading every glyph unscaled and
# unhinted (bench/ft_outlines); both write the union of the exact glyph boxes.
if [ ! -f "$IN/cjk.otf" ] && [ -f /usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc ]; then
  python3 - /usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc "$IN/cjk.otf" <<'PY'
import struct, sys
b = open(sys.argv[1], "rb").read()
off = struct.unpack(">I", b[12:16])[0]  # the first face's table directory
n = struct.unpack(">H", b[off + 4:off + 6])[0]
dirs, body, at = bytearray(), bytearray(), 12 + 16 * n
for i in range(n):
    tag, csum, o, l = struct.unpack(">4sIII", b[off + 12 + 16 * i:off + 28 + 16 * i])
    dirs += struct.pack(">4sIII", tag, csum, at + len(body), l)
    body += b[o:o + l] + b"\0" * (-l % 4)
open(sys.argv[2], "wb").write(b[off:off + 12] + dirs + body)
PY
fi
# The Word layout's content (about 300 pages) as Flat ODT for LibreOffice, written by the
# benchmark program itself so that both sides convert the same paragraphs, list, table and
# footer.
[ -f "$IN/word300.fodt" ] || "$WORD_DRIVER" word-fodt 1 "$IN/word300.fodt"
job word-to-pdf-300       "word-to-pdf 1 \$O/out.pdf"                     "soffice -env:UserInstallation=file://$W/lo --headless --convert-to pdf --outdir \$O \$IN/word300.fodt"
# The Word reader benchmarks' content (300 steps: paragraphs, a list, a table, a header and
# a footer with the page number, a picture every ten pages) as DOCX and DOC written by
# LibreOffice, converted by both sides.
if [ ! -f "$IN/words300.docx" ] || [ ! -f "$IN/words300.doc" ]; then
  "$DOCX_DRIVER" --fodt 300 "$IN/words300.fodt"
  for fmt in docx doc; do
    (cd "$IN" && soffice -env:UserInstallation=file://$W/lo --headless --convert-to $fmt words300.fodt >/dev/null 2>&1)
  done
fi
job docx-to-pdf-300       "--ours \$IN/words300.docx \$O"                "soffice -env:UserInstallation=file://$W/lo --headless --convert-to pdf --outdir \$O \$IN/words300.docx"
job doc-to-pdf-300        "--ours \$IN/words300.doc \$O"                 "soffice -env:UserInstallation=file://$W/lo --headless --convert-to pdf --outdir \$O \$IN/words300.doc"
[ -f "$IN/dejavu.ttf" ] || cp /usr/share/fonts/truetype/dejavu/DejaVuSans.ttf "$IN/dejavu.ttf"
job font-outlines-cjk     "font-outlines \$IN/cjk.otf \$O/out.txt"       "$BUILD/bench/ft_outlines \$IN/cjk.otf \$O/out.txt"
# The TrueType row taken apart: with 0 passes both sides start, read the program and open the
# face without decoding a glyph (start-up); with 20 passes over every glyph the outline work
# dominates. Runs of some tens of milliseconds vary with the load more than the work does:
# these rows run at least 21 times a side, and print their CPU times on a second line.
# Both sides map the font file; the -mem rows give both the program read into the heap instead
# (FT_New_Memory_Face; the kit's engine takes bytes, as a PDF stream hands a program over).
FONT_RUNS=$RUNS
[ "$RUNS" -ge 21 ] || RUNS=21
job font-outlines-ttf     "font-outlines \$IN/dejavu.ttf \$O/out.txt"    "$BUILD/bench/ft_outlines \$IN/dejavu.ttf \$O/out.txt"
job font-outlines-ttf-open "font-outlines \$IN/dejavu.ttf \$O/out.txt 0" "$BUILD/bench/ft_outlines \$IN/dejavu.ttf \$O/out.txt 0"
job font-outlines-ttf-x20 "font-outlines \$IN/dejavu.ttf \$O/out.txt 20" "$BUILD/bench/ft_outlines \$IN/dejavu.ttf \$O/out.txt 20"
job font-outlines-ttf-mem "font-outlines \$IN/dejavu.ttf \$O/out.txt 1 memory" "$BUILD/bench/ft_outlines \$IN/dejavu.ttf \$O/out.txt 1 memory"
job font-outlines-ttf-open-mem "font-outlines \$IN/dejavu.ttf \$O/out.txt 0 memory" "$BUILD/bench/ft_outlines \$IN/dejavu.ttf \$O/out.txt 0 memory"
RUNS=$FONT_RUNS

echo
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
header
printf '%s\n' "${ROWS[@]}"
