// Table cells whose text runs up (\cltxbtlr) or down (\cltxtbrl) in the preview: the text is
// drawn turned where the cell's word stands in the window's coordinates.
//
// Table cells whose text runs up (\cltxbtlr) or down (\cltxtbrl) through RTF to PDF, beside
// LibreOffice's conversion of the same file: the words are in the PDF's text, and at 50 dpi
// each turned cell's ink stands as a tall narrow column at the side its text starts from
// (bottom-left for upward text, top-right for downward text), where LibreOffice puts it.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "app/core/RtfToPdf.h"
#include "platform/graphics/Canvas.h"
#include "platform/rtl/Classes.h"
#include "richtext/layout/viewer/Quillet.h"
#include "richtext/model/styles/QLStyle.h"
#include "richtext/tables/QLTable.h"
#include "support/PageRender.h"
#include "support/TestSupport.h"
#include "support/ViewerPaint.h"

using namespace vellumo;
using namespace vellumo::testsupport;

namespace {

// Three cells 2,000 twips wide in a row 2,880 twips (2 inches) high: plain, upward and
// downward text, each cell bordered; the page starts the table an inch from its corner.
std::string TurnedRow() {
  const std::string Box =
      "\\clbrdrt\\brdrs\\brdrw10\\clbrdrl\\brdrs\\brdrw10"
      "\\clbrdrb\\brdrs\\brdrw10\\clbrdrr\\brdrs\\brdrw10";
  return "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0 Liberation Sans;}}"
         "\\paperw11906\\paperh16838\\margl1440\\margr1440\\margt1440\\margb1440 "
         "\\trowd\\trgaph108\\trleft0\\trrh2880" +
         Box + "\\cellx2000" + Box + "\\cltxbtlr\\cellx4000" + Box +
         "\\cltxtbrl\\cellx6000 \\pard\\intbl\\f0\\fs24 Across\\cell Upward\\cell "
         "Downward\\cell \\row \\pard\\f0\\fs24 After the table.\\par}";
}

// The box of dark pixels inside R (empty when there are none).
TRect InkBox(const TRaster& P, const TRect& R) {
  TRect Ink{INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN};
  for (int y = std::max(R.Top, 0); y < std::min(R.Bottom, P.Height); ++y)
    for (int x = std::max(R.Left, 0); x < std::min(R.Right, P.Width); ++x) {
      const uint8_t* px = &P.Rgb[(size_t(y) * P.Width + x) * 3];
      if (px[0] < 128 && px[1] < 128 && px[2] < 128) {
        Ink.Left = std::min(Ink.Left, x);
        Ink.Top = std::min(Ink.Top, y);
        Ink.Right = std::max(Ink.Right, x + 1);
        Ink.Bottom = std::max(Ink.Bottom, y + 1);
      }
    }
  return Ink.Left == INT32_MAX ? TRect{} : Ink;
}

bool Dark(const TRaster& P, int X, int Y) {
  const uint8_t* px = &P.Rgb[(size_t(Y) * P.Width + X) * 3];
  return px[0] < 128 && px[1] < 128 && px[2] < 128;
}

// The table's top-left corner at 50 dpi: where its left border crosses the row's middle and
// where its top border crosses the first cell (the conversions may place the table a little
// differently on the page; the cells are compared from their own borders).
TPoint TableCorner(const TRaster& P) {
  TPoint C{-1, -1};
  for (int x = 0; x < P.Width / 2 && C.X < 0; ++x)
    if (Dark(P, x, 100)) C.X = x;
  for (int y = 0; y < P.Height / 2 && C.Y < 0 && C.X >= 0; ++y)
    if (Dark(P, C.X + 10, y)) C.Y = y;
  return C;
}

// The inside of cell Col (each 2,000 twips wide, the row 2 inches high) less Slack pixels on
// every side, so that the borders stay out.
TRect CellInside(TPoint Corner, int Col, int Slack) {
  const int Left = Corner.X + Col * 2000 * 50 / 1440;
  return TRect{Left + Slack, Corner.Y + Slack, Left + 2000 * 50 / 1440 - Slack,
               Corner.Y + 100 - Slack};
}

std::string Describe(const TRect& R) {
  return "(" + std::to_string(R.Left) + "," + std::to_string(R.Top) + ")-(" +
         std::to_string(R.Right) + "," + std::to_string(R.Bottom) + ")";
}

TEST(TableCellsPdf, RtfToPdfBesideLibreOffice) {
  if (!HaveTool("pdftoppm") || !HaveTool("pdftotext")) GTEST_SKIP() << "poppler-utils missing";
  TTempDir Dir;
  const std::string Rtf = TurnedRow();
  const std::string File = Dir / "turned.rtf";
  WriteFileBytes(File, std::vector<uint8_t>(Rtf.begin(), Rtf.end()));
  std::filesystem::create_directories(Dir / "ours");
  ASSERT_EQ(app::ConvertRtfToPdf(File, Dir / "ours/turned"), "");
  const std::string Ours = Dir / "ours/turned.pdf";
  const std::string Text = NoSpace(Capture(Tool("pdftotext") + " " + Quote(Ours) + " -"));
  for (const char* W : {"Across", "Upward", "Downward", "Afterthetable."})
    EXPECT_NE(Text.find(W), std::string::npos) << W << " in " << Text;
  const auto Pages = RenderPages(Ours, Dir.Path());
  ASSERT_FALSE(Pages.empty());

  std::vector<TRaster> Theirs;
  if (HaveTool("soffice")) {
    Shell("HOME=" + Quote(Dir / "home") + " " + Tool("soffice") + " -env:UserInstallation=file://" +
          Dir.Path() + "/profile --headless --convert-to pdf --outdir " + Quote(Dir.Path()) + " " +
          Quote(File) + " > /dev/null 2>&1");
    if (std::filesystem::exists(Dir / "turned.pdf"))
      Theirs = RenderPages(Dir / "turned.pdf", Dir.Path());
  }
  // Upward text starts at the bottom-left of its cell, downward text at the top-right.
  struct Case {
    int col;
    bool fromBottomLeft;
  } cases[] = {{1, true}, {2, false}};
  const TPoint Ours0 = TableCorner(Pages[0]);
  ASSERT_GE(Ours0.Y, 0);
  const TPoint Their0 = Theirs.empty() ? TPoint{} : TableCorner(Theirs[0]);
  for (const Case& k : cases) {
    SCOPED_TRACE("cell " + std::to_string(k.col));
    const TRect Cell = CellInside(Ours0, k.col, 3);
    const TRect Ink = InkBox(Pages[0], Cell);
    ASSERT_FALSE(Ink.IsEmpty()) << "no ink in the turned cell";
    // One line of 12-point text turned: about 6 pixels across, a word of 30 and more long.
    EXPECT_GT(Ink.Height(), 2 * Ink.Width()) << Describe(Ink);
    const int MidX = (Cell.Left + Cell.Right) / 2, MidY = (Cell.Top + Cell.Bottom) / 2;
    if (k.fromBottomLeft) {
      EXPECT_LT(Ink.Right, MidX) << Describe(Ink);
      EXPECT_GT(Ink.Bottom, MidY) << Describe(Ink);
    } else {
      EXPECT_GT(Ink.Left, MidX) << Describe(Ink);
      EXPECT_LT(Ink.Top, MidY) << Describe(Ink);
    }
    if (!Theirs.empty()) {
      ASSERT_GE(Their0.Y, 0);
      TRect Their = InkBox(Theirs[0], CellInside(Their0, k.col, 3));
      ASSERT_FALSE(Their.IsEmpty());
      // In the same place of the cell.
      Their = {Their.Left - Their0.X + Ours0.X, Their.Top - Their0.Y + Ours0.Y,
               Their.Right - Their0.X + Ours0.X, Their.Bottom - Their0.Y + Ours0.Y};
      EXPECT_LE(std::abs(Ink.Left - Their.Left), 4) << Describe(Ink) << " " << Describe(Their);
      EXPECT_LE(std::abs(Ink.Top - Their.Top), 4) << Describe(Ink) << " " << Describe(Their);
      EXPECT_LE(std::abs(Ink.Bottom - Their.Bottom), 4) << Describe(Ink) << " " << Describe(Their);
    }
  }
  // The plain cell is still drawn across.
  const TRect Plain = InkBox(Pages[0], CellInside(Ours0, 0, 3));
  ASSERT_FALSE(Plain.IsEmpty());
  EXPECT_GT(Plain.Width(), Plain.Height());
}

TEST(TableCellsPdf, PreviewDrawsTheWordsTurnedInTheirCells) {
  rtf::TQLStyle Style;
  rtf::TQuillet Q;
  Q.SetName("Quillet1");
  Q.CreateWnd();
  Q.SetClientSize(600, 400);
  Q.SetStyle(&Style);
  const std::string Rtf = TurnedRow();
  TMemoryStream In(std::vector<uint8_t>(Rtf.begin(), Rtf.end()));
  ASSERT_TRUE(Q.LoadRTFFromStream(In));
  Q.Format();
  rtf::TQLTableItemInfo* T = nullptr;
  for (int32_t i = 0; i < Q.Data().ItemCount() && !T; ++i)
    T = dynamic_cast<rtf::TQLTableItemInfo*>(Q.Data().GetItem(i));
  ASSERT_NE(T, nullptr);
  auto B = testsupport::PaintViewer(Q);
  for (int32_t Col : {1, 2}) {
    SCOPED_TRACE(Col);
    rtf::TQLTableCellData* Cell = T->GetCell(0, Col);
    ASSERT_NE(Cell, nullptr);
    ASSERT_EQ(Cell->IsVerticalText(), true);
    // The word is one line along the cell's height, and it is drawn where the cell says it
    // stands on the window: a tall box with ink, the rest of the cell without.
    TRect Word;
    ASSERT_TRUE(Cell->GetItemCoordsAbsRoot(0, 0, Word, false));
    EXPECT_GT(Word.Height(), 2 * Word.Width()) << Describe(Word);
    EXPECT_GT(testsupport::DarkPixels(*B, Word), 20) << Describe(Word);
    // All ink inside the cell's box (its borders left out) lies on the word.
    TRect CellBox;
    for (int32_t i = 0; i < Q.Data().DrawItems.Count(); ++i)
      if (Q.Data().GetItem(Q.Data().DrawItems[i]->ItemNo) == T) {
        const auto& D = *Q.Data().DrawItems[i];
        CellBox =
            TRect{D.Left + Cell->FLeft + 2, D.Top + Cell->FTop + 2,
                  D.Left + Cell->FLeft + Cell->FWidth - 2, D.Top + Cell->FTop + Cell->FHeight - 2};
      }
    ASSERT_FALSE(CellBox.IsEmpty());
    const TRect Around{Word.Left - 2, Word.Top - 2, Word.Right + 2, Word.Bottom + 2};
    EXPECT_EQ(testsupport::DarkPixels(*B, CellBox),
              testsupport::DarkPixels(
                  *B, TRect{std::max(Around.Left, CellBox.Left), std::max(Around.Top, CellBox.Top),
                            std::min(Around.Right, CellBox.Right),
                            std::min(Around.Bottom, CellBox.Bottom)}))
        << Describe(Word) << " in " << Describe(CellBox);
  }
}

// A see-through PNG (a black square on transparent pixels) in a shaded cell through RTF to
// PDF: the picture's transparent pixels show the cell's green, as in LibreOffice's
// conversion, not white.
TEST(TableCellsPdf, TransparentPictureShowsTheCellShading) {
  if (!HaveTool("pdftoppm")) GTEST_SKIP() << "poppler-utils missing";
  const char* Png =
      "89504e470d0a1a0a0000000d49484452000000100000001008060000001ff3ff61000000174944415478da63"
      "601805d8c07f343c120d1805230f0000e5600ff189de71bb0000000049454e44ae426082";
  const std::string Rtf =
      std::string(
          "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0 Liberation Sans;}}"
          "{\\colortbl;\\red0\\green160\\blue0;}"
          "\\paperw11906\\paperh16838\\margl1440\\margr1440\\margt1440\\margb1440 "
          "\\trowd\\trgaph108\\trleft0\\trrh2160\\clcbpat1\\cellx4000 "
          "\\pard\\intbl\\f0\\fs24 {\\pict\\pngblip\\picw16\\pich16"
          "\\picwgoal1440\\pichgoal1440 ") +
      Png + "}\\cell \\row \\pard\\f0\\fs24 After.\\par}";
  TTempDir Dir;
  const std::string File = Dir / "shaded.rtf";
  WriteFileBytes(File, std::vector<uint8_t>(Rtf.begin(), Rtf.end()));
  std::filesystem::create_directories(Dir / "ours");
  ASSERT_EQ(app::ConvertRtfToPdf(File, Dir / "ours/shaded"), "");
  const auto Pages = RenderPages(Dir / "ours/shaded.pdf", Dir.Path());
  ASSERT_FALSE(Pages.empty());
  const TRaster& P = Pages[0];
  // The picture's box: its black square (a quarter of it, 4 of 16 pixels from its corner) is
  // the darkest ink in the cell.
  const TRect Ink = InkBox(P, TRect{0, 0, P.Width / 2, 115});
  ASSERT_FALSE(Ink.IsEmpty());
  const int Side = Ink.Width() * 4;  // the whole picture
  const int PicLeft = Ink.Left - Side / 4, PicTop = Ink.Top - Side / 4;
  auto Green = [&](int x, int y) {
    const uint8_t* px = &P.Rgb[(size_t(y) * P.Width + x) * 3];
    return px[0] < 60 && px[1] > 120 && px[2] < 60;
  };
  int green = 0, probes = 0;
  // Probes on the picture's transparent part: right of and below the square.
  for (int y = PicTop + Side * 5 / 8; y < PicTop + Side * 15 / 16; y += 2)
    for (int x = PicLeft + Side / 16; x < PicLeft + Side * 15 / 16; x += 2, ++probes)
      green += Green(x, y);
  EXPECT_GT(probes, 20);
  EXPECT_EQ(green, probes) << "the picture's transparent pixels do not show the cell's colour";
}

}  // namespace
