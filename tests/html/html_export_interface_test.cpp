// The HTML viewer's export interface: pages sized from the engine's page, documents
// begun and ended by the interface or left open for more, and wide documents widening
// their pages. Written files are read back with pdfinfo and pdftotext, and their pages
// are drawn beside LibreOffice's conversion of the same documents on the same page size
// (one soffice run for the program, with a private profile).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <sstream>

#include "HtmlTestSupport.h"
#include "export/kvPDFEngine.h"
#include "html/export/kvHtmlPaneIntf.h"
#include "support/PageRender.h"
#include "support/TestSupport.h"

using namespace vellumo;
using namespace vellumo::kvexport;
using namespace vellumo::testsupport;

namespace {

bool HaveTools() { return HaveTool("pdfinfo") && HaveTool("pdftotext") && HaveTool("qpdf"); }

#define NEED_TOOLS() \
  if (!HaveTools()) GTEST_SKIP() << "poppler-utils or qpdf not found"

// The page sizes in points, from pdfinfo.
std::vector<std::string> PageSizes(const std::string& File) {
  std::vector<std::string> R;
  std::istringstream In(Shell(Tool("pdfinfo") + " -f 1 -l 100 " + Quote(File)));
  std::string Line;
  while (std::getline(In, Line)) {
    const size_t At = Line.find(" size: ");
    if (Line.rfind("Page ", 0) == 0 && At != std::string::npos) {
      std::string S = Line.substr(Line.find_first_not_of(' ', At + 6));
      R.push_back(S.substr(0, S.find(" pts")));
    }
  }
  return R;
}

std::string Text(const std::string& File) {
  return SingleSpaced(Shell(Tool("pdftotext") + " " + Quote(File) + " -"));
}

struct TSetup {
  TTempDir Dir;
  TkvPDFEngine Engine;
  TkvHtmlPaneInterface Interface;
  explicit TSetup(const std::string& Name = "out") {
    Engine.SetMeasurementUnit(muPixels);
    Engine.SetPageSize(400, 300);
    Engine.SetPageMargins(20, 10, 30, 10);
    Engine.Preferences.OpenAfterCreate = false;
    Engine.FileName = Dir / Name;
    Interface.SetEngine(&Engine);
  }
  std::string File() const { return Dir / "out.pdf"; }
};

// The documents the pages of two tests are drawn from.
std::string FortyLines() {
  std::string Body;
  for (int I = 1; I <= 40; ++I) Body += "<p>Line " + std::to_string(I) + "</p>";
  return Body;
}
const char* const kFirstPart = "<p>First part</p>";
const char* const kSecondPart = "<p>Second part</p>";

// LibreOffice's conversion of each document (name -> PDF file) on the page TSetup gives
// the engine: 400 x 300 pixels (300 x 225 points) with margins of 20, 10, 30 and 10
// pixels (left, top, right, bottom), said by an @page rule. All in one soffice run, made
// once for the program; empty when LibreOffice is not installed or converts nothing.
const std::map<std::string, std::string>& LibreOfficePages() {
  static const TTempDir Dir;
  static const std::map<std::string, std::string> Pages = [] {
    std::map<std::string, std::string> R;
    if (!HaveTool("soffice")) return R;
    const std::map<std::string, std::string> Docs = {
        {"lines", FortyLines()}, {"first", kFirstPart}, {"second", kSecondPart}};
    std::string Files;
    for (const auto& [Name, Body] : Docs) {
      const std::string Html =
          "<html><head><style>@page { size: 300pt 225pt; margin: 7.5pt 22.5pt 7.5pt 15pt }"
          "</style></head><body>" +
          Body + "</body></html>";
      const std::string F = Dir / (Name + ".html");
      WriteFileBytes(F, std::vector<uint8_t>(Html.begin(), Html.end()));
      Files += " " + Quote(F);
    }
    Shell("HOME=" + Quote(Dir / "home") + " " + Tool("soffice") + " -env:UserInstallation=file://" +
          Dir.Path() +
          "/profile --headless --infilter=\"HTML (StarWriter)\" --convert-to pdf:writer_pdf_Export "
          "--outdir " +
          Quote(Dir.Path()) + Files + " > /dev/null 2>&1");
    for (const auto& [Name, Body] : Docs)
      if (std::filesystem::exists(Dir / (Name + ".pdf"))) R[Name] = Dir / (Name + ".pdf");
    return R;
  }();
  return Pages;
}

// LibreOffice keeps page sizes in hundredths of a millimetre: its page is 299.991 x 225.014
// points. At 36 dpi both sizes come to the same pixels (150 x 113), and 12-point text is
// still legible.
constexpr int kLibreOfficeDpi = 36;
// The fraction of a page's pixels (a channel off by more than 96) that may differ from
// LibreOffice's page. Two layout engines on one page size: lines of the same font sit a
// pixel or two apart and paragraph spacing differs a little, so the floor keeps only a
// blank page, lost lines, a wrong page size or scale out.
constexpr double kLibreOfficeFloor = 0.05;

// Page OurPage of Ours and page TheirPage of LibreOffice's Theirs carry the same text: the
// same ink (the same words in the same face and size give the same ink within 1%; one
// line more or less of the nine on a page changes it by 11%) in an ink box of the same
// width within 3 pixels and the same height within 8%: LibreOffice puts 7 points under a
// paragraph where we, as browsers do, put one em between paragraphs, so nine lines take
// 5% more height here; a line lost at the end takes 11% off.
void ExpectSameInk(const std::string& Ours, int OurPage, const std::string& Theirs, int TheirPage) {
  const TTempDir Scratch;
  const TRaster A = RenderPage(Ours, OurPage, Scratch.Path(), kLibreOfficeDpi);
  const TRaster B = RenderPage(Theirs, TheirPage, Scratch.Path(), kLibreOfficeDpi);
  const double OurInk = InkAmount(A), TheirInk = InkAmount(B);
  ASSERT_GT(TheirInk, 0) << Theirs << " page " << TheirPage << " shows nothing";
  EXPECT_NEAR(OurInk / TheirInk, 1.0, 0.05) << "page " << OurPage;
  const TRaster InkA = CropToInk(A, 192), InkB = CropToInk(B, 192);
  EXPECT_NEAR(InkA.Width, InkB.Width, 3) << "page " << OurPage;
  EXPECT_NEAR(InkA.Height, InkB.Height, std::max(3.0, 0.08 * InkB.Height)) << "page " << OurPage;
}

TRenderCheck LibreOfficeCheck(std::vector<int> Pages) {
  TRenderCheck Check;
  Check.Dpi = kLibreOfficeDpi;
  Check.Pages = std::move(Pages);
  Check.PageCountsMustMatch = false;
  Check.ChannelSlack = 96;
  return Check;
}

}  // namespace

