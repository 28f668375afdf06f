// Damaged metafiles: wrong record sizes, counts past the end, offsets outside their record,
// cut files and random damage. The player draws what it can and never reads out of
// bounds (the sanitizers watch every case).
#include <gtest/gtest.h>

#include <random>
#include <tuple>

#include "metafile_damage_util.h"
#include "metafile_test_util.h"
#include "platform/metafile/EmfFormat.h"
#include "platform/metafile/GPMetafileGraphics.h"
#include "platform/metafile/Metafile.h"
#include "platform/metafile/MetafileCanvas.h"
#include "platform/metafile/MetafilePlayer.h"

using namespace vellumo;
using namespace vellumo::test;

namespace {

// A metafile with one record of nearly every kind we write.
std::vector<uint8_t> Sample() {
  TMetafile M;
  M.SetWidth(120);
  M.SetHeight(90);
  TBitmap Pic(3, 2, pf24bit);
  Pic.SetPixel(0, 0, clRed);
  TBitmap Alpha(2, 2, pf32bit);
  {
    // The canvas has its own block so that it is gone before M.Data() is read; Pic and Alpha are
    // declared outside and outlive it.
    TMetafileCanvas C(M);
    C.SetMapMode(MM_ANISOTROPIC);
    C.SetWindowExtEx(120, 90);
    C.SetViewportExtEx(120, 90);
    C.Brush().SetColor(clYellow);
    C.Rectangle(1, 1, 50, 40);
    TPoint P[4] = {{1, 1}, {60, 5}, {30, 70}, {2, 60}};
    C.Polygon(P, 4);
    int32_t Counts[2] = {2, 2};
    C.PolyPolyline(P, Counts, 2);
    C.PolyBezier(P, 4);
    C.Brush().SetBitmap(&Pic);
    C.Ellipse(10, 10, 80, 60);
    C.Brush().SetBitmap(nullptr);
    C.Pen().SetWidth(4);
    C.Pen().SetStyle(psUserStyle);
    C.Pen().SetUserStyle({4, 2});
    C.Pie(0, 0, 50, 50, 50, 25, 25, 0);
    C.SaveDC();
    TRegion R(Rect(5, 5, 40, 40));
    C.ExtSelectClipRgn(&R, RGN_COPY);
    C.FillRgn(R);
    C.RestoreDC(-1);
    // A shear with a shift: x' = x + 3 and y' = 0.2x + y + 4, so the text at (5, 50) starts at (8,
    // 55).
    TXForm X{1, 0.2f, 0, 1, 3, 4};
    C.SetWorldTransform(X);
    C.TextOut(5, 50, u"Text");
    C.StretchDraw(Rect(60, 50, 100, 80), Pic);
    C.AlphaBlend(70, 10, 20, 20, Alpha, 0, 0, 2, 2, 128, AC_SRC_ALPHA);
    C.FillRect(Rect(100, 0, 120, 20));
    C.BeginPath();
    C.MoveTo(1, 1);
    C.LineTo(30, 30);
    C.EndPath();
    C.StrokePath();
  }
  return M.Data();
}

// A placeable WMF written record by record.
class TWmfBuilder {
 public:
  // Sizes count 16-bit words: three for the size and function fields, one per argument, and the
  // tail rounded up. One argument with a six-byte tail gives 3 + 1 + 3 = 7 words.
  void Record(uint16_t Func, std::vector<int16_t> Args, const std::vector<uint8_t>& Tail = {}) {
    size_t Words = 3 + Args.size() + (Tail.size() + 1) / 2;
    Put32(uint32_t(Words));
    Put16(Func);
    for (int16_t A : Args) Put16(uint16_t(A));
    FBody.insert(FBody.end(), Tail.begin(), Tail.end());
    // Pads an odd tail so that the bytes written match the rounded-up word count and the next
    // record starts where this one's size says.
    if (Tail.size() % 2) FBody.push_back(0);
  }
  // Call it once, after the last Record, since it appends the closing record to FBody. A 22-byte
  // placeable header and an 18-byte WMF header come before the body, so records begin at byte 40.
  std::vector<uint8_t> Finish(int16_t W, int16_t H, uint16_t Inch) {
    Record(0, {});
    std::vector<uint8_t> Out;
    auto P16 = [&](uint16_t V) { Out.push_back(uint8_t(V)); Out.push_back(uint8_t(V >> 8)); };
    auto P32 = [&](uint32_t V) { P16(uint16_t(V)); P16(uint16_t(V >> 16)); };
    P32(0x9AC6CDD7);
    P16(0);
    P16(0), P16(0), P16(uint16_t(W)), P16(uint16_t(H));
    P16(Inch);
    P32(0);
    P16(0);
    P16(1), P16(9), P16(0x300), P32(uint32_t(9 + FBody.size() / 2)), P16(8), P32(64), P16(0);
    Out.insert(Out.end(), FBody.begin(), FBody.end());
    return Out;
  }

