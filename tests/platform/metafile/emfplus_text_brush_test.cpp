// Text, gradient and texture brushes, regions and region clips recorded as EMF+ ("EMF+
// only" and "dual") play back as the same calls draw directly on a bitmap; the GDI
// stand-ins of dual files draw text and regions too; hand-made records in the published
// layouts (region node kinds, path gradients, blend factors) play as the format says;
// damaged text, brush and region records are skipped without reading out of bounds.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <random>
#include <set>

#include "metafile_damage_util.h"
#include "metafile_test_util.h"
#include "platform/fonts/Fonts.h"
#include "platform/graphics/GdiPlus.h"
#include "platform/metafile/EmfPlusFormat.h"
#include "platform/metafile/GPMetafileGraphics.h"
#include "platform/metafile/MetafileCanvas.h"
#include "platform/metafile/MetafilePlayer.h"

using namespace vellumo;
using namespace vellumo::test;

namespace {

// Runs a table of drawing calls directly on a bitmap and through a recording that is then played,
// and compares the pictures. The recordings are also searched for the expected record types and
// brush kinds, so a case cannot pass by being recorded as something else. A small builder writes
// EMF+ records by hand for layouts and damage that the recorder is not asked to produce. Damage
// tests check the count of skipped records or draw on the same bitmap afterwards, which shows that
// the drawing surface still works. The page is W x H throughout, except for the smaller sample
// used for mass damage.
constexpr int W = 200, H = 160;

// A 6 x 6 picture with four coloured quarters, one of them half transparent.
std::unique_ptr<TGPBitmap> Checker() {
  auto B = std::make_unique<TGPBitmap>(6, 6);
  for (int Y = 0; Y < 6; ++Y)
    for (int X = 0; X < 6; ++X)
      B->SetPixel(
          X, Y, X < 3 ? (Y < 3 ? 0xFFC00000u : 0xFF0040C0u) : (Y < 3 ? 0x8000A000u : 0xFFF0C000u));
  return B;
}

// Looks the glyph index up instead of fixing a number, because indices differ from one font file
// to another. An index belongs to the font and not to a size, so the height here need not match
// the size the cases draw with.
uint16_t GlyphOf(char16_t C) {
  TFontDesc D;
  D.Name = "Arial";
  D.Height = -64;
  return uint16_t(TFontInstance::Get(D)->GlyphIndex(C));
}

// One row of the comparison table. Draw is called anew for the direct picture and for each
// recording, so it must give the same calls every time and keep no state between runs.
struct TCase {
  const char* Name;
  std::function<void(TGPGraphics&)> Draw;
  uint16_t Record;           // an EMF+ record the recording must hold
  uint32_t BrushType = ~0u;  // a brush object kind it must hold (~0: none asked)
  bool GdiInk = false;       // the GDI records of a dual file put ink where drawing does
};

const std::vector<TCase>& Cases() {
  // The list is built on the first call and then shared by the tests, so its order is fixed and a
  // case has the same number in each of them.
  static const std::vector<TCase> List = {
      {"string, solid, two lines",
       [](TGPGraphics& G) {
         TGPFont F("Arial", 16, FontStyleRegular, UnitPoint);
         TGPSolidBrush Ink(0xFF101060u);
         G.DrawString(u"Vellumo Hg\nline two", F, TGPPointF{12.5f, 10},
                      TGPStringFormat::GenericTypographic(), Ink);
       },
       EmfPlusDrawString, ~0u, true},
      {"string, bold italic in pixels, turned, gradient",
       [](TGPGraphics& G) {
         G.TranslateTransform(30, 40);
         G.RotateTransform(20);
         TGPFont F("Times New Roman", 30, FontStyleBoldItalic, UnitPixel);
         TGPLinearGradientBrush B(TGPPointF{0, 0}, TGPPointF{150, 0}, 0xFFE00000u, 0xFF0000E0u);
         G.DrawString(u"Turned", F, TGPRectF{0, 0, 150, 40}, nullptr, B);
       },
       EmfPlusDrawString, BrushTypeLinearGradient},
      {"string under a page unit of points and a page scale",
       [](TGPGraphics& G) {
         // Page unit and scale both apply to the position: at 96 dots per inch the 5 points become
         // 5 * 1.5 * 96 / 72 = 10 pixels.
         G.SetPageUnit(UnitPoint);
         G.SetPageScale(1.5f);
         TGPFont F("Courier New", 12, FontStyleBold, UnitPoint);
         TGPSolidBrush Ink(0xFF006000u);
         G.DrawString(u"Points", F, TGPPointF{5, 5}, nullptr, Ink);
       },
       EmfPlusDrawString, ~0u, true},
      {"driver string, glyph indices at their positions",
       [](TGPGraphics& G) {
         TGPFont F("Arial", 28, FontStyleRegular, UnitPixel);
         // These values are glyph indices, and the options below are 0, so no character lookup
         // takes place.
         uint16_t Glyphs[3] = {GlyphOf(u'A'), GlyphOf(u'g'), GlyphOf(u'W')};
         TGPPointF P[3] = {{20, 60}, {55, 75}, {90, 50}};
         TGPSolidBrush Ink(0xFF000000u);
         G.DrawDriverString(Glyphs, 3, F, Ink, P, 0, nullptr);
       },
       EmfPlusDrawDriverString, ~0u, true},
      {"driver string, characters with realized advances and a matrix",
       [](TGPGraphics& G) {
         TGPFont F("Arial", 20, FontStyleItalic, UnitPixel);
         const char16_t* T = u"Matrix";
         uint16_t Chars[6];
         for (int I = 0; I < 6; ++I) Chars[I] = T[I];
         // The first position alone is set and the other five stay (0, 0). With realized advances
         // the later glyphs follow from the first position and the glyph widths, so the zeros must
         // not be used as positions.
         TGPPointF P[6] = {{10, 40}};
         TGPMatrix M(1.2f, 0.3f, -0.2f, 1.1f, 40, 30);
         TGPSolidBrush Ink(0xFF802000u);
         G.DrawDriverString(Chars, 6, F, Ink, P,
                            DriverStringOptionsCmapLookup | DriverStringOptionsRealizedAdvance, &M);
       },
       EmfPlusDrawDriverString, ~0u, true},
      {"linear gradient, interpolation colours, flipped tiles, brush transform",
       [](TGPGraphics& G) {
         // Black and white are placeholders here: the interpolation colours set below replace
         // them. If they were lost in recording, the playback would come out grey.
         TGPLinearGradientBrush B(TGPPointF{30, 20}, TGPPointF{90, 50}, 0xFF000000u, 0xFFFFFFFFu);
         TGPColor C[3] = {0xFFFF0000u, 0x8000FF00u, 0xFF0000FFu};
         float P[3] = {0, 0.3f, 1};
         B.SetInterpolationColors(C, P, 3);
         B.SetWrapMode(WrapModeTileFlipX);
         TGPMatrix M;
         M.Rotate(15);
         M.Scale(1.2f, 0.8f);
         B.SetTransform(M);
         G.FillRectangle(B, 5, 5, 190, 150);
       },
       EmfPlusFillPath, BrushTypeLinearGradient},
      {"linear gradient, upwards and tiled, in a turned world",
       [](TGPGraphics& G) {
         // The world transform is in force when the brush is used, so the gradient has to turn
         // together with the ellipse it fills.
         G.RotateTransform(-25);
         G.TranslateTransform(-20, 40);
         TGPLinearGradientBrush B(TGPPointF{100, 120}, TGPPointF{80, 70}, 0xFF00C0C0u, 0xFFC000C0u);
         G.FillEllipse(B, 10, 10, 200, 120);
       },
       EmfPlusFillPath, BrushTypeLinearGradient},
      {"texture, tiled, scaled and turned",
       [](TGPGraphics& G) {
         auto Img = Checker();
         TGPTextureBrush B(*Img, WrapModeTile);
         B.ScaleTransform(4, 4);
         // The matrix is a turn of about 20 degrees (cosine 0.94, sine 0.34) with an offset of (7,
         // 3). It is appended, so it acts after the scaling by 4.
         B.MultiplyTransform(TGPMatrix(0.94f, 0.34f, -0.34f, 0.94f, 7, 3), MatrixOrderAppend);
         G.FillEllipse(B, 10, 10, 180, 140);
       },
       EmfPlusFillPath, BrushTypeTextureFill},
      {"texture, clamped, once",
       [](TGPGraphics& G) {
         auto Img = Checker();
         // Clamping paints the picture once and leaves the rest of the rectangle empty. The 6 x 6
         // pixels, scaled by 8 and moved, cover x from 60 to 108 and y from 50 to 98.
         TGPTextureBrush B(*Img, WrapModeClamp);
         B.TranslateTransform(60, 50);
         B.ScaleTransform(8, 8);
         G.SetInterpolationMode(InterpolationModeNearestNeighbor);
         G.FillRectangle(B, 0, 0, 200, 160);
       },
       EmfPlusFillPath, BrushTypeTextureFill},
      {"texture of a picture larger than one object record",
       [](TGPGraphics& G) {
         // Noise does not compress: the brush object goes in several continued records.
         TGPBitmap Img(120, 100);
         // The seed is fixed because the case is drawn once directly and once for each recording,
         // and all of them need the same noise.
         std::mt19937 Rng(5);
         for (int Y = 0; Y < 100; ++Y)
           for (int X = 0; X < 120; ++X) Img.SetPixel(X, Y, 0xFF000000u | (Rng() & 0xFFFFFFu));
         TGPTextureBrush B(Img, WrapModeTileFlipXY);
         B.TranslateTransform(-20, -10);
         G.FillRectangle(B, 10, 10, 180, 140);
       },
       EmfPlusFillPath, BrushTypeTextureFill},
      {"fill region: union, exclude, xor of rectangles and paths",
       [](TGPGraphics& G) {
         // The rectangle covers x 10 to 110 and y 10 to 90. The ellipse adds to it, the third
         // shape cuts a hole at x 30 to 70 and y 30 to 60, and the last strip inverts what it
         // covers.
         TGPRegion R(TGPRectF{10, 10, 100, 80});
         TGPGraphicsPath E;
         E.AddEllipse(70, 50, 110, 90);
         R.Union(TGPRegion(E));
         R.Exclude(TGPRegion(TGPRectF{30, 30, 40, 30}));
         R.Xor(TGPRegion(TGPRectF{140, 20, 40, 120}));
         TGPSolidBrush B(0xFF3060A0u);
         G.FillRegion(B, R);
         // Filling an empty region must add nothing to the picture, and its playback must not
         // count as a skipped record.
         TGPRegion Empty;
         Empty.MakeEmpty();
         G.FillRegion(B, Empty);
       },
       EmfPlusFillRegion, ~0u, true},
      {"fill region with a gradient, nested region, turned world",
       [](TGPGraphics& G) {
         G.TranslateTransform(100, 80);
         G.RotateTransform(30);
         // The inner region is a square of side 60 with a round hole of radius 20, itself a
         // combination, so the outer region has a combination as its right operand.
         TGPRegion Inner(TGPRectF{-30, -30, 60, 60});
         TGPGraphicsPath P;
         P.AddEllipse(-20, -20, 40, 40);
         Inner.Exclude(TGPRegion(P));
         TGPRegion R(TGPRectF{-70, -50, 140, 100});
         // The intersection leaves x from -60 to 40 and y from -50 to 50. The xor then takes the
         // square out of that area but keeps the disc in its middle filled.
         R.Intersect(TGPRectF{-60, -60, 100, 200});
         R.Xor(Inner);
         TGPLinearGradientBrush B(TGPPointF{-70, 0}, TGPPointF{70, 0}, 0xFFFF8000u, 0xFF004080u);
         G.FillRegion(B, R);
       },
       EmfPlusFillRegion, BrushTypeLinearGradient},
      {"clip regions in every combine mode",
       [](TGPGraphics& G) {
         TGPSolidBrush Colours[5] = {TGPSolidBrush(0xFFC00000u), TGPSolidBrush(0xFF00A000u),
                                     TGPSolidBrush(0xFF0000C0u), TGPSolidBrush(0xFFC0A000u),
                                     TGPSolidBrush(0xFF8000C0u)};
         TGPCombineMode Modes[5] = {CombineModeIntersect, CombineModeUnion, CombineModeXor,
                                    CombineModeExclude, CombineModeComplement};
         for (int I = 0; I < 5; ++I) {
           // Saving and restoring around each mode keeps its clip from reaching the next one.
           TGPGraphicsState S = G.Save();
           // The shapes are 38 apart: the rectangle spans X to X + 25 and the ellipse X + 10 to X
           // + 35. With X = 5 the pair ends at 40, before the next one starts at 43.
           float X = 5 + 38.0f * I;
           G.SetClip(TGPRectF{X, 10, 25, 60}, CombineModeReplace);
           TGPGraphicsPath P;
           P.AddEllipse(X + 10, 30, 25, 40);
           G.SetClip(TGPRegion(P), Modes[I]);
           // The fill is larger than both shapes, so the picture shows the combined clip itself.
           // For the complement that is the part of the ellipse outside the rectangle.
           G.FillRectangle(Colours[I], X - 5, 0, 45, 90);
           G.Restore(S);
         }
         // Replace, under a turned world, then a fill through it.
         G.RotateTransform(10);
         TGPRegion R(TGPRectF{30, 100, 120, 40});
         R.Exclude(TGPRegion(TGPRectF{60, 110, 20, 20}));
         G.SetClip(R, CombineModeReplace);
         G.FillRectangle(Colours[2], 0, 0, 200, 160);
       },
       EmfPlusSetClipRegion, ~0u, true},
      {"clip taken from another graphics",
       [](TGPGraphics& G) {
         TBitmap Other(W, H, pf32bit);
         TGPGraphics O(Other);
         // The xor of the two rectangles gives a clip that is no single rectangle, so it cannot be
         // recorded as one.
         O.SetClip(TGPRectF{20, 30, 90, 60}, CombineModeReplace);
         O.SetClip(TGPRectF{50, 20, 30, 120}, CombineModeXor);
         // The scale is set before the clip is taken over, so direct drawing and recording have to
         // agree on how the foreign clip relates to the world transform.
         G.ScaleTransform(1.5f, 1.25f);
         G.SetClip(O, CombineModeReplace);
         TGPSolidBrush B(0xFF206020u);
         G.FillRectangle(B, 0, 0, 200, 160);
       },
       EmfPlusSetClipRegion, ~0u, true},
  };
  return List;
}

std::unique_ptr<TBitmap> White() {
  auto B = std::make_unique<TBitmap>(W, H, pf32bit);
  B->Canvas().FillColorRect(Rect(0, 0, W, H), clWhite);
  return B;
}

std::unique_ptr<TBitmap> DrawDirect(const TCase& C) {
  auto B = White();
  TGPGraphics G(*B);
  // Smoothing is set here and again in the recording. If just one of them had it, edges would
  // differ in every case.
  G.SetSmoothingMode(SmoothingModeAntiAlias);
  C.Draw(G);
  return B;
}

TMetafile Record(const TCase& C, TEmfType Type) {
  TMetafile M;
  M.SetWidth(W);
  M.SetHeight(H);
  {
    // The graphics lives in its own block so that it is gone before the metafile is returned and
    // read.
    TGPMetafileGraphics G(M, Type);
    G.SetSmoothingMode(SmoothingModeAntiAlias);
    C.Draw(G);
  }
  return M;
}

std::unique_ptr<TBitmap> Play(const TMetafile& M, bool EmfPlus = true) {
  auto B = White();
  TPlayOptions O;
  O.EmfPlus = EmfPlus;
  TPlayResult R = PlayMetafile(M, B->Canvas(), Rect(0, 0, W, H), O);
  // Hand-made and recorded files alike must play whole here. Tests that expect skipped records
  // therefore call PlayMetafile themselves.
  EXPECT_EQ(R.Skipped, 0u);
  return B;
}

// The EMF+ record types of a metafile, and the kinds of its brush objects.
void Inventory(const TMetafile& M, std::multiset<uint16_t>& Types, std::set<uint32_t>& Brushes) {
  for (const TEmfRecord& R : M.Records()) {
    // The fixed part of an EMF+ comment is 16 bytes: type, size, data count and identifier.
    // Anything shorter cannot hold the identifier read below.
    if (R.Type != EMR_GDICOMMENT || R.Size < 16) continue;
    TEmfReader Rd(R.Data, R.Size);
    Rd.Seek(8);
    uint32_t Cb = Rd.U32();
    if (Rd.U32() != EMFPLUS_SIGNATURE) continue;
    // The end is the smaller of what the count claims and what the record holds, so a wrong count
    // cannot lead the walk out of the record.
    size_t Pos = 16, End = std::min<size_t>(12 + Cb, R.Size);
    while (Pos + 12 <= End) {
      Rd.Seek(Pos);
      uint16_t Type = Rd.U16(), Flags = Rd.U16();
      uint32_t Size = Rd.U32();
      Rd.U32();
      Types.insert(Type);
      // For object records the flags hold the object id in the low byte, the object kind in the
      // seven bits above it and the continuation mark in the top bit.
      if (Type == EmfPlusObject && ((Flags >> 8) & 0x7F) == ObjectTypeBrush) {
        // A continued object has its whole size first; its first part then starts as any.
        if (Flags & 0x8000) Rd.U32();
        // Later parts of a continued object start in the middle of its data. The version test
        // keeps most such bytes from being taken for a brush kind.
        if (Rd.U32() == EmfPlusGraphicsVersion) Brushes.insert(Rd.U32());
      }
      // A size below the 12 header bytes is invalid, and a size of 0 would keep the loop at the
      // same place forever.
      if (Size < 12) break;
      Pos += Size;
    }
  }
}

void Dump(const std::string& Tag, const TBitmap& B) {
  // VELLUMO_DUMP is used as the beginning of the file name, and without it nothing is written.
  if (const char* D = std::getenv("VELLUMO_DUMP"))
    const_cast<TBitmap&>(B).SaveToFile(std::string(D) + "_" + Tag + ".bmp");
}

}  // namespace

