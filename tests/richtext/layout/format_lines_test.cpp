// Paragraph formatting into lines of draw items and line finishing, on small documents
// built in code, measured with the same graphic interface the breaker uses; then hostile
// widths and contents, and the viewer formatting a loaded file.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "platform/codecs/PngImage.h"
#include "platform/graphics/Graphics.h"
#include "richtext/layout/format/QLCoords.h"
#include "richtext/layout/format/QLFormattedData.h"
#include "richtext/layout/gi/QLFontInfoCache.h"
#include "richtext/layout/gi/QLWinGrIn.h"
#include "richtext/layout/viewer/Quillet.h"
#include "richtext/model/items/QLNonTextItems.h"
#include "richtext/model/items/QLPictureItems.h"
#include "richtext/model/styles/QLStyle.h"
#include "tests/richtext/RichTextTestSupport.h"
#include "tests/richtext/layout/FormattedDoc.h"
#include "tests/support/TestSupport.h"

using namespace vellumo;
using namespace vellumo::rtf;

namespace {

using vellumo::rtf::layouttests::TDoc;

// A sheet in a monospaced face (text style 0) and a bold one (style 1); paragraph style 0
// plain, further paragraph styles added by the cases.
struct TFixture {
  TFixture() {
    Sheet.TextStyles()[0].FontName = u"Liberation Mono";
    Sheet.TextStyles()[0].SizeDouble = 20;
    while (Sheet.TextStyles().Count() < 2) Sheet.TextStyles().Add();
    Sheet.TextStyles()[1].FontName = u"Liberation Mono";
    Sheet.TextStyles()[1].SizeDouble = 20;
    Sheet.TextStyles()[1].Style = fsBold;
    Cache = std::make_unique<TQLFontInfoCacheFast>(nullptr, Sheet, Canvas, Canvas, false);
  }
  int32_t W(const std::u16string& T, int32_t StyleNo = 0) {
    return Sheet.GraphicInterface()
        .TextSize(*Cache->GetItem(StyleNo).Canvas, T.data(), int32_t(T.size()), true, false)
        .cx;
  }
  const TTextMetric& TM(int32_t StyleNo = 0) { return Cache->GetItem(StyleNo).TextMetric; }
  void Format(TDoc& D, int32_t Width) {
    TQLFormatArea A;
    A.LeftMargin = A.RightMargin = A.TopMargin = A.BottomMargin = 5;
    A.Width = Width;
    A.Trim = Trim;
    A.ExternalLeading = Leading;
    ASSERT_TRUE(D.FormatLines(Canvas, A));
  }
  // Texts of the draw items, one string a line ("|" between draw items of a line).
  static std::vector<std::u16string> Lines(TDoc& D) {
    std::vector<std::u16string> L;
    for (int32_t i = 0; i < D.DrawItems.Count(); ++i) {
      const TQLDrawLineInfo* DI = D.DrawItems[i];
      if (DI->FromNewLine || L.empty())
        L.emplace_back();
      else
        L.back() += u"|";
      if (DI->Length > 0)
        L.back() += D.GetItemTextW(DI->ItemNo).substr(size_t(DI->Offs - 1), size_t(DI->Length));
      else if (D.GetItem(DI->ItemNo)->StyleNo == qlsTab)
        L.back() += u"\t";
    }
    return L;
  }

