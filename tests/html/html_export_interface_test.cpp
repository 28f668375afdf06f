// The HTML viewer's export interface: pages sized from the engine's page, documents
// begun and ended by the interface or left open for more, and wide documents widening
// their pages. Written files are read back with pdfinfo and pdftotext.
#include <gtest/gtest.h>

#include <sstream>

#include "HtmlTestSupport.h"
#include "html/export/kvHtmlPaneIntf.h"
#include "export/kvPDFEngine.h"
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
  std::string S = Shell(Tool("pdftotext") + " " + Quote(File) + " -");
  std::string R;
  for (char C : S) {
    if (C == '\n' || C == '\f') C = ' ';
    if (C != ' ' || (!R.empty() && R.back() != ' ')) R += C;
  }
  while (!R.empty() && R.back() == ' ') R.pop_back();
  return R;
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

}  // namespace

TEST(HtmlExportInterface, OnePagePerMetafileAtThePrintableSize) {
  NEED_TOOLS();
  TSetup S;
  // The page is 400 x 300 pixels; the interface works in pixels whatever the unit was.
  S.Engine.SetMeasurementUnit(muPoints);
  std::string Body;
  for (int I = 1; I <= 40; ++I) Body += "<p>Line " + std::to_string(I) + "</p>";
  auto Pane = html::test::LoadHtml(Body);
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
  auto A = html::test::LoadHtml("<p>First part</p>");
  auto B = html::test::LoadHtml("<p>Second part</p>");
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