TEST(MetafileEmfPlusTextBrush, RecordedPlaysAsDrawnDirectly) {
  int N = 0;
  for (const TCase& C : Cases()) {
    // The direct picture is drawn once for each case and serves as the reference for both file
    // types.
    auto Direct = DrawDirect(C);
    // Each case draws something visible.
    EXPECT_FALSE(InkBox(*Direct).IsEmpty()) << C.Name;
    Dump(std::to_string(N) + "_direct", *Direct);
    for (TEmfType Type : {EmfTypeEmfPlusOnly, EmfTypeEmfPlusDual}) {
      SCOPED_TRACE(std::string(C.Name) + (Type == EmfTypeEmfPlusOnly ? ", EMF+ only" : ", dual"));
      TMetafile M = Record(C, Type);
      std::multiset<uint16_t> Types;
      std::set<uint32_t> Brushes;
      Inventory(M, Types, Brushes);
      // Checked before playback: equal pictures alone would not show that the wanted record was
      // used, since a fill could also have been stored in some other form.
      EXPECT_GT(Types.count(C.Record), 0u);
      if (C.BrushType != ~0u) {
        EXPECT_GT(Brushes.count(C.BrushType), 0u);
      }
      auto Played = Play(M);
      Dump(std::to_string(N) + (Type == EmfTypeEmfPlusOnly ? "_only" : "_dual"), *Played);
      EXPECT_LT(DifferingShare(*Direct, *Played, 12), 0.003) << MeanDiff(*Direct, *Played);
      EXPECT_LT(MeanDiff(*Direct, *Played), 1.0);
    }
    // Counted at the end here, while the GDI test counts first and subtracts one, because it skips
    // some cases. The dump files of a case carry the same number in both.
    ++N;
  }
}