  TBitmap Bitmap{1, 1, pf32bit};
  TCanvas Canvas{Bitmap};
  TQLStyle Sheet;
  std::unique_ptr<TQLFontInfoCache> Cache;
  bool Trim = true;
  bool Leading = false;
};

using L = std::vector<std::u16string>;

TEST(FormatLines, EmptyDocumentAndEmptyParagraph) {
  TFixture F;
  TDoc D(F.Sheet);
  F.Format(D, 200);
  EXPECT_EQ(D.DrawItems.Count(), 0);
  EXPECT_EQ(D.DocumentHeight, 10);  // top and bottom margins
  EXPECT_EQ(D.TextWidth, 200);

  D.AddNL(u"", 0, 0);
  F.Format(D, 200);
  ASSERT_EQ(D.DrawItems.Count(), 1);
  const TQLDrawLineInfo* DI = D.DrawItems[0];
  EXPECT_EQ(DI->Width, 0);
  EXPECT_EQ(DI->Height, F.Cache->GetItem(0).EmptyLineHeight);
  EXPECT_TRUE(DI->FromNewLine);
  EXPECT_TRUE(DI->FromNewPara);
  EXPECT_EQ(DI->Top, 5);
  EXPECT_EQ(D.DocumentHeight, 10 + DI->Height);
  EXPECT_EQ(D.GetItem(0)->DrawItemNo, 0);
}

// The table of line-breaking cases: text, width in characters of the face (plus one pixel),
// whether the wrap space is trimmed, and the lines expected.
TEST(FormatLines, BreakingCases) {
  struct TCase {
    const char* Name;
    std::vector<std::pair<std::u16string, int32_t>> Runs;  // text, text style (continuing)
    int32_t Chars;
    bool Trim;
    L Lines;
  } Cases[] = {
      {"word longer than the line", {{u"abcdefghij", 0}}, 4, true, {u"abcd", u"efgh", u"ij"}},
      {"wrap space trimmed", {{u"aaa bbb ccc", 0}}, 8, true, {u"aaa bbb", u"ccc"}},
      // Without trimming the space stays with a draw item that starts its line.
      {"wrap space kept", {{u"aaa bbb ccc", 0}}, 8, false, {u"aaa bbb ", u"ccc"}},
      {"wrap space dropped after another item",
       {{u"x", 1}, {u"aa bbb", 0}},
       4,
       false,
       {u"x|aa", u"bbb"}},
      {"trim drops one leading space", {{u"aaa  bbb", 0}}, 4, true, {u"aaa", u" bbb"}},
      {"word split across two styles",
       {{u"aaa bb", 0}, {u"bb ccc", 1}},
       7,
       true,
       {u"aaa", u"bb|bb", u"ccc"}},
      {"width of one character", {{u"ab cd", 0}}, 1, true, {u"a", u"b", u"c", u"d"}},
      {"fits whole", {{u"aaa bbb", 0}}, 20, true, {u"aaa bbb"}},
  };
  for (const TCase& C : Cases) {
    TFixture F;
    F.Trim = C.Trim;
    TDoc D(F.Sheet);
    bool First = true;
    for (const auto& [Text, StyleNo] : C.Runs) {
      D.AddNL(Text, StyleNo, First ? 0 : -1);
      First = false;
    }
    F.Format(D, F.W(std::u16string(size_t(C.Chars), u'x')) + 1);
    EXPECT_EQ(TFixture::Lines(D), C.Lines) << C.Name;
    // Widths are the measured widths of what each draw item holds; none is wider than the
    // text area.
    for (int32_t i = 0; i < D.DrawItems.Count(); ++i) {
      const TQLDrawLineInfo* DI = D.DrawItems[i];
      const std::u16string T =
          D.GetItemTextW(DI->ItemNo).substr(size_t(DI->Offs - 1), size_t(DI->Length));
      EXPECT_EQ(
          DI->Width,
          F.W(T, F.Sheet.TextStyles().Count() > 1 ? D.GetActualStyle(*D.GetItem(DI->ItemNo)) : 0))
          << C.Name << " " << i;
      EXPECT_LE(DI->Left + DI->Width, 5 + D.TextWidth) << C.Name;
    }
  }
}

// A picture that stays with the text before it, as note references do.
struct TKeepWithPriorPicture : TQLGraphicItemInfo {
  bool GetBoolValue(TQLItemBoolProperty Prop) const override {
    return Prop == qlbpKeepWithPrior || TQLGraphicItemInfo::GetBoolValue(Prop);
  }
};

// Words that run across items: the run up to the word's end across items must fit with the
// piece that ends an item, objects kept with the text count at their widths, a soft hyphen at
// an item end keeps room for the hyphen, and a word whose start is already on the line is cut
// where the line is full. Runs continue the paragraph; a run of text style -1 is a picture
// two characters wide kept with the text before it, -2 a picture four characters wide that
// is not. Width: Chars characters plus one pixel.
TEST(FormatLines, WordsAcrossItems) {
  struct TCase {
    const char* Name;
    std::vector<std::pair<std::u16string, int32_t>> Runs;
    int32_t Chars;
    L Lines;
  } Cases[] = {
      {"a word begun in the previous item is cut where the line is full",
       {{u"abcdef", 0}, {u"ghijkl", 1}},
       8,
       {u"abcdef|gh", u"ijkl"}},
      {"an item inside a word that cannot move stays whole on the line",
       {{u"abcdef", 0}, {u"gh", 1}, {u"ij kl", 0}},
       8,
       {u"abcdef|gh", u"ij kl"}},
      {"an object kept with the word counts at its width",
       {{u"aaa bbb", 0}, {u"", -1}, {u" cc", 0}},
       8,
       {u"aaa", u"bbb|| cc"}},
      {"a soft hyphen at an item end keeps room for the hyphen",
       {{u"aaa bb", 0}, {u"cc\u00AD", 1}, {u"", -2}},
       8,
       {u"aaa", u"bb|cc\u00AD|"}},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    TFixture F;
    TDoc D(F.Sheet);
    bool First = true;
    for (const auto& [Text, StyleNo] : C.Runs) {
      if (StyleNo < 0) {
        std::unique_ptr<TQLGraphicItemInfo> Pic;
        if (StyleNo == -1)
          Pic = std::make_unique<TKeepWithPriorPicture>();
        else
          Pic = std::make_unique<TQLGraphicItemInfo>();
        Pic->ImageWidth = F.W(StyleNo == -1 ? u"xx" : u"xxxx");
        Pic->ImageHeight = 10;
        Pic->ParaNo = -1;
        D.AddItem(u"", std::move(Pic));
      } else {
        D.AddNL(Text, StyleNo, First ? 0 : -1);
      }
      First = false;
    }
    F.Format(D, F.W(std::u16string(size_t(C.Chars), u'x')) + 1);
    EXPECT_EQ(TFixture::Lines(D), C.Lines);
    // No line reaches beyond the text area, a shown hyphen included.
    for (int32_t i = 0; i < D.DrawItems.Count(); ++i)
      EXPECT_LE(D.DrawItems[i]->Left + D.DrawItems[i]->Width, 5 + D.TextWidth) << i;
  }
}

TEST(FormatLines, WrapSpaceDroppedWithoutTrimIsRemeasured) {
  TFixture F;
  F.Trim = false;
  TDoc D(F.Sheet);
  D.AddNL(u"x", 1, 0);
  D.AddNL(u"aa bbb", 0, -1);
  F.Format(D, F.W(u"xaaa") + 1);
  ASSERT_EQ(D.DrawItems.Count(), 3);
  // The line's last draw item held "aa " and gave up its space when the next line began.
  EXPECT_EQ(D.DrawItems[1]->Length, 2);
  EXPECT_EQ(D.DrawItems[1]->Width, F.W(u"aa"));
  EXPECT_EQ(D.DrawItems[2]->Offs, 4);
  EXPECT_TRUE(D.DrawItems[2]->FromNewLine);
}

TEST(FormatLines, ExactLineSpacing) {
  struct TCase {
    int32_t Spacing, Pitch;
  } Cases[] = {{10, 10}, {2, 4}, {40, 40}};
  for (const TCase& C : Cases) {
    TFixture F;
    TParaInfo& P = F.Sheet.ParaStyles()[0];
    P.LineSpacingType = qllsLineHeightExact;
    P.LineSpacing = C.Spacing;
    TDoc D(F.Sheet);
    D.AddNL(u"one", 0, 0);
    D.AddNL(u"two", 0, 0);
    F.Format(D, 300);
    ASSERT_EQ(D.DrawItems.Count(), 2);
    const int32_t Asc = F.TM().tmAscent;
    // The first baseline lies 80 % of the height below the line top, whatever the font.
    const int32_t Above = C.Spacing < 4 ? 3 : (C.Spacing * 8 + 5) / 10;
    EXPECT_EQ(D.DrawItems[0]->Top + Asc, 5 + Above) << C.Spacing;
    EXPECT_EQ(D.DrawItems[1]->Top - D.DrawItems[0]->Top, C.Pitch) << C.Spacing;
    EXPECT_EQ(D.DocumentHeight, 10 + 2 * C.Pitch) << C.Spacing;
    EXPECT_EQ(D.DrawItems[0]->GetStreamKind(), 3);
  }
}

TEST(FormatLines, PercentSpacingAddsBelowTheLine) {
  TFixture F;
  // Find the size whose line is 20 pixels high.
  int32_t Size = 0;
  for (int32_t s = 20; s < 60 && !Size; ++s) {
    F.Sheet.TextStyles()[0].SizeDouble = s;
    F.Cache->Clear();
    if (F.TM().tmAscent + F.TM().tmDescent == 20) Size = s;
  }
  ASSERT_GT(Size, 0);
  struct TCase {
    int32_t Percent, Extra;
  } Cases[] = {{150, 10}, {100, 0}, {40, 0}, {200, 20}};
  for (const TCase& C : Cases) {
    F.Sheet.ParaStyles()[0].LineSpacing = C.Percent;
    TDoc D(F.Sheet);
    D.AddNL(u"one", 0, 0);
    D.AddNL(u"two", 0, 0);
    F.Format(D, 300);
    ASSERT_EQ(D.DrawItems.Count(), 2);
    EXPECT_EQ(D.DrawItems[1]->Top - D.DrawItems[0]->Top, 20 + C.Extra) << C.Percent;
    EXPECT_EQ(D.DrawItems[0]->GetExtraSpaceBelow(), C.Extra) << C.Percent;
  }
}

TEST(FormatLines, AlignmentJustificationAndTabs) {
  TFixture F;
  const int32_t Width = F.W(u"aaa bbb ccc") + 1;
  // Right alignment: each line ends at the right edge.
  {
    F.Sheet.ParaStyles()[0].Alignment = qlaRight;
    TDoc D(F.Sheet);
    D.AddNL(u"aaa bbb ccc ddd", 0, 0);
    F.Format(D, Width);
    ASSERT_EQ(D.DrawItems.Count(), 2);
    for (int32_t i = 0; i < 2; ++i)
      EXPECT_EQ(D.DrawItems[i]->Left + D.DrawItems[i]->Width, 5 + Width) << i;
  }
  // Justified: the first line is stretched over its spaces, the last line is not.
  {
    F.Sheet.ParaStyles()[0].Alignment = qlaJustify;
    TDoc D(F.Sheet);
    D.AddNL(u"aaa bb ccc ddd", 0, 0);
    F.Format(D, Width);
    ASSERT_EQ(D.DrawItems.Count(), 2);
    EXPECT_EQ(D.DrawItems[0]->Left + D.DrawItems[0]->Width, 5 + Width);
    EXPECT_EQ(D.DrawItems[0]->GetSpaceCount(), 2);
    EXPECT_EQ(D.DrawItems[0]->GetTextWidth(), F.W(u"aaa bb ccc"));
    EXPECT_EQ(D.DrawItems[1]->Width, F.W(u"ddd"));
    EXPECT_EQ(D.DrawItems[1]->Left, 5);
  }
  // A right tab: the text after it ends at the stop.
  {
    F.Sheet.ParaStyles()[0].Alignment = qlaLeft;
    TQLTabInfo& T = F.Sheet.ParaStyles()[0].Tabs().Add();
    T.SetPosition(200);
    T.Align = qltaRight;
    TDoc D(F.Sheet);
    D.AddNL(u"a", 0, 0);
    auto Tab = std::make_unique<TQLTabItemInfo>();
    Tab->ParaNo = -1;
    D.AddItem(u"", std::move(Tab));
    D.AddNL(u"xyz", 0, -1);
    F.Format(D, 300);
    EXPECT_EQ(TFixture::Lines(D), L({u"a|\t|xyz"}));
    ASSERT_EQ(D.DrawItems.Count(), 3);
    EXPECT_EQ(D.DrawItems[2]->Left + D.DrawItems[2]->Width, 5 + 200);
    EXPECT_EQ(D.DrawItems[1]->Left, 5 + F.W(u"a"));
  }
  // Default stops every DefTabWidth pixels.
  {
    F.Sheet.ParaStyles()[0].Tabs().Clear();
    TDoc D(F.Sheet);
    D.AddNL(u"a", 0, 0);
    auto Tab = std::make_unique<TQLTabItemInfo>();
    Tab->ParaNo = -1;
    D.AddItem(u"", std::move(Tab));
    D.AddNL(u"b", 0, -1);
    F.Format(D, 300);
    ASSERT_EQ(D.DrawItems.Count(), 3);
    EXPECT_EQ(D.DrawItems[2]->Left, 5 + F.Sheet.DefTabWidth);
  }
}

TEST(FormatLines, RightToLeftItemsReversedInLeftToRightParagraph) {
  TFixture F;
  F.Sheet.TextStyles()[0].FontName = u"Noto Sans Hebrew";
  F.Sheet.TextStyles()[1].FontName = u"Noto Sans Hebrew";
  F.Sheet.ParaStyles()[0].BiDiMode = qlbdLeftToRight;
  TDoc D(F.Sheet);
  D.AddNL(u"abc ", 0, 0);
  D.AddNL(u"\u05D0\u05D1 ", 0, -1);
  D.AddNL(u"\u05D2\u05D3", 1, -1);
  F.Format(D, 400);
  ASSERT_EQ(D.DrawItems.Count(), 3);
  const TQLDrawLineInfo *A = D.DrawItems[0], *B = D.DrawItems[1], *C = D.DrawItems[2];
  // The Latin run stays first; the two Hebrew runs swap places after it, without gaps.
  EXPECT_EQ(A->Left, 5);
  EXPECT_EQ(C->Left, A->Left + A->Width);
  EXPECT_EQ(B->Left, C->Left + C->Width);

  // In a right-to-left paragraph two left-to-right runs keep their order.
  F.Sheet.ParaStyles()[0].BiDiMode = qlbdRightToLeft;
  TDoc E(F.Sheet);
  E.AddNL(u"\u05D0\u05D1 ", 0, 0);
  E.AddNL(u"abc ", 0, -1);
  E.AddNL(u"def", 1, -1);
  F.Format(E, 400);
  ASSERT_EQ(E.DrawItems.Count(), 3);
  EXPECT_LT(E.DrawItems[1]->Left, E.DrawItems[2]->Left);
  EXPECT_GT(E.DrawItems[0]->Left, E.DrawItems[2]->Left);
}

// A picture in a line of text: on the baseline, centred on it, or raised by a share of its
// height or by a length; the line grows to hold it.
TEST(FormatLines, PicturesAlignToTheBaselineOrItsMiddle) {
  struct Case {
    const char* Name;
    TQLVAlign Align;
    int32_t Shift;
    bool Abs;
    int32_t Above;  // picture pixels above the baseline
  };
  const Case Cases[] = {{"baseline", qlvaBaseline, 0, false, 40},
                        {"middle", qlvaMiddle, 0, false, 20},
                        {"raised by a quarter", qlvaBaseline, 25, false, 50},
                        {"lowered by 10 pixels", qlvaBaseline, -10, true, 30}};
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    TFixture F;
    TDoc D(F.Sheet);
    D.AddNL(u"ab", 0, 0);
    auto Pic = std::make_unique<TQLGraphicItemInfo>();
    Pic->VAlign = C.Align;
    Pic->VShift = C.Shift;
    Pic->VShiftAbs = C.Abs;
    Pic->ImageWidth = 30;
    Pic->ImageHeight = 40;
    Pic->ParaNo = -1;
    D.AddItem(u"", std::move(Pic));
    D.AddNL(u"cd", 0, -1);
    F.Format(D, 1000);
    ASSERT_EQ(D.DrawItems.Count(), 3);
    const TQLDrawLineInfo& Text = *D.DrawItems[0];
    const TQLDrawLineInfo& Picture = *D.DrawItems[1];
    const int32_t Baseline = Text.Top + F.TM().tmAscent;
    EXPECT_EQ(Baseline - Picture.Top, C.Above);
    EXPECT_EQ(Picture.Height, 40);
    // The line holds the picture: nothing of it above the line's top.
    EXPECT_GE(Picture.Top, 5);
    EXPECT_EQ(std::min(Text.Top, Picture.Top), 5);
  }
}

