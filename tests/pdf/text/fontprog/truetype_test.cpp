// TrueType programs: outlines and boxes against fontTools on DejaVu Sans
// (composites nested and plain), cmap lookups against ttx, and the composite
// and contour edge cases on programs built here.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <thread>

#include "FontBuilders.h"
#include "FontOracle.h"
#include "pdf/text/fontprog/kvFontEngine.h"
#include "pdf/text/fontprog/kvTTFHandler.h"
#include "platform/rtl/SysUtils.h"

using namespace vellumo;
using namespace vellumo::fontbuild;
using namespace vellumo::fontoracle;

namespace {

const char* KDejaVu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

TkvTTFHandler* LoadTT(TkvFontEngine& E, const TBytes& B) {
  return dynamic_cast<TkvTTFHandler*>(E.CreateFontFromBytes(B));
}

// Every AStep-th glyph's outline at 1000 units and 72 dpi as text (commands and
// arguments), "nil" where there is none: two handlers read a program alike
// when these agree.
std::vector<std::string> Outlines(TkvTTFHandler* H, int32_t AStep = 1, int32_t ACount = -1) {
  std::vector<std::string> R;
  char Buf[64];
  for (int32_t G = 0; G < (ACount < 0 ? H->NumGlyphs() : ACount); G += AStep) {
    const TkvGlyphDrawingData* D = H->GetOutlineForGlyphID(G, 1000, 72, TkvFontEncoding::None);
    std::string T = D ? "" : "nil";
    if (D)
      for (const TkvGlyphDrawingInstruction& I : D->Items()) {
        T += std::to_string(int(I.Command));
        for (double A : I.Arguments) {
          std::snprintf(Buf, sizeof Buf, " %.9g", A);
          T += Buf;
        }
        T += ';';
      }
    R.push_back(std::move(T));
  }
  return R;
}

// The same sfnt with its tables laid out again, glyf last, so that a cut in
// the glyph data leaves every other table whole.
TBytes WithGlyphsLast(const TBytes& B) {
  auto U16 = [&](size_t P) { return size_t(B[P]) << 8 | B[P + 1]; };
  auto U32 = [&](size_t P) { return U16(P) << 16 | U16(P + 2); };
  auto Put32 = [](TBytes& T, size_t P, size_t V) {
    for (int K = 0; K < 4; ++K) T[P + K] = uint8_t(V >> (24 - 8 * K));
  };
  const size_t N = U16(4);
  TBytes R(B.begin(), B.begin() + std::ptrdiff_t(12 + 16 * N));
  for (int Pass = 0; Pass < 2; ++Pass)
    for (size_t I = 0; I < N; ++I) {
      const size_t E = 12 + 16 * I;
      if ((std::memcmp(&B[E], "glyf", 4) == 0) != (Pass == 1)) continue;
      Put32(R, E + 8, R.size());
      const size_t O = U32(E + 8), L = U32(E + 12);
      R.insert(R.end(), B.begin() + std::ptrdiff_t(O), B.begin() + std::ptrdiff_t(O + L));
      R.resize((R.size() + 3) & ~size_t(3));
    }
  return R;
}

// The offset and length of a table of an sfnt (0, 0 when absent).
std::pair<size_t, size_t> TableOf(const TBytes& B, const char* ATag) {
  auto U16 = [&](size_t P) { return size_t(B[P]) << 8 | B[P + 1]; };
  auto U32 = [&](size_t P) { return U16(P) << 16 | U16(P + 2); };
  for (size_t I = 0, N = U16(4); I < N; ++I)
    if (std::memcmp(&B[12 + 16 * I], ATag, 4) == 0)
      return {U32(12 + 16 * I + 8), U32(12 + 16 * I + 12)};
  return {0, 0};
}

}  // namespace

