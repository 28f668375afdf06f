#!/usr/bin/env bash
# Installs every Debian package that building, testing and running Vellumo needs.
set -euo pipefail
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive

PACKAGES=(
  # toolchain and test frameworks
  cmake ninja-build g++ pkg-config ccache libgtest-dev libgmock-dev libbenchmark-dev
  # libraries the code links against
  zlib1g-dev libdeflate-dev libfreetype-dev libjpeg62-turbo-dev libopenjp2-7-dev libcairo2-dev
  libfontconfig-dev libharfbuzz-dev libfribidi-dev libpng-dev libgif-dev libtiff-dev
  libssl-dev
  # HTTPS transfers of the update check
  libcurl4-openssl-dev
  # the XML document model of XFA form packets
  libxml2-dev
  # Qt 6 Widgets: the main window and its dialogs
  qt6-base-dev
  # fonts with the metrics of the common Windows faces
  fonts-liberation2 fonts-dejavu-core
  # Arabic, Devanagari and other scripts for the shaping tests
  fonts-noto-core
  # CJK faces (OpenType CFF) and a TrueType face with CJK glyphs the PDF writers embed
  fonts-noto-cjk fonts-droid-fallback
  # Type 1 and CFF faces: font-program fixtures
  fonts-urw-base35
  # predefined CMaps of the CJK character collections, read by the Type 0 fonts
  poppler-data
  # reference tools used as oracles and fixture makers by the tests: qpdf, pdftoppm and
  # friends, tiffcp and tiff2pdf, djpeg, ImageMagick, JPEG 2000 and JBIG2 tools, hb-shape, gs,
  # mutool (extract, device-call traces, clean), img2pdf, fontTools (pens, ttx) and ftdump
  qpdf poppler-utils libtiff-tools libjpeg-turbo-progs imagemagick libopenjp2-tools
  jbig2dec libharfbuzz-bin ghostscript mupdf-tools img2pdf python3-fonttools freetype2-demos
  # the whole-process benchmarks of scripts/bench.sh: timing and peak memory
  hyperfine time
  # LibreOffice Draw and Writer without a user interface: reference conversions of metafiles
  # and HTML, and documents with photos for the page-copy tests
  libreoffice-draw-nogui libreoffice-writer-nogui
  # a comma-decimal locale for the locale-independence tests
  locales
  # pk12util and certutil: an NSS database for pdfsig, which signs a file the signing tests
  # validate as one made by another program
  libnss3-tools
  # RTF written by other programs and independent RTF readers: fixtures and oracles of the
  # rich-text reader; xmllint reads LibreOffice's ODT exports; file names a file's format;
  # tidy checks the rich-text engine's HTML output
  pandoc unrtf libxml2-utils file tidy
  # printing: the CUPS client library, a local scheduler with a PDF printer for the print
  # tests, and LibreOffice Calc for spreadsheets to PDF and the spreadsheet preview
  libcups2-dev cups printer-driver-cups-pdf libreoffice-calc-nogui
  # t1binary: Type 1 programs as PFB for the font-program tests
  t1utils
  # the faces with the metrics of Calibri and Cambria, the default theme fonts of DOCX files
  fonts-crosextra-carlito fonts-crosextra-caladea
  # libzip: reading and writing DOCX packages (zip archives); docx2txt: an independent text
  # extractor the DOCX reader's tests compare with; unzip lists and checks written packages
  libzip-dev docx2txt unzip
  # Clipper: unions, exclusive unions, differences and intersections of clip outlines
  libpolyclipping-dev
  # Word 97-2003 oracles: olefile lists compound-file streams, antiword and catdoc extract
  # the text, exiftool reads the summary information
  python3-olefile antiword catdoc libimage-exiftool-perl
  # the rich-text graphic interface's tests: fribidi's visual order, and the line-breaking
  # test file of the Unicode data
  libfribidi-bin unicode-data
  # the rich-text style sheet's INI tests read the saved keys back with crudini
  crudini
)

$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${PACKAGES[@]}" >/dev/null

if ! locale -a 2>/dev/null | grep -qi '^de_DE.utf8$'; then
  $SUDO sed -i 's/^# *de_DE.UTF-8 UTF-8/de_DE.UTF-8 UTF-8/' /etc/locale.gen
  grep -q '^de_DE.UTF-8 UTF-8' /etc/locale.gen || echo 'de_DE.UTF-8 UTF-8' | $SUDO tee -a /etc/locale.gen >/dev/null
  $SUDO locale-gen >/dev/null
fi
