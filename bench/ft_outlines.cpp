// The peer of bench_driver's font-outlines job in scripts/bench.sh: FreeType
// loading every glyph of a font file unscaled and unhinted
// (FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING), as a whole process; writes the glyph
// and point counts and the union of the exact glyph boxes (font units).
//
// Usage: ft_outlines FONT OUT [PASSES [memory]]
//
// PASSES (default 1) loads every glyph that many times (the counts and the box
// are of one pass): 0 measures start-up and opening the face alone, and the
// difference of two counts the outline work alone (bench_driver_fonts takes the
// same argument). With "memory" the program is read into the heap first and
// opened with FT_New_Memory_Face, as a program taken from a PDF stream would be,
// instead of FreeType mapping the file (bench_driver_fonts takes the same word).
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_BBOX_H
#include FT_OUTLINE_H

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char** argv) {
  if (argc < 3 || argc > 5 || (argc == 5 && std::strcmp(argv[4], "memory") != 0)) {
    std::fprintf(stderr, "usage: ft_outlines FONT OUT [PASSES [memory]]\n");
    return 2;
  }
  const long Passes = argc >= 4 ? std::strtol(argv[3], nullptr, 10) : 1;
  // (malloc, not a vector: the peer stays a C program, without the C++ run-time)
  unsigned char* Program = nullptr;
  long Size = 0;
  if (argc == 5) {
    FILE* In = std::fopen(argv[1], "rb");
    if (In && std::fseek(In, 0, SEEK_END) == 0 && (Size = std::ftell(In)) > 0) {
      Program = static_cast<unsigned char*>(std::malloc(size_t(Size)));
      std::rewind(In);
      if (!Program || std::fread(Program, 1, size_t(Size), In) != size_t(Size)) Size = 0;
    }
    if (In) std::fclose(In);
  }
  FT_Library Lib;
  FT_Face Face;
  if (FT_Init_FreeType(&Lib) ||
      (argc == 5 ? FT_New_Memory_Face(Lib, Program, FT_Long(Size), 0, &Face)
                 : FT_New_Face(Lib, argv[1], 0, &Face))) {
    std::fprintf(stderr, "ft_outlines: cannot open %s\n", argv[1]);
    return 1;
  }
  long long Points = 0;
  FT_Pos X0 = 1 << 30, Y0 = 1 << 30, X1 = -(1 << 30), Y1 = -(1 << 30);
  for (long Pass = 1; Pass < Passes; ++Pass)
    for (FT_Long G = 0; G < Face->num_glyphs; ++G)
      FT_Load_Glyph(Face, FT_UInt(G), FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING);
  for (FT_Long G = 0; Passes > 0 && G < Face->num_glyphs; ++G) {
    if (FT_Load_Glyph(Face, FT_UInt(G), FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING)) continue;
    const FT_Outline& O = Face->glyph->outline;
    Points += O.n_points;
    if (O.n_points == 0) continue;
    FT_BBox B;
    FT_Outline_Get_BBox(const_cast<FT_Outline*>(&O), &B);
    X0 = std::min(X0, B.xMin);
    Y0 = std::min(Y0, B.yMin);
    X1 = std::max(X1, B.xMax);
    Y1 = std::max(Y1, B.yMax);
  }
  FILE* Out = std::fopen(argv[2], "wb");
  if (!Out) return 1;
  std::fprintf(Out, "glyphs %ld points %lld box %ld %ld %ld %ld\n", Face->num_glyphs, Points,
               long(X0), long(Y0), long(X1), long(Y1));
  std::fclose(Out);
  FT_Done_Face(Face);
  FT_Done_FreeType(Lib);
  std::free(Program);
  return 0;
}