TEST(MetafileEmfPlusTextBrush, DualGdiRecordsDrawTextAndRegions) {
  int N = 0;
  for (const TCase& C : Cases()) {
    ++N;
    if (!C.GdiInk) continue;
    SCOPED_TRACE(C.Name);
    auto Direct = DrawDirect(C);
    auto Gdi = Play(Record(C, EmfTypeEmfPlusDual), false);
    Dump(std::to_string(N - 1) + "_gdi", *Gdi);
    // No anti-aliasing in GDI: the same ink within a pixel or two at every edge, and the
    // blocks of the picture alike.
    TRect A = InkBox(*Direct), B = InkBox(*Gdi);
    EXPECT_NEAR(A.Left, B.Left, 2);
    EXPECT_NEAR(A.Top, B.Top, 2);
    EXPECT_NEAR(A.Right, B.Right, 2);
    EXPECT_NEAR(A.Bottom, B.Bottom, 2);
    EXPECT_LT(BlockDiff(*Direct, *Gdi, 8), 40);
    EXPECT_LT(MeanDiff(*Direct, *Gdi), 6);
  }
}

// A texture brush stands in for GDI readers as the mean colour of its image over white.
TEST(MetafileEmfPlusTextBrush, DualGdiTextureIsTheMeanColour) {
  TMetafile M;
  M.SetWidth(W);
  M.SetHeight(H);
  {
    TGPMetafileGraphics G(M, EmfTypeEmfPlusDual);
    auto Img = Checker();
    TGPTextureBrush B(*Img);
    G.FillRectangle(B, 20, 20, 100, 80);
  }
  // The expected values are the mean of the four quarters, rounded down: red (192 + 0 + 127 + 240)
  // / 4 = 139.75 gives 139, green (0 + 64 + 207 + 192) / 4 = 115.75 gives 115, and blue (0 + 192 +
  // 127 + 0) / 4 = 79.75 gives 79.
  auto Gdi = Play(M, false);
  // Quarters (192, 0, 0), (0, 64, 192), half-transparent (0, 160, 0) over white as
  // (127, 207, 127), and (240, 192, 0).
  EXPECT_EQ(Gdi->GetPixel(60, 50), RGB(139, 115, 79));
  EXPECT_EQ(Gdi->GetPixel(10, 10), clWhite);
}

// ---------------------------------------------------------------------------------------
// Hand-made records in the published layouts.