 private:
  void Put16(uint16_t V) { FBody.push_back(uint8_t(V)); FBody.push_back(uint8_t(V >> 8)); }
  void Put32(uint32_t V) { Put16(uint16_t(V)); Put16(uint16_t(V >> 16)); }
  std::vector<uint8_t> FBody;
};

// A WMF of 100 x 80 units at 96 per inch with one record of each kind the converter reads.
std::vector<uint8_t> SampleWmf() {
  TWmfBuilder B;
  B.Record(0x020B, {0, 0});                      // window origin
  // Parameters are stored last first: {80, 100} is height 80, width 100, and the rectangle below
  // is bottom, right, top, left. Polygon points keep their x, y order.
  B.Record(0x020C, {80, 100});                   // window extent
  B.Record(0x02FA, {0, 1, 0, 0x0000, 0x00FF});   // pen: solid, blue
  // Objects are numbered in the order of their creation: pen 0, brush 1, font 2. Moving a creating
  // record changes what the selections pick.
  B.Record(0x012D, {0});
  B.Record(0x02FC, {0, 0x00FF, 0x0000, 0});      // brush: solid red
  B.Record(0x012D, {1});
  B.Record(0x041B, {40, 50, 10, 10});            // rectangle 10,10 - 50,40
  B.Record(0x0324, {3, 60, 10, 90, 10, 75, 40}); // polygon
  B.Record(0x0538, {2, 3, 3, 10, 50, 30, 50, 20, 70, 40, 50, 60, 50, 50, 70});
  B.Record(0x001E, {});
  B.Record(0x0416, {80, 100, 45, 0});            // clip
  B.Record(0x0418, {78, 98, 45, 60});            // ellipse
  B.Record(0x0127, {-1});
  std::vector<uint8_t> Face = {'A', 'r', 'i', 'a', 'l', 0};
  B.Record(0x02FB, {-12, 0, 0, 0, 400, 0, 0, 0, 0}, Face);
  B.Record(0x012D, {2});
  B.Record(0x0521, {2}, {'H', 'i', 70, 0, 5, 0});  // text "Hi" at (5, 70)
  B.Record(0x0A32, {60, 5, 2, 0}, {'O', 'K', 6, 0, 6, 0});
  // A 2 x 2 24-bit DIB stretched to 20 x 20.
  std::vector<uint8_t> Dib = {40, 0, 0, 0, 2, 0, 0, 0, 2, 0, 0, 0, 1, 0, 24, 0, 0, 0, 0, 0, 16, 0, 0, 0,
                              0,  0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                              255, 0, 0, 0, 255, 0, 0, 0, 0, 0, 255, 255, 255, 255, 0, 0};
  // The raster operation 0x00CC0020, a plain copy, comes low word first, and the last two words
  // are the target's top and left. DIB rows run bottom up, so the first pixel stored, a blue one,
  // lands bottom left.
  B.Record(0x0B41, {0x0020, 0x00CC, 2, 2, 0, 0, 20, 20, 55, 75}, Dib);
  B.Record(0x01F0, {1});
  return B.Finish(100, 80, 96);
}

// A dual EMF+ file with paths, pens, gradient and texture brushes, an image, text, regions,
// clips and saved states.
std::vector<uint8_t> SamplePlus() {
  TMetafile M;
  M.SetWidth(60);
  M.SetHeight(45);
  TGPBitmap Img(2, 2);
  {
    TGPMetafileGraphics G(M, EmfTypeEmfPlusDual);
    TGPSolidBrush Red(0xFFFF0000u);
    G.FillRectangle(Red, 1, 1, 20, 10);
    TGPLinearGradientBrush Grad(TGPPointF{0, 0}, TGPPointF{30, 0}, 0xFF0000FFu, 0xFF00FF00u);
    G.FillEllipse(Grad, 20, 5, 30, 20);
    TGPPen Pen(0xFF000000u, 2);
    float Dash[2] = {2, 1};
    Pen.SetDashPattern(Dash, 2);
    G.DrawLine(Pen, 0, 40, 60, 0);
    TGPGraphicsState S = G.Save();
    G.RotateTransform(10);
    TGPGraphicsPath P;
    P.AddEllipse(5, 5, 30, 30);
    G.SetClip(P, CombineModeIntersect);
    G.DrawImage(Img, 10, 10, 20, 20);
    G.Restore(S);
    TGPFont F("Arial", 8, FontStyleItalic, UnitPoint);
    G.DrawString(u"Ab", F, TGPPointF{2, 30}, nullptr, Red);
    uint16_t Glyphs[2] = {36, 37};
    TGPPointF At[2] = {{30, 40}, {38, 40}};
    TGPMatrix Slant(1, 0, 0.3f, 1, 0, 0);
    // Flags of 0 make the values glyph indices, not characters, each placed at its own point of
    // At.
    G.DrawDriverString(Glyphs, 2, F, Grad, At, 0, &Slant);
    TGPTextureBrush Tex(Img, WrapModeTileFlipX);
    Tex.ScaleTransform(3, 2);
    TGPRegion Rg(TGPRectF{5, 5, 40, 30});
    Rg.Xor(TGPRegion(P));
    G.FillRegion(Tex, Rg);
    G.SetClip(Rg, CombineModeExclude);
    G.SetPageUnit(UnitPoint);
    G.SetPageScale(0.5f);
  }
  return M.Data();
}

void PlayBytes(const std::vector<uint8_t>& Bytes) {
  TMetafile M;
  TBitmap B(60, 45, pf32bit);
  // A refused file counts as a pass. LoadAndPlay catches EMetafileError only, so another exception
  // escapes and fails the test.
  if (!LoadAndPlay(Bytes, M, B)) return;
  M.EnumRecords([](const TEmfRecord&) { return true; });
  // The canvas still draws after a damaged file.
  B.Canvas().FillColorRect(Rect(0, 0, 2, 2), clLime);
  ASSERT_EQ(B.GetPixel(1, 1), clLime);
}

}  // namespace

