// TrueType programs: outlines and boxes against fontTools on DejaVu Sans
// (composites nested and plain), cmap lookups against ttx, and the composite
// and contour edge cases on programs built here.
#include <gtest/gtest.h>

#include "FontBuilders.h"
#include "FontOracle.h"
#include "pdf/text/fontprog/kvFontEngine.h"
#include "pdf/text/fontprog/kvTTFHandler.h"

using namespace vellumo;
using namespace vellumo::fontbuild;
using namespace vellumo::fontoracle;

namespace {

const char* KDejaVu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

TkvTTFHandler* LoadTT(TkvFontEngine& E, const TBytes& B) {
  return dynamic_cast<TkvTTFHandler*>(E.CreateFontFromBytes(B));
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
