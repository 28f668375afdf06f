// Pictures on printed pages. A raster picture goes to the page through a 32-bit bitmap at
// screen resolution that holds what lies behind it; a vector picture (a metafile) goes to the
// page as it is, and so does any picture in a preview that allows transparent drawing. First
// the pictures' own answers and their drawing into such a bitmap, then the pages of the report
// helper drawn on a canvas that records every bitmap put on it.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/codecs/PngImage.h"
#include "platform/graphics/Graphic.h"
#include "platform/graphics/Graphics.h"
#include "platform/metafile/MetafileCanvas.h"
#include "platform/metafile/MetafileGraphic.h"
#include "platform/rtl/Classes.h"
#include "richtext/layout/graphics/QLGraphicHandler.h"
#include "richtext/model/items/QLPictureItems.h"
#include "richtext/model/items/QLSidenotes.h"
#include "richtext/model/rtf/RTFReaderProperties.h"
#include "richtext/model/styles/QLStyle.h"
#include "richtext/pages/QLImagePrint.h"
#include "richtext/pages/QLPrintableData.h"
#include "richtext/pages/QLReport.h"

using namespace vellumo;
using namespace vellumo::rtf;

namespace {

constexpr TColor kRed = 0x0000FF, kBlue = 0xFF0000, kGreen = 0x00FF00, kGrey = 0x808080;

// A 24-bit picture of one colour; with Rows, row r has a colour of its own.
std::unique_ptr<TGraphic> BitmapPicture(int W, int H, TColor C, bool Rows = false) {
  auto G = std::make_unique<TBitmapGraphic>();
  TBitmap& B = G->Bitmap();
  B.SetPixelFormat(pf24bit);
  B.SetSize(W, H);
  for (int y = 0; y < H; ++y)
    B.Canvas().FillColorRect(Rect(0, y, W, y + 1), Rows ? TColor(0x010000 * (y + 1)) | 0x40 : C);
  return G;
}

// A PNG picture whose left half is opaque red and right half fully transparent.
std::unique_ptr<TGraphic> HalfTransparentPng(int W, int H) {
  TBitmap B(W, H, pf32bit);
  for (int y = 0; y < H; ++y) {
    uint8_t* Row = B.ScanLine(y);
    for (int x = 0; x < W; ++x) {
      const bool Opaque = x < W / 2;
      Row[4 * x] = 0;                     // blue
      Row[4 * x + 1] = 0;                 // green
      Row[4 * x + 2] = Opaque ? 255 : 0;  // red
      Row[4 * x + 3] = Opaque ? 255 : 0;  // alpha
    }
  }
  TPngImage P;
  P.AssignWithAlpha(B);
  TMemoryStream S;
  P.SaveToStream(S);
  S.SetPosition(0);
  return QLGlobalGraphicHandler().LoadFromStream(S);
}

// A metafile that fills its W x H frame with blue.
std::unique_ptr<TGraphic> MetafilePicture(int W, int H) {
  auto G = std::make_unique<TMetafileGraphic>();
  G->Metafile.SetWidth(W);
  G->Metafile.SetHeight(H);
  {
    TMetafileCanvas C(G->Metafile);
    C.FillColorRect(Rect(0, 0, W, H), kBlue);
    C.Close();
  }
  return G;
}

TEST(PagePictures, WhichPicturesPrintThroughABitmap) {
  struct TCase {
    const char* Name;
    std::unique_ptr<TGraphic> Image;
    bool ToBitmap;
  };
  TCase Cases[] = {
      {"a bitmap", BitmapPicture(4, 3, kRed), true},
      {"a PNG", HalfTransparentPng(4, 2), true},
      {"a metafile", MetafilePicture(4, 3), false},
      {"no picture yet", nullptr, true},
  };
  TQLStyle Sheet;
  for (TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    ASSERT_TRUE(C.Image || std::string(C.Name) == "no picture yet");
    TQLGraphicItemInfo Item(std::move(C.Image), qlvaBaseline);
    EXPECT_EQ(Item.GetBoolValueEx(qlbpPrintToBMP, &Sheet), C.ToBitmap);
    // Where metafiles are not wanted every picture goes through a bitmap.
    EXPECT_TRUE(Item.GetBoolValueEx(qlbpPrintToBMPIfNoMetafiles, &Sheet));
    TQLHotGraphicItemInfo Hot;
    Hot.Image = Item.Image ? Item.Image->Clone() : nullptr;
    EXPECT_EQ(Hot.GetBoolValueEx(qlbpPrintToBMP, &Sheet), C.ToBitmap);
    EXPECT_TRUE(Hot.GetBoolValueEx(qlbpJump, &Sheet));
  }
}

TEST(PagePictures, DrawingIntoTheBitmapBehindThePicture) {
  struct TCase {
    const char* Name;
    int BW, BH;         // the bitmap as given: the size shown
    TColor Background;  // the picture's own background colour
    int Part, PartTop;  // the slice printed (-1: the whole picture)
    int WantW, WantH;   // the bitmap afterwards
    // Pixels afterwards: (x, y) and the colour there.
    std::vector<std::pair<TPoint, TColor>> Pixels;
  };
  // The picture is 6 x 4, row r in a colour of its own.
  const TColor Row0 = 0x010040, Row2 = 0x030040, Row3 = 0x040040;
  const TCase Cases[] = {
      {"shown smaller: the bitmap takes the picture's own pixels",
       3,
       2,
       clNone,
       -1,
       0,
       6,
       4,
       {{{0, 0}, Row0}, {{5, 3}, Row3}}},
      {"shown larger: the same", 12, 8, clNone, -1, 0, 6, 4, {{{0, 2}, Row2}}},
      {"with a background colour the bitmap keeps the size shown",
       3,
       2,
       kGreen,
       -1,
       0,
       3,
       2,
       {{{0, 0}, Row0}}},
      {"a slice keeps its height and shows its rows",
       6,
       2,
       clNone,
       1,
       2,
       6,
       2,
       {{{0, 0}, Row2}, {{5, 1}, Row3}}},
      {"a slice of a narrower bitmap takes the picture's width",
       3,
       2,
       clNone,
       1,
       2,
       6,
       2,
       {{{5, 0}, Row2}}},
  };
  TQLStyle Sheet;
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    TQLGraphicItemInfo Item(BitmapPicture(6, 4, 0, true), qlvaBaseline);
    Item.BackgroundColor = C.Background;
    TBitmap B(C.BW, C.BH, pf32bit);
    B.Canvas().FillColorRect(Rect(0, 0, C.BW, C.BH), kGrey);
    ASSERT_TRUE(Item.PrintToBitmap(B, Sheet, C.Part, C.PartTop));
    EXPECT_EQ(B.GetWidth(), C.WantW);
    EXPECT_EQ(B.GetHeight(), C.WantH);
    EXPECT_EQ(B.GetPixelFormat(), pf32bit);
    for (const auto& [At, Colour] : C.Pixels)
      EXPECT_EQ(B.GetPixel(At.X, At.Y), Colour) << At.X << "," << At.Y;
  }
  // A transparent picture shows what lies behind it, also where the bitmap is resized.
  for (int Shown : {8, 4}) {
    SCOPED_TRACE("transparent, shown " + std::to_string(Shown) + " wide");
    TQLGraphicItemInfo Png(HalfTransparentPng(8, 2), qlvaBaseline);
    TBitmap B(Shown, 2, pf32bit);
    B.Canvas().FillColorRect(Rect(0, 0, Shown, 2), kGrey);
    ASSERT_TRUE(Png.PrintToBitmap(B, Sheet));
    ASSERT_EQ(B.GetWidth(), 8);
    EXPECT_EQ(B.GetPixel(1, 1), kRed);
    EXPECT_EQ(B.GetPixel(6, 1), kGrey);
  }
  // An opaque picture made to the picture's size is drawn over white.
  TQLGraphicItemInfo Empty;
  TBitmap B(3, 2, pf32bit);
  EXPECT_FALSE(Empty.PrintToBitmap(B, Sheet)) << "no picture, nothing to print";
}