// Pictures aligned to the top, bottom or middle of a line: placed by the line's text, the
// line moved down when one rises above it, the next line below everything.
TEST(FormatLines, PicturesAlignToTheLinesTopBottomOrMiddle) {
  TFixture F;
  const int32_t TextH = F.TM().tmAscent + F.TM().tmDescent;
  struct Case {
    const char* Name;
    TQLVAlign Align;
    int32_t Height;
    int32_t Top;      // of the picture, from the line's text top
    int32_t TextTop;  // of the text, from the document's top margin
  };
  const Case Cases[] = {
      {"top, short", qlvaAbsTop, 4, 0, 0},
      {"bottom, short", qlvaAbsBottom, 4, TextH - 4, 0},
      {"top, tall", qlvaAbsTop, 60, 0, 0},
      {"bottom, tall", qlvaAbsBottom, 60, TextH - 60, 60 - TextH},
      {"middle, tall", qlvaAbsMiddle, 60, TextH / 2 - 30, 30 - TextH / 2},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    TDoc D(F.Sheet);
    D.AddNL(u"ab", 0, 0);
    auto Pic = std::make_unique<TQLGraphicItemInfo>();
    Pic->VAlign = C.Align;
    Pic->ImageWidth = 30;
    Pic->ImageHeight = C.Height;
    Pic->ParaNo = -1;
    D.AddItem(u"", std::move(Pic));
    D.AddNL(u"next", 0, 0);
    F.Format(D, 1000);
    ASSERT_EQ(D.DrawItems.Count(), 3);
    const TQLDrawLineInfo& Text = *D.DrawItems[0];
    const TQLDrawLineInfo& Picture = *D.DrawItems[1];
    const TQLDrawLineInfo& Next = *D.DrawItems[2];
    EXPECT_EQ(Text.Top - 5, C.TextTop);
    EXPECT_EQ(Picture.Top - Text.Top, C.Top);
    EXPECT_GE(Picture.Top, 5);
    EXPECT_GE(Next.Top, std::max(Text.Top + Text.Height, Picture.Top + Picture.Height));
    EXPECT_LE(Next.Top, std::max(Text.Top + Text.Height, Picture.Top + Picture.Height) + 1);
  }
}

TEST(FormatLines, LineBesideLeftFloatMovesBelowIt) {
  TFixture F;
  TDoc D(F.Sheet);
  auto Pic = std::make_unique<TQLGraphicItemInfo>();
  Pic->VAlign = qlvaLeft;
  Pic->ImageWidth = 80;
  Pic->ImageHeight = 40;
  Pic->ParaNo = 0;
  D.AddItem(u"", std::move(Pic));
  D.AddNL(u"ab", 0, -1);
  D.AddNL(u"wwwwwwwwwwwwwwww", 0, 0);
  const int32_t Width = 80 + F.W(u"abc");
  F.Format(D, Width);
  ASSERT_GE(D.DrawItems.Count(), 3);
  auto* Float = dynamic_cast<TQLFloatingDrawLineInfo*>(D.DrawItems[0]);
  ASSERT_NE(Float, nullptr);
  EXPECT_EQ(Float->FloatLeft, 5);
  EXPECT_EQ(Float->FloatTop, 5);
  EXPECT_EQ(Float->FloatWidth, 80);
  // "ab" stands beside the float.
  EXPECT_EQ(D.DrawItems[1]->Left, 5 + 80);
  // The long word does not fit beside it: its line moves to the float's bottom + 1.
  const TQLDrawLineInfo* Next = D.DrawItems[2];
  EXPECT_EQ(Next->Left, 5);
  EXPECT_GE(Next->Top, Float->FloatBottom() + 1);
  EXPECT_GE(D.DocumentHeight, Float->FloatBottom() + 5);
}

// Default tab stops are half an inch apart (48 screen pixels) at whatever resolution the
// canvas formats: the text after a tab starts at the first stop in the canvas's pixels.
TEST(FormatLines, TabStopsFollowTheCanvasResolution) {
  for (int32_t Ppi : {96, 192, 9600}) {
    SCOPED_TRACE(Ppi);
    TFixture F;
    F.Canvas.Font().SetPixelsPerInch(Ppi);
    TDoc D(F.Sheet);
    D.AddNL(u"a", 0, 0);
    auto Tab = std::make_unique<TQLTabItemInfo>();
    Tab->ParaNo = -1;
    D.AddItem(u"", std::move(Tab));
    D.AddNL(u"b", 0, -1);
    F.Format(D, 1000000);
    ASSERT_EQ(D.DrawItems.Count(), 3);
    EXPECT_EQ(D.DrawItems[2]->Left - 5, 48 * Ppi / 96);
  }
}

// Indents, paragraph spacing and a picture's box are lengths of the sheet: on a canvas
// finer than the screen they grow with its resolution, as text and tab stops do.
TEST(FormatLines, LengthsFollowTheCanvasResolution) {
  for (int32_t Ppi : {96, 192, 9600}) {
    SCOPED_TRACE(Ppi);
    const int32_t K = Ppi / 96;
    TFixture F;
    F.Canvas.Font().SetPixelsPerInch(Ppi);
    while (F.Sheet.ParaStyles().Count() < 2) F.Sheet.ParaStyles().Add();
    TParaInfo& P0 = F.Sheet.ParaStyles()[0];
    P0.LeftIndent = 20;
    P0.FirstIndent = 15;
    P0.SetSpaceBefore(12);
    P0.SetSpaceAfter(8);
    TParaInfo& P1 = F.Sheet.ParaStyles()[1];
    P1.Alignment = qlaRight;
    P1.RightIndent = 10;
    P1.SetSpaceBefore(6);
    TDoc D(F.Sheet);
    D.AddNL(u"ab", 0, 0);
    D.AddNL(u"cd", 0, 1);
    auto Pic = std::make_unique<TQLGraphicItemInfo>();
    Pic->ImageWidth = 40;
    Pic->ImageHeight = 30;
    Pic->ParaNo = 0;
    D.AddItem(u"", std::move(Pic));
    const int32_t Width = 600 * K;
    F.Format(D, Width);
    ASSERT_EQ(D.DrawItems.Count(), 3);
    const TQLDrawLineInfo *A = D.DrawItems[0], *B = D.DrawItems[1], *C = D.DrawItems[2];
    EXPECT_EQ(A->Left, 5 + 35 * K);                         // left and first-line indents
    EXPECT_EQ(A->Top, 5 + 12 * K);                          // space before the first paragraph
    EXPECT_EQ(B->Left + B->Width, 5 + Width - 10 * K);      // right indent
    EXPECT_EQ(B->Top - (A->Top + A->Height), (8 + 6) * K);  // space after, then before
    EXPECT_EQ(C->Width, 40 * K);
    EXPECT_EQ(C->Height, 30 * K);
    EXPECT_EQ(C->Left, 5 + 35 * K);
  }
}

// The end of a word that runs from item 0 into the items after it: Unicode text breaks by
// the pair table (its context carried across items), 8-bit text at spaces, a tab or a new
// paragraph ends the word where it stood.
TEST(FormatLines, WordEndAcrossItems) {
  struct TPiece {
    char Kind;  // 'u' Unicode text, 'a' 8-bit text, 't' tab, 'p' Unicode text opening a paragraph
    std::u16string Text;
  };
  struct TCase {
    const char* Name;
    std::vector<TPiece> Pieces;
    int32_t ItemNo, Offs;
  } Cases[] = {
      {"into the next item", {{'u', u"ab"}, {'u', u"cd ef"}}, 1, 3},
      {"over a whole item", {{'u', u"ab"}, {'u', u"cd"}, {'u', u"ef gh"}}, 2, 3},
      {"the next item begins with a space", {{'u', u"ab"}, {'u', u" cd"}}, 1, 1},
      {"the item ends with a space", {{'u', u"ab "}, {'u', u"cd"}}, 0, 4},
      {"spaces only between", {{'u', u"ab"}, {'u', u"  "}, {'u', u"cd"}}, 0, 3},
      {"to the paragraph's end", {{'u', u"ab"}, {'u', u"cd"}, {'p', u"ef"}}, 1, 3},
      {"a tab ends it", {{'u', u"ab"}, {'t', u""}, {'u', u"cd"}}, 0, 3},
      {"ideographs break between them", {{'u', u"\u6f22"}, {'u', u"\u5b57"}}, 1, 1},
      {"8-bit text at its space", {{'a', u"ab"}, {'a', u"cd ef"}}, 1, 3},
      {"8-bit text to the end", {{'a', u"ab"}, {'a', u"cd"}}, 1, 3},
      {"8-bit text ending with a space", {{'a', u"ab "}, {'a', u"cd"}}, 0, 4},
      {"8-bit, then Unicode", {{'a', u"ab"}, {'u', u"cd ef"}}, 1, 3},
      {"8-bit, then Unicode with a space first", {{'a', u"ab"}, {'u', u" cd"}}, 0, 3},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    TFixture F;
    while (F.Sheet.TextStyles().Count() < 3) F.Sheet.TextStyles().Add();
    F.Sheet.TextStyles()[2].Unicode = false;
    TDoc D(F.Sheet);
    for (size_t i = 0; i < C.Pieces.size(); ++i) {
      const TPiece& P = C.Pieces[i];
      const int32_t Para = i == 0 || P.Kind == 'p' ? 0 : -1;
      if (P.Kind == 'a') {
        D.AddNLR(std::string(P.Text.begin(), P.Text.end()), 2, Para);
      } else if (P.Kind == 't') {
        auto Tab = std::make_unique<TQLTabItemInfo>();
        Tab->ParaNo = Para;
        D.AddItem(u"", std::move(Tab));
      } else {
        D.AddNL(P.Text, 0, Para);
      }
    }
    int32_t ItemNo = 0, Offs = -1;
    D.GetWordEndAcrossItems(ItemNo, Offs);
    EXPECT_EQ(ItemNo, C.ItemNo);
    EXPECT_EQ(Offs, C.Offs);
  }
}

