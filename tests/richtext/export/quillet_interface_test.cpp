// The rich-text document's export interface: the report helper's pages rendered into the PDF
// engine, read back with pdfinfo and pdftotext; the engine's unit kept on every path; two
// renderings into one document; a missing engine is a clear error.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

#include <sstream>
#include <string>
#include <vector>

#include "export/kvPDFEngine.h"
#include "richtext/export/kvQuilletIntf.h"
#include "richtext/model/rtf/RTFReaderProperties.h"
#include "richtext/model/styles/QLStyle.h"
#include "support/TestSupport.h"

using namespace vellumo;
using namespace vellumo::kvexport;
using namespace vellumo::testsupport;

namespace {

bool HaveTools() { return HaveTool("pdfinfo") && HaveTool("pdftotext") && HaveTool("qpdf"); }
#define NEED_TOOLS() \
  if (!HaveTools()) GTEST_SKIP() << "poppler-utils or qpdf not found"

int Pages(const std::string& File) {
  std::istringstream In(Shell(Tool("pdfinfo") + " " + Quote(File)));
  std::string Line;
  while (std::getline(In, Line))
    if (Line.rfind("Pages:", 0) == 0) return std::stoi(Line.substr(6));
  return -1;
}

// Words of the file's text, one space between them.
std::string Text(const std::string& File, int Page = 0) {
  std::string Range = Page ? " -f " + std::to_string(Page) + " -l " + std::to_string(Page) : "";
  return SingleSpaced(Shell(Tool("pdftotext") + Range + " " + Quote(File) + " -"));
}

struct TSetup {
  TTempDir Dir;
  TkvPDFEngine Engine;
  TkvQuilletInterface Interface;
  rtf::TQLStyle Style;
  rtf::TQLReportHelper Helper;
  TSetup() {
    Engine.SetMeasurementUnit(muPixels);
    Engine.SetPageSize(400, 300);
    Engine.SetPageMargins(20, 10, 30, 10);
    Engine.SetMeasurementUnit(muInches);
    Engine.Preferences.OpenAfterCreate = false;
    Engine.FileName = Dir / "out";
    Interface.SetEngine(&Engine);
    Helper.Quillet().SetStyle(&Style);
    auto& P = Helper.Quillet().GetRTFReadProperties();
    P.TextStyleMode = P.ParaStyleMode = rtf::qlrsAddIfNeeded;
  }
  void Load(int From, int To) {
    Helper.Quillet().Clear();
    std::string Text = "{\\rtf1\\ansi{\\fonttbl{\\f0 Liberation Sans;}}\\f0\\fs24 ";
    for (int i = From; i <= To; ++i) Text += "Line " + std::to_string(i) + "\\par ";
    Text += "}";
    TMemoryStream S(std::vector<uint8_t>(Text.begin(), Text.end()));
    ASSERT_TRUE(Helper.Quillet().LoadRTFFromStream(S));
  }
  std::string File() const { return Dir / "out.pdf"; }
};

std::string LinesText(int From, int To) {
  std::string R;
  for (int i = From; i <= To; ++i) R += (R.empty() ? "" : " ") + ("Line " + std::to_string(i));
  return R;
}

TEST(QuilletInterface, RendersEveryPageAndKeepsTheUnit) {
  NEED_TOOLS();
  TSetup S;
  S.Load(1, 40);
  S.Interface.RenderDocument(S.Helper);
  EXPECT_EQ(S.Engine.MeasurementUnit(), muInches);
  const int N = Pages(S.File());
  // 280 pixels of text height less the viewer's margins hold about 14 lines of 12 points.
  EXPECT_EQ(N, S.Helper.PagesCount());
  EXPECT_GE(N, 3);
  EXPECT_EQ(Text(S.File()), LinesText(1, 40));
  // Pages follow each other without loss or repetition.
  std::string Joined;
  for (int p = 1; p <= N; ++p) Joined += (p > 1 ? " " : "") + Text(S.File(), p);
  EXPECT_EQ(Joined, LinesText(1, 40));
  EXPECT_EQ(Shell(Tool("qpdf") + " --check " + Quote(S.File()) + " >/dev/null 2>&1; echo $?"),
            "0\n");
}

TEST(QuilletInterface, EmptyDocumentAndOnePage) {
  NEED_TOOLS();
  {
    TSetup S;
    S.Load(1, 1);
    S.Interface.RenderDocument(S.Helper);
    EXPECT_EQ(Pages(S.File()), 1);
    EXPECT_EQ(Text(S.File()), "Line 1");
  }
  {
    TSetup S;
    S.Interface.RenderDocument(S.Helper);  // nothing loaded: one empty page
    EXPECT_EQ(S.Helper.PagesCount(), 0);
    EXPECT_EQ(S.Engine.MeasurementUnit(), muInches);
  }
}

TEST(QuilletInterface, TwoRenderingsMakeOneDocument) {
  NEED_TOOLS();
  TSetup S;
  S.Interface.SetDoEndDoc(false);
  S.Load(1, 3);
  S.Interface.RenderDocument(S.Helper);
  S.Load(4, 5);
  S.Interface.RenderDocument(S.Helper);
  S.Engine.EndDoc();
  EXPECT_FALSE(S.Interface.DocStarted());
  EXPECT_EQ(Pages(S.File()), 2);
  EXPECT_EQ(Text(S.File(), 1), LinesText(1, 3));
  EXPECT_EQ(Text(S.File(), 2), LinesText(4, 5));
}

// The print component's pages go one to an engine page of the component's sheet size, in
// order, each with its own text; the caller's unit comes back; without pages no document is
// begun.
TEST(QuilletInterface, PrintComponentPagesBecomeEnginePages) {
  NEED_TOOLS();
  for (const bool Formatted : {false, true}) {
    SCOPED_TRACE(Formatted ? "formatted by the caller" : "formatted by the interface");
    TSetup S;
    rtf::TQLPrint Print;
    Print.Quillet().SetStyle(&S.Style);
    auto& R = Print.Quillet().GetRTFReadProperties();
    R.TextStyleMode = R.ParaStyleMode = rtf::qlrsAddIfNeeded;
    const std::string Rtf =
        "{\\rtf1\\ansi{\\fonttbl{\\f0 Liberation Sans;}}\\f0\\fs24 First page\\par\\page "
        "Second page\\par\\page Third page\\par}";
    TMemoryStream In(std::vector<uint8_t>(Rtf.begin(), Rtf.end()));
    ASSERT_TRUE(Print.Quillet().LoadRTFFromStream(In));
    Print.Paper = TPaperInfo{"A5", 419.53, 595.28, 12, 18, 12, 18};
    Print.Dpi = 72;
    if (Formatted) Print.FormatPages();
    S.Interface.RenderDocument(Print, Formatted);
    EXPECT_EQ(S.Engine.MeasurementUnit(), muInches);
    ASSERT_EQ(Pages(S.File()), 3);
    EXPECT_EQ(Text(S.File(), 1), "First page");
    EXPECT_EQ(Text(S.File(), 2), "Second page");
    EXPECT_EQ(Text(S.File(), 3), "Third page");
    // The page is the sheet at 100 % (A5 in points).
    const std::string Info = Shell(Tool("pdfinfo") + " " + Quote(S.File()));
    EXPECT_NE(Info.find("Page size:"), std::string::npos);
    double Wd = 0, Ht = 0;
    std::sscanf(Info.substr(Info.find("Page size:") + 10).c_str(), "%lf x %lf", &Wd, &Ht);
    EXPECT_NEAR(Wd, 419.53, 1.5);
    EXPECT_NEAR(Ht, 595.28, 1.5);
  }
  TSetup S;
  rtf::TQLPrint Empty;
  Empty.Quillet().SetStyle(&S.Style);
  S.Interface.RenderDocument(Empty, false);
  EXPECT_EQ(S.Engine.MeasurementUnit(), muInches);
  EXPECT_FALSE(std::filesystem::exists(S.File()));
}

// A page smaller than one line: each page takes one line however little room it has (none at
// all, or less than none when the margins overlap), so the report still advances and ends,
// with every line once and in order. (Margins taller than the page put the text off it.)
TEST(QuilletInterface, PageSmallerThanOneLine) {
  NEED_TOOLS();
  struct TCase {
    double PageHeight;  // pixels, with 10 above and 10 below and the viewer's 5 on each side
    int Pages;
    bool OnThePage;
  };
  for (const TCase& C :
       {TCase{40, 5, true}, TCase{31, 5, true}, TCase{30, 5, true}, TCase{12, 5, false}}) {
    SCOPED_TRACE(C.PageHeight);
    TSetup S;
    S.Engine.SetMeasurementUnit(muPixels);
    S.Engine.SetPageSize(400, C.PageHeight);
    S.Engine.SetMeasurementUnit(muInches);
    S.Load(1, 5);
    S.Interface.RenderDocument(S.Helper);
    EXPECT_EQ(S.Helper.PagesCount(), C.Pages);
    EXPECT_EQ(S.Engine.MeasurementUnit(), muInches);
    ASSERT_EQ(Pages(S.File()), C.Pages);
    if (!C.OnThePage) continue;
    for (int p = 1; p <= C.Pages; ++p) EXPECT_EQ(Text(S.File(), p), LinesText(p, p));
  }
}

// An engine that cannot start (its file cannot be made) writes nothing, and the caller's
// measurement unit comes back whether the call returns or raises.
TEST(QuilletInterface, EngineThatCannotStartKeepsTheUnit) {
  TSetup S;
  S.Load(1, 3);
  S.Engine.FileName = S.Dir / "no such folder/out";
  try {
    S.Interface.RenderDocument(S.Helper);
  } catch (const std::exception&) {
  }
  EXPECT_EQ(S.Engine.MeasurementUnit(), muInches);
  EXPECT_FALSE(std::filesystem::exists(S.Dir / "no such folder"));
}

TEST(QuilletInterface, MissingEngineIsAClearError) {
  TkvQuilletInterface I;
  rtf::TQLReportHelper H;
  try {
    I.RenderDocument(H);
    FAIL() << "no error";
  } catch (const Exception& E) {
    EXPECT_NE(std::string(E.what()).find("No export engine"), std::string::npos);
  }
}

}  // namespace