TEST(MetafileHostile, SampleIsWhole) {
  std::vector<uint8_t> D = Sample();
  TMetafile M;
  M.LoadFromBytes(D.data(), D.size());
  TBitmap B(120, 90, pf32bit);
  TPlayResult R = PlayMetafile(M, B.Canvas(), Rect(0, 0, 120, 90));
  // The baseline for the damage tests: if the player skipped or did not know a record of the whole
  // sample, damaging that record would test little.
  EXPECT_EQ(R.Skipped, 0u);
  EXPECT_EQ(R.Unknown, 0u);
  EXPECT_EQ(R.Records, M.Records().size());
}

// Every four-byte field of every record (past the record header) set to values that are
// too large, negative or zero: counts, offsets, sizes, handles and coordinates alike.
TEST(MetafileHostile, EveryFieldOfEveryRecord) {
  std::vector<uint8_t> D = Sample();
  std::vector<std::tuple<size_t, size_t, uint32_t>> Records;  // start, size, type
  EnumEmfRecords(D.data(), D.size(), [&](const TEmfRecord& R) {
    // R.Data points into D, so the difference is the record's offset, which holds for each copy X
    // as well.
    Records.emplace_back(size_t(R.Data - D.data()), R.Size, R.Type);
    return true;
  });
  // Guards against a walk that finds too little, with which the loops below would pass without
  // testing much.
  ASSERT_GT(Records.size(), 20u);
  const uint32_t Values[] = {0xFFFFFFFFu, 0x7FFFFFFFu, 0x80000000u, 0u, 0x10000u};
  for (auto [Start, Size, Type] : Records) {
    // Fields after the type; the first 160 bytes (bitmaps' pixels need no turn).
    for (size_t Off = 4; Off < std::min<size_t>(Size, 160); Off += 4)
      for (uint32_t V : Values) {
        std::vector<uint8_t> X = D;
        Put32(X, Start + Off, V);
        SCOPED_TRACE("record of type " + std::to_string(Type) + " at " + std::to_string(Start) + ", field " +
                     std::to_string(Off) + " = " + std::to_string(V));
        PlayBytes(X);
      }
  }
}

