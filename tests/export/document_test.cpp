// What the engine draws and how the document is dressed: shapes, hatches, opacity,
// tables over pages, header, footer and watermark bands, nested outlines, URL links,
// thumbnails and viewer preferences; checked in pdftoppm renderings, qpdf --json and the
// file's own objects.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>

#include "export/ExportTestSupport.h"
#include "export/kvDocSettings.h"
#include "platform/codecs/GIFImage.h"
#include "support/JsonReader.h"

namespace vellumo::kvexport {
namespace {

using namespace testing;
using namespace std::string_literals;

bool Near(uint32_t A, uint32_t B, int Tol = 40) {
  for (int S = 0; S < 24; S += 8)
    if (std::abs(int((A >> S) & 255) - int((B >> S) & 255)) > Tol) return false;
  return true;
}

TEST(EngineDrawing, ShapesHatchesAndOpacityRender) {
  std::string Path = ProcessTempPath("shapes");
  WritePdf(Path, [](TkvPDFEngine& E) {
    E.Pen.SetColor(clBlue);
    E.Pen.SetWidth(4);
    E.Brush.SetColor(clRed);
    E.Rectangle(20, 20, 120, 100, true);  // red with a blue frame
    E.Brush.SetColor(clLime);
    E.Pen.SetStyle(psClear);
    E.Ellipse(150, 20, 250, 100, true);  // green disc, no outline
    E.Brush.SetStyle(bsClear);
    E.Rectangle(270, 20, 380, 100, true);  // neither pen nor brush: nothing at all
    E.Brush.SetColor(clBlack);
    E.Brush.SetStyle(bsCross);
    E.Rectangle(20, 150, 120, 250, true);  // black cross hatch
    E.Brush.SetStyle(bsSolid);
    E.Brush.SetColor(clRed);
    E.LineArtSettings.Opacity = 50;
    E.Rectangle(150, 150, 250, 250, true);  // half-transparent red
    E.LineArtSettings.Opacity = 100;
    E.Pen.SetStyle(psSolid);
    E.Pen.SetColor(clBlack);
    E.Pen.SetWidth(2);
    E.Pie(270, 150, 370, 250, 370, 200, 320, 150, false);
  });
  std::string File = Path + ".pdf";
  ASSERT_TRUE(QpdfCheck(File));
  TRendered R = RenderPage(File, 1, 96);
  ASSERT_EQ(R.Width, 400);
  EXPECT_TRUE(Near(R.At(70, 60), 0xFF0000));    // fill
  EXPECT_TRUE(Near(R.At(21, 60), 0x0000FF));    // frame
  EXPECT_TRUE(Near(R.At(200, 60), 0x00FF00));   // disc
  EXPECT_TRUE(Near(R.At(150, 22), 0xFFFFFF));   // outside the disc, inside its box
  EXPECT_TRUE(Near(R.At(325, 60), 0xFFFFFF));   // the invisible rectangle
  EXPECT_TRUE(Near(R.At(200, 200), 0xFF8080));  // half red over white
  int Dark = 0, Light = 0;
  for (int Y = 160; Y < 240; ++Y)
    for (int X = 30; X < 110; ++X) (R.Channel(X, Y, 1) < 128 ? Dark : Light) += 1;
  EXPECT_GT(Dark, 100);    // hatch lines (thin: the renderer drops some pixels)
  EXPECT_GT(Light, 3000);  // and the gaps between them
  std::string Q = Uncompressed(File);
  EXPECT_EQ(CountOf(Q, "/Type /Pattern"), 1);
  EXPECT_NE(Q.find("/GS1 gs"), std::string::npos);  // names from a running counter
  // Every q of the page has its Q.
  auto Ops = [&](const std::string& Op) {
    int N = 0;
    for (size_t P = Q.find(Op); P != std::string::npos; P = Q.find(Op, P + 1))
      if ((P == 0 || isspace(static_cast<unsigned char>(Q[P - 1]))) &&
          isspace(static_cast<unsigned char>(Q[P + 1])))
        ++N;
    return N;
  };
  EXPECT_EQ(Ops("q"), Ops("Q"));
}

TEST(EngineDrawing, TablesRunOverPagesWithBandsOnEveryPage) {
  std::string Path = ProcessTempPath("table");
  WritePdf(
      Path,
      [](TkvPDFEngine& E) {
        E.Font.SetName("Arial");
        E.Font.SetSize(9);
        E.BeginHeader();
        E.TextOut(0, 0, u"HEADER LINE");
        E.EndHeader();
        E.BeginFooter();
        E.TextOut(0, 0, u"Page <%Pg#%> of <%PgCnt%>");
        E.EndFooter();
        E.BeginWaterMark();
        E.Font.SetSize(40);
        E.Font.SetColor(clSilver);
        E.SetTextRotation(30);
        E.TextOut(60, 150, u"DRAFT");
        E.SetTextRotation(0);
        E.Font.SetSize(9);
        E.Font.SetColor(clBlack);
        E.EndWaterMark();
        auto* Cols = E.BeginTable(10, 10, 2);
        (*Cols)[0].Width = 120;
        (*Cols)[1].Width = 120;
        for (int R = 1; R <= 30; ++R) {
          E.NewRow(24);
          E.TextOut(0, u"R" + Utf8ToWide(std::to_string(R)) + u"C1");
          E.TextOut(1, u"R" + Utf8ToWide(std::to_string(R)) + u"C2");
        }
        E.EndTable();
      },
      400, 300,
      [](TkvPDFEngine& E) {
        E.SetPageMargins(10, 10, 10, 10);
        E.SetHeaderFooterHeights(20, 20);
      });
  std::string File = Path + ".pdf";
  ASSERT_TRUE(QpdfCheck(File));
  int Pages = PageCount(File);
  EXPECT_GE(Pages, 3);
  std::string All;
  for (int P = 1; P <= Pages; ++P) {
    std::string T = Shell(Tool("pdftotext") + " -f " + std::to_string(P) + " -l " +
                          std::to_string(P) + " -raw " + Quote(File) + " -");
    EXPECT_NE(T.find("HEADER LINE"), std::string::npos) << "page " << P;
    EXPECT_NE(T.find("Page " + std::to_string(P) + " of " + std::to_string(Pages)),
              std::string::npos)
        << T;
    EXPECT_NE(T.find("DRAFT"), std::string::npos) << "page " << P;
    All += T;
  }
  // Every row once, in order, its two cells on one line.
  size_t At = 0;
  for (int R = 1; R <= 30; ++R) {
    std::string Row = "R" + std::to_string(R) + "C1 R" + std::to_string(R) + "C2\n";
    size_t P = All.find(Row, At);
    ASSERT_NE(P, std::string::npos) << Row;
    EXPECT_EQ(All.find(Row, P + 1), std::string::npos) << Row;
    At = P;
  }
  // Rows stay inside the body between header and footer: the footer area keeps white
  // apart from its text.
  TRendered R = RenderPage(File, 1, 96);
  EXPECT_TRUE(Near(R.At(390, 275), 0xFFFFFF));
}

TEST(EngineDocument, NestedOutlinesLinksThumbnailsAndViewerPreferences) {
  std::string Path = ProcessTempPath("dressed");
  std::string F = WritePdf(
      Path,
      [](TkvPDFEngine& E) {
        E.Font.SetName("Arial");
        E.Font.SetSize(12);
        E.TextOut(20, 20, u"See https://example.com/docs for more");
        E.NewPage();
        E.TextOut(20, 20, u"Second");
        E.NewPage();
        E.TextOut(20, 20, u"Third");
        int32_t A = E.AddTOCItem(u"Chapter Ä", -1, 0, 1);
        int32_t A1 = E.AddTOCItem(u"Section 1", A, 100, 2);
        E.AddTOCItem(u"Detail", A1, 50, 3);
        E.AddTOCItem(u"Section 2", A, 0, 3);
        E.AddTOCItem(u"Web", -1, "https://example.org/");
        EXPECT_EQ(E.AddTOCItem(u"Bad parent", 17, 0, 1), -1);
        EXPECT_EQ(E.AddTOCItem(u"Bad page", -1, 0, 9), -1);
        auto Thumb = std::make_unique<TBitmap>(8, 6, pf24bit);
        for (int Y = 0; Y < 6; ++Y)
          for (int X = 0; X < 8; ++X) Thumb->SetPixel(X, Y, clRed);
        auto G = TkvGraphic::AdoptBitmap(std::move(Thumb));
        E.AddThumbnailImage(G, 1);
        E.AddThumbnailImage(G, 2);
      },
      400, 300,
      [](TkvPDFEngine& E) {
        E.Preferences.ActiveHyperLinks = true;
        E.ImageSettings.OutputImageFormat = ifBMP;
        E.ViewerPreferences.PageMode = pmUseOutlines;
        E.ViewerPreferences.PageLayout = plTwoColumnLeft;
        E.ViewerPreferences.HideToolBar = true;
        E.ViewerPreferences.FitWindow = true;
        E.DocInfo.Title = u"Dressed";
        E.DocInfo.Author = u"   ";
      });
  std::string File = Path + ".pdf";
  std::string Check;
  ASSERT_TRUE(QpdfCheck(File, &Check)) << Check;
  // Outlines: nesting, targets and counts as qpdf reads them.
  TJson J = TJsonReader::Parse(Shell(Tool("qpdf") + " --json --json-key=outlines " + Quote(File)));
  const TJson* O = J.Get("outlines");
  ASSERT_TRUE(O && O->Items.size() == 2);
  EXPECT_EQ(O->Items[0].Get("title")->Str, "Chapter Ä");
  EXPECT_EQ(O->Items[0].Get("destpageposfrom1")->Num, 1);
  const TJson* Kids = O->Items[0].Get("kids");
  ASSERT_TRUE(Kids && Kids->Items.size() == 2);
  EXPECT_EQ(Kids->Items[0].Get("title")->Str, "Section 1");
  EXPECT_EQ(Kids->Items[0].Get("destpageposfrom1")->Num, 2);
  ASSERT_EQ(Kids->Items[0].Get("kids")->Items.size(), 1u);
  EXPECT_EQ(Kids->Items[0].Get("kids")->Items[0].Get("destpageposfrom1")->Num, 3);
  EXPECT_EQ(Kids->Items[1].Get("title")->Str, "Section 2");
  EXPECT_EQ(O->Items[1].Get("title")->Str, "Web");
  EXPECT_NE(F.find("/A <</S /URI /URI<68747470733A2F2F6578616D706C652E6F72672F> >>"),
            std::string::npos);
  // A top-level item with children counts them; a deeper one is closed.
  EXPECT_NE(F.find("/Count 2\r\n"), std::string::npos);
  EXPECT_NE(F.find("/Count -1\r\n"), std::string::npos);
  // The link covers the address only.
  size_t LinkAt = F.find("/Subtype/Link");
  ASSERT_NE(LinkAt, std::string::npos);
  EXPECT_NE(F.find("/URI<68747470733A2F2F6578616D706C652E636F6D2F646F6373>"), std::string::npos);
  size_t RectAt = F.find("/Rect [", LinkAt);
  double X1 = std::stod(F.substr(RectAt + 7));
  EXPECT_GT(X1, 20 * 0.75 + 10);  // starts after "See "
  EXPECT_LT(X1, 20 * 0.75 + 40);
  // Thumbnails: both pages share one picture, whose rows are the picture's.
  size_t T1 = F.find("/Thumb "), T2 = F.find("/Thumb ", T1 + 1);
  ASSERT_NE(T2, std::string::npos);
  int ThumbNo = std::stoi(F.substr(T1 + 7));
  EXPECT_EQ(ThumbNo, std::stoi(F.substr(T2 + 7)));
  std::string Rows = Shell(Tool("qpdf") + " --show-object=" + std::to_string(ThumbNo) +
                           " --filtered-stream-data " + Quote(File));
  ASSERT_EQ(Rows.size(), 8u * 6 * 3);
  EXPECT_EQ(Rows.substr(0, 3), "\xFF\x00\x00"s);
  // Viewer preferences and information.
  EXPECT_NE(F.find("/PageMode/UseOutlines/PageLayout/TwoColumnLeft/ViewerPreferences <</FitWindow "
                   "true/HideToolbar true >>"),
            std::string::npos);
  std::string Info = Shell(Tool("pdfinfo") + " " + Quote(File));
  auto Field = [&](const std::string& Key) {
    size_t P = Info.find("\n" + Key + ":");
    if (P == std::string::npos && Info.compare(0, Key.size() + 1, Key + ":") == 0)
      P = size_t(-1);
    else if (P == std::string::npos)
      return std::string("<none>");
    size_t S = Info.find_first_not_of(' ', P + Key.size() + 2);
    return Info.substr(S, Info.find('\n', S) - S);
  };
  EXPECT_EQ(Field("Title"), "Dressed");
  EXPECT_EQ(Field("Author"), "<none>");  // blanks only: not written
  EXPECT_EQ(Field("Producer"), "Brelmark VCL 5.0.0.321");
}

TEST(EngineDrawing, TableCellsHoldPicturesAndTheCellHookStylesThem) {
  std::string Path = ProcessTempPath("cells");
  TBitmap Red(40, 30, pf24bit);
  Red.Canvas().Brush().SetColor(clRed);
  Red.Canvas().FillRect(TRect{0, 0, 40, 30});
  std::vector<std::pair<int32_t, int32_t>> Seen;
  WritePdf(
      Path,
      [&](TkvPDFEngine& E) {
        E.OnCellDraw = [&](TkvCustomDocumentEngine&, int32_t Row, int32_t Col, TPen&, TBrush& B,
                           TFont&, TkvFrame& F, TkvHAlignment&) {
          Seen.emplace_back(Row, Col);
          if (Row == 1 && Col == 0) B.SetColor(clBlue);  // one cell filled blue
          if (Row == 0) F.IsBottom = false;
        };
        E.TableSettings.ShowTitle = true;
        auto* Cols = E.BeginTable(20, 20, 2);
        (*Cols)[0].Width = 100;
        (*Cols)[1].Width = 100;
        (*Cols)[0].Title = u"Name";
        (*Cols)[1].Title = u"Picture";
        E.NewRow(20);
        E.TextOut(0, u"Red square");
        E.DrawImage(1, 40, 30, TkvGraphic::FromBitmap(Red));  // the row grows to hold it
        E.NewRow(20);
        E.TextOut(0, u"Blue cell");
        E.EndTable();
      },
      400, 300);
  const std::string File = Path + ".pdf";
  EXPECT_TRUE(QpdfCheck(File));
  // Title row -1, then rows 0 and 1, two columns each.
  EXPECT_EQ(Seen, (std::vector<std::pair<int32_t, int32_t>>{
                      {-1, 0}, {-1, 1}, {0, 0}, {0, 1}, {1, 0}, {1, 1}}));
  TRendered R = RenderPage(File, 1, 96);
  ASSERT_GT(R.Width, 0);
  // Cell (0, 1) starts at x 120, y 20 + 24 (title); the picture sits inside its margins.
  EXPECT_TRUE(Near(R.At(140, 60), 0xFF0000)) << std::hex << R.At(140, 60);
  EXPECT_TRUE(Near(R.At(110, 60), 0xFFFFFF)) << std::hex << R.At(110, 60);
  // Row 1 starts below the grown row (30 + margins) and is blue in column 0.
  EXPECT_TRUE(Near(R.At(90, 88), 0x0000FF)) << std::hex << R.At(90, 88);
  EXPECT_NE(PdfToText(File).find("Red square"), std::string::npos);
}

// Cell text wraps inside its column and the row grows to hold every line; a wrapped title
// makes the title row higher; a picture wider than its column is narrowed to it, keeping
// its proportions; right-aligned text ends at the cell's inner edge. With
// AutoAdjustColumnWidth the text stays on one line and the column widens for it.
TEST(EngineDrawing, TableCellsWrapTheirTextAndFitTheirPictures) {
  std::string Path = ProcessTempPath("wrapcells");
  TBitmap Red(200, 100, pf24bit);
  Red.Canvas().Brush().SetColor(clRed);
  Red.Canvas().FillRect(TRect{0, 0, 200, 100});
  WritePdf(
      Path,
      [&](TkvPDFEngine& E) {
        E.Font.SetName("Arial");
        E.Font.SetSize(9);
        E.TableSettings.ShowTitle = true;
        auto* Cols = E.BeginTable(10, 10, 3);
        (*Cols)[0].Width = 80;
        (*Cols)[1].Width = 80;
        (*Cols)[2].Width = 120;
        (*Cols)[2].Alignment = haRight;
        (*Cols)[0].Title = u"Tall heading wraps round";
        E.NewRow(20);
        E.TextOut(0, u"alpha beta gamma delta epsilon zeta");
        E.DrawImage(1, 200, 100, TkvGraphic::FromBitmap(Red));
        E.TextOut(2, u"right");
        E.NewRow(20);
        E.TextOut(0, u"after");
        E.EndTable();
        E.TableSettings.ShowTitle = false;
        E.TableSettings.AutoAdjustColumnWidth = true;
        Cols = E.BeginTable(10, 300, 2);
        (*Cols)[0].Width = 40;
        (*Cols)[1].Width = 40;
        E.NewRow(20);
        E.TextOut(0, u"one two three four");
        E.TextOut(1, u"next");
        E.EndTable();
      },
      400, 600);
  const std::string File = Path + ".pdf";
  ASSERT_TRUE(QpdfCheck(File));
  const auto W = Words(File);
  auto Find = [&](const std::string& T) {
    for (const TWord& X : W)
      if (X.Text == T) return X;
    ADD_FAILURE() << "no word " << T << " in " << Joined(W);
    return TWord{0, 0, 0, 0, T};
  };
  // Column 0 runs from 10 to 90 pixels (7.5 to 67.5 points): every word inside it, on
  // several lines; "after" in the next row, below the last of them.
  double Last = 0;
  for (const char* T : {"alpha", "beta", "gamma", "delta", "epsilon", "zeta"}) {
    const TWord X = Find(T);
    EXPECT_GE(X.XMin, 7.5) << T;
    EXPECT_LE(X.XMax, 67.5) << T;
    Last = std::max(Last, X.YMax);
  }
  EXPECT_GT(Find("zeta").YMin, Find("alpha").YMax);
  EXPECT_GT(Find("after").YMin, Last);
  // The title wraps inside its column; the data rows start below its last line.
  for (const char* T : {"Tall", "heading", "wraps", "round"}) EXPECT_LE(Find(T).XMax, 67.5) << T;
  EXPECT_GT(Find("round").YMin, Find("Tall").YMax);
  EXPECT_GT(Find("alpha").YMin, Find("round").YMax);
  // Right-aligned: the cell ends at 290 pixels, its inner edge 2 pixels before (216 points).
  EXPECT_NEAR(Find("right").XMax, 216, 0.8);
  // The picture fills column 1 inside its margins (76 x 38 pixels), not column 2.
  TRendered R = RenderPage(File, 1, 96);
  const int Y = int(Find("alpha").YMin / 0.75) + 10;
  EXPECT_TRUE(Near(R.At(130, Y), 0xFF0000)) << std::hex << R.At(130, Y);
  EXPECT_TRUE(Near(R.At(175, Y), 0xFFFFFF)) << std::hex << R.At(175, Y);
  // AutoAdjustColumnWidth: one line, and the next column starts after it.
  for (const char* T : {"two", "three", "four"}) EXPECT_NEAR(Find(T).YMin, Find("one").YMin, 0.5);
  EXPECT_GT(Find("next").XMin, Find("four").XMax);
}

TEST(EngineDocument, RevisitedPagesTakeTheDrawingAndKeepTheirCanvas) {
  std::string Path = ProcessTempPath("revisit");
  WritePdf(Path, [](TkvPDFEngine& E) {
    E.TextOut(20, 20, u"First page");
    E.NewPage();
    E.TextOut(20, 20, u"Second page");
    E.NewPage();
    E.Canvas().TextOut(20, 60, u"Canvas of three");
    E.SetWorkingPage(1);
    E.TextOut(20, 100, u"Back on one");
    E.Canvas().TextOut(20, 140, u"Canvas on one");
    E.SetWorkingPage(3);
    E.TextOut(20, 180, u"Again three");
    EXPECT_THROW(E.SetWorkingPage(4), EInvalidPageNumber);
    EXPECT_THROW(E.SetWorkingPage(0), EInvalidPageNumber);
  });
  const std::string File = Path + ".pdf";
  ASSERT_EQ(PageCount(File), 3);
  auto PageText = [&](int P) {
    return Shell(Tool("pdftotext") + " -f " + std::to_string(P) + " -l " + std::to_string(P) + " " +
                 Quote(File) + " -");
  };
  std::string One = PageText(1), Three = PageText(3);
  EXPECT_NE(One.find("Back on one"), std::string::npos) << One;
  EXPECT_NE(One.find("Canvas on one"), std::string::npos) << One;
  EXPECT_EQ(One.find("three"), std::string::npos) << One;
  EXPECT_NE(Three.find("Canvas of three"), std::string::npos) << Three;
  EXPECT_NE(Three.find("Again three"), std::string::npos) << Three;
  EXPECT_EQ(PageText(2).find("one"), std::string::npos);
  // Pages written as the next one begins cannot be revisited: nothing happens.
  std::string Path2 = ProcessTempPath("revisit2");
  WritePdf(
      Path2,
      [](TkvPDFEngine& E) {
        E.TextOut(20, 20, u"A");
        E.NewPage();
        E.SetWorkingPage(1);
        E.TextOut(20, 60, u"Still two");
      },
      400, 300, [](TkvPDFEngine& E) { E.Preferences.ProcessAfterEachPage = true; });
  std::string Two = Shell(Tool("pdftotext") + " -f 2 -l 2 " + Quote(Path2 + ".pdf") + " -");
  EXPECT_NE(Two.find("Still two"), std::string::npos);
}

TEST(EngineDocument, BeginDocShowsTheSetupDialogAndACancelStartsNothing) {
  // Who answers: the engine's own SetupDialog, the registered default of every PDF engine,
  // or nobody; and with the preference off, no dialog is asked at all.
  enum TWho { wOwn, wDefault, wNone };
  struct Case {
    const char* Name;
    bool Show;
    TWho Who;
    int Answer;
    bool Written;
    int Asked;
  };
  for (const Case& C : {Case{"own ok", true, wOwn, mrOk, true, 1},
                        Case{"own cancel", true, wOwn, mrCancel, false, 1},
                        Case{"default ok", true, wDefault, mrOk, true, 1},
                        Case{"default cancel", true, wDefault, mrCancel, false, 1},
                        Case{"preference off", false, wOwn, mrCancel, true, 0},
                        Case{"no dialog", true, wNone, mrCancel, true, 0}}) {
    static int Run = 0;
    SCOPED_TRACE(C.Name);
    std::string Path = ProcessTempPath("setup-" + std::to_string(++Run));
    std::remove((Path + ".pdf").c_str());
    int Asked = 0;
    auto Dialog = [&](TkvCustomDocumentEngine& E) {
      ++Asked;
      // What the user sets in the dialog is what the document gets.
      E.DocInfo.Title = u"Set in the dialog";
      return C.Answer;
    };
    TkvPDFEngine E;
    E.SetMeasurementUnit(muPixels);
    E.Preferences.OpenAfterCreate = false;
    E.Preferences.ShowSetupDialog = C.Show;
    E.FileName = Path;
    if (C.Who == wOwn) E.SetupDialog = Dialog;
    TkvCustomPDFEngine::SetDefaultSetupDialog(
        C.Who == wDefault ? std::function<int(TkvCustomPDFEngine&)>(Dialog) : nullptr);
    E.BeginDoc();
    E.TextOut(20, 20, u"Hello");
    E.EndDoc();
    TkvCustomPDFEngine::SetDefaultSetupDialog(nullptr);
    EXPECT_EQ(Asked, C.Asked);
    EXPECT_EQ(E.EngineStatus(), C.Written ? esFinished : esCancelled);
    EXPECT_EQ(E.PageCount(), C.Written ? 1 : 0);
    const bool Exists = std::ifstream(Path + ".pdf").good();
    EXPECT_EQ(Exists, C.Written);
    if (Exists && C.Asked) {
      EXPECT_NE(Shell(Tool("pdfinfo") + " " + Quote(Path + ".pdf")).find("Set in the dialog"),
                std::string::npos);
    }
  }
}

// An engine without vector shapes: the base rasterises each shape and hands the bitmap over.
class TRasterEngine : public TkvCustomPlainSheetEngine {
 public:
  struct TShot {
    std::unique_ptr<TBitmap> Bitmap;
    double X, Y;
  };
  std::vector<TShot> Shots;

