// bench_driver's font job, in a file of its own: the font-program engine's
// TkvFontEncoding and the font description's enumeration of that name cannot
// meet in one translation unit. The same file, built with VELLUMO_BENCH_FONTS,
// is bench_driver_fonts: this job alone, linked with what the font-program
// engine needs, as a program that uses the kit only to read glyph outlines
// would be (scripts/bench.sh runs the job through it).
//
// font-outlines FONT OUT [PASSES [memory]]: reads a font file (TrueType, OpenType with CFF, bare
// or CID-keyed CFF) through the font-program engine and decodes the outline of
// every glyph once, as text extraction would; writes the glyph and instruction
// counts and the union of the exact glyph boxes (font units). The peer is
// bench/ft_outlines, which loads every glyph with FreeType, unscaled and
// unhinted, and takes the exact box of each. PASSES (default 1, as the peer
// takes it) decodes every glyph that many times, the counts and the box of one
// pass: 0 measures start-up and reading the program alone, and the difference
// of two counts the outline work alone. The file is mapped; with "memory" it is
// read into the heap and handed over as bytes (the peer takes the same word).
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "pdf/text/fontprog/kvCIDFontHandler.h"
#include "pdf/text/fontprog/kvFontEngine.h"
#include "pdf/text/fontprog/kvOTFHandler.h"

namespace vellumo::benchdriver {

int JobFontOutlines(const std::vector<std::string>& A) {
  // The engine maps the font file, as it does every face it reads from disk
  // (and as FreeType does): nothing is copied, and only the pages it reads
  // become resident. With "memory" the program is read into the heap first and
  // handed over as bytes, as a program taken from a PDF stream is (stdio, not
  // iostreams: a program that only reads outlines need not set up the stream
  // library's locales).
  TkvFontEngine Engine;
  TkvBaseFontHandler* H = nullptr;
  if (A.size() > 3 && A[3] == "memory") {
    std::FILE* In = std::fopen(A[0].c_str(), "rb");
    if (!In) throw std::runtime_error("cannot read " + A[0]);
    // Read into a buffer of its own, not a vector: sizing a vector zero-fills
    // all 757 KB before the read writes over them (as the peer's malloc does not).
    long Size = 0;
    if (std::fseek(In, 0, SEEK_END) == 0) Size = std::ftell(In);
    std::unique_ptr<uint8_t[]> Buffer(Size > 0 ? new uint8_t[size_t(Size)] : nullptr);
    std::rewind(In);
    const bool Read =
        Size <= 0 || std::fread(Buffer.get(), 1, size_t(Size), In) == size_t(Size);
    std::fclose(In);
    if (!Read) throw std::runtime_error("cannot read " + A[0]);
    H = Engine.CreateFontFromBytes(
        std::make_shared<const TkvFontProgramBytes>(std::move(Buffer), size_t(std::max(Size, 0L))));
  } else {
    H = Engine.CreateFontFromFile(A[0]);
  }
  if (!H) throw std::runtime_error("not a font program: " + A[0]);
  // Each outline is read once, before the next is asked for: nothing to keep.
  H->SetKeepOutlines(false);
  // Every glyph by index, at one unit per em unit and 72 dpi.
  std::function<const TkvGlyphDrawingData*(int32_t)> Glyph;
  int32_t Count = 0;
  if (auto* O = dynamic_cast<TkvOTFHandler*>(H); O && O->CFFHandler()) {
    TkvType1CFFHandler* C = O->CFFHandler();
    Count = C->NumGlyphs();
    const float Size = float(C->Units_per_em());
    Glyph = [C, Size](int32_t G) { return C->OutlineOfGlyph(G, Size, 72); };
  } else if (auto* T = dynamic_cast<TkvTTFHandler*>(H)) {
    Count = T->NumGlyphs();
    const float Size = float(T->UnitsPerEm());
    Glyph = [T, Size](int32_t G) {
      return T->GetOutlineForGlyphID(G, Size, 72, TkvFontEncoding::None);
    };
  } else if (auto* C = dynamic_cast<TkvType1CFFHandler*>(H)) {
    Count = C->NumGlyphs();
    const float Size = float(C->Units_per_em());
    Glyph = [C, Size](int32_t G) { return C->OutlineOfGlyph(G, Size, 72); };
  } else if (auto* D = dynamic_cast<TkvCIDFontHandler*>(H); D && D->Layout()) {
    const std::vector<int32_t>* Keys = &D->Layout()->GlyphKeys;
    Count = static_cast<int32_t>(Keys->size());
    const float Size = float(D->Units_per_em());
    Glyph = [D, Keys, Size](int32_t G) {
      return D->GetOutlineForGlyphID((*Keys)[size_t(G)], Size, 72, TkvFontEncoding::None);
    };
  } else {
    throw std::runtime_error("no glyph outlines in " + A[0]);
  }
  const long Passes = A.size() > 2 ? std::strtol(A[2].c_str(), nullptr, 10) : 1;
  for (long Pass = 1; Pass < Passes; ++Pass)
    for (int32_t G = 0; G < Count; ++G) {
      const TkvGlyphDrawingData* volatile D = Glyph(G);
      (void)D;
    }
  int64_t Instructions = 0;
  double X0 = 1e9, Y0 = 1e9, X1 = -1e9, Y1 = -1e9;
  for (int32_t G = 0; Passes > 0 && G < Count; ++G) {
    const TkvGlyphDrawingData* D = Glyph(G);
    if (!D) continue;
    Instructions += D->Count();
    double A0, B0, A1, B1;
    if (GetGlyphDrawingBounds(*D, A0, B0, A1, B1)) {
      X0 = std::min(X0, A0);
      Y0 = std::min(Y0, B0);
      X1 = std::max(X1, A1);
      Y1 = std::max(Y1, B1);
    }
  }
  std::FILE* Out = std::fopen(A[1].c_str(), "wb");
  if (!Out) throw std::runtime_error("cannot write " + A[1]);
  // Device units at this size are font units, y downwards.
  std::fprintf(Out, "glyphs %d instructions %lld box %g %g %g %g\n", Count,
               static_cast<long long>(Instructions), X0, -Y1, X1, -Y0);
  if (std::fclose(Out) != 0) throw std::runtime_error("cannot write " + A[1]);
  return 0;
}

}  // namespace vellumo::benchdriver

#ifdef VELLUMO_BENCH_FONTS
int main(int argc, char** argv) {
  if (argc < 4 || argc > 6 || std::string(argv[1]) != "font-outlines" ||
      (argc == 6 && std::string(argv[5]) != "memory")) {
    std::fprintf(stderr, "usage: bench_driver_fonts font-outlines FONT OUT [PASSES [memory]]\n");
    return 2;
  }
  try {
    return vellumo::benchdriver::JobFontOutlines(std::vector<std::string>(argv + 2, argv + argc));
  } catch (const std::exception& E) {
    std::fprintf(stderr, "font-outlines: %s\n", E.what());
  }
  return 1;
}
#endif