TEST(MetafileHostile, EmfPlusFieldsAndTruncation) {
  std::vector<uint8_t> D = SamplePlus();
  // Bounds the running time: at 8000 bytes the loops below would already play nearly 20,000
  // damaged files and some 2,600 cut ones.
  ASSERT_LT(D.size(), 8000u);
  const uint32_t Values[] = {0xFFFFFFFFu, 0x7FFFFFFFu, 0x8000u, 0u, 0x4008u};
  // Starts behind the 108-byte EMF header. Steps of two bytes also hit 16-bit fields, and values
  // that straddle two neighbouring fields.
  for (size_t Off = 108; Off + 4 <= D.size(); Off += 2)
    for (uint32_t V : Values) {
      std::vector<uint8_t> X = D;
      Put32(X, Off, V);
      SCOPED_TRACE("offset " + std::to_string(Off));
      // Printed before the play, so that if the process dies the last line names the case; the
      // scoped trace appears only with a failed check.
      if (std::getenv("VELLUMO_TRACE")) fprintf(stderr, "offset %zu value %x\n", Off, V);
      PlayBytes(X);
    }
  for (size_t N = 108; N < D.size(); N += 3) PlayBytes(std::vector<uint8_t>(D.begin(), D.begin() + N));
}

TEST(MetafileHostile, TruncatedAndHeaderDamage) {
  std::vector<uint8_t> D = Sample();
  // Every length up to 200 is tried, the empty file included, which covers the header and the
  // start of the records. After that, steps of 7 let the cuts fall at each alignment within a
  // four-byte field.
  for (size_t N = 0; N < D.size(); N += (N < 200 ? 1 : 7)) {
    std::vector<uint8_t> X(D.begin(), D.begin() + N);
    PlayBytes(X);
  }
  struct TCase {
    const char* Name;
    // Byte offset in the file, which is also the offset in the header record, as that starts at 0.
    // The 32-bit write at 56 sets the 16-bit handle count to 65535 and the reserved word after it
    // to 0.
    size_t At;
    uint32_t Value;
  };
  const TCase Cases[] = {
      {"frame right before left", 32, 0x80000000u},
      {"frame bottom huge", 36, 0x7FFFFFFFu},
      {"device width zero", 72, 0},
      {"millimetres zero", 80, 0},
      {"millimetres negative", 84, 0xFFFFFFFFu},
      {"header size past the end", 4, 0x00FFFFF0u},
      {"header size not a multiple of 4", 4, 109},
      {"handle count huge", 56, 0xFFFFu},
      {"description past the end", 64, 0x7FFFFFF0u},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    std::vector<uint8_t> X = D;
    Put32(X, C.At, C.Value);
    PlayBytes(X);
  }
}

TEST(MetafileHostile, EnumerationStopsAtABadRecord) {
  std::vector<uint8_t> D = Sample();
  // The second record's size runs past the end: enumeration gives the header only.
  TEmfReader R(D.data(), D.size());
  // The header's own size, at byte 4, is also where the second record starts. Giving that record
  // the size of the whole file makes it end Second bytes too far.
  R.Seek(4);
  size_t Second = R.U32();
  Put32(D, Second + 4, uint32_t(D.size()));
  TMetafile M;
  // Loading must still succeed here: the damage is expected to show in the walk, not as an
  // EMetafileError.
  M.LoadFromBytes(D.data(), D.size());
  std::vector<TEmfRecord> Recs;
  // The callback never asks to stop, so false can only come from the bad record.
  EXPECT_FALSE(M.EnumRecords([&](const TEmfRecord& X) {
    Recs.push_back(X);
    return true;
  }));
  EXPECT_EQ(Recs.size(), 1u);
  // A size of zero would never advance: it ends the walk too.
  Put32(D, Second + 4, 0);
  M.LoadFromBytes(D.data(), D.size());
  EXPECT_EQ(M.Records().size(), 1u);
}