TEST(HtmlExportInterface, OnePagePerMetafileAtThePrintableSize) {
  NEED_TOOLS();
  TSetup S;
  // The page is 400 x 300 pixels; the interface works in pixels whatever the unit was.
  S.Engine.SetMeasurementUnit(muPoints);
  auto Pane = html::test::LoadHtml(FortyLines());
  S.Interface.RenderDocument(*Pane);
  EXPECT_EQ(S.Engine.EngineStatus(), esFinished);
  // The interface works in pixels and leaves the engine so.
  EXPECT_EQ(S.Engine.MeasurementUnit(), muPixels);
  EXPECT_TRUE(RunQuiet(Tool("qpdf") + " --check " + Quote(S.File())));
  std::vector<std::string> Sizes = PageSizes(S.File());
  ASSERT_GE(Sizes.size(), 3u);
  for (const std::string& Sz : Sizes) EXPECT_EQ(Sz, "300 x 225");
  std::string T = Text(S.File());
  EXPECT_EQ(T.rfind("Line 1 Line 2", 0), 0u) << T;
  EXPECT_EQ(T.substr(T.size() - 7), "Line 40") << T;
  // Every line once: none lost or repeated at the page ends.
  for (int I = 1; I <= 40; ++I) {
    std::string W = "Line " + std::to_string(I) + " ";
    size_t At = (T + " ").find(W);
    ASSERT_NE(At, std::string::npos) << W;
    EXPECT_EQ((T + " ").find(W, At + 1), std::string::npos) << W;
  }
  // The first page as LibreOffice draws the same lines on the same page.
  const auto Lo = LibreOfficePages().find("lines");
  if (Lo == LibreOfficePages().end()) GTEST_SKIP() << "LibreOffice did not convert the page";
  ExpectRendersLike(S.File(), Lo->second, kLibreOfficeFloor, LibreOfficeCheck({1}));
  ExpectSameInk(S.File(), 1, Lo->second, 1);
}