// Caret hit testing on two wrapped lines of a monospaced paragraph and a second paragraph:
// the line by the point's Y, the draw item by X (the leftmost when X lies left of all, the
// last one when right of all, none in strict mode outside every box), the caret at the
// nearest character boundary.
TEST(FormatLines, CaretHitTesting) {
  TFixture F;
  TDoc D(F.Sheet);
  D.AddNL(u"abcdef ghij", 0, 0);
  D.AddNL(u"xyz", 0, 0);
  int32_t No = 0, Offs = 0;
  D.FindDrawItemForSel(F.Canvas, 10, 10, No, Offs, false, false);
  EXPECT_EQ(No, -1);  // nothing formatted
  EXPECT_EQ(Offs, -1);
  F.Format(D, F.W(u"abcdef ") + 1);
  ASSERT_EQ(D.DrawItems.Count(), 3);
  const int32_t w = F.W(u"a"), L = D.DrawItems[0]->Left;
  const int32_t Y0 = D.DrawItems[0]->Top + 1, Y1 = D.DrawItems[1]->Top + 1,
                Y2 = D.DrawItems[2]->Top + 1;
  ASSERT_GT(w, 4);
  struct TCase {
    const char* Name;
    int32_t X, Y;
    bool Strict;
    int32_t No, Offs;
  } Cases[] = {
      {"left of the line", 0, Y0, false, 0, 1},
      {"nearer the left boundary", L + 2 * w + w * 3 / 10, Y0, false, 0, 3},
      {"nearer the right boundary", L + 2 * w + w * 7 / 10, Y0, false, 0, 4},
      {"right of the line's end", L + 100 * w, Y0, false, 0, 7},
      {"second line", L + w, Y1, false, 1, 2},
      {"second paragraph's end", L + 3 * w, Y2, false, 2, 4},
      {"above the document", L + w, -50, false, 0, 2},
      {"below the document", L + w, Y2 + 1000, false, 2, 2},
      {"strict, inside", L + w + 1, Y1, true, 1, 2},
      {"strict, right of the text", L + 100 * w, Y1, true, -1, -1},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    D.FindDrawItemForSel(F.Canvas, C.X, C.Y, No, Offs, C.Strict, false);
    EXPECT_EQ(No, C.No);
    EXPECT_EQ(Offs, C.Offs);
  }
  EXPECT_EQ(D.GetDrawItemAtPoint(L + 1, Y1), 1);
  EXPECT_EQ(D.GetDrawItemAtPoint(L + 100 * w, Y1), -1);
  EXPECT_EQ(D.GetDrawItemAtPoint(L + 1, Y2 + 1000), -1);
}

// The selection kept as item positions across formatting at another width selects the same
// characters: "def gh" over the wrap, on one line, then wrapped again.
// A document turned inside an area of 400 by 300 pixels (before rotation), as a rotated
// table cell is; Parent adds the quarter turns of the documents around it.
struct TTurnedDoc : TDoc {
  using TDoc::TDoc;
  TQLDocRotation GetRotation() override { return Own; }
  TQLDocRotation GetRealRotation() override { return TQLDocRotation((Own + Parent) % 4); }
  TQLCellVAlign GetVerticalAlign() override { return VAlign; }
  int32_t GetWidth() override { return 400; }
  int32_t GetHeight() override { return 300; }
  TQLDocRotation Own = qlrotNone;
  int32_t Parent = 0;
  TQLCellVAlign VAlign = qlcTop;
  TCustomQLData* GetAbsoluteParentData() override { return AbsParent; }
  TCustomQLData* AbsParent = nullptr;
};

// Caret hit testing of a turned document: a display point finds the draw item and offset of
// the document point it shows, for every quarter turn and vertical alignment; with local
// rotation only the document's own turn counts.
TEST(FormatLines, CaretHitTestingUnderRotation) {
  TFixture F;
  TTurnedDoc D(F.Sheet);
  D.AddNL(u"abcdef ghij", 0, 0);
  D.AddNL(u"xyz", 0, 0);
  F.Format(D, F.W(u"abcdef ") + 1);
  ASSERT_EQ(D.DrawItems.Count(), 3);
  const int32_t w = F.W(u"a"), L = D.DrawItems[0]->Left;
  // Where a document point is shown: turned inside the area of W by H, then moved by the
  // free room for bottom alignment (D: the document's height).
  const int32_t Wd = 400, Ht = 300, Dh = D.DocumentHeight;
  auto ToDisplay = [&](TQLDocRotation Rot, TQLCellVAlign VAlign, int32_t& X, int32_t& Y) {
    const bool Bottom = VAlign == qlcBottom;
    const int32_t OX = X, OY = Y;
    switch (Rot) {
      case qlrot90:
        X = Wd - OY + (Bottom ? Dh - Wd : 0);
        Y = OX;
        break;
      case qlrot180:
        X = Wd - OX;
        Y = Ht - OY + (Bottom ? Dh - Ht : 0);
        break;
      case qlrot270:
        X = OY + (Bottom ? Wd - Dh : 0);
        Y = Ht - OX;
        break;
      case qlrotNone:
        break;
    }
  };
  struct TPoint {
    int32_t X, Y, No, Offs;
  } Points[] = {
      {L + 2 * w + w * 3 / 10, D.DrawItems[0]->Top + 1, 0, 3},
      {L + w, D.DrawItems[1]->Top + 1, 1, 2},
      {L + 3 * w, D.DrawItems[2]->Top + 1, 2, 4},
  };
  for (const TQLDocRotation Rot : {qlrotNone, qlrot90, qlrot180, qlrot270})
    for (const TQLCellVAlign VAlign : {qlcTop, qlcBottom}) {
      SCOPED_TRACE(::testing::Message() << "rotation " << int(Rot) << " alignment " << int(VAlign));
      D.Own = Rot;
      D.VAlign = VAlign;
      for (const TPoint& P : Points) {
        int32_t X = P.X, Y = P.Y, No = -1, Offs = -1;
        // A document that is not turned takes display points as they are.
        ToDisplay(Rot, VAlign, X, Y);
        D.FindDrawItemForSel(F.Canvas, X, Y, No, Offs, false, false, false, false);
        EXPECT_EQ(No, P.No);
        EXPECT_EQ(Offs, P.Offs);
        // The point already in the document's coordinates is taken as it is.
        D.FindDrawItemForSel(F.Canvas, P.X, P.Y, No, Offs, false, false, true, false);
        EXPECT_EQ(No, P.No);
        EXPECT_EQ(Offs, P.Offs);
      }
    }
  // Turned only by its parent: the whole turn maps the point, the local one leaves it.
  D.Own = qlrotNone;
  D.Parent = 1;
  D.VAlign = qlcTop;
  const TPoint& P = Points[1];
  int32_t X = P.X, Y = P.Y, No = -1, Offs = -1;
  ToDisplay(qlrot90, qlcTop, X, Y);
  D.FindDrawItemForSel(F.Canvas, X, Y, No, Offs, false, false, false, false);
  EXPECT_EQ(No, P.No);
  EXPECT_EQ(Offs, P.Offs);
  D.FindDrawItemForSel(F.Canvas, P.X, P.Y, No, Offs, false, false, false, true);
  EXPECT_EQ(No, P.No);
  EXPECT_EQ(Offs, P.Offs);
}

// A point mapped in place of the absolute parent takes the parent's whole turn inside the
// document's own area, and never the document's vertical alignment; without an absolute
// parent (or one that is not turned) the point stays as it is.
TEST(FormatLines, ScreenToDocumentInPlaceOfTheParent) {
  TFixture F;
  TTurnedDoc Parent(F.Sheet), D(F.Sheet);
  D.AddNL(u"abc", 0, 0);
  F.Format(D, 200);
  const int32_t Wd = 400, Ht = 300;
  struct TCase {
    TQLDocRotation ParentTurn;
    int32_t X, Y, DocX, DocY;
  } Cases[] = {
      {qlrotNone, 30, 70, 30, 70},
      {qlrot90, 30, 70, 70, Wd - 30},
      {qlrot180, 30, 70, Wd - 30, Ht - 70},
      {qlrot270, 30, 70, Ht - 70, 30},
  };
  // The document's own turn and alignment play no part.
  D.Own = qlrot180;
  D.VAlign = qlcBottom;
  for (const TCase& C : Cases) {
    SCOPED_TRACE(int(C.ParentTurn));
    Parent.Own = C.ParentTurn;
    D.AbsParent = &Parent;
    int32_t X = C.X, Y = C.Y;
    D.RotateCoordsFromScreenToDoc(X, Y, false, true);
    EXPECT_EQ(X, C.DocX);
    EXPECT_EQ(Y, C.DocY);
  }
  D.AbsParent = nullptr;
  int32_t X = 30, Y = 70;
  D.RotateCoordsFromScreenToDoc(X, Y, false, true);
  EXPECT_EQ(X, 30);
  EXPECT_EQ(Y, 70);
}