TEST(TrueTypeProgram, DejaVuOutlinesAndBoxesMatchFontTools) {
  if (!HaveFontTools() || !fs::exists(KDejaVu)) GTEST_SKIP() << "fontTools or DejaVu missing";
  TkvFontEngine E;
  auto* H = dynamic_cast<TkvTTFHandler*>(E.CreateFontFromFile(KDejaVu));
  ASSERT_NE(H, nullptr);
  EXPECT_EQ(H->GetFontType(), ftTrueType);
  EXPECT_EQ(H->GetFontName(), "DejaVuSans");
  // Plain glyphs, composites (accented letters) and nested composites.
  std::vector<std::string> Names = {"A",       "a",       "g",          "O",       "at",
                                    "Aacute",  "aring",   "Ccedilla",   "ncaron",  "onehalf",
                                    "uni01D5", "uni01DE", "aringacute", "uni022A", "space"};
  for (int G = 3; G < H->NumGlyphs(); G += 97) Names.push_back("#" + std::to_string(G));
  auto Oracle = RunOracle("sfnt", KDejaVu, Names);
  ASSERT_GE(Oracle.size(), Names.size() - 1);
  const int Upem = H->UnitsPerEm();
  ASSERT_EQ(Upem, 2048);
  for (const auto& [Name, O] : Oracle) {
    // Size = units per em at 72 dpi: device units equal font units.
    const TkvGlyphDrawingData* D =
        H->GetOutlineForGlyphName(Name, float(Upem), 72, TkvFontEncoding::None);
    ExpectSameGlyph(Name, D, 1.0, O);
  }
}

TEST(TrueTypeProgram, CmapLookupsAgreeWithTtx) {
  if (!HaveFontTools() || !fs::exists(KDejaVu)) GTEST_SKIP() << "ttx or DejaVu missing";
  TkvFontEngine E;
  auto* H = dynamic_cast<TkvTTFHandler*>(E.CreateFontFromFile(KDejaVu));
  ASSERT_NE(H, nullptr);
  const auto Names = H->GetGlyphIdNameDict();
  const std::string Xml =
      Shell(std::string(KPython) + " -m fontTools.ttx -q -t cmap -o - " + Quote(KDejaVu));
  // The value of attribute Name in a line of ttx's XML.
  auto Attr = [](const std::string& L, const std::string& Name) {
    size_t P = L.find(" " + Name + "=\"");
    if (P == std::string::npos) return std::string();
    P += Name.size() + 3;
    return L.substr(P, L.find('"', P) - P);
  };
  std::istringstream In(Xml);
  std::string Line;
  TkvFontEncoding Enc = TkvFontEncoding::None;
  std::map<int, int> Checked;
  int Format = 0;
  while (std::getline(In, Line)) {
    const size_t T = Line.find("<cmap_format_");
    if (T != std::string::npos) {
      Format = std::stoi(Line.substr(T + 13));
      int P = std::stoi(Attr(Line, "platformID")), Id = std::stoi(Attr(Line, "platEncID"));
      Enc = P == 0     ? TkvFontEncoding(Id)
            : P == 1   ? TkvFontEncoding(5 + Id)
            : Id == 10 ? TkvFontEncoding::Microsoft_Unicode_Full
                       : TkvFontEncoding(37 + Id);
    } else if (Line.find("<map code=") != std::string::npos) {
      const int Code = std::stoi(Attr(Line, "code"), nullptr, 16);
      const int G = H->GetGlyphID(Code, Enc);
      ASSERT_TRUE(Names.count(G)) << Code;
      EXPECT_EQ(Names.at(G), Attr(Line, "name")) << "format " << Format << " code " << Code;
      ++Checked[Format];
    }
  }
  EXPECT_GT(Checked[4], 3000);
  EXPECT_GT(Checked[6], 100);
  EXPECT_GT(Checked[12], 3000);
  // A code no table maps.
  EXPECT_EQ(H->GetGlyphID(0xE000, TkvFontEncoding::Microsoft_Unicode_BMPonly), 0);
  EXPECT_FALSE(H->IsCharCodeAvailable(0xE000, TkvFontEncoding::Microsoft_Unicode_BMPonly));
  // None takes the first record's encoding.
  EXPECT_EQ(H->GetGlyphID('A', TkvFontEncoding::None), H->GetGlyphID("A"));
}