TEST(HtmlExportInterface, WideDocumentsWidenThePageOnlyWithAutoSize) {
  NEED_TOOLS();
  const std::string Wide = "<div style='width:900px'>wide content</div>";
  {
    TSetup S;
    auto Pane = html::test::LoadHtml(Wide);
    S.Interface.RenderDocument(*Pane);
    std::vector<std::string> Sizes = PageSizes(S.File());
    ASSERT_EQ(Sizes.size(), 1u);
    // The content's width plus both margins, in points.
    double W = std::stod(Sizes[0]);
    EXPECT_GT(W, (900 + 50) * 0.75 - 1);
    EXPECT_NE(Sizes[0].find(" x 225"), std::string::npos) << Sizes[0];
  }
  {
    TSetup S;
    S.Interface.AutoSizePage = false;
    auto Pane = html::test::LoadHtml(Wide);
    S.Interface.RenderDocument(*Pane);
    EXPECT_EQ(PageSizes(S.File()), std::vector<std::string>{"300 x 225"});
  }
}

TEST(HtmlExportInterface, DocumentsAppendWhileDoEndDocIsOff) {
  NEED_TOOLS();
  TSetup S;
  int Ended = 0;
  S.Engine.OnAfterEndDoc = [&] { ++Ended; };
  S.Interface.SetDoEndDoc(false);
  auto A = html::test::LoadHtml(kFirstPart);
  auto B = html::test::LoadHtml(kSecondPart);
  S.Interface.RenderDocument(*A);
  EXPECT_TRUE(S.Interface.DocStarted());
  EXPECT_EQ(S.Engine.EngineStatus(), esStarted);
  S.Interface.RenderDocument(*B);
  S.Engine.EndDoc();
  // The engine's own handler still runs, and the interface is idle again.
  EXPECT_EQ(Ended, 1);
  EXPECT_FALSE(S.Interface.DocStarted());
  EXPECT_EQ(PageSizes(S.File()).size(), 2u);
  EXPECT_EQ(Text(S.File()), "First part Second part");
  // Each document on its own page, drawn as LibreOffice draws it alone.
  const auto& Lo = LibreOfficePages();
  if (Lo.count("first") && Lo.count("second")) {
    const TTempDir Scratch;
    ExpectRendersLike(S.File(),
                      {RenderPage(Lo.at("first"), 1, Scratch.Path(), kLibreOfficeDpi),
                       RenderPage(Lo.at("second"), 1, Scratch.Path(), kLibreOfficeDpi)},
                      kLibreOfficeFloor, LibreOfficeCheck({1, 2}));
    ExpectSameInk(S.File(), 1, Lo.at("first"), 1);
    ExpectSameInk(S.File(), 2, Lo.at("second"), 1);
  }
  // The next document appended to is watched the same way: it is begun anew, not lost.
  S.Interface.RenderDocument(*B);
  S.Interface.RenderDocument(*A);
  S.Engine.EndDoc();
  EXPECT_EQ(Ended, 2);
  EXPECT_FALSE(S.Interface.DocStarted());
  EXPECT_EQ(Text(S.File()), "Second part First part");
}

TEST(HtmlExportInterface, AnEmptyDocumentBeginsNothing) {
  TSetup S;
  html::THtmlPane Empty;
  S.Interface.RenderDocument(Empty);
  EXPECT_EQ(S.Engine.EngineStatus(), esNone);
  EXPECT_FALSE(std::filesystem::exists(S.File()));
  // A file of its own is loaded into a viewer of the interface's.
  TSetup F;
  const std::string Html = F.Dir / "page.htm";
  WriteFileBytes(Html, {'<', 'b', '>', 'H', 'i', '<', '/', 'b', '>'});
  F.Interface.RenderDocument(Html);
  if (HaveTools()) {
    EXPECT_EQ(Text(F.File()), "Hi");
  }
  EXPECT_THROW(F.Interface.RenderDocument(F.Dir / "missing.htm"), html::EInOutError);
  // Without an engine the interface says so instead of failing.
  TkvHtmlPaneInterface Alone;
  EXPECT_THROW(Alone.RenderDocument(Empty), Exception);
}