// A table cell that lays its lines out bottom-up: a line's shown top is T - its top - its
// bottom + the draw item's top, T being the document height plus the top margin less the
// bottom margin.
struct TReversedCell : TDoc {
  using TDoc::TDoc;
  bool IsLineOrderReversed() override { return true; }
  int32_t GetTransformedY(int32_t Y, int32_t LineTopY, int32_t LineBottomY) override {
    return DocumentHeight + 5 - 5 - LineTopY - LineBottomY + Y;
  }
  // A floating object is mirrored inside the same band: its box ends where it began.
  int32_t GetTransformedDItemObjectTop(int32_t DrawItemNo) override {
    const TQLDrawLineInfo& D = *DrawItems[DrawItemNo];
    if (!dynamic_cast<const TQLFloatingDrawLineInfo*>(&D))
      return TDoc::GetTransformedDItemObjectTop(DrawItemNo);
    return DocumentHeight + 5 - 5 - D.GetObjectTop() - D.GetObjectHeight();
  }
};

// Hit testing finds lines by their shown tops when the line order is reversed: the first
// line is the lowest, a point above everything takes the highest (the last) line.
TEST(FormatLines, CaretHitTestingInAReversedCell) {
  TFixture F;
  TReversedCell D(F.Sheet);
  D.AddNL(u"abcdef ghij", 0, 0);
  D.AddNL(u"xyz", 0, 0);
  F.Format(D, F.W(u"abcdef ") + 1);
  ASSERT_EQ(D.DrawItems.Count(), 3);
  const std::vector<int32_t> T = D.BuildTransformedYCoords();
  ASSERT_EQ(T.size(), 3u);
  EXPECT_GT(T[0], T[1]);
  EXPECT_GT(T[1], T[2]);
  // The lines keep their heights and fill the same band, upside down.
  EXPECT_EQ(T[2], D.DrawItems[0]->Top);
  EXPECT_EQ(T[0], D.DrawItems[2]->Top);
  const int32_t w = F.W(u"a"), L = D.DrawItems[0]->Left;
  struct TCase {
    const char* Name;
    int32_t X, Y;
    bool Strict;
    int32_t No, Offs;
  } Cases[] = {
      {"the first line, shown lowest", L + 2 * w + w * 3 / 10, T[0] + 1, false, 0, 3},
      {"the second line", L + w, T[1] + 1, false, 1, 2},
      {"the last line, shown highest", L + 3 * w, T[2] + 1, false, 2, 4},
      {"above everything: the highest line", L + w, -50, false, 2, 2},
      {"below everything: the lowest line", L + w, T[0] + 1000, false, 0, 2},
      {"strict, inside the second line", L + w + 1, T[1] + 1, true, 1, 2},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    int32_t No = -1, Offs = -1;
    D.FindDrawItemForSel(F.Canvas, C.X, C.Y, No, Offs, C.Strict, false);
    EXPECT_EQ(No, C.No);
    EXPECT_EQ(Offs, C.Offs);
  }
  EXPECT_EQ(D.GetDrawItemAtPoint(L + 1, T[2] + 1), 2);
  EXPECT_EQ(D.GetDrawItemAtPoint(L + 1, T[0] + 1), 0);
  EXPECT_EQ(D.GetDrawItemAtPoint(L + 100 * w, T[1] + 1), -1);
}

// A floating object of a cell with reversed lines is hit where it is shown (its mirrored
// box), not where its own top lies.
TEST(FormatLines, FloatingObjectInAReversedCellIsHitWhereItIsShown) {
  TFixture F;
  TReversedCell D(F.Sheet);
  auto Pic = std::make_unique<TQLGraphicItemInfo>();
  Pic->VAlign = qlvaLeft;
  Pic->ImageWidth = 80;
  Pic->ImageHeight = 40;
  Pic->ParaNo = 0;
  D.AddItem(u"", std::move(Pic));
  D.AddNL(u"ab", 0, -1);
  D.AddNL(u"wwwwwwwwwwwwwwww", 0, 0);
  D.AddNL(u"xyz", 0, 0);
  F.Format(D, 80 + F.W(u"abc"));
  auto* Float = dynamic_cast<TQLFloatingDrawLineInfo*>(D.DrawItems[0]);
  ASSERT_NE(Float, nullptr);
  const int32_t Shown = D.GetTransformedDItemObjectTop(0);
  EXPECT_EQ(Shown, D.DocumentHeight - Float->FloatTop - Float->FloatHeight);
  // The own box and the shown one do not overlap at the own box's first row.
  ASSERT_GT(Shown, Float->FloatTop + 1);
  const int32_t X = Float->FloatLeft + 10;
  int32_t No = -1, Offs = -1;
  D.FindDrawItemForSel(F.Canvas, X, Shown + 1, No, Offs, false, false);
  EXPECT_EQ(No, 0);
  EXPECT_EQ(Offs, 1);
  EXPECT_EQ(D.GetDrawItemAtPoint(X, Shown + 1), 0);
  D.FindDrawItemForSel(F.Canvas, X, Shown + Float->FloatHeight - 1, No, Offs, false, false);
  EXPECT_EQ(No, 0);
  // Where the object's own box lies, nothing floating is shown.
  D.FindDrawItemForSel(F.Canvas, X, Float->FloatTop + 1, No, Offs, false, false);
  EXPECT_NE(No, 0);
  EXPECT_NE(D.GetDrawItemAtPoint(X, Float->FloatTop + 1), 0);
  // Ignoring floating objects, the point finds the text of its line.
  D.FindDrawItemForSel(F.Canvas, X, Shown + 1, No, Offs, false, true);
  EXPECT_NE(No, 0);
}

TEST(FormatLines, SelectionKeptAcrossWidthChange) {
  TFixture F;
  TDoc D(F.Sheet);
  D.AddNL(u"abcdef ghij", 0, 0);
  F.Format(D, F.W(u"abcdef ") + 1);
  ASSERT_EQ(D.DrawItems.Count(), 2);
  D.FSelStartNo = 1;  // reversed: the end before the start
  D.FSelStartOffs = 3;
  D.FSelEndNo = 0;
  D.FSelEndOffs = 4;
  int32_t SN, EN, SO, EO;
  D.GetSelBounds(SN, EN, SO, EO, true);
  EXPECT_EQ(std::vector<int32_t>({SN, SO, EN, EO}), std::vector<int32_t>({0, 4, 1, 3}));
  D.StoreSelBounds(SN, EN, SO, EO, true);
  EXPECT_EQ(std::vector<int32_t>({SN, SO, EN, EO}), std::vector<int32_t>({0, 4, 0, 10}));
  for (const int32_t Width : {F.W(u"abcdef ghij") + 1, F.W(u"abcdef ") + 1}) {
    F.Format(D, Width);
    D.RestoreSelBounds(SN, EN, SO, EO, false);
    int32_t I1, O1, I2, O2;
    D.DrawItem2Item(D.FSelStartNo, D.FSelStartOffs, I1, O1);
    D.DrawItem2Item(D.FSelEndNo, D.FSelEndOffs, I2, O2);
    EXPECT_EQ(std::vector<int32_t>({I1, O1, I2, O2}), std::vector<int32_t>({0, 4, 0, 10})) << Width;
  }
  EXPECT_EQ(D.FSelEndNo, 1);
  EXPECT_EQ(D.FSelEndOffs, 3);
  // The end of the first line stays there when the next line does not continue its text
  // directly (the space between was dropped at the wrap).
  D.RestoreSelBounds(0, 0, 7, 7, true);
  EXPECT_EQ(D.FSelStartNo, 0);
  EXPECT_EQ(D.FSelStartOffs, 7);
}

// A draw item that changes its width after formatting moves the other items of its line as
// the paragraph's alignment says: the line "aa|bb|cc", the middle item 10 pixels wider.
TEST(FormatLines, ChangeDItemWidthMovesTheLine) {
  struct TCase {
    const char* Name;
    TQLAlignment Align;
    TQLLastLineAlignment LastLine;
    int32_t Grow;
    std::vector<int32_t> Moves;  // of the three items' left edges
  } Cases[] = {
      {"left", qlaLeft, qlllaDefault, 10, {0, 0, 10}},
      {"right", qlaRight, qlllaDefault, 10, {-10, -10, 0}},
      {"centre", qlaCenter, qlllaDefault, 10, {-5, -5, 5}},
      {"centre, narrower", qlaCenter, qlllaDefault, -7, {3, 3, -4}},
      {"justified last line: left", qlaJustify, qlllaDefault, 10, {0, 0, 10}},
      {"justified last line set right", qlaJustify, qlllaRight, 10, {-10, -10, 0}},
      {"the same width", qlaRight, qlllaDefault, 0, {0, 0, 0}},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    TFixture F;
    F.Sheet.ParaStyles()[0].Alignment = C.Align;
    F.Sheet.ParaStyles()[0].LastLineAlignment = C.LastLine;
    TDoc D(F.Sheet);
    D.AddNL(u"aa", 0, 0);
    D.AddNL(u"bb", 1, -1);
    D.AddNL(u"cc", 0, -1);
    F.Format(D, 40 * F.W(u"a"));
    ASSERT_EQ(D.DrawItems.Count(), 3);
    std::vector<int32_t> Before;
    for (int32_t k = 0; k < 3; ++k) Before.push_back(D.DrawItems[k]->Left);
    const int32_t W = D.DrawItems[1]->Width;
    D.ChangeDItemWidth(1, W + C.Grow);
    EXPECT_EQ(D.DrawItems[1]->Width, W + C.Grow);
    std::vector<int32_t> Moves;
    for (int32_t k = 0; k < 3; ++k) Moves.push_back(D.DrawItems[k]->Left - Before[k]);
    EXPECT_EQ(Moves, C.Moves);
  }
  // A justified line that is not its paragraph's last keeps its right end: a stretched item
  // that grows takes the room from the left.
  TFixture F;
  F.Sheet.ParaStyles()[0].Alignment = qlaJustify;
  TDoc D(F.Sheet);
  D.AddNL(u"aa bb cc dd", 0, 0);
  F.Format(D, F.W(u"aa bb cc") + 2);
  ASSERT_EQ(D.DrawItems.Count(), 2);
  const TQLDrawLineInfo* A = D.DrawItems[0];
  const int32_t Right = A->Left + A->Width;
  D.ChangeDItemWidth(0, A->Width + 6);
  EXPECT_EQ(A->Left + A->Width, Right);
}

