// Pictures cut across printed pages: a picture that allows slices prints through a multi-part
// draw item. First the cutting rules on one table of cases (a 1000-row picture with slices of
// at least 100 rows), then a tall picture through the report helper: every row is printed
// exactly once, in order, each page showing its slice's rows.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/graphics/Graphic.h"
#include "platform/graphics/Graphics.h"
#include "richtext/model/items/QLPictureItems.h"
#include "richtext/model/rtf/RTFReaderProperties.h"
#include "richtext/model/styles/QLStyle.h"
#include "richtext/pages/QLImagePrint.h"
#include "richtext/pages/QLReport.h"

using namespace vellumo;
using namespace vellumo::rtf;

namespace {

// Row r of the test pictures has a colour of its own.
TColor RowColor(int32_t r) {
  return static_cast<TColor>((r & 0xFF) | (((r >> 8) * 40 + 20) << 8) | (200 << 16));
}

std::unique_ptr<TGraphic> RowsPicture(int32_t W, int32_t H) {
  auto G = std::make_unique<TBitmapGraphic>();
  TBitmap& B = G->Bitmap();
  B.SetPixelFormat(pf32bit);
  B.SetSize(W, H);
  for (int32_t r = 0; r < H; ++r) {
    B.Canvas().Brush().SetColor(RowColor(r));
    B.Canvas().FillRect(Rect(0, r, W, r + 1));
  }
  return G;
}

struct TDoc {
  // "Before", a picture of H rows that may be cut into slices of at least Min rows, "After".
  TDoc(int32_t H, int32_t Min) {
    H_.Quillet().SetStyle(&Style);
    auto& P = H_.Quillet().GetRTFReadProperties();
    P.TextStyleMode = P.ParaStyleMode = qlrsAddIfNeeded;
    const std::string Text =
        "{\\rtf1\\ansi{\\fonttbl{\\f0 Liberation Sans;}}\\f0\\fs24 Before\\par "
        "{\\pict\\pngblip\\picw10\\pich10 00}\\par After\\par }";
    TMemoryStream S(std::vector<uint8_t>(Text.begin(), Text.end()));
    H_.Quillet().LoadRTFFromStream(S);
    TReportQLData& D = H_.ReportData();
    for (int32_t i = 0; i < D.ItemCount(); ++i)
      if (auto* G = dynamic_cast<TQLGraphicItemInfo*>(D.GetItem(i))) Picture = G;
    if (!Picture) return;
    Picture->Image = RowsPicture(60, H);
    Picture->ImageWidth = Picture->ImageHeight = 0;
    Picture->MinHeightOnPage = Min;
  }
  TReportQLData& D() { return H_.ReportData(); }
  TQLStyle Style;
  TQLReportHelper H_;
  TQLGraphicItemInfo* Picture = nullptr;
};

TEST(ImageParts, CuttingRules) {
  TDoc Doc(1000, 100);
  ASSERT_NE(Doc.Picture, nullptr);
  const TQLScreenAndDevice SaD;  // screen and device alike: rows are pixels
  struct TCase {
    const char* Name;
    int32_t Room;               // pixels left on the page for the picture
    bool CanStart;              // CanSplitFirst
    bool GoesOn;                // SplitAt
    std::vector<int32_t> Rows;  // slices after SplitAt (ImgHeight each)
  };
  const TCase Cases[] = {
      {"300 rows of room: 300 and 700", 300, true, true, {300, 700}},
      {"80 rows: below the minimum, no start", 80, false, false, {1000}},
      {"100 rows: exactly the minimum", 100, true, true, {100, 900}},
      // A rest of 50 would fall below the page: the cut moves up to leave the minimum.
      {"950 rows: no start there, and a cut leaves the minimum", 950, false, true, {900, 100}},
      {"1000 rows: the whole picture", 1000, false, false, {1000}},
      {"1001 rows: the whole picture fits", 1001, true, false, {1000}},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    TQLMultiImagePrintInfo M(*Doc.Picture, Doc.D());
    EXPECT_EQ(M.CanSplitFirst(C.Room, SaD, false, false, false, false), C.CanStart);
    ASSERT_TRUE(M.InitSplit(SaD, false));
    ASSERT_EQ(M.FPartsList.Count(), 1);
    TQLFootnoteRefListPtr Notes;
    int32_t MaxHeight = 5000;
    EXPECT_EQ(M.SplitAt(C.Room, SaD, true, Notes, MaxHeight, false, false), C.GoesOn);
    ASSERT_EQ(M.FPartsList.Count(), static_cast<int32_t>(C.Rows.size()));
    int32_t Top = 0;
    for (size_t k = 0; k < C.Rows.size(); ++k) {
      const TQLImagePrintPart* P = M.ImagePart(static_cast<int32_t>(k));
      EXPECT_EQ(P->ImgTop, Top) << k;
      EXPECT_EQ(P->ImgHeight, C.Rows[k]) << k;
      EXPECT_EQ(P->Height, C.Rows[k]) << k;
      EXPECT_EQ(P->GetImageHeight(), C.Rows[k]) << k;
      EXPECT_EQ(P->GetSoftPageBreakInfo(), Top) << k;
      Top += C.Rows[k];
    }
    EXPECT_EQ(MaxHeight, 5000);
  }
  // Without slices, cutting is an internal error; with no minimum the picture is never cut.
  TQLMultiImagePrintInfo Empty(*Doc.Picture, Doc.D());
  TQLFootnoteRefListPtr Notes;
  int32_t MaxHeight = 0;
  EXPECT_THROW(Empty.SplitAt(300, SaD, true, Notes, MaxHeight, false, false), EQuilletError);
  Doc.Picture->MinHeightOnPage = 0;
  EXPECT_FALSE(TQLMultiImagePrintInfo::CanPrintInParts(*Doc.Picture, Doc.D()));
  EXPECT_FALSE(Empty.InitSplit(SaD, false));
  // A picture stretched to a height of its own is never cut.
  Doc.Picture->MinHeightOnPage = 100;
  EXPECT_TRUE(TQLMultiImagePrintInfo::CanPrintInParts(*Doc.Picture, Doc.D()));
  Doc.Picture->ImageHeight = Doc.Style.PixelsToUnits(500);
  EXPECT_FALSE(TQLMultiImagePrintInfo::CanPrintInParts(*Doc.Picture, Doc.D()));
}

TEST(ImageParts, TallPicturePrintsEveryRowOnceAcrossPages) {
  struct TCase {
    int32_t Rows, Min, PageHeight;
  };
  for (const TCase& C : {TCase{1000, 100, 400}, TCase{1000, 1, 333}, TCase{730, 200, 300}}) {
    SCOPED_TRACE(std::to_string(C.Rows) + " rows, slices of " + std::to_string(C.Min) +
                 ", pages of " + std::to_string(C.PageHeight));
    TDoc Doc(C.Rows, C.Min);
    ASSERT_NE(Doc.Picture, nullptr);
    TBitmap FormatBitmap(1, 1, pf32bit);
    TCanvas FormatCanvas(FormatBitmap);
    Doc.H_.Init(FormatCanvas, 300);
    TReportQLData& D = Doc.D();
    int32_t Guard = 100;
    while (Doc.H_.FormatNextPage(C.PageHeight) && --Guard > 0) {
    }
    ASSERT_GT(Guard, 0);
    int32_t PictureNo = -1;
    for (int32_t j = 0; j < D.DrawItems.Count(); ++j)
      if (dynamic_cast<TQLMultiImagePrintInfo*>(D.DrawItems[j])) PictureNo = j;
    ASSERT_GE(PictureNo, 0) << "the picture prints through a draw item of slices";
    auto* M = static_cast<TQLMultiImagePrintInfo*>(D.DrawItems[PictureNo]);
    const int32_t Parts = M->FPartsList.Count();
    ASSERT_GE(Parts, 2);
    ASSERT_EQ(Doc.H_.PagesCount(), Parts)
        << "one page for each slice, the first under the text before it, the text after it "
           "under the last";
    // Slices follow each other without gap or overlap, none below the minimum, all rows.
    int32_t Next = 0;
    for (int32_t k = 0; k < Parts; ++k) {
      EXPECT_EQ(M->ImagePart(k)->ImgTop, Next) << k;
      EXPECT_GE(M->ImagePart(k)->ImgHeight, C.Min) << k;
      Next += M->ImagePart(k)->ImgHeight;
    }
    EXPECT_EQ(Next, C.Rows);
    // Each page shows its slice: the first and last rows of the slice where the slice stands,
    // and no picture row right below it.
    for (int32_t p = 1; p <= Doc.H_.PagesCount(); ++p) {
      SCOPED_TRACE("page " + std::to_string(p));
      int32_t S = -1, E = -1, Part = -1;
      D.GetDrawItemsRange(p, S, E, Part);
      ASSERT_TRUE(S <= PictureNo && PictureNo <= E);
      const int32_t k = PictureNo == S ? Part : 0;
      ASSERT_EQ(k, p - 1);
      TBitmap Page(300, C.PageHeight, pf32bit);
      Page.Canvas().Brush().SetColor(clWhite);
      Page.Canvas().FillRect(Rect(0, 0, 300, C.PageHeight));
      Doc.H_.DrawPage(p, Page.Canvas(), true, C.PageHeight);
      const TQLImagePrintPart* P = M->ImagePart(k);
      const int32_t Y = M->Top - D.GetPageOriginY(p, p);
      const int32_t X = M->Left + D.GetPrintableAreaLeft(p) + 30;
      EXPECT_EQ(Page.GetPixel(X, Y), RowColor(P->ImgTop));
      EXPECT_EQ(Page.GetPixel(X, Y + P->ImgHeight - 1), RowColor(P->ImgTop + P->ImgHeight - 1));
      if (Y + P->ImgHeight < C.PageHeight) { EXPECT_EQ(Page.GetPixel(X, Y + P->ImgHeight), clWhite); }
      if (Y > 0) { EXPECT_EQ(Page.GetPixel(X, Y - 1), clWhite); }
    }
  }
}

}  // namespace