TEST(TrueTypeProgram, CmapFormatZeroAndSymbolTables) {
  const TBytes Square = SimpleGlyph({{{0, 0, true}, {100, 0, true}, {100, 100, true}}});
  struct TCase {
    const char* What;
    TBytes Cmap;
    TkvFontEncoding Enc;
    int Code;
    int Glyph;
  } Cases[] = {
      {"format 0 code", Cmap({{1, 0, CmapFormat0({{65, 1}})}}), TkvFontEncoding::Macintosh_Roman,
       65, 1},
      {"format 0 maps the rest to glyph 0", Cmap({{1, 0, CmapFormat0({{65, 1}})}}),
       TkvFontEncoding::Macintosh_Roman, 32, 0},
      {"symbol code through F000", Cmap({{3, 0, CmapFormat4({{0xF041, 0xF041, 1 - 0xF041}})}}),
       TkvFontEncoding::Microsoft_Symbol, 0x41, 1},
      {"symbol code above 255", Cmap({{3, 0, CmapFormat4({{0xF041, 0xF041, 1 - 0xF041}})}}),
       TkvFontEncoding::Microsoft_Symbol, 0x141, 0},
      {"delta 65535 maps c to c - 1", Cmap({{3, 1, CmapFormat4({{2, 2, 0xFFFF}})}}),
       TkvFontEncoding::Microsoft_Unicode_BMPonly, 2, 1},
      {"a record of platform 2 ends the records",
       Cmap({{3, 1, CmapFormat4({{65, 65, 1 - 65}})},
             {2, 0, CmapFormat0({{66, 1}})},
             {1, 0, CmapFormat0({{66, 1}})}}),
       TkvFontEncoding::Macintosh_Roman, 66, 0},
  };
  for (const auto& C : Cases) {
    TkvFontEngine E;
    auto* H = LoadTT(E, TrueTypeFont({Square, Square}, 1000, C.Cmap));
    ASSERT_NE(H, nullptr) << C.What;
    EXPECT_EQ(H->GetGlyphID(C.Code, C.Enc), C.Glyph) << C.What;
    EXPECT_EQ(H->GetOutlineForCharCode(C.Code, 50, 72, C.Enc) != nullptr, C.Glyph > 0) << C.What;
  }
}

namespace {

// The contours of an outline as "x,y" points in font units (scale 1), after
// the transforms; one text per sub-shape.
std::vector<std::string> Placed(const TkvGlyphDrawingData* D) {
  std::vector<std::string> R;
  if (!D) return R;
  TGlyphOutline O = FromDrawing(*D, 1.0);
  for (const auto& C : Normalise(O.Contours, 0.01)) {
    std::string S =
        std::to_string(int(std::lround(C.Sx))) + "," + std::to_string(int(std::lround(C.Sy)));
    for (const auto& G : C.Segs)
      S += " " + std::to_string(int(std::lround(G.P[4]))) + "," +
           std::to_string(int(std::lround(G.P[5])));
    R.push_back(S);
  }
  return R;
}

}  // namespace