// A horizontal line stands in a band 5 screen pixels above and below its middle row (half
// its thickness when that is more) and 5 pixels in from each side, at the canvas's
// resolution: 1 pixel thick gives 11, 24 pixels give 25.
TEST(FormatLines, HorizontalLineBand) {
  struct TCase {
    int32_t Ppi, LineWidth, Height, Side;
  } Cases[] = {{96, 1, 11, 5},  {96, 24, 25, 5},      {96, 10, 11, 5},
               {96, 11, 11, 5}, {9600, 1, 1001, 500}, {9600, 24, 2401, 500}};
  for (const TCase& C : Cases) {
    SCOPED_TRACE(::testing::Message() << C.Ppi << " ppi, " << C.LineWidth);
    TFixture F;
    F.Canvas.Font().SetPixelsPerInch(C.Ppi);
    TDoc D(F.Sheet);
    D.AddNL(u"above", 0, 0);
    auto Br = std::make_unique<TQLBreakItemInfo>(uint8_t(C.LineWidth), qlbsLine, clNone);
    Br->ParaNo = 0;
    D.AddItem(u"", std::move(Br));
    D.AddNL(u"below", 0, 0);
    const int32_t Width = 600 * C.Ppi / 96;
    F.Format(D, Width);
    ASSERT_EQ(D.DrawItems.Count(), 3);
    const TQLDrawLineInfo *Text = D.DrawItems[0], *Line = D.DrawItems[1], *Next = D.DrawItems[2];
    EXPECT_EQ(Line->Height, C.Height);
    EXPECT_EQ(Line->Left, 5 + C.Side);
    EXPECT_EQ(Line->Width, Width - 2 * C.Side);
    EXPECT_EQ(Line->Top, Text->Top + Text->Height);
    EXPECT_EQ(Next->Top, Line->Top + C.Height);
  }
}

// Single spacing as a word processor sets it: with the area's external leading a line keeps
// the font's line gap above its ascent; the draw item's box stays the text's. Exact heights
// ignore it; an at-least height below the line counts it.
TEST(FormatLines, ExternalLeadingAboveTheAscent) {
  struct TCase {
    const char* Name;
    bool Leading;
    TQLLineSpacingType Type;
    int32_t Spacing;   // screen pixels, for exact and at-least heights
    bool Empty;        // empty paragraphs instead of text
    bool WithLeading;  // the pitch and the first top include the leading
  } Cases[] = {
      {"single", true, qllsPercent, 100, false, true},
      {"single, off", false, qllsPercent, 100, false, false},
      {"empty paragraphs", true, qllsPercent, 100, true, true},
      {"at least 4", true, qllsLineHeightAtLeast, 4, false, true},
      {"exact 40", true, qllsLineHeightExact, 40, false, false},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    TFixture F;
    F.Canvas.Font().SetPixelsPerInch(9600);
    F.Sheet.TextStyles()[0].FontName = u"Liberation Serif";
    F.Sheet.TextStyles()[0].SizeDouble = 24;
    F.Cache->Clear();
    const int32_t Lead = F.TM().tmExternalLeading;
    ASSERT_GT(Lead, 50);  // 87 of 2048 units at 1600 pixels
    const int32_t Asc = F.TM().tmAscent, Desc = F.TM().tmDescent;
    const int32_t Text = C.Empty ? F.Cache->GetItem(0).EmptyLineHeight : Asc + Desc;
    TParaInfo& P = F.Sheet.ParaStyles()[0];
    P.LineSpacingType = C.Type;
    P.LineSpacing = C.Spacing;
    F.Leading = C.Leading;
    TDoc D(F.Sheet);
    D.AddNL(C.Empty ? u"" : u"one", 0, 0);
    D.AddNL(C.Empty ? u"" : u"two", 0, 0);
    F.Format(D, 100000);
    ASSERT_EQ(D.DrawItems.Count(), 2);
    const TQLDrawLineInfo *A = D.DrawItems[0], *B = D.DrawItems[1];
    EXPECT_EQ(A->Height, Text);
    if (C.Type == qllsLineHeightExact) {
      EXPECT_EQ(B->Top - A->Top, C.Spacing * 100);
      continue;
    }
    const int32_t L = C.WithLeading ? Lead : 0;
    EXPECT_EQ(A->Top, 5 + L);
    EXPECT_EQ(B->Top - A->Top, Text + L);
    EXPECT_EQ(D.DocumentHeight, 10 + 2 * (Text + L));
  }
}

// The viewer's margins are screen pixels: on a page canvas finer than the screen they keep
// their size on paper, and the viewer's flag asks the formatter for the external leading.
TEST(FormatLines, ViewerMarginsAndLeadingOnAFineCanvas) {
  for (const bool Leading : {false, true}) {
    SCOPED_TRACE(Leading);
    TQuillet Q;
    Q.CreateWnd();
    Q.SetVScrollVisible(false);
    Q.SetHScrollVisible(false);
    Q.SetClientSize(40000, 40000);
    TQLStyle Style;
    Style.TextStyles()[0].FontName = u"Liberation Serif";
    Style.TextStyles()[0].SizeDouble = 24;
    Q.SetStyle(&Style);
    if (Leading) Q.Flags.Include(qlflUseExternalLeading);
    Q.Data().AddNL(u"one two", 0, 0);
    Q.Data().AddNL(u"three", 0, 0);
    TBitmap Bitmap(1, 1, pf32bit);
    TCanvas Canvas(Bitmap);
    Canvas.Font().SetPixelsPerInch(9600);
    Q.Data().Format_(false, true, false, 0, Canvas, false, false, false, false, false);
    TQLFontInfoCacheFast Cache(nullptr, Style, Canvas, Canvas, false);
    const TTextMetric& TM = Cache.GetItem(0).TextMetric;
    const TQLDrawLines& DI = Q.Data().DrawItems;
    ASSERT_EQ(DI.Count(), 2);
    const int32_t Margin = Q.Data().GetLeftMargin() * 100;
    ASSERT_GT(Margin, 0);
    EXPECT_EQ(DI[0]->Left, Margin);
    EXPECT_EQ(DI[1]->Left, Margin);
    EXPECT_EQ(Q.Data().TextWidth, 40000 - Margin - Q.Data().GetRightMargin() * 100);
    EXPECT_EQ(DI[1]->Top - DI[0]->Top,
              TM.tmAscent + TM.tmDescent + (Leading ? TM.tmExternalLeading : 0));
  }
}

// Each line takes the alignment of its own paragraph, also the last line before a paragraph
// of another alignment.
TEST(FormatLines, AlignmentBelongsToTheLinesParagraph) {
  struct TCase {
    TQLAlignment First, Second;
  } Cases[] = {{qlaLeft, qlaRight}, {qlaRight, qlaCenter}, {qlaCenter, qlaLeft}};
  for (const TCase& C : Cases) {
    SCOPED_TRACE(int(C.First) * 10 + int(C.Second));
    TFixture F;
    while (F.Sheet.ParaStyles().Count() < 2) F.Sheet.ParaStyles().Add();
    F.Sheet.ParaStyles()[0].Alignment = C.First;
    F.Sheet.ParaStyles()[1].Alignment = C.Second;
    TDoc D(F.Sheet);
    // The first paragraph takes two lines, so that both its lines and the next are checked.
    D.AddNL(u"aaa bbb ccc", 0, 0);
    D.AddNL(u"dd", 0, 1);
    const int32_t Width = F.W(u"aaa bbb") + 1;
    F.Format(D, Width);
    ASSERT_EQ(TFixture::Lines(D), L({u"aaa bbb", u"ccc", u"dd"}));
    auto ExpectedLeft = [&](TQLAlignment Al, const std::u16string& T) {
      const int32_t Room = Width - F.W(T);
      return 5 + (Al == qlaRight ? Room : Al == qlaCenter ? Room / 2 : 0);
    };
    EXPECT_EQ(D.DrawItems[0]->Left, ExpectedLeft(C.First, u"aaa bbb"));
    EXPECT_EQ(D.DrawItems[1]->Left, ExpectedLeft(C.First, u"ccc"));
    EXPECT_EQ(D.DrawItems[2]->Left, ExpectedLeft(C.Second, u"dd"));
  }
}