namespace {

// Collects hand-made EMF+ records in one buffer. The constructor writes the header record, so it
// comes first; Record appends in call order; Finish adds the end record and wraps everything.
// Finish is meant to be called once, as each call appends another end record. Within the record
// lambdas W names the writer and hides the page width.
class TPlusBuilder {
 public:
  TPlusBuilder() {
    Record(EmfPlusHeader, 0, [](TEmfWriter& W) {
      W.U32(EmfPlusGraphicsVersion);
      W.U32(1);
      W.U32(96);
      W.U32(96);
    });
  }
  void Record(uint16_t Type, uint16_t Flags, const std::function<void(TEmfWriter&)>& Body) {
    // The body goes to a buffer of its own first, because both sizes stand before it in the
    // record.
    TEmfWriter D;
    Body(D);
    // Padding is done before the sizes are taken, so they include it. The string record below has
    // 28 bytes and then 10 of text: 38 is padded to 40, and the record size is 52.
    D.Pad4();
    FOut.U16(Type);
    FOut.U16(Flags);
    FOut.U32(uint32_t(D.Size() + 12));
    FOut.U32(uint32_t(D.Size()));
    FOut.Bytes(D.Buffer().data(), D.Size());
  }
  // The records as one comment of a metafile of the test size.
  TMetafile Finish() {
    Record(EmfPlusEndOfFile, 0, [](TEmfWriter&) {});
    TMetafile M;
    M.SetWidth(W);
    M.SetHeight(H);
    {
      // The canvas is closed at the end of this block, before the metafile is returned.
      TMetafileCanvas C(M);
      std::vector<uint8_t> Data(4);
      uint32_t Sig = EMFPLUS_SIGNATURE;
      std::memcpy(Data.data(), &Sig, 4);
      Data.insert(Data.end(), FOut.Buffer().begin(), FOut.Buffer().end());
      C.Comment(Data.data(), uint32_t(Data.size()));
    }
    return M;
  }

 private:
  TEmfWriter FOut;
};

void PutRect(TEmfWriter& W, float X, float Y, float Wd, float Ht) {
  W.F32(X);
  W.F32(Y);
  W.F32(Wd);
  W.F32(Ht);
}

void FillRect(TPlusBuilder& B, uint32_t BrushOrColor, bool Color, float X, float Y, float Wd,
              float Ht) {
  // The top flag bit says that the first field is a colour. Without it that field is the id of a
  // brush object made earlier.
  B.Record(EmfPlusFillRects, Color ? 0x8000 : 0, [&](TEmfWriter& W) {
    W.U32(BrushOrColor);
    W.U32(1);
    PutRect(W, X, Y, Wd, Ht);
  });
}

// A region of rectangle A combined with rectangle B by a node of the given kind.
void RegionObject(TPlusBuilder& B, uint8_t Id, uint32_t Node) {
  // The node comes first and its two operands follow it. A covers x 20 to 120 and y 20 to 100, B
  // covers x 60 to 160 and y 40 to 140, so they share x 60 to 120 and y 40 to 100.
  B.Record(EmfPlusObject, uint16_t(Id | (ObjectTypeRegion << 8)), [&](TEmfWriter& W) {
    W.U32(EmfPlusGraphicsVersion);
    W.U32(2);
    W.U32(Node);
    W.U32(RegionNodeRect);
    PutRect(W, 20, 20, 100, 80);
    W.U32(RegionNodeRect);
    PutRect(W, 60, 40, 100, 100);
  });
}

// A path gradient: red centre at (100, 80), blue and green corners of a square.
void PathGradientObject(TPlusBuilder& B, uint8_t Id) {
  // The order of the fields is fixed: flags, wrap mode, centre colour and point, the counted
  // boundary colours, then the counted boundary points. Colours and points match by position, so
  // the two upper corners are blue and the two lower ones green.
  B.Record(EmfPlusObject, uint16_t(Id | (ObjectTypeBrush << 8)), [](TEmfWriter& W) {
    W.U32(EmfPlusGraphicsVersion);
    W.U32(BrushTypePathGradient);
    W.U32(0);  // boundary as points, no transform
    W.I32(WrapModeClamp);
    W.U32(0xFFFF0000u);
    W.F32(100);
    W.F32(80);
    W.U32(4);
    W.U32(0xFF0000FFu);
    W.U32(0xFF0000FFu);
    W.U32(0xFF00FF00u);
    W.U32(0xFF00FF00u);
    W.U32(4);
    for (float P : {40.f, 20.f, 160.f, 20.f, 160.f, 140.f, 40.f, 140.f}) W.F32(P);
  });
}

// A horizontal linear gradient over (20..180) with blend factors (0 at 0, 1 at 0.5).
void BlendObject(TPlusBuilder& B, uint8_t Id) {
  B.Record(EmfPlusObject, uint16_t(Id | (ObjectTypeBrush << 8)), [](TEmfWriter& W) {
    W.U32(EmfPlusGraphicsVersion);
    W.U32(BrushTypeLinearGradient);
    W.U32(BrushDataBlendFactorsH);
    W.I32(WrapModeTile);
    PutRect(W, 20, 0, 160, 10);
    W.U32(0xFF000000u);
    W.U32(0xFFFFFFFFu);
    W.U32(0);
    W.U32(0);
    // The count covers two lists, all positions first and then all factors. Position 0.5 of a
    // rectangle that starts at 20 and is 160 wide lies at x = 100.
    W.U32(2);
    W.F32(0);
    W.F32(0.5f);
    W.F32(0);
    W.F32(1);
  });
}

std::vector<uint8_t> Bytes(const TMetafile& M) { return M.Data(); }

}  // namespace

TEST(MetafileEmfPlusTextBrush, RegionNodeKindsAreTheCombineModes) {
  struct TRow {
    uint32_t Node;
    bool InAOnly, InBoth, InBOnly;
  };
  const TRow Rows[] = {
      {RegionNodeAnd, false, true, false},        {RegionNodeOr, true, true, true},
      {RegionNodeXor, true, false, true},         {RegionNodeExclude, true, false, false},
      {RegionNodeComplement, false, false, true},
  };
  for (const TRow& Row : Rows) {
    SCOPED_TRACE("node kind " + std::to_string(Row.Node));
    for (bool Clip : {false, true}) {
      TPlusBuilder B;
      RegionObject(B, 3, Row.Node);
      if (Clip) {
        // The flags join the region id in the low byte with the combine mode above it; the record
        // has no body. The black fill that follows covers the page, so what shows is the clip.
        B.Record(EmfPlusSetClipRegion, uint16_t(3 | (CombineModeReplace << 8)), [](TEmfWriter&) {});
        FillRect(B, 0xFF000000u, true, 0, 0, W, H);
      } else {
        B.Record(EmfPlusFillRegion, 0x8000 | 3, [](TEmfWriter& W) { W.U32(0xFF000000u); });
      }
      auto P = Play(B.Finish());
      // The probes tell the areas apart: (30, 30) lies in A alone, (90, 70) in both, (140, 120) in
      // B alone. The last one, (180, 10), lies in neither and stays white for all node kinds.
      EXPECT_EQ(P->GetPixel(30, 30) == clBlack, Row.InAOnly) << (Clip ? "clip" : "fill");
      EXPECT_EQ(P->GetPixel(90, 70) == clBlack, Row.InBoth) << (Clip ? "clip" : "fill");
      EXPECT_EQ(P->GetPixel(140, 120) == clBlack, Row.InBOnly) << (Clip ? "clip" : "fill");
      EXPECT_EQ(P->GetPixel(180, 10), clWhite);
    }
  }
}

TEST(MetafileEmfPlusTextBrush, PathGradientShadesFromCentreToBoundary) {
  TPlusBuilder B;
  PathGradientObject(B, 5);
  // The fill covers the whole page although the boundary is a smaller square, so the probes
  // outside can show that the brush paints nothing there.
  FillRect(B, 5, false, 0, 0, W, H);
  auto P = Play(B.Finish());
  Dump("pathgradient", *P);
  auto Near = [](TColor C, int R, int G, int Bl) {
    return std::abs(GetRValue(C) - R) <= 8 && std::abs(GetGValue(C) - G) <= 8 &&
           std::abs(GetBValue(C) - Bl) <= 8;
  };
  EXPECT_TRUE(Near(P->GetPixel(100, 80), 255, 0, 0));
  EXPECT_TRUE(Near(P->GetPixel(159, 20), 0, 0, 255));    // at a blue corner
  EXPECT_TRUE(Near(P->GetPixel(40, 139), 0, 255, 0));    // at a green one
  // The centre is at y = 80 and the blue edge at y = 20, so y = 50 is 30 of 60 pixels along: half
  // red and half blue.
  EXPECT_TRUE(Near(P->GetPixel(100, 50), 128, 0, 127));  // half-way to the blue edge
  EXPECT_EQ(P->GetPixel(20, 10), clWhite);               // outside the boundary nothing
  EXPECT_EQ(P->GetPixel(180, 150), clWhite);
}

