// EMF+ saved states and containers: a restore (or the end of a container) brings back the
// state it names, and forgets that state and every one saved after it. The files are built
// byte by byte, as small as the records need.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "metafile_test_util.h"
#include "platform/metafile/EmfFormat.h"
#include "platform/metafile/EmfPlusFormat.h"
#include "platform/metafile/Metafile.h"
#include "platform/metafile/MetafilePlayer.h"

using namespace vellumo;
using namespace vellumo::test;

namespace {

class TBytes {
 public:
  void U16(uint16_t V) { Raw(&V, 2); }
  void U32(uint32_t V) { Raw(&V, 4); }
  void I32(int32_t V) { Raw(&V, 4); }
  void F32(float V) { Raw(&V, 4); }
  void Raw(const void* P, size_t N) {
    const auto* B = static_cast<const uint8_t*>(P);
    D.insert(D.end(), B, B + N);
  }
  std::vector<uint8_t> D;
};

// One EMF+ record: type, flags, sizes, then Body.
std::vector<uint8_t> PlusRecord(uint16_t Type, uint16_t Flags, const std::vector<uint8_t>& Body) {
  TBytes R;
  R.U16(Type);
  R.U16(Flags);
  R.U32(uint32_t(12 + Body.size()));
  R.U32(uint32_t(Body.size()));
  R.Raw(Body.data(), Body.size());
  return R.D;
}

std::vector<uint8_t> Body(std::initializer_list<uint32_t> Words) {
  TBytes B;
  for (uint32_t W : Words) B.U32(W);
  return B.D;
}

uint32_t Bits(float F) {
  uint32_t U;
  std::memcpy(&U, &F, 4);
  return U;
}

std::vector<uint8_t> Translate(float Dx, float Dy) {
  return PlusRecord(EmfPlusTranslateWorldTransform, 0, Body({Bits(Dx), Bits(Dy)}));
}

// A solid fill of one rectangle in the colour Argb.
std::vector<uint8_t> Fill(uint32_t Argb, float X, float Y, float W, float H) {
  return PlusRecord(EmfPlusFillRects, 0x8000, Body({Argb, 1, Bits(X), Bits(Y), Bits(W), Bits(H)}));
}

// An EMF+-only picture of 100 x 100 pixels holding the given EMF+ records (each one in a
// comment record of its own), between the EMF+ header and end-of-file records.
TMetafile PlusOnly(const std::vector<std::vector<uint8_t>>& Records) {
  std::vector<std::vector<uint8_t>> All;
  All.push_back(PlusRecord(EmfPlusHeader, 0, Body({EmfPlusGraphicsVersion, 0, 96, 96})));
  for (const auto& R : Records) All.push_back(R);
  All.push_back(PlusRecord(EmfPlusEndOfFile, 0, {}));
  TBytes Comments;
  for (const auto& R : All) {
    Comments.U32(EMR_GDICOMMENT);
    Comments.U32(uint32_t(16 + R.size()));
    Comments.U32(uint32_t(4 + R.size()));
    Comments.U32(EMFPLUS_SIGNATURE);
    Comments.Raw(R.data(), R.size());
  }
  const uint32_t Total = 108 + uint32_t(Comments.D.size()) + 20;
  TBytes F;
  F.U32(EMR_HEADER);
  F.U32(108);
  for (int32_t V : {0, 0, 99, 99}) F.I32(V);         // bounds
  for (int32_t V : {0, 0, 9999, 9999}) F.I32(V);     // frame, 0.01 mm: 100 pixels
  F.U32(0x464D4520);                                 // " EMF"
  F.U32(0x10000);
  F.U32(Total);
  F.U32(uint32_t(All.size()) + 2);
  F.U16(1);  // handles
  F.U16(0);
  F.U32(0);  // description
  F.U32(0);
  F.U32(0);  // palette entries
  for (int32_t V : {1000, 1000, 1000, 1000}) F.I32(V);  // device pixels and millimetres
  F.U32(0);  // pixel format
  F.U32(0);
  F.U32(0);  // OpenGL
  F.I32(1000000);
  F.I32(1000000);
  F.Raw(Comments.D.data(), Comments.D.size());
  F.U32(EMR_EOF);
  F.U32(20);
  F.U32(0);
  F.U32(16);
  F.U32(20);
  TMetafile M;
  M.LoadFromBytes(F.D.data(), F.D.size());
  return M;
}

bool IsColor(const TBitmap& B, int X, int Y, TColor Want) {
  TColor P = B.GetPixel(X, Y);
  return std::abs(GetRValue(P) - GetRValue(Want)) < 8 && std::abs(GetGValue(P) - GetGValue(Want)) < 8 &&
         std::abs(GetBValue(P) - GetBValue(Want)) < 8;
}

struct TStackCase {
  const char* Name;
  uint16_t Open, Close;
};

class EmfPlusStateStack : public ::testing::TestWithParam<TStackCase> {};

// Save(1), move right, Save(2), move down, Restore(1): the fill after it lands where no
// move applies; Restore(2) afterwards names a state that went with the first restore, so
// it changes nothing, and a second fill lands at the same place.
TEST_P(EmfPlusStateStack, RestoreBringsBackTheNamedStateAndForgetsLaterOnes) {
  const TStackCase& C = GetParam();
  const TMetafile M = PlusOnly({
      PlusRecord(C.Open, 0, Body({1})),
      Translate(50, 0),
      PlusRecord(C.Open, 0, Body({2})),
      Translate(0, 50),
      PlusRecord(C.Close, 0, Body({1})),
      Fill(0xFFFF0000u, 10, 10, 20, 20),
      PlusRecord(C.Close, 0, Body({2})),
      Fill(0xFF0000FFu, 10, 60, 20, 20),
  });
  TBitmap B(100, 100, pf24bit);
  B.Canvas().FillColorRect(Rect(0, 0, 100, 100), clWhite);
  const TPlayResult Res = PlayMetafile(M, B.Canvas(), Rect(0, 0, 100, 100));
  EXPECT_GT(Res.EmfPlusRecords, 0u);
  // The first fill where the untransformed state puts it, and nowhere a saved move would.
  EXPECT_TRUE(IsColor(B, 20, 20, clRed)) << C.Name;
  EXPECT_TRUE(IsColor(B, 11, 11, clRed)) << C.Name;
  EXPECT_TRUE(IsColor(B, 8, 20, clWhite)) << C.Name;   // just left of it
  EXPECT_TRUE(IsColor(B, 20, 31, clWhite)) << C.Name;  // just below it
  EXPECT_TRUE(IsColor(B, 70, 20, clWhite)) << C.Name;
  EXPECT_TRUE(IsColor(B, 70, 70, clWhite)) << C.Name;
  // The second fill, after the restore of the forgotten state, is not moved either.
  EXPECT_TRUE(IsColor(B, 20, 70, clBlue)) << C.Name;
  EXPECT_TRUE(IsColor(B, 70, 70, clWhite)) << C.Name;
  EXPECT_TRUE(IsColor(B, 20, 81, clWhite)) << C.Name;
}

INSTANTIATE_TEST_SUITE_P(SaveAndContainer, EmfPlusStateStack,
                         ::testing::Values(TStackCase{"save/restore", EmfPlusSave, EmfPlusRestore},
                                           TStackCase{"container", EmfPlusBeginContainerNoParams,
                                                      EmfPlusEndContainer}),
                         [](const auto& I) { return I.param.Open == EmfPlusSave ? "Save" : "Container"; });

// A restore of the first of three saved states, with the saved states' keys out of the
// order they were saved in: every state saved after the restored one goes, the one saved
// before it stays and can still be restored.
TEST(EmfPlusStateStack, StatesSavedBeforeTheRestoredOneStay) {
  const TMetafile M = PlusOnly({
      PlusRecord(EmfPlusSave, 0, Body({7})),  // the state without moves
      Translate(50, 0),
      PlusRecord(EmfPlusSave, 0, Body({3})),  // moved right
      Translate(0, 50),
      PlusRecord(EmfPlusSave, 0, Body({5})),  // moved right and down
      PlusRecord(EmfPlusRestore, 0, Body({3})),
      Fill(0xFFFF0000u, 10, 10, 20, 20),      // moved right only
      PlusRecord(EmfPlusRestore, 0, Body({5})),  // gone with 3: no change
      Fill(0xFF00FF00u, 10, 40, 10, 10),
      PlusRecord(EmfPlusRestore, 0, Body({7})),
      Fill(0xFF0000FFu, 10, 10, 20, 20),      // no move
  });
  TBitmap B(100, 100, pf24bit);
  B.Canvas().FillColorRect(Rect(0, 0, 100, 100), clWhite);
  PlayMetafile(M, B.Canvas(), Rect(0, 0, 100, 100));
  EXPECT_TRUE(IsColor(B, 70, 20, clRed));
  EXPECT_TRUE(IsColor(B, 70, 70, clWhite));
  EXPECT_TRUE(IsColor(B, 64, 45, clLime));
  EXPECT_TRUE(IsColor(B, 64, 95, clWhite));
  EXPECT_TRUE(IsColor(B, 20, 20, clBlue));
}

}  // namespace
