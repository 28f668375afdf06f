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
  zlib1g-dev libfreetype-dev libjpeg62-turbo-dev libopenjp2-7-dev libcairo2-dev
  libfontconfig-dev libharfbuzz-dev libfribidi-dev libpng-dev libgif-dev libtiff-dev
  libssl-dev
  # Qt 6 Widgets: the main window and its dialogs
  qt6-base-dev
  # fonts with the metrics of the common Windows faces
  fonts-liberation2 fonts-dejavu-core
  # Arabic, Devanagari and other scripts for the shaping tests
  fonts-noto-core
  # CJK faces (OpenType CFF) and a TrueType CJK face the PDF writer can embed
  fonts-noto-cjk fonts-droid-fallback
  # reference tools used as oracles and fixture makers by the tests
  qpdf poppler-utils libtiff-tools libjpeg-turbo-progs imagemagick libopenjp2-tools
  jbig2dec libharfbuzz-bin ghostscript
  # font programs and their oracles: fontTools pens and ttx, mutool extract, ftdump
  python3-fonttools fonts-urw-base35 fonts-noto-cjk mupdf-tools freetype2-demos
  # predefined CMaps of the CJK character collections, read by the Type 0 fonts
  poppler-data
  # a TrueType face with CJK glyphs for the Type 0 writer's round trip
  fonts-droid-fallback
  # device-call traces and image wrapping for the page-content tests
  mupdf-tools img2pdf
  jbig2dec libharfbuzz-bin ghostscript python3-fonttools img2pdf
  # the whole-process benchmarks of scripts/bench.sh: timing, peak memory, input making
  hyperfine time img2pdf
  # LibreOffice Draw without a user interface: the reference converter of the metafile tests
  libreoffice-draw-nogui
  # LibreOffice Writer without a user interface: the reference converter of the HTML tests
  # fixture makers of the page-copy rendering tests (images to PDF; mutool above)
  img2pdf
  # LibreOffice Draw without a user interface: the reference converter of the metafile tests
  libreoffice-draw-nogui
  # LibreOffice Writer: documents with photos for the page-copy rendering tests
  libreoffice-writer-nogui
  # a comma-decimal locale for the locale-independence tests
  locales
)

$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${PACKAGES[@]}" >/dev/null

if ! locale -a 2>/dev/null | grep -qi '^de_DE.utf8$'; then
  $SUDO sed -i 's/^# *de_DE.UTF-8 UTF-8/de_DE.UTF-8 UTF-8/' /etc/locale.gen
  grep -q '^de_DE.UTF-8 UTF-8' /etc/locale.gen || echo 'de_DE.UTF-8 UTF-8' | $SUDO tee -a /etc/locale.gen >/dev/null
  $SUDO locale-gen >/dev/null
fi