// Hostile widths and contents end quickly, never with an empty line.
TEST(FormatLines, HostileWidthsAndContents) {
  TFixture F;
  TDoc D(F.Sheet);
  D.AddNL(u"Hello, world. \u05E9\u05DC\u05D5\u05DD \u4F60\u597D\u4E16\u754C x\u0301y", 0, 0);
  D.AddNL(u"", 0, 0);
  auto Tab = std::make_unique<TQLTabItemInfo>();
  Tab->ParaNo = -1;
  D.AddItem(u"", std::move(Tab));
  D.AddNL(u"\U0001F600\U0001F600 end", 1, -1);
  for (int32_t Width : {0, 1, 10000, -5}) {
    F.Format(D, Width);
    for (int32_t i = 0; i < D.DrawItems.Count(); ++i) {
      const TQLDrawLineInfo* DI = D.DrawItems[i];
      if (D.GetItem(DI->ItemNo)->StyleNo >= 0 && !D.GetItemTextW(DI->ItemNo).empty()) {
        EXPECT_GT(DI->Length, 0) << Width;
        // A surrogate pair or a combining mark is never split.
        const std::u16string T = D.GetItemTextW(DI->ItemNo);
        const char16_t Next = size_t(DI->Offs - 1 + DI->Length) < T.size()
                                  ? T[size_t(DI->Offs - 1 + DI->Length)]
                                  : u' ';
        EXPECT_FALSE(Next >= 0xDC00 && Next <= 0xDFFF) << Width;
        EXPECT_NE(Next, u'\u0301') << Width;
      }
    }
  }
  // One word of a million characters, and a hundred thousand tabs.
  {
    TDoc Big(F.Sheet);
    Big.AddNL(std::u16string(1000000, u'm'), 0, 0);
    F.Format(Big, 10000);
    EXPECT_GT(Big.DrawItems.Count(), 100);
    int64_t Sum = 0;
    for (int32_t i = 0; i < Big.DrawItems.Count(); ++i) Sum += Big.DrawItems[i]->Length;
    EXPECT_EQ(Sum, 1000000);
  }
  {
    TDoc Tabs(F.Sheet);
    Tabs.AddNL(u"a", 0, 0);
    for (int i = 0; i < 100000; ++i) {
      auto T = std::make_unique<TQLTabItemInfo>();
      T->ParaNo = -1;
      Tabs.AddItem(u"", std::move(T));
    }
    F.Format(Tabs, 500);
    EXPECT_EQ(Tabs.DrawItems.Count(), 100001);
    EXPECT_GT(Tabs.DocumentHeight, 1000);
  }
  // One word of ten thousand items in turns of two styles: the search for the end of the
  // word at every item's end looks a bounded way ahead (not to the word's end each time).
  {
    TDoc Word(F.Sheet);
    for (int i = 0; i < 10000; ++i) Word.AddNL(u"mm", i % 2, i == 0 ? 0 : -1);
    F.Format(Word, 500);
    int64_t Sum = 0;
    for (int32_t i = 0; i < Word.DrawItems.Count(); ++i) Sum += Word.DrawItems[i]->Length;
    EXPECT_EQ(Sum, 20000);
    EXPECT_GT(Word.DocumentHeight, 1000);
  }
}

// Files with hostile paragraph settings, loaded and formatted at widths of 0, 1 and 10,000
// pixels: every one ends, and no text draw item is empty or starts left of the margin by
// more than the indents allow.
TEST(FormatLines, HostileFilesAtHostileWidths) {
  namespace ts = vellumo::testsupport;
  ts::TTempDir Dir;
  std::string Embeddings;
  for (int i = 0; i < 10000; ++i) Embeddings += "\\u8235?";
  const std::string Bodies[] = {
      "\\li-100000\\fi-5000 negative indents\\par \\li100000\\ri100000 huge indents\\par",
      "\\tqr\\tx-5\\tqc\\tx999999999 a\\tab b\\tab c\\par",
      "\\sl-1000\\slmult0 exact tiny\\par \\sl5\\slmult1 percent tiny\\par "
      "\\sl30000\\slmult1 huge\\par",
      "\\qj\\sb-5\\sa99999 justified text with spaces and more\\par",
      "\\rtlpar\\qr \\u1488?\\u1489? abc \\u1490? def\\par",
      "{\\pict\\pngblip\\picw0\\pich0\\picwgoal-500\\pichgoal99999999 00}\\par",
      "{\\*\\pn\\pnlvlbody\\pndec\\pnindent-9999} listed\\par",
      Embeddings + " deep\\par",
      // Files the reader stops on keep what was read, and that is formatted.
      "Before\\par " + std::string(100000, '{') + "deep groups",
      "Before\\par {\\bin2000000000 x}",
      "Before\\par {\\b\\i After, never closed",
      "Before}}} after the last brace",
      "Before\\par {\\pict\\pngblip\\picw10\\pich10 0102zz}",
  };
  int No = 0;
  for (const std::string& Body : Bodies) {
    const std::string File = Dir / ("h" + std::to_string(No++) + ".rtf");
    vellumo::rtf::testing::WriteFile(
        File, "{\\rtf1\\ansi{\\fonttbl{\\f0 Liberation Sans;}}\\f0 " + Body + "}");
    for (int32_t Width : {0, 1, 10000}) {
      TQuillet Q;
      Q.CreateWnd();
      Q.SetClientSize(Width + 10, 100);
      TQLStyle Style;
      Q.SetStyle(&Style);
      Q.LoadRTF(File);
      Q.Format();
      const TQuilletQLData& D = Q.Data();
      EXPECT_GE(D.DocumentHeight, 10) << Body.substr(0, 40) << " at " << Width;
      // What was read is laid out: every file has text before anything hostile.
      EXPECT_GT(D.DrawItems.Count(), 0) << Body.substr(0, 40) << " at " << Width;
      for (int32_t i = 0; i < D.DrawItems.Count(); ++i) {
        const TQLDrawLineInfo* DI = D.DrawItems[i];
        if (D.GetItem(DI->ItemNo)->StyleNo >= 0 && !D.GetItemTextR(DI->ItemNo).empty()) {
          EXPECT_GT(DI->Length, 0) << Body.substr(0, 40) << " at " << Width;
        }
      }
    }
  }
}

// The reader's hostile set: a small file touching most of what the reader knows (fonts of
// several character sets, colours, styles, lists, a header, a table, fields, a note, a
// bookmark, pictures, an object, a page break), cut short and with bytes flipped, and the
// reader's bounded cases, each formatted at widths of 0, 1 and 10,000 pixels. Every one
// ends; no draw item points past the items and no text draw item is empty. A sample of cuts
// (every seventh byte) and flips keeps it quick.
TEST(FormatLines, ReaderHostileSetAtHostileWidths) {
  const std::string Fixture = vellumo::rtf::testing::HostileReaderFixture("Liberation Serif");
  std::vector<std::string> Inputs;
  for (size_t n = 0; n <= Fixture.size(); n += 7) Inputs.push_back(Fixture.substr(0, n));
  Inputs.push_back(Fixture);
  std::mt19937 Rng(4321);
  for (int Round = 0; Round < 200; ++Round) {
    std::string S = Fixture;
    const int Flips = 1 + int(Rng() % 8);
    for (int i = 0; i < Flips; ++i) S[Rng() % S.size()] = char(Rng() % 256);
    Inputs.push_back(S);
  }
  // The reader's bounded cases: pictures that lie about their sizes, a huge binary run,
  // numbers out of range, tables nested far too deep.
  for (const char* Case : {
           "{\\rtf1 a\\bin2000000000 xyz}",
           "{\\rtf1 a{\\pict\\wbitmap0\\picw2147483647\\pich2147483647"
           "\\wbmwidthbytes4\\wbmbitspixel1 00000000}}",
           "{\\rtf1 a{\\pict\\wbitmap0\\picw16\\pich16\\wbmwidthbytes2\\wbmbitspixel1 ffff}}",
           "{\\rtf1 a{\\pict\\wbitmap0\\picw64\\pich1\\wbmwidthbytes2\\wbmbitspixel1 ffff}}",
           "{\\rtf1 a{\\pict\\dibitmap0 ff000000}}",
           "{\\rtf1{\\*\\pnseclvl99\\pndec}{\\pn\\pnlvl99\\pndec} x}",
           "{\\rtf1{\\field{\\*\\fldinst SYMBOL abc \\\\f \"Symbol\"}{\\fldrslt kept}} after}",
           "{\\rtf1\\cf99\\f-5\\cs77\\s-1\\ls99 x}",
           "{\\rtf1\\itap100000 x\\par}",
       })
    Inputs.push_back(Case);
  int32_t WholeItems = 0;
  for (size_t In = 0; In < Inputs.size(); ++In)
    for (int32_t Width : {0, 1, 10000}) {
      SCOPED_TRACE(::testing::Message() << "input " << In << " at " << Width);
      TQuillet Q;
      Q.CreateWnd();
      Q.SetClientSize(Width + 10, 100);
      TQLStyle Style;
      Q.SetStyle(&Style);
      TMemoryStream Stream(std::vector<uint8_t>(Inputs[In].begin(), Inputs[In].end()));
      Q.LoadRTFFromStream(Stream);
      Q.Format();
      const TQuilletQLData& D = Q.Data();
      EXPECT_GE(D.DocumentHeight, 0);
      for (int32_t i = 0; i < D.DrawItems.Count(); ++i) {
        const TQLDrawLineInfo* DI = D.DrawItems[i];
        ASSERT_GE(DI->ItemNo, 0);
        ASSERT_LT(DI->ItemNo, D.ItemCount());
        if (D.GetItem(DI->ItemNo)->StyleNo >= 0 && !D.GetItemTextR(DI->ItemNo).empty()) {
          EXPECT_GT(DI->Length, 0);
        }
      }
      if (Inputs[In] == Fixture && Width == 10000) WholeItems = D.DrawItems.Count();
    }
  // The whole file is laid out: its paragraphs, table cells as paragraphs and pictures.
  EXPECT_GT(WholeItems, 5);
}