TEST(PagePictures, TheBitmapOfAPictureShownBeyondAnyPageIsBounded) {
  struct TCase {
    int Shown, Own, Side;
  };
  for (const TCase& C : {TCase{300, 600, 300}, TCase{5000, 600, 4096}, TCase{6666666, 20, 4096},
                         TCase{9000, 8000, 8000}, TCase{9000, 10000, 9000}, TCase{0, 50, 0}})
    EXPECT_EQ(QLPrintBitmapSide(C.Shown, C.Own), C.Side) << C.Shown << " " << C.Own;
}

// A page canvas that records every bitmap put on it: where, from what size and format.
class TRecordingCanvas : public TCanvas {
 public:
  struct TBlit {
    TRect Dest;
    int SW, SH;
    TPixelFormat Format;
  };
  using TCanvas::TCanvas;
  bool StretchBlt(int32_t X, int32_t Y, int32_t W, int32_t H, TBitmap* Source, int32_t SX,
                  int32_t SY, int32_t SW, int32_t SH, TCopyMode Rop) override {
    if (Source) Blits.push_back(TBlit{Bounds(X, Y, W, H), SW, SH, Source->GetPixelFormat()});
    return TCanvas::StretchBlt(X, Y, W, H, Source, SX, SY, SW, SH, Rop);
  }
  std::vector<TBlit> Blits;
};