 protected:
  void RenderBitmapAt(TBitmap& Bitmap, double X, double Y) override {
    auto Copy = std::make_unique<TBitmap>();
    Copy->Assign(Bitmap);
    Shots.push_back({std::move(Copy), X, Y});
  }
};

TEST(EngineDrawing, ShapesAWriterDoesNotDrawAreHandedOverAsTransparentBitmaps) {
  struct Case {
    const char* Name;
    std::function<void(TkvCustomDocumentEngine&)> Draw;
    // Page points (internal units) that are painted in the colour, and that stay clear.
    std::vector<std::pair<int, int>> Painted, Clear;
    TColor Colour;
  };
  const std::vector<Case> Cases = {
      {"filled rectangle",
       [](auto& E) { E.Rectangle(20, 20, 80, 50, true); },
       {{50, 35}},
       {{10, 10}},
       clRed},
      {"ellipse",
       [](auto& E) { E.Ellipse(100, 100, 200, 160, true); },
       {{150, 130}},
       {{102, 102}, {198, 158}},
       clRed},
      {"line", [](auto& E) { E.Line(10, 200, 110, 200); }, {{60, 200}}, {{60, 196}}, clBlue},
      {"open polyline",
       [](auto& E) {
         E.PolyLine({{10, 10}, {90, 10}, {50, 70}});
       },
       {{50, 10}},
       {{50, 30}},
       clBlue},
      {"closed polygon",
       [](auto& E) {
         E.Polygon({{10, 10}, {90, 10}, {50, 70}}, true);
       },
       {{50, 30}},
       {{85, 60}},
       clRed},
      {"pie",
       [](auto& E) { E.Pie(100, 100, 200, 200, 200, 150, 100, 150, true); },
       {{150, 130}},
       {{150, 180}},
       clRed},
      // A thick outline on the box's edge is kept whole.
      {"thick pen",
       [](auto& E) {
         E.Pen.SetWidth(9);
         E.Rectangle(40, 40, 60, 60, false);
       },
       {{37, 50}, {50, 62}},
       {{50, 50}},
       clBlue},
  };
  for (const Case& C : Cases) {
    SCOPED_TRACE(C.Name);
    TRasterEngine E;
    E.SetMeasurementUnit(muPixels);
    E.Preferences.OpenAfterCreate = false;
    E.SetPageSize(300, 300);
    E.BeginDoc();
    E.Pen.SetColor(clBlue);
    E.Brush.SetColor(clRed);
    C.Draw(E);
    E.EndDoc();
    ASSERT_EQ(E.Shots.size(), 1u);
    const auto& S = E.Shots[0];
    ASSERT_EQ(S.Bitmap->GetPixelFormat(), pf32bit);
    auto Alpha = [&](int X, int Y) { return S.Bitmap->ScanLine(Y)[X * 4 + 3]; };
    for (auto [PX, PY] : C.Painted) {
      const int X = PX - int(S.X), Y = PY - int(S.Y);
      ASSERT_TRUE(X >= 0 && Y >= 0 && X < S.Bitmap->GetWidth() && Y < S.Bitmap->GetHeight())
          << PX << "," << PY;
      EXPECT_EQ(Alpha(X, Y), 255) << PX << "," << PY;
      EXPECT_EQ(S.Bitmap->GetPixel(X, Y), C.Colour) << PX << "," << PY;
    }
    for (auto [PX, PY] : C.Clear) {
      const int X = PX - int(S.X), Y = PY - int(S.Y);
      if (X < 0 || Y < 0 || X >= S.Bitmap->GetWidth() || Y >= S.Bitmap->GetHeight()) continue;
      EXPECT_EQ(Alpha(X, Y), 0) << PX << "," << PY;
    }
  }
}

TEST(EngineSettings, SharedSettingsReachTheEnginesThatKeptTheSharedValue) {
  auto Settings = std::make_unique<TkvDocSettings>();
  Settings->SetMeasurementUnit(muInches);
  Settings->SetPageMargins(1, 1, 1, 1);
  Settings->SetDocInfo(&TkvDocInfo::Author, u"Team");
  TkvPDFEngine A, B;
  A.SetSettings(Settings.get());
  B.SetSettings(Settings.get());
  ASSERT_EQ(Settings->Engines().size(), 2u);
  // Registration gives every shared value.
  for (TkvPDFEngine* E : {&A, &B}) {
    EXPECT_EQ(E->MeasurementUnit(), muInches);
    EXPECT_EQ(E->PaperSize(), A4);
    EXPECT_DOUBLE_EQ(E->PageSettings().LeftMargin, 1);
    EXPECT_EQ(E->DocInfo.Author, u"Team");
  }
  // B takes values of its own; A keeps following the shared ones.
  B.Preferences.OpenAfterCreate = false;
  B.DocInfo.Author = u"Someone";
  B.SetPageMargins(2, 2, 2, 2);
  B.SetPaperSize(Letter);
  Settings->SetPreference(&TkvPreferences::OpenAfterCreate, false);
  Settings->SetPreference(&TkvPreferences::ShowSetupDialog, false);
  Settings->SetPreference(&TkvPreferences::CalculateVariables, false);
  Settings->SetDocInfo(&TkvDocInfo::Author, u"New team");
  Settings->SetPageMargins(0.5, 1, 1, 1);
  Settings->SetPaperSize(A5);
  Settings->SetOrientation(poLandscape);
  Settings->SetBackgroundColor(clYellow);
  EXPECT_FALSE(A.Preferences.OpenAfterCreate);
  EXPECT_FALSE(A.Preferences.ShowSetupDialog);
  EXPECT_TRUE(A.Preferences.CalculateVariables);  // never passed on
  EXPECT_EQ(A.DocInfo.Author, u"New team");
  EXPECT_DOUBLE_EQ(A.PageSettings().LeftMargin, 0.5);
  EXPECT_DOUBLE_EQ(A.PageSettings().TopMargin, 1);
  EXPECT_EQ(A.PaperSize(), A5);
  EXPECT_EQ(A.Orientation(), poLandscape);
  EXPECT_GT(A.PageWidth(), A.PageHeight());
  EXPECT_EQ(A.BackgroundColor, clYellow);
  EXPECT_FALSE(B.Preferences.ShowSetupDialog);  // B had kept this one
  EXPECT_EQ(B.DocInfo.Author, u"Someone");
  EXPECT_DOUBLE_EQ(B.PageSettings().LeftMargin, 2);
  EXPECT_EQ(B.PaperSize(), Letter);
  // A size of its own reaches only the engines on custom paper.
  B.SetPageSize(5, 5);
  Settings->SetPageSize(4, 4);
  EXPECT_DOUBLE_EQ(B.PageWidth(), 5);
  EXPECT_EQ(A.PaperSize(), A5);
  // Either side going away ends the registration.
  {
    TkvPDFEngine C;
    C.SetSettings(Settings.get());
    EXPECT_EQ(Settings->Engines().size(), 3u);
  }
  EXPECT_EQ(Settings->Engines().size(), 2u);
  B.SetSettings(nullptr);
  EXPECT_EQ(Settings->Engines().size(), 1u);
  Settings.reset();
  EXPECT_EQ(A.Settings(), nullptr);
}

}  // namespace
}  // namespace vellumo::kvexport