// The fitting search's probes answered from one shaping of the probe string give the very
// same lines as probes shaped one by one, with less shaping: on the reader's fixtures and on
// prose of long lines in a proportional face with ligatures (where only the cuts the shaper
// marks safe may be answered from the whole) and Greek and Cyrillic words among the Latin
// (several items in a probe string, whose prefixes must be itemised alike).
TEST(FormatLines, PrefixWidthsFromOneShapingGiveTheSameLines) {
  namespace ts = vellumo::testsupport;
  ts::TTempDir Dir;
  std::string Prose;
  for (int i = 0; i < 40; ++i)
    Prose +=
        "AVAVA Toward office affluence: WAVE To fluffy efficient Ta Yo Te, "
        "wholly unaffected \\u955?\\u972?\\u947?\\u959?\\u962? "
        "(\\u1089?\\u1083?\\u1086?\\u1074?\\u1086?) 2024. ";
  const std::string ProseFile = Dir / "prose.rtf";
  vellumo::rtf::testing::WriteFile(
      ProseFile, "{\\rtf1\\ansi{\\fonttbl{\\f0 Liberation Serif;}}\\f0\\fs22 " + Prose + "\\par " +
                     Prose + "}");
  // Latin prose with Greek and Cyrillic words: items of three scripts in one paragraph, lines
  // starting in any of them and blanks taking the script before them.
  std::string Mixed;
  for (int i = 0; i < 30; ++i)
    Mixed +=
        "Toward office \\u945?\\u955?\\u966?\\u945? affluence: \\u1084?\\u1080?\\u1088? "
        "WAVE fluffy, (\\u946?\\u951?\\u964?\\u945?) 12 efficient \\u1076?\\u1086?\\u1084? Ta. ";
  const std::string MixedFile = Dir / "mixed.rtf";
  vellumo::rtf::testing::WriteFile(
      MixedFile, "{\\rtf1\\ansi{\\fonttbl{\\f0 Liberation Serif;}}\\f0\\fs22 " + Mixed + "\\par " +
                     Mixed + "}");
  const std::string Fixtures = VELLUMO_FIXTURES_DIR;
  for (const std::string& File : {Fixtures + "/richtext/writers_round_trip.rtf",
                                  Fixtures + "/convert/letter.rtf", ProseFile, MixedFile}) {
    SCOPED_TRACE(File);
    struct TLine {
      int32_t ItemNo, Offs, Length, Left, Top, Width;
      bool operator==(const TLine&) const = default;
    };
    auto Run = [&](bool Cache, int64_t& Shaped) {
      TQuillet Q;
      Q.CreateWnd();
      Q.SetClientSize(700, 500);
      TQLStyle Style;
      auto* GI = dynamic_cast<TQLUniscribeGraphicInterface*>(&Style.GraphicInterface());
      EXPECT_NE(GI, nullptr);
      if (GI) GI->SetPrefixCache(Cache);
      Q.SetStyle(&Style);
      EXPECT_TRUE(Q.LoadRTF(File));
      const int64_t Before = TQLUniscribeGraphicInterface::ShapedItemCount();
      Q.Format();
      Shaped = TQLUniscribeGraphicInterface::ShapedItemCount() - Before;
      std::vector<TLine> L;
      for (int32_t i = 0; i < Q.Data().DrawItems.Count(); ++i) {
        const TQLDrawLineInfo* DI = Q.Data().DrawItems[i];
        L.push_back({DI->ItemNo, DI->Offs, DI->Length, DI->Left, DI->Top, DI->Width});
      }
      return L;
    };
    int64_t ShapedWithout = 0, ShapedWith = 0;
    const std::vector<TLine> Without = Run(false, ShapedWithout);
    const std::vector<TLine> With = Run(true, ShapedWith);
    ASSERT_GT(Without.size(), 0u);
    EXPECT_TRUE(With == Without);
    EXPECT_LE(ShapedWith, ShapedWithout);
    // The long lines of the prose are fitted by several probes each: much of their shaping
    // goes, even with a ligature near many cuts.
    if (File == ProseFile || File == MixedFile) { EXPECT_LT(ShapedWith * 4, ShapedWithout * 3); }
  }
}

// One word of 140,000 letters in a proportional face (pairs that kern, a ligature), cut into
// lines where they are full, half of them past the 65,536th glyph of its one shaped run: the
// lines fitted from the word's one shaping are the very lines fitted probe by probe, and no
// line of it is shaped on its own.
TEST(FormatLines, LinesOfAWordPastItsSixtyFiveThousandthGlyph) {
  TFixture F;
  F.Sheet.TextStyles()[0].FontName = u"Liberation Serif";
  F.Sheet.TextStyles()[0].SizeDouble = 22;
  auto* GI = dynamic_cast<TQLUniscribeGraphicInterface*>(&F.Sheet.GraphicInterface());
  ASSERT_NE(GI, nullptr);
  std::u16string Word;
  while (Word.size() < 140000) Word += u"AVAWaToffiWaVeTy";
  struct TLine {
    int32_t Offs, Length, Left, Top, Width;
    bool operator==(const TLine&) const = default;
  };
  auto Run = [&](bool Cache, int64_t& Shaped) {
    GI->SetPrefixCache(Cache);
    TDoc D(F.Sheet);
    D.AddNL(Word, 0, 0);
    const int64_t Before = TQLUniscribeGraphicInterface::ShapedItemCount();
    F.Format(D, 600);
    Shaped = TQLUniscribeGraphicInterface::ShapedItemCount() - Before;
    std::vector<TLine> L;
    for (int32_t i = 0; i < D.DrawItems.Count(); ++i) {
      const TQLDrawLineInfo* DI = D.DrawItems[i];
      L.push_back({DI->Offs, DI->Length, DI->Left, DI->Top, DI->Width});
    }
    return L;
  };
  int64_t ShapedWithout = 0, ShapedWith = 0;
  const std::vector<TLine> Without = Run(false, ShapedWithout);
  const std::vector<TLine> With = Run(true, ShapedWith);
  GI->SetPrefixCache(true);
  ASSERT_GT(Without.size(), 1000u);
  EXPECT_TRUE(With == Without);
  int64_t Letters = 0;
  for (const TLine& L : With) Letters += L.Length;
  EXPECT_EQ(Letters, int64_t(Word.size()));
  EXPECT_LT(ShapedWith * 10, ShapedWithout);
}

TEST(FormatLines, ViewerFormatsLoadedFileIntoLines) {
  namespace ts = vellumo::testsupport;
  ts::TTempDir Dir;
  const std::string File = Dir / "doc.rtf";
  std::string Body;
  for (int i = 0; i < 20; ++i) Body += "The quick brown fox jumps over the lazy dog again.\\par ";
  vellumo::rtf::testing::WriteFile(
      File, "{\\rtf1\\ansi{\\fonttbl{\\f0 Liberation Sans;}}\\f0 " + Body + "}");
  TQuillet Q;
  Q.CreateWnd();
  Q.SetClientSize(200, 150);
  TQLStyle Style;
  Q.SetStyle(&Style);
  ASSERT_TRUE(Q.LoadRTF(File));
  Q.Format();
  const int32_t Wide = Q.Data().DrawItems.Count();
  EXPECT_GT(Wide, 20);
  EXPECT_GT(Q.Data().DocumentHeight, 20 * 10);
  for (int32_t i = 0; i < Wide; ++i)
    EXPECT_LE(Q.Data().DrawItems[i]->Left + Q.Data().DrawItems[i]->Width,
              Q.Data().GetLeftMargin() + Q.Data().TextWidth);
  // A narrower window wraps into more lines.
  Q.SetClientSize(120, 150);
  Q.Format();
  EXPECT_GT(Q.Data().DrawItems.Count(), Wide);
}

// Arabic text (an Arabic font's 8-bit code page and Unicode escapes; right-to-left paragraphs
// and a left-to-right one) in the preview pane's viewer at a pane's width: every line wraps
// at the pane's edge, none is wider, and a narrower pane gives more lines.
TEST(FormatLines, ArabicLinesWrapAtThePanesWidth) {
  namespace ts = vellumo::testsupport;
  ts::TTempDir Dir;
  const std::string File = Dir / "arabic.rtf";
  // "The Arabic language is one of the most widely spoken languages in the world" in
  // Windows-1256 bytes, and the same words as Unicode escapes.
  const std::string Bytes =
      "\\'c7\\'e1\\'e1\\'db\\'c9 \\'c7\\'e1\\'da\\'d1\\'c8\\'ed\\'c9 \\'e3\\'e4 "
      "\\'c3\\'df\\'cb\\'d1 "
      "\\'c7\\'e1\\'e1\\'db\\'c7\\'ca \\'c7\\'e4\\'ca\\'d4\\'c7\\'d1\\'c7 \\'dd\\'ed "
      "\\'c7\\'e1\\'da\\'c7\\'e1\\'e3 ";
  std::string Escaped;
  for (char16_t C : std::u16string(u"اللغة العربية من أكثر اللغات انتشارا في العالم "))
    Escaped += C == u' ' ? std::string(" ") : "\\u" + std::to_string(int(C)) + "?";
  std::string Body;
  for (int i = 0; i < 4; ++i) Body += Bytes;
  Body += "\\par \\pard\\rtlpar\\qr ";
  for (int i = 0; i < 4; ++i) Body += Escaped;
  Body += "\\par \\pard\\ltrpar ";
  for (int i = 0; i < 4; ++i) Body += Escaped;
  vellumo::rtf::testing::WriteFile(File,
                                   "{\\rtf1\\ansi\\ansicpg1256{\\fonttbl{\\f0\\fswiss\\fcharset178 "
                                   "Arial;}}\\pard\\rtlpar\\f0\\fs24 " +
                                       Body + "\\par}");
  TQuillet Q;
  Q.CreateWnd();
  TQLStyle Style;
  Q.SetStyle(&Style);
  int32_t Lines[2] = {};
  const int32_t Widths[2] = {400, 250};
  for (int w = 0; w < 2; ++w) {
    Q.SetClientSize(Widths[w], 300);
    ASSERT_TRUE(Q.LoadRTF(File));
    Q.Format();
    TQuilletQLData& D = Q.Data();
    ASSERT_GT(D.DrawItems.Count(), 0);
    EXPECT_LE(D.DocumentWidth, Widths[w]) << "at " << Widths[w];
    for (int32_t i = 0; i < D.DrawItems.Count(); ++i) {
      const TQLDrawLineInfo* DI = D.DrawItems[i];
      Lines[w] += DI->FromNewLine;
      EXPECT_GE(DI->Left, D.GetLeftMargin()) << "at " << Widths[w];
      EXPECT_LE(DI->Left + DI->Width, D.GetLeftMargin() + D.TextWidth)
          << "draw item " << i << " at " << Widths[w];
    }
    EXPECT_LE(D.GetLeftMargin() + D.TextWidth, Widths[w]);
  }
  EXPECT_GE(Lines[0], 6);
  EXPECT_GT(Lines[1], Lines[0]);
}

}  // namespace