// The first picture of Data or of the documents inside its items (notes, cells).
TQLGraphicItemInfo* FindPicture(TCustomQLData& Data) {
  for (int32_t i = 0; i < Data.ItemCount(); ++i) {
    TCustomQLItemInfo* Item = Data.GetItem(i);
    if (auto* G = dynamic_cast<TQLGraphicItemInfo*>(Item)) return G;
    for (TCustomQLData* Sub = Item->GetSubQLData(nullptr); Sub; Sub = Item->GetSubQLData(Sub))
      if (TQLGraphicItemInfo* G = FindPicture(*Sub)) return G;
  }
  return nullptr;
}

const char* const kPict = "{\\pict\\pngblip\\picw10\\pich10 00}";

// "Before", a picture, "After", on one page 300 pixels wide; Body in place of the picture
// puts it elsewhere (a note, a cell).
struct TPictureDoc {
  explicit TPictureDoc(std::unique_ptr<TGraphic> Image, int ShownW, int ShownH,
                       const std::string& Body = kPict) {
    H.Quillet().SetStyle(&Style);
    auto& P = H.Quillet().GetRTFReadProperties();
    P.TextStyleMode = P.ParaStyleMode = qlrsAddIfNeeded;
    const std::string Text =
        "{\\rtf1\\ansi{\\fonttbl{\\f0 Liberation Sans;}}\\f0\\fs24 Before\\par " + Body +
        "\\par After\\par }";
    TMemoryStream S(std::vector<uint8_t>(Text.begin(), Text.end()));
    H.Quillet().LoadRTFFromStream(S);
    Picture = FindPicture(H.ReportData());
    if (!Picture) return;
    Picture->Image = std::move(Image);
    Picture->ImageWidth = Style.PixelsToUnits(ShownW);
    Picture->ImageHeight = Style.PixelsToUnits(ShownH);
  }
  // Cuts the page and draws it on a recording canvas: the bitmaps put on it.
  std::vector<TRecordingCanvas::TBlit> Draw(bool Preview) {
    TBitmap FormatBitmap(1, 1, pf32bit);
    TCanvas FormatCanvas(FormatBitmap);
    H.Init(FormatCanvas, 300);
    while (H.FormatNextPage(600)) {
    }
    EXPECT_EQ(H.PagesCount(), 1);
    TBitmap Page(300, 600, pf32bit);
    TRecordingCanvas C(Page);
    H.DrawPage(1, C, Preview, 600);
    return C.Blits;
  }
  TQLStyle Style;
  TQLReportHelper H;
  TQLGraphicItemInfo* Picture = nullptr;
};