TEST(TrueTypeProgram, CompositesArePlacedThroughEveryLevel) {
  const TBytes Tri = SimpleGlyph({{{0, 0, true}, {100, 0, true}, {0, 100, true}}});
  // 1: triangle; 2: composite of 1 at (100, 0) and (0, 50); 3: composite of 2 at (1000, 0)
  // (nested: both components of 2 move); 4: 1 scaled by 0.5 with offset (200, 0), offset
  // unscaled; 5: the same with the offset scaled; 6: refers to itself; 7: refers to 8, which
  // refers to 7; 9..: a chain deeper than 16 levels; 30: a component without outline beside a
  // triangle.
  std::vector<TBytes> G = {TBytes(),
                           Tri,
                           CompositeGlyph({{1, 100, 0}, {1, 0, 50}}),
                           CompositeGlyph({{2, 1000, 0}}),
                           CompositeGlyph({{1, 200, 0, 0.5}}),
                           CompositeGlyph({{1, 200, 0, 0.5, true}}),
                           CompositeGlyph({{6, 0, 0}}),
                           CompositeGlyph({{8, 0, 0}}),
                           CompositeGlyph({{7, 0, 0}})};
  for (int I = 9; I < 29; ++I) G.push_back(CompositeGlyph({{uint16_t(I + 1), 1, 0}}));
  G.push_back(Tri);                                     // 29
  G.push_back(CompositeGlyph({{0, 0, 0}, {1, 0, 0}}));  // 30
  TkvFontEngine E;
  auto* H = LoadTT(E, TrueTypeFont(G));
  ASSERT_NE(H, nullptr);
  auto Shape = [&](int Id) { return H->GetOutlineForGlyphID(Id, 1000, 72, TkvFontEncoding::None); };
  EXPECT_EQ(Placed(Shape(2)),
            (std::vector<std::string>{"100,0 200,0 100,100", "0,50 100,50 0,150"}));
  EXPECT_EQ(Placed(Shape(3)),
            (std::vector<std::string>{"1100,0 1200,0 1100,100", "1000,50 1100,50 1000,150"}));
  EXPECT_EQ(Placed(Shape(4)), (std::vector<std::string>{"200,0 250,0 200,50"}));
  EXPECT_EQ(Placed(Shape(5)), (std::vector<std::string>{"100,0 150,0 100,50"}));
  EXPECT_EQ(Shape(6), nullptr);
  EXPECT_EQ(Shape(7), nullptr);
  EXPECT_EQ(Shape(9), nullptr) << "20 levels of nesting pass the limit";
  EXPECT_EQ(Placed(Shape(20)).size(), 1u) << "9 levels are drawn";
  EXPECT_EQ(Placed(Shape(30)), (std::vector<std::string>{"0,0 100,0 0,100"}));
  // The composite's instructions: one transform and one added shape per placed component.
  const TkvGlyphDrawingData* D = Shape(2);
  ASSERT_NE(D, nullptr);
  int Transforms = 0, Shapes = 0;
  for (const auto& I : D->Items()) {
    Transforms += I.Command == otTransform;
    Shapes += I.Command == otAddShape;
  }
  EXPECT_EQ(Transforms, 2);
  EXPECT_EQ(Shapes, 2);
}

TEST(TrueTypeProgram, ContoursAndCache) {
  // Glyph 1: on, off, on; glyph 2: on, off, off, on (two off points meet at their midpoint);
  // glyph 3: only off-curve points; glyph 4 shares glyph 5's offset (no outline).
  TBytes G1 = SimpleGlyph({{{0, 0, true}, {50, 100, false}, {100, 0, true}}});
  TBytes G2 = SimpleGlyph({{{0, 0, true}, {0, 100, false}, {100, 100, false}, {100, 0, true}}});
  TBytes G3 = SimpleGlyph({{{0, 0, false}, {100, 0, false}, {100, 100, false}, {0, 100, false}}});
  TkvFontEngine E;
  auto* H = LoadTT(E, TrueTypeFont({TBytes(), G1, G2, G3, TBytes(), G1}));
  ASSERT_NE(H, nullptr);
  auto Shape = [&](int Id, float Size = 1000, int Dpi = 72) {
    return H->GetOutlineForGlyphID(Id, Size, Dpi, TkvFontEncoding::None);
  };
  const TkvGlyphDrawingData* D1 = Shape(1);
  ASSERT_NE(D1, nullptr);
  // closepath, the quadratic as its exact cubic, closepath, addshape.
  ASSERT_EQ(D1->Count(), 4);
  EXPECT_EQ((*D1)[0].Command, otClosePath);
  EXPECT_EQ((*D1)[1].Command, otCurveTo);
  const double* A = (*D1)[1].Arguments;
  EXPECT_NEAR(A[2], 100.0 / 3, 1e-9);
  EXPECT_NEAR(A[3], -200.0 / 3, 1e-9);
  EXPECT_NEAR(A[4], 200.0 / 3, 1e-9);
  EXPECT_NEAR(A[6], 100, 1e-9);
  EXPECT_EQ((*D1)[2].Command, otClosePath);
  EXPECT_EQ((*D1)[3].Command, otAddShape);
  EXPECT_EQ(Placed(Shape(2)), (std::vector<std::string>{"0,0 50,100 100,0"}));
  EXPECT_EQ(Placed(Shape(3)), (std::vector<std::string>{"0,50 50,0 100,50 50,100 0,50"}));
  EXPECT_EQ(Shape(4), nullptr);
  EXPECT_NE(Shape(5), nullptr);
  EXPECT_EQ(Shape(6), nullptr) << "beyond loca";
  EXPECT_EQ(Shape(-1), nullptr);
  // Cached per glyph, size and resolution.
  EXPECT_EQ(Shape(1), D1);
  const TkvGlyphDrawingData* At96 = Shape(1, 1000, 96);
  ASSERT_NE(At96, D1);
  EXPECT_NEAR(At96->GetInstruction(1).Arguments[6], 100 * 96.0 / 72, 1e-9);
  EXPECT_NE(Shape(1, 12), D1);
}