TEST(MetafileHostile, WmfSampleConvertsAndPlays) {
  std::vector<uint8_t> D = SampleWmf();
  TMetafile M;
  M.LoadFromBytes(D.data(), D.size());
  EXPECT_TRUE(M.GetFromWmf());
  EXPECT_EQ(M.GetInch(), 96);
  EXPECT_EQ(M.GetWidth(), 100);
  EXPECT_EQ(M.GetHeight(), 80);
  TBitmap B(100, 80, pf32bit);
  B.Canvas().FillColorRect(Rect(0, 0, 100, 80), clWhite);
  TPlayResult R = PlayMetafile(M, B.Canvas(), Rect(0, 0, 100, 80));
  EXPECT_EQ(R.Skipped, 0u);
  EXPECT_EQ(B.GetPixel(30, 25), clRed);    // inside the rectangle
  EXPECT_EQ(B.GetPixel(10, 25), clBlue);   // its pen
  EXPECT_EQ(B.GetPixel(75, 30), clRed);    // the polygon
  EXPECT_EQ(B.GetPixel(62, 44), clWhite);  // above the clip nothing of the ellipse
  // Taken left of x = 75, where the bitmap drawn later begins to cover the ellipse.
  EXPECT_EQ(B.GetPixel(70, 62), clRed);    // the ellipse inside the clip
  // The bitmap covers 75,55 - 95,75, so each of its four pixels becomes a 10 x 10 block; this one
  // spans x 75 to 84 and y 65 to 74.
  EXPECT_EQ(B.GetPixel(78, 72), clBlue);   // the bitmap's bottom-left pixel
  EXPECT_EQ(B.GetPixel(92, 58), clWhite);  // its top-right pixel
}

TEST(MetafileHostile, WmfEveryFieldAndTruncation) {
  std::vector<uint8_t> D = SampleWmf();
  // WMF fields are mostly 16 bits wide, so the middle values put an extreme into both halves:
  // 32767 twice, then -32768 twice.
  const uint32_t Values[] = {0xFFFFFFFFu, 0x7FFF7FFFu, 0x80008000u, 0u};
  for (size_t Off = 0; Off + 4 <= D.size(); Off += 2)
    for (uint32_t V : Values) {
      std::vector<uint8_t> X = D;
      Put32(X, Off, V);
      SCOPED_TRACE("offset " + std::to_string(Off));
      PlayBytes(X);
    }
  for (size_t N = 0; N < D.size(); ++N) PlayBytes(std::vector<uint8_t>(D.begin(), D.begin() + N));
}

TEST(MetafileHostile, DeterministicRandomDamage) {
  std::vector<uint8_t> D = Sample();
  // The standard fixes the output of mt19937 for a seed, and plain % is used instead of a
  // distribution, whose results differ between libraries. All three loops draw from this one
  // generator, so a change to an earlier loop alters the damage in the later ones.
  std::mt19937 Rng(20261212);
  for (int I = 0; I < 300; ++I) {
    std::vector<uint8_t> X = D;
    int Flips = 1 + int(Rng() % 8);
    for (int F = 0; F < Flips; ++F) X[108 + Rng() % (X.size() - 108)] = uint8_t(Rng());
    // About one case in four is cut as well, to between 108 bytes and one less than the full size,
    // so the header stays whole.
    if (Rng() % 4 == 0) X.resize(108 + Rng() % (X.size() - 108));
    PlayBytes(X);
  }
  std::vector<uint8_t> P = SamplePlus();
  for (int I = 0; I < 300; ++I) {
    std::vector<uint8_t> X = P;
    int Flips = 1 + int(Rng() % 8);
    for (int F = 0; F < Flips; ++F) X[108 + Rng() % (X.size() - 108)] = uint8_t(Rng());
    PlayBytes(X);
  }
  std::vector<uint8_t> W = SampleWmf();
  for (int I = 0; I < 300; ++I) {
    std::vector<uint8_t> X = W;
    int Flips = 1 + int(Rng() % 8);
    // The first 40 bytes are the two headers that Finish writes; only the records behind them are
    // damaged here.
    for (int F = 0; F < Flips; ++F) X[40 + Rng() % (X.size() - 40)] = uint8_t(Rng());
    PlayBytes(X);
  }
}
