// Damaged metafiles: wrong record sizes, counts past the end, offsets outside their record,
// cut files and random damage. The player draws what it can and never reads out of
// bounds (the sanitizers watch every case).
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <tuple>

#include "metafile_test_util.h"
#include "platform/metafile/EmfFormat.h"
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

void PlayBytes(const std::vector<uint8_t>& Bytes) {
  TMetafile M;
  try {
    M.LoadFromBytes(Bytes.data(), Bytes.size());
  } catch (const EMetafileError&) {
    return;
  }
  TBitmap B(60, 45, pf32bit);
  PlayMetafile(M, B.Canvas(), Rect(0, 0, 60, 45));
  M.EnumRecords([](const TEmfRecord&) { return true; });
  // The canvas still draws after a damaged file.
  B.Canvas().FillColorRect(Rect(0, 0, 2, 2), clLime);
  ASSERT_EQ(B.GetPixel(1, 1), clLime);
}

void Put32(std::vector<uint8_t>& D, size_t At, uint32_t V) {
  if (At + 4 <= D.size()) std::memcpy(&D[At], &V, 4);
}

}  // namespace

TEST(MetafileHostile, SampleIsWhole) {
  std::vector<uint8_t> D = Sample();
  TMetafile M;
  M.LoadFromBytes(D.data(), D.size());
  TBitmap B(120, 90, pf32bit);
  TPlayResult R = PlayMetafile(M, B.Canvas(), Rect(0, 0, 120, 90));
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
    Records.emplace_back(size_t(R.Data - D.data()), R.Size, R.Type);
    return true;
  });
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

TEST(MetafileHostile, TruncatedAndHeaderDamage) {
  std::vector<uint8_t> D = Sample();
  for (size_t N = 0; N < D.size(); N += (N < 200 ? 1 : 7)) {
    std::vector<uint8_t> X(D.begin(), D.begin() + N);
    PlayBytes(X);
  }
  struct TCase {
    const char* Name;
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
  R.Seek(4);
  size_t Second = R.U32();
  Put32(D, Second + 4, uint32_t(D.size()));
  TMetafile M;
  M.LoadFromBytes(D.data(), D.size());
  std::vector<TEmfRecord> Recs;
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

TEST(MetafileHostile, DeterministicRandomDamage) {
  std::vector<uint8_t> D = Sample();
  std::mt19937 Rng(20261212);
  for (int I = 0; I < 300; ++I) {
    std::vector<uint8_t> X = D;
    int Flips = 1 + int(Rng() % 8);
    for (int F = 0; F < Flips; ++F) X[108 + Rng() % (X.size() - 108)] = uint8_t(Rng());
    if (Rng() % 4 == 0) X.resize(108 + Rng() % (X.size() - 108));
    PlayBytes(X);
  }
}