TEST(MetafileEmfPlusTextBrush, BlendFactorsSpreadTheEndColours) {
  TPlusBuilder B;
  BlendObject(B, 7);
  FillRect(B, 7, false, 0, 0, W, H);
  auto P = Play(B.Finish());
  // Black to white by x = 100 (factor 1 at position 0.5), then white to the end.
  EXPECT_LE(GetRValue(P->GetPixel(21, 80)), 6);
  // x = 60 is at position (60 - 20) / 160 = 0.25, half-way to the second factor, so the factor is
  // 0.5 and the grey 128.
  EXPECT_NEAR(GetRValue(P->GetPixel(60, 80)), 128, 6);
  EXPECT_GE(GetRValue(P->GetPixel(101, 80)), 250);
  EXPECT_GE(GetRValue(P->GetPixel(170, 80)), 250);
}

// A brush transform that squeezes a gradient to a sliver across it (as damage or a
// degenerate shading gives) still paints the gradient along it, and leaves the bitmap
// drawable: no error state of the drawing surface is left behind.
TEST(MetafileEmfPlusTextBrush, SqueezedGradientLeavesTheBitmapDrawable) {
  TPlusBuilder B;
  B.Record(EmfPlusObject, uint16_t(4 | (ObjectTypeBrush << 8)), [](TEmfWriter& W) {
    W.U32(EmfPlusGraphicsVersion);
    W.U32(BrushTypeLinearGradient);
    W.U32(BrushDataTransform);
    W.I32(WrapModeTile);
    PutRect(W, 0, 0, 200, 10);
    W.U32(0xFF000000u);
    W.U32(0xFFFFFFFFu);
    W.U32(0);
    W.U32(0);
    // The x scale is 1 and the y scale almost 0, so the matrix nearly collapses across the
    // gradient but not along it. Along x the 200 pixels still run from black to white: x = 10
    // gives about 13 and x = 190 about 242.
    for (float V : {1.0f, 0.0f, 0.0f, -3.7e-9f, 0.0f, 0.0f}) W.F32(V);
  });
  FillRect(B, 4, false, 0, 0, W, H);
  TMetafile M = B.Finish();
  auto P = Play(M);
  EXPECT_LT(GetRValue(P->GetPixel(10, 80)), 30);
  EXPECT_NEAR(GetRValue(P->GetPixel(100, 80)), 128, 8);
  EXPECT_GT(GetRValue(P->GetPixel(190, 80)), 225);
  P->Canvas().FillColorRect(Rect(0, 0, 2, 2), clLime);
  EXPECT_EQ(P->GetPixel(1, 1), clLime);
}

// ---------------------------------------------------------------------------------------
// Damaged text, brush and region records.

namespace {

void FontObject(TPlusBuilder& B, uint8_t Id, uint32_t NameLength) {
  B.Record(EmfPlusObject, uint16_t(Id | (ObjectTypeFont << 8)), [&](TEmfWriter& W) {
    W.U32(EmfPlusGraphicsVersion);
    W.F32(20);
    W.U32(UnitPixel);
    W.I32(0);
    W.U32(0);
    // NameLength is written as given, while the name itself always has five characters. A value
    // other than 5 makes the record contradict its content.
    W.U32(NameLength);
    for (char16_t C : std::u16string(u"Arial")) W.U16(C);
  });
}

void DrawText(TPlusBuilder& B, uint8_t FontId, uint32_t Length) {
  B.Record(EmfPlusDrawString, uint16_t(0x8000 | FontId), [&](TEmfWriter& W) {
    W.U32(0xFF000000u);
    W.U32(0);
    // Length is independent of the five characters written below. The origin at (90, 70) puts the
    // text around the probe pixel (100, 80) of the damage test.
    W.U32(Length);
    PutRect(W, 90, 70, 0, 0);
    for (char16_t C : std::u16string(u"Hello")) W.U16(C);
  });
}

void DriverText(TPlusBuilder& B, uint32_t Count, uint32_t HasMatrix, float Scale) {
  B.Record(EmfPlusDrawDriverString, uint16_t(0x8000 | 1), [&](TEmfWriter& W) {
    W.U32(0xFF000000u);
    W.U32(DriverStringOptionsCmapLookup);
    W.U32(HasMatrix);
    W.U32(Count);
    W.U16(u'H');
    W.U16(u'i');
    for (float V : {90.f, 90.f, 105.f, 90.f}) W.F32(V);
    // HasMatrix and Scale are separate so that a record can announce a matrix and not carry it: a
    // Scale of 0 writes none.
    if (Scale != 0)
      for (float V : {Scale, 0.f, 0.f, Scale, 0.f, 0.f}) W.F32(V);
  });
}

// A brush object with the given body after the version and kind, filled over the page.
void BrushFill(TPlusBuilder& B, uint32_t Kind, const std::function<void(TEmfWriter&)>& Body) {
  // The brush is always object 2 and the fill that uses it comes right after. If the object cannot
  // be made, the fill finds nothing under that id.
  B.Record(EmfPlusObject, uint16_t(2 | (ObjectTypeBrush << 8)), [&](TEmfWriter& W) {
    W.U32(EmfPlusGraphicsVersion);
    W.U32(Kind);
    Body(W);
  });
  FillRect(B, 2, false, 0, 0, W, H);
}

// A region object with the given nodes, filled black.
void RegionFill(TPlusBuilder& B, const std::function<void(TEmfWriter&)>& Nodes) {
  B.Record(EmfPlusObject, uint16_t(3 | (ObjectTypeRegion << 8)), [&](TEmfWriter& W) {
    W.U32(EmfPlusGraphicsVersion);
    W.U32(0);
    Nodes(W);
  });
  B.Record(EmfPlusFillRegion, 0x8000 | 3, [](TEmfWriter& W) { W.U32(0xFF000000u); });
}

// Writes the part that all linear gradients share. The caller must append what its flags announce,
// the matrix first and the blend data after it.
void GradientHead(TEmfWriter& W, uint32_t Flags) {
  W.U32(Flags);
  W.I32(WrapModeTile);
  PutRect(W, 0, 0, 200, 10);
  W.U32(0xFF000000u);
  W.U32(0xFFFFFFFFu);
  W.U32(0);
  W.U32(0);
}

void PathGradientHead(TEmfWriter& W, uint32_t Flags, uint32_t Colours) {
  W.U32(Flags);
  W.I32(WrapModeClamp);
  W.U32(0xFFFF0000u);
  W.F32(100);
  W.F32(80);
  // Just one colour follows, whatever count is given, so a larger count runs past the end of the
  // record.
  W.U32(Colours);
  W.U32(0xFF0000FFu);
}

}  // namespace

