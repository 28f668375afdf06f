// Colour spaces and functions against hand-computed values.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "pdf/core/objects/PDArray.h"
#include "pdf/core/objects/PDDictionary.h"
#include "pdf/core/streams/MemoryStream.h"
#include "pdf/core/streams/PDStream.h"
#include "pdf/core/syntax/PDLexer.h"
#include "pdf/core/syntax/PDParser.h"
#include "pdf/page/graphics/PDColorSpace.h"
#include "pdf/page/graphics/PDFunction.h"
#include "platform/rtl/Classes.h"

namespace vellumo {
namespace {

using namespace std::string_literals;

// Parses one object (streams allowed) from PDF text.
TkvPDObjectPtr Parse(const std::string& Text) {
  auto* M = new TMemoryStream(std::vector<uint8_t>(Text.begin(), Text.end()));
  auto* S = new TkvMemoryStream(M, 0, static_cast<int32_t>(Text.size()), true, true);
  // Stream objects parsed here are windows over M: keep it alive for the test.
  static std::vector<TkvStreamRef<TkvStream>> Keep;
  Keep.push_back(TkvStreamRef<TkvStream>::Share(S));
  TkvPDParser P(nullptr, std::make_unique<TkvPDLexer>(S, true), true);
  return P.GetObject();
}

TkvColor Comps(std::initializer_list<double> V) {
  TkvColor C;
  int I = 0;
  for (double X : V) C.Comps[I++] = RealToComp(X);
  return C;
}

struct TSpaceCase {
  const char* Space;
  std::initializer_list<double> In;
  int64_t R, G, B;
};

TEST(ColorSpaceTest, ConvertsEachFamilyToRGB) {
  // Hand-computed: CMYK corners from the corner table (K only: 0.1373 0.1216
  // 0.1255 × 65536 truncated); Lab L=100 is white for the D65 white point;
  // Indexed picks palette bytes; Separation and DeviceN go through their tint
  // transforms (type 2: t → (1−t, 1−t, 1−t) in RGB; the 2-ink DeviceN sums
  // the inks into CMYK through a sampled identity-like table).
  const TSpaceCase Cases[] = {
      {"/DeviceGray", {0.5}, 32768, 32768, 32768},
      {"/DeviceRGB", {1, 0, 0.25}, 65536, 0, 16384},
      {"/DeviceCMYK", {0, 0, 0, 0}, 65536, 65536, 65536},
      {"/DeviceCMYK", {0, 0, 0, 1}, 8998, 7969, 8224},
      {"/DeviceCMYK", {1, 1, 1, 1}, 0, 0, 0},
      {"/DeviceCMYK", {1, 0, 0, 0}, 0, 44459, 61426},
      {"[/CalRGB << /WhitePoint [0.9505 1 1.089] >>]", {0, 1, 0}, 0, 65536, 0},
      {"[/Lab << /WhitePoint [0.9505 1 1.089] >>]", {100, 0, 0}, 65535, 65535, 65535},
      {"[/ICCBased 9 0 R]", {0, 0, 1}, 0, 0, 65536},
      {"[/Indexed /DeviceRGB 1 <FF000000FF00>]", {1}, 0, 65536, 0},
      {"[/Indexed /DeviceRGB 1 <FF000000FF00>]", {7}, 0, 65536, 0},  // clamped to hival
      {"[/Separation /Spot /DeviceRGB << /FunctionType 2 /Domain [0 1] /C0 [1 1 1] /C1 [0 0 0] "
       "/N 1 >>]",
       {0.25}, 49152, 49152, 49152},
      {"[/DeviceN [/Cyan /Magenta] /DeviceCMYK << /FunctionType 2 /Domain [0 1] /C0 [0 0 0 0] "
       "/C1 [1 0 0 0] /N 1 >>]",
       {1, 0}, 0, 44459, 61426},
  };
  for (const auto& C : Cases) {
    std::string Text = C.Space;
    TkvPDObjectPtr Obj;
    if (Text == "[/ICCBased 9 0 R]") {
      // The profile stream is given inline: N 3, no Alternate, so DeviceRGB.
      Obj = Parse("[/ICCBased << /N 3 >>]");
      auto Stream = Parse("<< /N 3 /Length 0 >>\nstream\n\nendstream");
      static_cast<TkvPDArray*>(Obj.get())->SetValue(std::move(Stream), 1);
    } else {
      Obj = Parse(Text);
    }
    auto Space = TkvPDColorSpace::MakeColorSpace(Obj.get(), "CS0");
    ASSERT_TRUE(Space) << Text;
    EXPECT_EQ(Space->GetTagName(), "CS0");
    TkvRGB RGB;
    Space->GetRGB(Comps(C.In), RGB);
    EXPECT_NEAR(RGB.R, C.R, 1) << Text;
    EXPECT_NEAR(RGB.G, C.G, 1) << Text;
    EXPECT_NEAR(RGB.B, C.B, 1) << Text;
  }
}

TEST(ColorSpaceTest, GrayAndCMYKFormulas) {
  auto RGB = TkvPDColorSpace::MakeColorSpace(Parse("/RGB").get(), "");
  auto Cal = TkvPDColorSpace::MakeColorSpace(Parse("[/CalRGB << >>]").get(), "");
  auto CMYK = TkvPDColorSpace::MakeColorSpace(Parse("/CMYK").get(), "");
  int64_t G;
  RGB->GetGray(Comps({1, 0, 0}), G);
  EXPECT_EQ(G, 19661);  // 0.3 · 65536 + 0.5
  Cal->GetGray(Comps({1, 0, 0}), G);
  EXPECT_EQ(G, 19596);  // 0.299 · 65536 + 0.5
  TkvCMYK K;
  RGB->GetCMYK(Comps({1, 0, 0}), K);
  EXPECT_EQ(K.C, 0);
  EXPECT_EQ(K.M, 65536);
  EXPECT_EQ(K.Y, 65536);
  EXPECT_EQ(K.K, 0);
  CMYK->GetGray(Comps({1, 1, 1, 1}), G);
  EXPECT_EQ(G, 0);  // never negative
  EXPECT_FALSE(TkvPDColorSpace::MakeColorSpace(Parse("/Pattern").get(), ""));
  EXPECT_FALSE(TkvPDColorSpace::MakeColorSpace(Parse("/Indexed").get(), ""));
}

TEST(ColorSpaceTest, LabDefaultsAndRanges) {
  auto Lab = TkvPDColorSpace::MakeColorSpace(Parse("[/Lab << /WhitePoint [0.9505 1 1.089] >>]").get(), "");
  TkvDecodeValues Low, Range;
  Lab->GetDefaultRanges(Low, Range, 255);
  EXPECT_EQ(Low[0], 0);
  EXPECT_EQ(Range[0], 100);
  EXPECT_EQ(Low[1], -100);
  EXPECT_EQ(Range[1], 200);
  EXPECT_EQ(Low[2], -100);
  EXPECT_EQ(Range[2], 200);
  TkvColor D;
  Lab->GetDefaultColor(D);
  EXPECT_EQ(D.Comps[0] | D.Comps[1] | D.Comps[2], 0);
}

TEST(ColorSpaceTest, IndexedOutsideThePaletteIsBlackNotAnOverRead) {
  // hival 3 but only two palette entries given as a stream: indexes 2 and 3
  // have no data. The lookup must give black, never bytes past the palette.
  auto Obj = Parse("[/Indexed /DeviceRGB 3 0]");
  auto Pal = Parse("<< /Length 6 >>\nstream\n\xFF\x00\x00\x00\xFF\x00\nendstream"s);
  static_cast<TkvPDArray*>(Obj.get())->SetValue(std::move(Pal), 3);
  auto S = TkvPDColorSpace::MakeColorSpace(Obj.get(), "");
  ASSERT_TRUE(S);
  TkvRGB RGB;
  S->GetRGB(Comps({1}), RGB);
  EXPECT_EQ(RGB.G, 65536);
  S->GetRGB(Comps({3}), RGB);
  EXPECT_EQ(RGB.R + RGB.G + RGB.B, 0);
  // Indexed with hival out of 0..255 has no palette.
  auto Big = TkvPDColorSpace::MakeColorSpace(Parse("[/I /RGB 256 <FF0000>]").get(), "");
  ASSERT_TRUE(Big);
  Big->GetRGB(Comps({0}), RGB);
  EXPECT_EQ(RGB.R, 0);
}

TEST(ColorSpaceTest, ICCBasedRangesFollowN) {
  // Five components with their own ranges: every range is kept (not only four).
  auto Obj = Parse("[/ICCBased 0]");
  static_cast<TkvPDArray*>(Obj.get())
      ->SetValue(Parse("<< /N 5 /Alternate /DeviceCMYK /Range [0 1 0 1 0 1 0 1 -2 -1] /Length 0 >>"
                       "\nstream\n\nendstream"),
                 1);
  auto S = TkvPDColorSpace::MakeColorSpace(Obj.get(), "");
  auto* Icc = dynamic_cast<TkvPDICCBasedColorSpace*>(S.get());
  ASSERT_TRUE(Icc);
  EXPECT_EQ(Icc->GetNoOfComps(), 5);
  EXPECT_EQ(Icc->GetRangeMin(4), -2);
  TkvColor D;
  Icc->GetDefaultColor(D);
  EXPECT_EQ(D.Comps[4], RealToComp(-1));
  // N 2 without Alternate has no alternate.
  auto Obj2 = Parse("[/ICCBased 0]");
  static_cast<TkvPDArray*>(Obj2.get())
      ->SetValue(Parse("<< /N 2 /Length 0 >>\nstream\n\nendstream"), 1);
  auto S2 = TkvPDColorSpace::MakeColorSpace(Obj2.get(), "");
  EXPECT_FALSE(static_cast<TkvPDICCBasedColorSpace*>(S2.get())->GetAlt());
}

struct TFuncCase {
  std::string Function;
  double In;
  double Out0;
};

TEST(FunctionTest, EvaluatesTypes0To3) {
  const TFuncCase Cases[] = {
      {"<< /FunctionType 2 /Domain [0 1] /C0 [0] /C1 [1] /N 1 >>", 0.25, 0.25},
      {"<< /FunctionType 2 /Domain [0 1] /C0 [0] /C1 [1] /N 2 >>", 0.25, 0.0625},
      {"<< /FunctionType 2 /Domain [0 1] /C0 [0] /C1 [1] /N 1 >>", 2, 1},  // clipped
      {"<< /FunctionType 2 /Domain [0 1] /N 1 >>", 0.4, 0.4},
      {"<< /FunctionType 2 /Domain [0 1] /C0 [10] /C1 [20] /N 1 /Range [0 15] >>", 1, 15},
      {"<< /FunctionType 0 /Domain [0 1] /Range [0 1] /Size [2] /BitsPerSample 8 /Length 2 >>"
       "\nstream\n\x00\xFF\nendstream"s,
       0.75, 0.75},
      {"<< /FunctionType 0 /Domain [0 1] /Range [0 1] /Size [3] /BitsPerSample 4 /Length 2 >>"
       "\nstream\n\x0F\x30\nendstream",
       0.25, 0.5},  // samples 0, 1, 0.2: halfway between 0 and 1
      {"<< /FunctionType 3 /Domain [0 1] /Bounds [0.5] /Encode [0 1 0 1] /Functions ["
       "<< /FunctionType 2 /Domain [0 1] /C0 [0] /C1 [1] /N 1 >>"
       "<< /FunctionType 2 /Domain [0 1] /C0 [1] /C1 [2] /N 1 >>] >>",
       0.75, 1.5},
      {"<< /FunctionType 3 /Domain [0 1] /Bounds [0.5] /Encode [0 1 0 1] /Functions ["
       "<< /FunctionType 2 /Domain [0 1] /C0 [0] /C1 [1] /N 1 >>"
       "<< /FunctionType 2 /Domain [0 1] /C0 [1] /C1 [2] /N 1 >>] >>",
       0.5, 1},  // exactly on a bound: the lower piece at its end
      // One piece with reversed Encode: the piece runs backwards (x² at 1 − x).
      {"<< /FunctionType 3 /Domain [0 1] /Encode [1 0] /Functions ["
       "<< /FunctionType 2 /Domain [0 1] /C0 [0] /C1 [1] /N 2 >>] >>",
       0.25, 0.5625},
  };
  for (const auto& C : Cases) {
    auto Obj = Parse(C.Function);
    auto F = TkvPDFunction::MakeFunction(Obj.get());
    ASSERT_TRUE(F) << C.Function;
    double In[kvMaxFuncArgs] = {C.In}, Out[kvMaxFuncArgs] = {};
    F->Transform(In, Out);
    EXPECT_NEAR(Out[0], C.Out0, 1e-9) << C.Function;
  }
}

TEST(FunctionTest, RefusesWhatItCannotEvaluate) {
  const char* Refused[] = {
      "<< /FunctionType 2 /Domain [0 1] /C0 [0 0 0] /Range [0 1 0 1] /N 1 >>",
      // A calculator program that does not parse (calculator_function_test.cpp has more).
      "<< /FunctionType 4 /Domain [0 1] /Range [0 1] /Length 7 >>\nstream\n{ 1 add\nendstream",
      "<< /FunctionType 0 /Domain [0 1] /Size [2] /BitsPerSample 8 /Length 2 "
      ">>\nstream\nAB\nendstream",
      // Sample count n × Π Size far beyond any data: refused, not allocated.
      "<< /FunctionType 0 /Domain [0 1 0 1 0 1] /Range [0 1 0 1 0 1 0 1] /Size [65535 65535 65535] "
      "/BitsPerSample 8 /Length 2 >>\nstream\nAB\nendstream",
      "<< /FunctionType 7 /Domain [0 1] >>",
      "<< /Domain [0 1] >>",
  };
  for (const char* T : Refused) EXPECT_FALSE(TkvPDFunction::MakeFunction(Parse(T).get())) << T;
  auto Id = TkvPDFunction::MakeFunction(Parse("/Identity").get());
  ASSERT_TRUE(Id);
  double In[kvMaxFuncArgs] = {0.3, 0.7}, Out[kvMaxFuncArgs] = {};
  Id->Transform(In, Out);
  EXPECT_EQ(Out[1], 0.7);
}

TEST(FunctionTest, ShortSampleDataReadsZerosWithoutOverrun) {
  // Size 4 but only one byte of data: the missing samples read as 0.
  auto F = TkvPDFunction::MakeFunction(
      Parse("<< /FunctionType 0 /Domain [0 1] /Range [0 1] /Size [4] /BitsPerSample 8 /Length 1 >>"
            "\nstream\n\xFF\nendstream")
          .get());
  ASSERT_TRUE(F);
  double In[kvMaxFuncArgs] = {1.0}, Out[kvMaxFuncArgs] = {};
  F->Transform(In, Out);
  EXPECT_EQ(Out[0], 0);
  In[0] = 0;
  F->Transform(In, Out);
  EXPECT_EQ(Out[0], 1);
}

}  // namespace
}  // namespace vellumo