namespace {
// The left edge (points) of the first word on each page.
std::vector<double> FirstWordLefts(const std::string& File) {
  const std::string Boxes = Shell(Tool("pdftotext") + " -bbox " + Quote(File) + " -");
  std::vector<double> R;
  size_t At = 0;
  while ((At = Boxes.find("<page", At)) != std::string::npos) {
    const size_t W = Boxes.find("<word", At);
    const size_t End = Boxes.find("</page>", At);
    R.push_back(W < End ? std::stod(Boxes.substr(Boxes.find("xMin=\"", W) + 6)) : -1);
    At = End;
  }
  return R;
}
}  // namespace

// The document parameters' mirrored margins: even pages take the right margin (30 pixels) on
// their left, odd pages keep the left one (20 pixels); the viewer's 5 pixels come on top.
TEST(QuilletInterface, MirroredMarginsSwapSidesOnEvenPages) {
  NEED_TOOLS();
  for (bool Mirror : {false, true}) {
    SCOPED_TRACE(Mirror);
    TSetup S;
    S.Load(1, 40);
    S.Helper.Quillet().GetDocParameters().MirrorMargins = Mirror;
    S.Interface.RenderDocument(S.Helper);
    const std::vector<double> Lefts = FirstWordLefts(S.File());
    ASSERT_GE(Lefts.size(), 3u);
    for (size_t p = 0; p < Lefts.size(); ++p) {
      const double Px = Mirror && p % 2 == 1 ? 30 + 5 : 20 + 5;
      EXPECT_NEAR(Lefts[p], Px * 0.75, 0.5) << "page " << p + 1;
    }
  }
}