// Each new record kind with a count, size or length past its record end, or a value out of
// range: the record is skipped (or the object left unmade, so nothing is drawn with it),
// nothing is read out of bounds, and the bitmap still draws.
TEST(MetafileEmfPlusTextBrush, HostileRecordsAreSkipped) {
  // Skipped is the exact number of records the player reports for the whole file, so damage that
  // spoils both an object and the drawing that uses it still has one fixed expected count.
  struct TRow {
    const char* Name;
    std::function<void(TPlusBuilder&)> Build;
    uint32_t Skipped;
    bool Drawn;  // whether something still reaches the probe pixel
  };
  const TRow Rows[] = {
      {"string: length past the record end",
       [](TPlusBuilder& B) {
         FontObject(B, 1, 5);
         // At two bytes each, 0x40000000 characters need 0x80000000 bytes, while the record holds
         // five characters.
         DrawText(B, 1, 0x40000000u);
       },
       1, false},
      {"string: the font id names no font", [](TPlusBuilder& B) { DrawText(B, 9, 5); }, 1, false},
      {"font: name length past the end",
       [](TPlusBuilder& B) {
         FontObject(B, 1, 200);
         DrawText(B, 1, 5);
       },
       1, false},
      {"font: name length of a huge count",
       [](TPlusBuilder& B) {
         // Doubled to bytes, this count no longer fits in 32 bits: it would wrap to 0xFFFFFFE0.
         FontObject(B, 1, 0xFFFFFFF0u);
         DrawText(B, 1, 5);
       },
       1, false},
      {"driver string: glyph count past the end",
       [](TPlusBuilder& B) {
         FontObject(B, 1, 5);
         DriverText(B, 0x10000000u, 0, 0);
       },
       1, false},
      {"driver string: a matrix announced and missing",
       [](TPlusBuilder& B) {
         FontObject(B, 1, 5);
         DriverText(B, 2, 1, 0);
       },
       1, false},
      {"driver string: a singular matrix",
       [](TPlusBuilder& B) {
         FontObject(B, 1, 5);
         // The determinant would be 1e-60, too small for a float, which makes it 0. Such a matrix
         // has no inverse.
         DriverText(B, 2, 1, 1e-30f);
       },
       1, false},
      {"gradient: interpolation colour count past the end",
       [](TPlusBuilder& B) {
         BrushFill(B, BrushTypeLinearGradient, [](TEmfWriter& W) {
           GradientHead(W, BrushDataPresetColors);
           // A position and a colour take eight bytes, and 0x20000000 times 8 is exactly 2 to the
           // power 32, which would wrap to 0 in 32 bits. The rectangle and end colours before it
           // are complete, so the plain gradient is still painted, a middle grey at x = 100.
           W.U32(0x20000000u);
           W.F32(0);
           W.F32(1);
         });
       },
       0, true},
      {"gradient: blend factors past the end",
       [](TPlusBuilder& B) {
         BrushFill(B, BrushTypeLinearGradient, [](TEmfWriter& W) {
           // The matrix is complete, so the reader gets as far as the blend count. As above, the
           // fill falls back to the two end colours.
           GradientHead(W, BrushDataTransform | BrushDataBlendFactorsH);
           for (float V : {1.f, 0.f, 0.f, 1.f, 0.f, 0.f}) W.F32(V);
           W.U32(0xFFFFFFFFu);
         });
       },
       0, true},
      {"gradient: cut inside its rectangle",
       [](TPlusBuilder& B) {
         BrushFill(B, BrushTypeLinearGradient, [](TEmfWriter& W) {
           // Here the rectangle itself is incomplete, with one of its four numbers present, so
           // unlike the two rows above there is no gradient to fall back on.
           W.U32(0);
           W.I32(0);
           W.F32(0);
         });
       },
       1, false},
      {"texture: the picture cut short",
       [](TPlusBuilder& B) {
         BrushFill(B, BrushTypeTextureFill, [](TEmfWriter& W) {
           W.U32(0);
           W.I32(WrapModeTile);
           W.U32(EmfPlusGraphicsVersion);
           W.U32(1);
           W.I32(8);
           W.I32(8);
           W.I32(0);
           W.U32(0);
           W.U32(1);
           for (uint8_t C : {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 13}) W.U8(C);
         });
       },
       1, false},
      {"texture: raw pixels past the end",
       [](TPlusBuilder& B) {
         BrushFill(B, BrushTypeTextureFill, [](TEmfWriter& W) {
           W.U32(BrushDataTransform);
           W.I32(WrapModeTile);
           for (float V : {2.f, 0.f, 0.f, 2.f, 0.f, 0.f}) W.F32(V);
           W.U32(EmfPlusGraphicsVersion);
           W.U32(1);
           // The announced picture needs 2000 rows of 120000 bytes, 240 million bytes in all, and
           // the record ends without any of them.
           W.I32(30000);
           W.I32(2000);
           W.I32(120000);
           W.U32(PixelFormat32bppARGB);
           W.U32(0);
         });
       },
       1, false},
      {"path gradient: colour count past the end",
       [](TPlusBuilder& B) {
         // 0x3FFFFFFF colours of four bytes make 0xFFFFFFFC, just below the 32-bit limit: the
         // product does not wrap, but adding an offset to it could.
         BrushFill(B, BrushTypePathGradient,
                   [](TEmfWriter& W) { PathGradientHead(W, 0, 0x3FFFFFFFu); });
       },
       1, false},
      {"path gradient: boundary point count past the end",
       [](TPlusBuilder& B) {
         BrushFill(B, BrushTypePathGradient, [](TEmfWriter& W) {
           PathGradientHead(W, 0, 1);
           W.U32(0x1FFFFFFFu);
           W.F32(0);
         });
       },
       1, false},
      {"path gradient: boundary path size past the end",
       [](TPlusBuilder& B) {
         BrushFill(B, BrushTypePathGradient, [](TEmfWriter& W) {
           PathGradientHead(W, BrushDataPath, 1);
           W.U32(0xFFFFFF00u);
           W.U32(EmfPlusGraphicsVersion);
         });
       },
       1, false},
      {"path gradient: a boundary of two points",
       [](TPlusBuilder& B) {
         BrushFill(B, BrushTypePathGradient, [](TEmfWriter& W) {
           PathGradientHead(W, 0, 1);
           // Nothing runs past the record here. The data is complete, but two points enclose no
           // area to shade.
           W.U32(2);
           for (float V : {0.f, 0.f, 200.f, 160.f}) W.F32(V);
         });
       },
       1, false},
      {"region: a combination chain longer than the data",
       [](TPlusBuilder& B) {
         RegionFill(B, [](TEmfWriter& W) {
           // Each of the 40 combinations wants two operands, so 41 end nodes would be needed, and
           // one is there.
           for (int I = 0; I < 40; ++I) W.U32(RegionNodeOr);
           W.U32(RegionNodeInfinite);
         });
       },
       0, false},
      {"region: right operands nested past the depth cap",
       [](TPlusBuilder& B) {
         RegionFill(B, [](TEmfWriter& W) {
           // This tree is complete: each right operand is the next combination. An infinite area
           // intersected with itself would paint the whole page, so a white probe pixel shows that
           // the depth was refused.
           for (int I = 0; I < 40; ++I) {
             W.U32(RegionNodeAnd);
             W.U32(RegionNodeInfinite);
           }
           W.U32(RegionNodeInfinite);
         });
       },
       0, false},
      {"region: a path node's size past the end",
       [](TPlusBuilder& B) {
         RegionFill(B, [](TEmfWriter& W) {
           W.U32(RegionNodePath);
           // The size claims almost 2 GB of path data, of which four bytes are present.
           W.U32(0x7FFFFFF0u);
           W.U32(EmfPlusGraphicsVersion);
         });
       },
       0, false},
      {"region: an unknown node kind",
       [](TPlusBuilder& B) { RegionFill(B, [](TEmfWriter& W) { W.U32(0x10000009u); }); }, 0, false},
      {"region clip: no region behind the id",
       [](TPlusBuilder& B) {
         // No object 12 is ever made. The clip record is skipped and the clip stays as it was, so
         // the black fill after it reaches the probe pixel.
         B.Record(EmfPlusSetClipRegion, uint16_t(12 | (CombineModeIntersect << 8)),
                  [](TEmfWriter&) {});
         FillRect(B, 0xFF000000u, true, 0, 0, W, H);
       },
       1, true},
  };
  for (const TRow& Row : Rows) {
    SCOPED_TRACE(Row.Name);
    TPlusBuilder B;
    Row.Build(B);
    TMetafile M = B.Finish();
    auto P = White();
    // Called directly because Play would fail on a skipped record.
    TPlayResult R = PlayMetafile(M, P->Canvas(), Rect(0, 0, W, H));
    EXPECT_EQ(R.Skipped, Row.Skipped);
    EXPECT_EQ(P->GetPixel(100, 80) != clWhite, Row.Drawn);
    P->Canvas().FillColorRect(Rect(0, 0, 2, 2), clLime);
    EXPECT_EQ(P->GetPixel(1, 1), clLime);
  }
}