TEST(TrueTypeProgram, DirectoryAndTableDamage) {
  const TBytes Tri = SimpleGlyph({{{0, 0, true}, {100, 0, true}, {0, 100, true}}});
  TkvFontEngine E;
  // Only OS/2 and cmap: declined. "name" alone: accepted.
  EXPECT_EQ(E.CreateFontFromBytes(Sfnt(0x10000, {{"OS/2", TBytes(10)}, {"cmap", TBytes(4)}})),
            nullptr);
  EXPECT_NE(LoadTT(E, Sfnt(0x10000, {{"name", TBytes(6)}})), nullptr);
  // No head: no outlines, no crash.
  TBytes NoHead = Sfnt(0x10000, {{"maxp", Maxp(2)}, {"glyf", Tri}, {"loca", TBytes(12)}});
  auto* H = LoadTT(E, NoHead);
  ASSERT_NE(H, nullptr);
  EXPECT_EQ(H->GetOutlineForGlyphID(1, 50, 72, TkvFontEncoding::None), nullptr);
  // Units per em 0.
  auto* Z = LoadTT(E, TrueTypeFont({TBytes(), Tri}, 0));
  ASSERT_NE(Z, nullptr);
  EXPECT_EQ(Z->GetOutlineForGlyphID(1, 50, 72, TkvFontEncoding::None), nullptr);
}

TEST(TrueTypeProgram, AFontFileIsMappedAndReadsLikeItsBytes) {
  if (!fs::exists(KDejaVu)) GTEST_SKIP() << "DejaVu missing";
  const TBytes Bytes = ReadFileBytes(KDejaVu);
  const TkvFontBytes Mapped = TkvFontProgramBytes::FromFile(KDejaVu, uint64_t(1) << 30);
  ASSERT_TRUE(Mapped->IsMapped());
  ASSERT_EQ(Mapped->size(), Bytes.size());
  EXPECT_EQ(std::memcmp(Mapped->data(), Bytes.data(), Bytes.size()), 0);
  EXPECT_FALSE(MakeFontBytes(Bytes)->IsMapped());
  // Every glyph of the face, from the mapped file and from the bytes in memory.
  TkvFontEngine E;
  auto* F = dynamic_cast<TkvTTFHandler*>(E.CreateFontFromFile(KDejaVu));
  auto* B = LoadTT(E, Bytes);
  ASSERT_TRUE(F && B);
  ASSERT_GT(F->NumGlyphs(), 5000);
  const auto FromFile = Outlines(F), FromBytes = Outlines(B);
  ASSERT_EQ(FromFile.size(), FromBytes.size());
  int Nil = 0;
  for (size_t G = 0; G < FromFile.size(); ++G) {
    EXPECT_EQ(FromFile[G], FromBytes[G]) << "glyph " << G;
    Nil += FromFile[G] == "nil";
  }
  EXPECT_LT(Nil, 100);  // spaces and the like (63 in this face)
  EXPECT_EQ(F->GetFontName(), B->GetFontName());
  EXPECT_EQ(F->GetGlyphID(0x41, TkvFontEncoding::Microsoft_Unicode_BMPonly),
            B->GetGlyphID(0x41, TkvFontEncoding::Microsoft_Unicode_BMPonly));

  // A file that cannot be mapped (a pipe) is read instead, and reads the same.
  const std::string Fifo = ProcessTempPath("font.fifo");
  std::remove(Fifo.c_str());
  ASSERT_EQ(::mkfifo(Fifo.c_str(), 0600), 0);
  std::thread Writer([&] {
    if (std::FILE* W = std::fopen(Fifo.c_str(), "wb")) {
      std::fwrite(Bytes.data(), 1, Bytes.size(), W);
      std::fclose(W);
    }
  });
  auto* P = dynamic_cast<TkvTTFHandler*>(E.CreateFontFromFile(Fifo));
  Writer.join();
  std::remove(Fifo.c_str());
  ASSERT_NE(P, nullptr);
  EXPECT_EQ(Outlines(P, 37), Outlines(B, 37));
}