TEST(PagePictures, PagesPutRasterPicturesThroughAScreenResolutionBitmap) {
  enum TKind { Raster, Vector };
  struct TCase {
    const char* Name;
    TKind Kind;
    int ShownW, ShownH;  // the picture is 60 x 40
    TColor Background;
    bool Preview, AllowTransparent, NoMetafiles;
    // The one bitmap put on the page: its size and format.
    int SW, SH;
    TPixelFormat Format;
  };
  const TCase Cases[] = {
      {"a preview of a picture shown at half size: its own pixels in 32 bits", Raster, 30, 20,
       clNone, true, false, false, 60, 40, pf32bit},
      {"a picture with a background colour: the size shown", Raster, 30, 20, kGreen, true, false,
       false, 30, 20, pf32bit},
      {"a picture shown larger: its own pixels", Raster, 120, 80, clNone, true, false, false, 60,
       40, pf32bit},
      {"printing: a 24-bit copy of the bitmap at the size shown", Raster, 30, 20, kGreen, false,
       false, false, 30, 20, pf24bit},
      {"a preview that allows transparent drawing draws the picture itself", Raster, 30, 20, kGreen,
       true, true, false, 60, 40, pf24bit},
      {"printing ignores the transparent drawing of previews", Raster, 30, 20, kGreen, false, true,
       false, 30, 20, pf24bit},
      {"a metafile goes to the page as it is", Vector, 30, 20, kGreen, true, false, false, 60, 40,
       pf24bit},
      {"without metafiles a metafile goes through a bitmap too", Vector, 30, 20, kGreen, true,
       false, true, 30, 20, pf32bit},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    TPictureDoc Doc(C.Kind == Raster ? BitmapPicture(60, 40, kRed) : MetafilePicture(60, 40),
                    C.ShownW, C.ShownH);
    ASSERT_NE(Doc.Picture, nullptr);
    Doc.Picture->BackgroundColor = C.Background;
    Doc.H.SetAllowTransparentDrawing(C.AllowTransparent);
    Doc.H.SetNoMetafiles(C.NoMetafiles);
    const auto Blits = Doc.Draw(C.Preview);
    ASSERT_EQ(Blits.size(), 1u);
    EXPECT_EQ(Blits[0].SW, C.SW);
    EXPECT_EQ(Blits[0].SH, C.SH);
    EXPECT_EQ(Blits[0].Format, C.Format);
    // Whatever the route, the picture stands in the box the layout gave it.
    EXPECT_EQ(Blits[0].Dest.Width(), C.ShownW);
    EXPECT_EQ(Blits[0].Dest.Height(), C.ShownH);
    EXPECT_FALSE(Doc.H.ReportData().DrawingPreview) << "the preview flag outlived the call";
  }
}

// A picture may be cut across pages only when it prints through a bitmap: never a metafile.
TEST(PagePictures, AMetafileIsNeverCutAcrossPages) {
  for (bool Vector : {false, true}) {
    SCOPED_TRACE(Vector ? "metafile" : "bitmap");
    TPictureDoc Doc(Vector ? MetafilePicture(60, 40) : BitmapPicture(60, 40, kRed), 60, 40);
    ASSERT_NE(Doc.Picture, nullptr);
    Doc.Picture->ImageWidth = Doc.Picture->ImageHeight = 0;
    Doc.Picture->MinHeightOnPage = 10;
    EXPECT_EQ(TQLMultiImagePrintInfo::CanPrintInParts(*Doc.Picture, Doc.H.ReportData()), !Vector);
  }
}

// Notes and cells are drawn on the main document's pages and follow its switches.
TEST(PagePictures, PicturesInNotesAndCellsFollowThePage) {
  const std::string Pict = kPict;
  struct TWhere {
    const char* Name;
    std::string Body;
  };
  const TWhere Places[] = {
      {"a footnote", "Note{\\super\\chftn}{\\footnote\\pard{\\super\\chftn} " + Pict + "}"},
      {"an endnote", "Note{\\super\\chftn}{\\footnote\\ftnalt\\pard{\\super\\chftn} " + Pict + "}"},
      {"a table cell", "\\trowd\\cellx4000\\pard\\intbl " + Pict + "\\cell\\row\\pard "},
  };
  for (const TWhere& W : Places)
    for (bool AllowTransparent : {false, true}) {
      SCOPED_TRACE(std::string(W.Name) + (AllowTransparent ? ", transparent drawing" : ""));
      TPictureDoc Doc(BitmapPicture(60, 40, kRed), 30, 20, W.Body);
      ASSERT_NE(Doc.Picture, nullptr);
      Doc.Picture->BackgroundColor = kGreen;
      Doc.H.SetAllowTransparentDrawing(AllowTransparent);
      const auto Blits = Doc.Draw(true);
      ASSERT_EQ(Blits.size(), 1u);
      // A preview stretches the 32-bit bitmap of the size shown onto the page; allowing
      // transparent drawing puts the picture itself there.
      EXPECT_EQ(Blits[0].SW, AllowTransparent ? 60 : 30);
      EXPECT_EQ(Blits[0].Format, AllowTransparent ? pf24bit : pf32bit);
      EXPECT_EQ(Blits[0].Dest.Width(), 30);
    }
}