// ---------------------------------------------------------------------------------------
// Damaged files of every new kind: fields and truncation.

namespace {

// One file with every new record kind: font, string format, string, driver string,
// gradient with colours, texture, region fill, region clip, path gradient, blend factors.
std::vector<uint8_t> SampleNew() {
  // The page is kept small because the damage test plays this file again for each altered offset
  // and value.
  TMetafile Rec;
  Rec.SetWidth(60);
  Rec.SetHeight(45);
  auto Img = std::make_unique<TGPBitmap>(2, 2);
  {
    TGPMetafileGraphics G(Rec, EmfTypeEmfPlusOnly);
    TGPFont F("Arial", 9, FontStyleBold, UnitPoint);
    TGPSolidBrush Ink(0xFF000000u);
    G.DrawString(u"Ab\ncd", F, TGPPointF{1, 1}, nullptr, Ink);
    uint16_t Glyphs[2] = {36, 37};
    TGPPointF P[2] = {{5, 30}, {15, 30}};
    TGPMatrix M(1, 0, 0.2f, 1, 0, 0);
    G.DrawDriverString(Glyphs, 2, F, Ink, P, 0, &M);
    TGPLinearGradientBrush L(TGPPointF{0, 0}, TGPPointF{30, 10}, 0xFF0000FFu, 0xFF00FF00u);
    TGPColor C[3] = {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu};
    float Pos[3] = {0, 0.5f, 1};
    L.SetInterpolationColors(C, Pos, 3);
    TGPTextureBrush T(*Img, WrapModeTileFlipXY);
    T.ScaleTransform(2, 3);
    TGPRegion R(TGPRectF{2, 2, 30, 20});
    TGPGraphicsPath E;
    E.AddEllipse(10, 10, 30, 20);
    R.Exclude(TGPRegion(E));
    G.FillRegion(L, R);
    // Before this the clip is unlimited, so the xor leaves everything outside R, and the texture
    // fill below shows there.
    G.SetClip(R, CombineModeXor);
    G.FillRectangle(T, 0, 0, 60, 45);
  }
  std::vector<uint8_t> D = Rec.Data();
  // The hand-made kinds follow as a second comment before the end record.
  TPlusBuilder B;
  PathGradientObject(B, 5);
  FillRect(B, 5, false, 0, 0, 60, 45);
  BlendObject(B, 7);
  FillRect(B, 7, false, 0, 0, 60, 45);
  RegionObject(B, 3, RegionNodeXor);
  B.Record(EmfPlusFillRegion, 0x8000 | 3, [](TEmfWriter& W) { W.U32(0xFF000000u); });
  // This file is made with the full test size, but its header is dropped in the splice, so the
  // size of the first file holds for the result.
  std::vector<uint8_t> Extra = Bytes(B.Finish());
  // Both files: header, comments, EOF. Splice the second's comments before the first's EOF.
  auto LastRecord = [](const std::vector<uint8_t>& F) {
    size_t Last = 0;
    // Each record overwrites Last and the callback returns true to go on, so the offset left at
    // the end is that of the final record.
    EnumEmfRecords(F.data(), F.size(),
                   [&](const TEmfRecord& R) { return Last = size_t(R.Data - F.data()), true; });
    return Last;
  };
  TEmfReader R2(Extra.data(), Extra.size());
  R2.Seek(4);
  // The header's own size is also the offset of the record after it, where the comments of the
  // second file begin.
  size_t Header2 = R2.U32();
  size_t Eof1 = LastRecord(D), Eof2 = LastRecord(Extra);
  std::vector<uint8_t> Out(D.begin(), D.begin() + Eof1);
  Out.insert(Out.end(), Extra.begin() + Header2, Extra.begin() + Eof2);
  Out.insert(Out.end(), D.begin() + Eof1, D.end());
  // The header states the length of the file in bytes at offset 48 and its number of records at
  // 52. Both changed with the splice and are counted again from the result.
  uint32_t Total = uint32_t(Out.size()), Count = 0;
  EnumEmfRecords(Out.data(), Out.size(), [&](const TEmfRecord&) { return ++Count, true; });
  std::memcpy(&Out[48], &Total, 4);
  std::memcpy(&Out[52], &Count, 4);
  return Out;
}

void PlayBytes(const std::vector<uint8_t>& Bytes) {
  TMetafile M;
  TBitmap B(60, 45, pf32bit);
  // A file that is refused on loading is an accepted outcome; there is then nothing more to check.
  if (!LoadAndPlay(Bytes, M, B)) return;
  // The canvas still draws after a damaged file.
  B.Canvas().FillColorRect(Rect(0, 0, 2, 2), clLime);
  ASSERT_EQ(B.GetPixel(1, 1), clLime);
}

}  // namespace

TEST(MetafileEmfPlusTextBrush, SampleOfNewKindsPlaysWhole) {
  std::vector<uint8_t> D = SampleNew();
  TMetafile M;
  M.LoadFromBytes(D.data(), D.size());
  TBitmap B(60, 45, pf32bit);
  TPlayResult R = PlayMetafile(M, B.Canvas(), Rect(0, 0, 60, 45));
  EXPECT_EQ(R.Skipped, 0u);
  // All records must have been played, not just none skipped. This gives the damage test below a
  // sound file to start from.
  EXPECT_EQ(R.Records, M.Records().size());
}

TEST(MetafileEmfPlusTextBrush, HostileFieldsAndTruncation) {
  std::vector<uint8_t> D = SampleNew();
  // Counts, sizes, lengths, ids and coordinates alike, at every two-byte offset.
  const uint32_t Values[] = {0xFFFFFFFFu, 0x7FFFFFFFu, 0x8000u, 0u, 0x10000003u, 0x4000u};
  // The first 108 bytes, the header, stay as they are, so the damage falls on the records behind
  // it. Steps of two reach 16-bit fields such as type and flags as well as the 32-bit ones.
  for (size_t Off = 108; Off + 4 <= D.size(); Off += 2)
    for (uint32_t V : Values) {
      std::vector<uint8_t> X = D;
      Put32(X, Off, V);
      SCOPED_TRACE("offset " + std::to_string(Off) + " = " + std::to_string(V));
      PlayBytes(X);
    }
  // Cutting starts right after the header and grows by three bytes, so cuts fall inside fields as
  // well as between them.
  for (size_t N = 108; N < D.size(); N += 3)
    PlayBytes(std::vector<uint8_t>(D.begin(), D.begin() + N));
  // A fixed seed makes a failing round repeatable.
  std::mt19937 Rng(7122026);
  for (int I = 0; I < 300; ++I) {
    std::vector<uint8_t> X = D;
    // One to eight bytes are replaced by random ones in each round, so several fields can be wrong
    // at once.
    int Flips = 1 + int(Rng() % 8);
    for (int F = 0; F < Flips; ++F) X[108 + Rng() % (X.size() - 108)] = uint8_t(Rng());
    PlayBytes(X);
  }
}