namespace vellumo::kvexport {
namespace {

// A picture 40 x 30: red left half, blue right half.
TkvGraphicPtr RedBlue() {
  TBitmap B(40, 30, pf24bit);
  B.Canvas().Brush().SetColor(clRed);
  B.Canvas().FillRect(TRect{0, 0, 20, 30});
  B.Canvas().Brush().SetColor(clBlue);
  B.Canvas().FillRect(TRect{20, 0, 40, 30});
  return TkvGraphic::FromBitmap(B);
}

// A raster writer: each image item turned into a bitmap as its settings place it.
class TPictureEngine : public TkvCustomPlainSheetEngine {
 public:
  explicit TPictureEngine(bool Frame) {
    if (Frame) FCapabilities |= ckImageFrame;
  }
  std::vector<std::unique_ptr<TBitmap>> Pictures;

 protected:
  void RenderImageItem(TkvImageItem& Item) override {
    Pictures.push_back(PrepareImageBitmap(Item));
  }
};

}  // namespace

TEST(EngineImages, PreparedBitmapsCutCentreAndSizeThePicture) {
  struct TCase {
    const char* Name;
    bool Frame;
    TkvRect Rect;
    std::function<void(TkvImageSettings&)> Set;
    int W, H;
    std::vector<std::tuple<int, int, TColor>> Probes;
  };
  const std::vector<TCase> Cases = {
      // A frame smaller than the picture cuts it: the left (red) part stays.
      {"cut to the frame", true, {10, 10, 30, 20}, [](auto&) {}, 20, 10,
       {{0, 0, clRed}, {19, 9, clRed}}},
      {"cut without frame support", false, {10, 10, 30, 20}, [](auto&) {}, 20, 10,
       {{0, 0, clRed}, {19, 9, clRed}}},
      // Centred in a smaller frame: the middle of the picture, across both halves.
      {"centred", false, {10, 10, 30, 20}, [](auto& S) { S.Center = true; }, 20, 10,
       {{0, 0, clRed}, {9, 5, clRed}, {11, 5, clBlue}, {19, 9, clBlue}}},
      {"centred in a frame", true, {10, 10, 30, 20}, [](auto& S) { S.Center = true; }, 20, 10,
       {{9, 5, clRed}, {11, 5, clBlue}}},
      // AutoSize: the picture's own size, whole.
      {"auto size", true, {10, 10, 30, 20}, [](auto& S) { S.AutoSize = true; }, 40, 30,
       {{5, 5, clRed}, {35, 25, clBlue}}},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    TPictureEngine E(C.Frame);
    E.SetMeasurementUnit(muPixels);
    E.Preferences.OpenAfterCreate = false;
    E.SetPageSize(300, 300);
    E.BeginDoc();
    C.Set(E.ImageSettings);
    E.DrawImage(C.Rect, RedBlue());
    E.EndDoc();
    ASSERT_EQ(E.Pictures.size(), 1u);
    ASSERT_TRUE(E.Pictures[0]);
    TBitmap& B = *E.Pictures[0];
    EXPECT_EQ(B.GetWidth(), C.W);
    EXPECT_EQ(B.GetHeight(), C.H);
    for (auto [X, Y, Colour] : C.Probes) EXPECT_EQ(B.GetPixel(X, Y), Colour) << X << "," << Y;
  }
}

TEST(EngineImages, EncodedBitmapsAreRealJpegAndGifPictures) {
  TBitmap Line(5, 1, pf24bit);
  Line.Canvas().Brush().SetColor(clGreen);
  Line.Canvas().FillRect(TRect{0, 0, 5, 1});
  auto J = TkvCustomDocumentEngine::EncodeBitmap(Line, true, 90);
  const std::vector<uint8_t> Bytes = J->Bytes();
  const TkvJPEGInfo Info = ReadJPEGInfo(Bytes.data(), Bytes.size());
  ASSERT_TRUE(Info.Ok);
  EXPECT_EQ(Info.Width, 5);
  EXPECT_EQ(Info.Height, 2);  // one pixel high is coded two pixels high
  TBitmap Pic(30, 20, pf24bit);
  Pic.Canvas().Brush().SetColor(clRed);
  Pic.Canvas().FillRect(TRect{0, 0, 30, 20});
  auto G = TkvCustomDocumentEngine::EncodeBitmap(Pic, false, 0);
  TGIFImage Gif;
  Gif.LoadFromStream(*G);
  TBitmap Back;
  Gif.AssignTo(Back);
  EXPECT_EQ(Back.GetWidth(), 30);
  EXPECT_EQ(Back.GetHeight(), 20);
  EXPECT_EQ(Back.GetPixel(15, 10), clRed);
}

// JPEG bytes handed over as a picture reach the file unchanged; a picture that is no JPEG
// is still drawn. Text and pictures starting on or past the band's right or bottom edge
// are not recorded.
TEST(EngineImages, JpegPicturesPassThroughAndTheBandHoldsWhatStartsInIt) {
  TBitmap Pic(40, 30, pf24bit);
  Pic.Canvas().Brush().SetColor(clBlue);
  Pic.Canvas().FillRect(TRect{0, 0, 40, 30});
  auto J = TkvCustomDocumentEngine::EncodeBitmap(Pic, true, 80);
  const std::vector<uint8_t> Jpeg = J->Bytes();
  std::string Path = ProcessTempPath("jpegdirect");
  WritePdf(
      Path,
      [&](TkvPDFEngine& E) {
        E.DrawJPEGDirect(TkvRect{10, 10, 50, 40}, TkvGraphic::FromJPEG(Jpeg));
        E.DrawJPEGDirect(TkvRect{100, 10, 140, 40}, RedBlue());
        E.TextOut(0, 0, u"Inside");
        E.TextOut(360, 0, u"RightEdge");     // x 380: the band's right edge
        E.TextRect(TkvRect{0, 0, 400, 300}, 0, 260, u"BottomEdge");  // y 280
        E.DrawImage(TkvRect{0, 260, 40, 290}, RedBlue());              // starts at y 280
      },
      400, 300, [](TkvPDFEngine& E) { E.SetPageMargins(20, 20, 20, 20); });
  const std::string File = Path + ".pdf";
  ASSERT_TRUE(QpdfCheck(File));
  const std::string Text = PdfToText(File);
  EXPECT_NE(Text.find("Inside"), std::string::npos);
  EXPECT_EQ(Text.find("RightEdge"), std::string::npos);
  EXPECT_EQ(Text.find("BottomEdge"), std::string::npos);
  // Two pictures: the JPEG as its own bytes, the other drawn in its colours.
  const std::string Dir = ProcessTempPath("jpegdirect-images");
  Shell("mkdir -p " + Quote(Dir) + " && " + Tool("pdfimages") + " -all " + Quote(File) + " " +
        Quote(Dir + "/i"));
  const std::string List = Shell("ls " + Quote(Dir));
  EXPECT_EQ(CountOf(List, "i-"), 2) << List;
  EXPECT_EQ(ReadFileBytes(Dir + "/i-000.jpg"), Jpeg);
  TRendered R = RenderPage(File, 1, 96);
  EXPECT_TRUE(Near(R.At(30, 25), 0x0000FF)) << std::hex << R.At(30, 25);
  EXPECT_TRUE(Near(R.At(105, 25), 0xFF0000)) << std::hex << R.At(105, 25);
  EXPECT_TRUE(Near(R.At(135, 25), 0x0000FF)) << std::hex << R.At(135, 25);
}

}  // namespace vellumo::kvexport