TEST(TrueTypeProgram, ACutFontFileIsDeclinedOrGivesNoOutlineWhereItsDataIsMissing) {
  if (!fs::exists(KDejaVu)) GTEST_SKIP() << "DejaVu missing";
  // The face with its glyph data last, so that the cuts in it keep every table
  // the glyphs need and cut only glyphs.
  const TBytes Whole = WithGlyphsLast(ReadFileBytes(KDejaVu));
  const auto [Glyf, GlyfLength] = TableOf(Whole, "glyf");
  ASSERT_GT(GlyfLength, 0u);
  int32_t Glyphs = 0;
  {
    TkvFontEngine E;
    auto* H = LoadTT(E, Whole);
    ASSERT_NE(H, nullptr);
    Glyphs = H->NumGlyphs();
  }
  // Cuts in the header, the directory, the tables and the glyphs. Most are whole
  // pages: a read past the end of such a mapping faults on the page after it
  // instead of reading the zeroes that fill a last page.
  auto Page = [](size_t N) { return N & ~size_t(4095); };
  const std::vector<size_t> Cuts = {0,    1,          11,
                                    12 + 16 * 5 + 7, 4096, Page(Glyf),
                                    Page(Glyf + GlyfLength / 3),   Glyf + GlyfLength / 2 + 1,
                                    Page(Glyf + GlyfLength - 1),   Whole.size() - 1};
  const std::string Path = ProcessTempPath("cut.ttf");
  int Read = 0;
  for (size_t Cut : Cuts) {
    SCOPED_TRACE("cut at " + std::to_string(Cut));
    const TBytes Part(Whole.begin(), Whole.begin() + std::ptrdiff_t(Cut));
    std::remove(Path.c_str());  // a new file: the mappings of earlier cuts stay whole
    WriteFileBytes(Path, Part);
    TkvFontEngine E;
    auto* F = dynamic_cast<TkvTTFHandler*>(E.CreateFontFromFile(Path));
    auto* B = LoadTT(E, Part);
    // The file reads as its bytes do (those are checked by the sanitizer to the byte).
    ASSERT_EQ(F == nullptr, B == nullptr);
    if (!F) continue;
    const auto FromFile = Outlines(F, 3, Glyphs);
    EXPECT_EQ(FromFile, Outlines(B, 3, Glyphs));
    if (Cut <= Glyf) continue;
    // Glyphs before the cut keep their outlines; the last ones, past it, have none.
    ++Read;
    EXPECT_NE(FromFile[3], "nil");
    if (Cut + 4096 < Glyf + GlyfLength) {
      EXPECT_EQ(FromFile.back(), "nil");
    }
  }
  EXPECT_GE(Read, 4);
  // A file that is not there: the stream class's error, naming the file.
  TkvFontEngine E;
  try {
    E.CreateFontFromFile(Path + ".missing");
    ADD_FAILURE() << "no error for a missing file";
  } catch (const EFOpenError& X) {
    EXPECT_NE(std::string(X.what()).find(Path + ".missing"), std::string::npos) << X.what();
  }
}