// LibreOffice reads our text, gradient and region records as we play them (it draws no
// texture brushes, so they are left out here).
TEST(MetafileEmfPlusTextBrush, LibreOfficeReadsTheNewRecords) {
  if (!HaveSoffice())
    GTEST_SKIP() << "soffice (LibreOffice) is not installed; scripts/install-deps.sh installs it";
  auto Scene = [](TGPGraphics& G) {
    G.SetSmoothingMode(SmoothingModeAntiAlias);
    TGPLinearGradientBrush L(TGPPointF{10, 10}, TGPPointF{90, 10}, 0xFFE00000u, 0xFF0000E0u);
    TGPColor C[3] = {0xFFE00000u, 0xFF00C000u, 0xFF0000E0u};
    float P[3] = {0, 0.5f, 1};
    L.SetInterpolationColors(C, P, 3);
    G.FillRectangle(L, 10, 10, 80, 50);
    // Both points have the same x, so this gradient runs straight down, beside the horizontal one
    // above it.
    TGPLinearGradientBrush Down(TGPPointF{0, 10}, TGPPointF{0, 60}, 0xFF00A0A0u, 0xFFFFFF00u);
    G.FillEllipse(Down, 110, 10, 72, 48);
    TGPRegion R(TGPRectF{10, 80, 80, 60});
    R.Exclude(TGPRegion(TGPRectF{30, 95, 40, 30}));
    TGPSolidBrush Blue(0xFF2040A0u);
    G.FillRegion(Blue, R);
    TGPFont F("Arial", 20, FontStyleBold, UnitPixel);
    TGPSolidBrush Ink(0xFF000000u);
    G.DrawString(u"Text", F, TGPPointF{110, 90}, nullptr, Ink);
    uint16_t Run[3] = {u'R', u'u', u'n'};
    TGPPointF At[3] = {{110, 140}, {125, 140}, {138, 140}};
    G.DrawDriverString(Run, 3, F, Ink, At, DriverStringOptionsCmapLookup, nullptr);
  };
  TMetafile M;
  M.SetWidth(W);
  M.SetHeight(H);
  {
    TGPMetafileGraphics G(M, EmfTypeEmfPlusDual);
    Scene(G);
  }
  TTempDir Dir;
  M.SaveToFile(Dir.File("kinds.emf"));
  TBitmap Page;
  ASSERT_TRUE(SofficePicture(Dir, Dir.File("kinds.emf"), Page));
  auto Ours = Play(M);
  auto Theirs = AlignTo(Page, *Ours);
  Dump("lo_ours", *Ours);
  Dump("lo_theirs", *Theirs);
  // These are the same wide bounds as in the other LibreOffice comparison, as text and edges are
  // drawn by a different renderer.
  EXPECT_LT(MeanDiff(*Theirs, *Ours), 8);
  EXPECT_LT(BlockDiff(*Theirs, *Ours, 16), 60);
}

// Containers: one with rectangles maps its source rectangle (in the unit its flags give)
// onto its destination; one without maps its space as the transform in force where it
// began; inside either, the world transform set anew is combined with the container's, and
// after its end the transform before it holds again.
TEST(MetafileEmfPlusTextBrush, ContainersPlaceWhatTheyHold) {
  struct TCase {
    const char* What;
    std::function<void(TPlusBuilder&)> Open;  // up to and with the container's begin
    float Scale, FillW, FillH;                // inside: the world transform's scale, the fill
    TRect Red;                                // where the red fill inside lands
    TRect Blue;                               // where the blue fill after the end lands
  };
  auto Translate = [](TPlusBuilder& B, uint16_t Type, float Dx, float Dy, float S) {
    // The record type is a parameter, and S stands on both diagonal places of the matrix, so the
    // same helper sets a translation, a scale or both.
    B.Record(Type, 0, [=](TEmfWriter& W) {
      for (float V : {S, 0.f, 0.f, S, Dx, Dy}) W.F32(V);
    });
  };
  const TCase Cases[] = {
      {"rectangles in pixels",
       [](TPlusBuilder& B) {
         // The container maps 40 x 20 onto 80 x 40, a scale of 2, and the world transform inside
         // doubles it again. The 20 x 10 fill becomes 80 x 40 at (40, 30) and fills the
         // destination exactly.
         B.Record(EmfPlusBeginContainer, uint16_t(UnitPixel << 8), [](TEmfWriter& W) {
           PutRect(W, 40, 30, 80, 40);
           PutRect(W, 0, 0, 40, 20);
           W.U32(1);
         });
       },
       2, 20, 10, TRect(40, 30, 120, 70), TRect(0, 60, 10, 70)},
      {"rectangles in inches",
       [](TPlusBuilder& B) {
         // One inch is 96 pixels and is mapped onto 30, so the fill of 96 x 96 comes out as 30 x
         // 30 at (10, 100).
         B.Record(EmfPlusBeginContainer, uint16_t(UnitInch << 8), [](TEmfWriter& W) {
           PutRect(W, 10, 100, 30, 30);
           PutRect(W, 0, 0, 1, 1);
           W.U32(1);
         });
       },
       1, 96, 96, TRect(10, 100, 40, 130), TRect(0, 60, 10, 70)},
      {"no parameters under a translation",
       [&](TPlusBuilder& B) {
         // The translation is set before the container begins. Inside, the scale of 2 makes the
         // fill 40 x 20, still placed at (100, 20). After the end the translation holds again and
         // moves the blue square from (0, 60) to (100, 80).
         Translate(B, EmfPlusSetWorldTransform, 100, 20, 1);
         B.Record(EmfPlusBeginContainerNoParams, 0, [](TEmfWriter& W) { W.U32(1); });
       },
       2, 20, 10, TRect(100, 20, 140, 40), TRect(100, 80, 110, 90)},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.What);
    TPlusBuilder B;
    C.Open(B);
    // Inside: a world transform set anew, then the red fill (in inches, a square inch is
    // 96 pixels of the container's space).
    Translate(B, EmfPlusSetWorldTransform, 0, 0, C.Scale);
    FillRect(B, 0xFFFF0000u, true, 0, 0, C.FillW, C.FillH);
    // The id 1 is the one the container was begun with, which is how the end finds the state to
    // bring back.
    B.Record(EmfPlusEndContainer, 0, [](TEmfWriter& W) { W.U32(1); });
    FillRect(B, 0xFF0000FFu, true, 0, 60, 10, 10);
    auto P = Play(B.Finish());
    const TRect& R = C.Red;
    // The probes just outside are taken at the middle of each side. Together with the two inner
    // corners they show that the red area has the right size as well as the right place.
    const int Mx = (R.Left + R.Right) / 2, My = (R.Top + R.Bottom) / 2;
    EXPECT_EQ(P->GetPixel(R.Left + 1, R.Top + 1), clRed);
    EXPECT_EQ(P->GetPixel(R.Right - 2, R.Bottom - 2), clRed);
    EXPECT_EQ(P->GetPixel(R.Left - 2, My), clWhite);
    EXPECT_EQ(P->GetPixel(R.Right + 1, My), clWhite);
    EXPECT_EQ(P->GetPixel(Mx, R.Top - 2), clWhite);
    EXPECT_EQ(P->GetPixel(Mx, R.Bottom + 1), clWhite);
    EXPECT_EQ(P->GetPixel(C.Blue.Left + 5, C.Blue.Top + 5), clBlue);
  }
}