TEST(PagePictures, ATransparentPictureShowsItsParagraphsBackground) {
  for (bool Shaded : {false, true}) {
    SCOPED_TRACE(Shaded ? "shaded paragraph" : "plain paragraph");
    TPictureDoc Doc(HalfTransparentPng(40, 20), 40, 20);
    ASSERT_NE(Doc.Picture, nullptr);
    if (Shaded) Doc.Style.ParaStyles()[Doc.Picture->ParaNo].Background().Color = kGreen;
    const auto Blits = Doc.Draw(true);
    ASSERT_EQ(Blits.size(), 1u);
    EXPECT_EQ(Blits[0].Format, pf32bit);
    // On the page: red at the left, the paragraph's colour (white without one) at the right.
    TBitmap Page(300, 600, pf32bit);
    Page.Canvas().FillColorRect(Rect(0, 0, 300, 600), kGrey);
    Doc.H.DrawPage(1, Page.Canvas(), true, 600);
    const TRect& R = Blits[0].Dest;
    EXPECT_EQ(Page.GetPixel(R.Left + 5, R.Top + 10), kRed);
    EXPECT_EQ(Page.GetPixel(R.Right - 5, R.Top + 10), Shaded ? kGreen : clWhite);
  }
}

// A see-through picture in a coloured text box shows the box's colour where it is clear, not
// the paper under the box: the box's background lies behind its items (in the box's opacity).
TEST(PagePictures, ATransparentPictureInAColouredTextBoxShowsTheBox) {
  const std::string Box =
      "{\\shp{\\*\\shpinst\\shpleft0\\shptop0\\shpright3000\\shpbottom1500\\shpbxcolumn"
      "\\shpbypara\\shpwr3{\\sp{\\sn fillColor}{\\sv 65280}}{\\sp{\\sn fLine}{\\sv 0}}"
      "{\\shptxt\\pard " +
      std::string(kPict) + "\\par}}}";
  struct TCase {
    const char* Name;
    int32_t Opacity;
    TColor Clear;  // what the picture's clear half shows
  };
  const TCase Cases[] = {{"an opaque box", 100000, kGreen},
                         {"a half-transparent box over white paper", 50000, 0x80FF80}};
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    TPictureDoc Doc(HalfTransparentPng(40, 20), 40, 20, Box);
    ASSERT_NE(Doc.Picture, nullptr);
    TQLSidenoteItemInfo* Note = nullptr;
    for (int32_t i = 0; i < Doc.H.ReportData().ItemCount() && !Note; ++i)
      Note = dynamic_cast<TQLSidenoteItemInfo*>(Doc.H.ReportData().GetItem(i));
    ASSERT_NE(Note, nullptr);
    ASSERT_EQ(Note->BoxProperties().Background().Color, kGreen);
    Note->BoxProperties().Background().Opacity = C.Opacity;
    const auto Blits = Doc.Draw(true);
    const TRecordingCanvas::TBlit* Pic = nullptr;
    for (const auto& B : Blits)
      if (B.Dest.Width() == 40 && B.Dest.Height() == 20) Pic = &B;
    ASSERT_NE(Pic, nullptr);
    TBitmap Page(300, 600, pf32bit);
    Page.Canvas().FillColorRect(Rect(0, 0, 300, 600), clWhite);
    Doc.H.DrawPage(1, Page.Canvas(), true, 600);
    EXPECT_EQ(Page.GetPixel(Pic->Dest.Left + 5, Pic->Dest.Top + 10), kRed);
    const TColor Clear = Page.GetPixel(Pic->Dest.Right - 5, Pic->Dest.Top + 10);
    for (int Shift : {0, 8, 16})
      EXPECT_NEAR((Clear >> Shift) & 0xFF, (C.Clear >> Shift) & 0xFF, 2) << std::hex << Clear;
  }
}

}  // namespace
