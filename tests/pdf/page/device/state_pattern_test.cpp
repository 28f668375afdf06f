// The graphics state, matrices, paths, patterns and the image colour map
// against hand-computed values.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "pdf/core/document/PDRect.h"
#include "pdf/core/streams/MemoryStream.h"
#include "pdf/core/syntax/PDLexer.h"
#include "pdf/core/syntax/PDParser.h"
#include "pdf/page/device/PDPattern.h"
#include "pdf/page/device/PDState.h"
#include "pdf/page/graphics/PDImageColorMap.h"
#include "pdf/page/graphics/PDMatrix.h"
#include "pdf/page/graphics/PDPath.h"
#include "platform/rtl/Classes.h"

namespace vellumo {
namespace {

// Exercises the device and graphics classes purely in memory, without files or outside tools.
// Parse runs PDF text through the lexer and parser, and the pattern and colour map tests pass the
// resulting objects to the factories under test; the state, matrix and path tests construct their
// objects directly. The streams behind parsed text are held in a static list, so they outlive the
// call that made them. Colour results are integers on a scale where 65536 is full intensity.
TkvPDObjectPtr Parse(const std::string& Text) {
  auto* M = new TMemoryStream(std::vector<uint8_t>(Text.begin(), Text.end()));
  auto* S = new TkvMemoryStream(M, 0, static_cast<int32_t>(Text.size()), true, true);
  static std::vector<TkvStreamRef<TkvStream>> Keep;  // streams parsed here are windows over M
  Keep.push_back(TkvStreamRef<TkvStream>::Share(S));
  TkvPDParser P(nullptr, std::make_unique<TkvPDLexer>(S, true), true);
  return P.GetObject();
}

TEST(StateTest, PageMatrixByRotationAndResolution) {
  // 72 dpi without rotation is one unit per point, hence the identity matrix; with no box given
  // the state falls back to a page size of its own.
  TkvPDState Plain(72, 72, 0, nullptr);
  EXPECT_TRUE(Plain.GetCTM()->IsIdentity());
  EXPECT_EQ(Plain.GetPageWidth(), 850);
  EXPECT_EQ(Plain.GetPageHeight(), 1191);
  TkvPDRect Box(100, 700, 500, 100);  // normalised to (100, 100) - (500, 700)
  // The box is 400 by 600. At 144 dpi the scale is 2, and the quarter turn swaps the sides, giving
  // 1200 by 800.
  TkvPDState R(144, 144, 90, &Box);
  EXPECT_EQ(R.GetX1(), 100);
  EXPECT_EQ(R.GetY2(), 700);
  double X, Y;
  // A clockwise quarter turn takes the upper left corner to the upper right, and the lower right
  // corner to the origin.
  R.Transform(R.GetX1(), R.GetY2(), X, Y);
  EXPECT_DOUBLE_EQ(X, R.GetPageWidth());
  EXPECT_DOUBLE_EQ(Y, R.GetPageHeight());
  R.Transform(R.GetX2(), R.GetY1(), X, Y);
  EXPECT_DOUBLE_EQ(X, 0);
  EXPECT_DOUBLE_EQ(Y, 0);
  // Matrix entries are held within a limit: the product would be 1e12 but stays at 1e10.
  Plain.ConcatCTM(TkvPDMatrix(1e12, 0, 0, 1, 0, 0));
  EXPECT_EQ(Plain.GetCTM()->GetM11(), 1e10);
}

TEST(StateTest, RestoreCarriesPathAndPositionAndFreesTheLevel) {
  auto* S = new TkvPDState(72, 72, 0, nullptr);
  EXPECT_EQ(S->Restore(), S);  // nothing saved
  S->SetLineWidth(3);
  // Save returns the new level, and drawing goes on through that pointer; S keeps the values to
  // come back to.
  TkvPDState* T = S->Save();
  T->SetLineWidth(7);
  T->MoveTo(1, 2);
  T->LineTo(3, 4);
  // T must not be used after this. Restore disposes of the level it leaves, which is why only Back
  // is deleted at the end.
  TkvPDState* Back = T->Restore();
  EXPECT_EQ(Back, S);
  EXPECT_EQ(Back->GetLineWidth(), 3);
  // The path is not part of what PDF saves and restores, so the line drawn on the inner level
  // survives while the width returns to 3.
  EXPECT_TRUE(Back->IsCurrentPath());
  EXPECT_EQ(Back->GetCurX(), 3);
  TkvColor C;
  // All six are filled so that copying more than four would show at index 4.
  for (int I = 0; I < 6; ++I) C.Comps[I] = 65536;
  Back->SetStrokeColor(C);
  EXPECT_EQ(Back->GetStrokeColor().Comps[3], 65536);
  EXPECT_EQ(Back->GetStrokeColor().Comps[4], 0);  // only four components change
  delete Back;
}

TEST(MatrixPathTest, InverseProductAndSubPathCounting) {
  // The scales invert to 1/2 and 1/4, and the offsets become -6/2 = -3 and -8/4 = -2.
  auto I = TkvPDMatrix(2, 0, 0, 4, 6, 8).GetInverse();
  EXPECT_EQ(I->GetM11(), 0.5);
  EXPECT_EQ(I->GetM22(), 0.25);
  EXPECT_EQ(I->GetDx(), -3);
  EXPECT_EQ(I->GetDy(), -2);
  // The determinant is 1*4 - 2*2 = 0, so there is no inverse and the identity is returned instead.
  EXPECT_TRUE(TkvPDMatrix(1, 2, 2, 4, 0, 0).GetInverse()->IsIdentity());
  // Translation then scale: A × B applies A first.
  auto P = TkvPDMatrix(2, 0, 0, 2, 0, 0).PreMultiply(TkvPDMatrix(1, 0, 0, 1, 10, 0));
  // The argument goes first: 0 moves to 10 and is then doubled to 20. The other order would give
  // 10.
  EXPECT_EQ(P->GetDx(), 20);

  TkvPDPath Path;
  Path.MoveTo(0, 0);
  Path.LineTo(10, 0);
  Path.LineTo(10, 10);
  // The count is of segments, not points: three points make two lines.
  EXPECT_EQ(Path.GetSubPath(0)->GetNumPoints(), 2);
  EXPECT_EQ(Path.GetSubPath(0)->X(5), 10);  // clamped
  EXPECT_FALSE(Path.GetSubPath(0)->Curve(5));
  Path.Close();
  // The end (10, 10) differs from the start, so closing adds a line back to it.
  EXPECT_EQ(Path.GetSubPath(0)->GetNumPoints(), 3);
  EXPECT_TRUE(Path.GetSubPath(0)->IsClosed());
  TkvPDPath Back;
  Back.MoveTo(0, 0);
  Back.LineTo(10, 0);
  Back.LineTo(0, 0);
  Back.Close();
  // Here an explicit line has already returned to the start. Close then leaves that sub-path open
  // and a second one carries the closed mark, so the sub-path last drawn is not always the closed
  // one.
  ASSERT_EQ(Back.GetSubPathCount(), 2);
  EXPECT_FALSE(Back.GetSubPath(0)->IsClosed());
  EXPECT_TRUE(Back.GetSubPath(1)->IsClosed());
  TkvPDSubPath C(0, 0);
  C.CurveTo(1, 1, 2, 2, 3, 3);
  EXPECT_EQ(C.GetNumPoints(), 1);
  // Index 1 is a control point and is flagged as curve; index 3 is the end point and is not.
  EXPECT_TRUE(C.Curve(1));
  EXPECT_FALSE(C.Curve(3));
}

TEST(PatternTest, FactoriesAndAccessors) {
  auto Shading = Parse("<< /PatternType 2 /Matrix [2 0 0 2 10 20.5] /Shading << /ShadingType 2 "
                       "/ColorSpace /DeviceRGB /Coords [0 0 1 0] /Extend [true 5] >> >>");
  auto P = TkvPDPattern::MakePattern(nullptr, nullptr, "P1", Shading.get());
  ASSERT_TRUE(P);
  EXPECT_EQ(P->GetPatternType(), ptShading);
  EXPECT_EQ(P->GetMatrix().GetM11(), 2);
  EXPECT_EQ(P->GetMatrix().GetDy(), 20.5);
  auto* Sh = static_cast<TkvPDShadingPattern*>(P.get());
  EXPECT_EQ(Sh->GetShadingPatternType(), ptSHADING_TYPE_2_AXIAL);
  // The 5 in /Extend is not a boolean and reads as false, without spoiling the first entry.
  EXPECT_EQ(Sh->GetExtend(), (TkvBooleanArray{true, false}));
  // The shading has no /Domain, so the default of 0 to 1 applies.
  EXPECT_EQ(Sh->GetDomain()[1], 1);
  EXPECT_EQ(Sh->GetCoords()[2], 1);
  // Refused are a type beyond the seven PDF defines, a missing type, and an axial shading written
  // as a stream without coordinates; each gives a null pattern.
  for (const char* Bad : {"<< /ShadingType 8 >>", "<< >>", "<< /ShadingType 2 /Length 0 >>\nstream\n\nendstream"})
    EXPECT_FALSE(TkvPDPattern::MakeShaddingPattern(nullptr, nullptr, "S", Parse(Bad).get())) << Bad;

  // Tiling patterns: a missing or zero step cannot tile (no division by zero,
  // no endless loop in a device); the accessors say so.
  const std::pair<const char*, bool> Tilings[] = {
      {"<< /PatternType 1 /PaintType 1 /XStep 10 /YStep 5 /BBox [0 0 10 5] /Length 0 >>", true},
      {"<< /PatternType 1 /PaintType 1 /XStep 0 /YStep 5 /BBox [0 0 10 5] /Length 0 >>", false},
      {"<< /PatternType 1 /PaintType 2 /YStep 5 /BBox [0 0 10 5] /Length 0 >>", false},
  };
  for (const auto& [Text, Usable] : Tilings) {
    // A tiling pattern is a stream, so an empty body matching /Length 0 is added to the
    // dictionary.
    auto Obj = Parse(std::string(Text) + "\nstream\n\nendstream");
    auto T = TkvPDPattern::MakePattern(nullptr, nullptr, "T", Obj.get());
    // The pattern is made even when its steps are unusable, so code that tiles has to ask
    // HasUsableSteps first.
    ASSERT_TRUE(T) << Text;
    auto* Tp = static_cast<TkvPDTilingPattern*>(T.get());
    EXPECT_EQ(Tp->HasUsableSteps(), Usable) << Text;
    ASSERT_TRUE(Tp->GetBBox());
    EXPECT_EQ(Tp->GetBBox()->GetRight(), 10);
  }
}

TEST(ImageColorMapTest, TablesFromDepthSpaceAndDecode) {
  auto GrayObj = Parse("/DeviceGray"), RgbObj = Parse("/DeviceRGB");
  auto Gray = TkvPDColorSpace::MakeColorSpace(GrayObj.get(), "");
  TkvPDImageColorMap G(8, Gray.get(), nullptr);
  ASSERT_TRUE(G.IsOk());
  EXPECT_EQ(G.LookUp(0, 255), 65536);
  // 128/255 of 65536 is 32896.5; the fraction is dropped.
  EXPECT_EQ(G.LookUp(0, 128), 32896);
  auto Inv = Parse("[1 0]");
  // Decode [1 0] maps sample 0 to 1 and sample 255 to 0, which inverts the image.
  TkvPDImageColorMap GI(8, Gray.get(), Inv.get());
  EXPECT_EQ(GI.LookUp(0, 0), 65536);
  EXPECT_EQ(GI.LookUp(0, 255), 0);
  // A stencil mask has no colour space, so a null one is accepted and the samples map straight to
  // 0 and full.
  TkvPDImageColorMap Mask(1, nullptr, nullptr);
  EXPECT_EQ(Mask.LookUp(0, 1), 65536);
  // Depths PDF does not have are refused: no tables of up to 4 G entries.
  for (int Bits : {3, 5, 12, 32, 0, -7})
    EXPECT_FALSE(TkvPDImageColorMap(Bits, Gray.get(), nullptr).IsOk()) << Bits;
  auto Rgb = TkvPDColorSpace::MakeColorSpace(RgbObj.get(), "");
  auto OnePair = Parse("[0 1]");
  // RGB needs three Decode pairs, one for each component; a single pair is refused.
  EXPECT_FALSE(TkvPDImageColorMap(8, Rgb.get(), OnePair.get()).IsOk());
  // Indexed, 2 bits, four RGB entries; sample 2 is the third entry, and
  // Decode [3 0] turns the indexes round.
  auto IxObj = Parse("[/Indexed /DeviceRGB 3 <FF0000 00FF00 0000FF FFFFFF>]");
  auto Ix = TkvPDColorSpace::MakeColorSpace(IxObj.get(), "");
  TkvPDImageColorMap I(2, Ix.get(), nullptr);
  uint16_t Two = 2;
  TkvRGB C;
  I.GetRGB(&Two, 0, C);
  EXPECT_EQ(C.B, 65536);
  EXPECT_EQ(C.R, 0);
  auto Rev = Parse("[3 0]");
  // The index becomes 3 - 2 = 1, the second entry, which is green.
  TkvPDImageColorMap IR(2, Ix.get(), Rev.get());
  IR.GetRGB(&Two, 0, C);
  EXPECT_EQ(C.G, 65536);
  // Separation with a tint transform to CMYK (0 0 0 t): sample 255 is K 1.
  auto SepObj = Parse(
      "[/Separation /Spot /DeviceCMYK << /FunctionType 2 /Domain [0 1] /C0 [0 0 0 0] /C1 [0 0 0 1] "
      "/N 1 >>]");
  auto Sep = TkvPDColorSpace::MakeColorSpace(SepObj.get(), "");
  TkvPDImageColorMap S(8, Sep.get(), nullptr);
  uint16_t Full = 255;
  TkvCMYK K;
  // The tint is 255/255 = 1, and with exponent 1 the function returns C1, so only K is full.
  S.GetCMYK(&Full, 0, K);
  EXPECT_EQ(K.K, 65536);
  EXPECT_EQ(K.C, 0);
}

}  // namespace
}  // namespace vellumo
