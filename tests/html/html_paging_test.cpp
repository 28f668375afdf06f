// Cutting a laid-out document into pages: page counts and the first words of each page.
#include <gtest/gtest.h>

#include <sstream>

#include "HtmlTestSupport.h"

using namespace vellumo;
using namespace vellumo::html;
using namespace vellumo::html::test;

namespace {

// A paragraph of N numbered words, each its own line in a narrow block.
std::string Lines(const std::string& Prefix, int N) {
  std::string S;
  for (int I = 1; I <= N; ++I) S += Prefix + std::to_string(I) + "<br>";
  return S;
}

std::vector<std::string> PageTexts(const std::string& Html, int32_t W = PageWidth, int32_t H = PageHeight) {
  auto P = LoadHtml(Html);
  auto Pages = P->MakePagedMetaFiles(W, H);
  std::vector<std::string> Out;
  if (Pages)
    for (auto& MF : *Pages) Out.push_back(PageText(*MF));
  return Out;
}

std::string Join(const std::vector<std::string>& V) {
  std::string S;
  for (const std::string& X : V) S += X + "\n";
  return S;
}

}  // namespace

TEST(HtmlPaging, Table) {
  struct TCase {
    const char* Name;
    std::string Html;
    std::vector<std::string> FirstWords;
  } Cases[] = {
      {"a document shorter than a page gives one page", "<p>Alpha beta.</p><p>Gamma.</p>", {"Alpha"}},
      {"page-break-before starts a page", "<p>Alpha</p><p style='page-break-before:always'>Beta</p><p>Gamma</p>",
       {"Alpha", "Beta"}},
      {"page-break-before at the top of a page adds no page",
       "<h1 style='page-break-before:always'>Top</h1><p>Body</p>", {"Top"}},
      {"page-break-after ends a page", "<div style='page-break-after:always'>Alpha</div><p>Beta</p>",
       {"Alpha", "Beta"}},
      {"the PAGE element breaks", "<p>Alpha</p><page><p>Beta</p>", {"Alpha", "Beta"}},
      {"an avoid-inside block that fits a page moves whole",
       "<p>" + Lines("Fill", 40) + "</p><div style='page-break-inside:avoid'>" + Lines("Kept", 20) + "</div>",
       {"Fill1", "Kept1"}},
      {"without avoid-inside the block is split",
       "<p>" + Lines("Fill", 40) + "</p><div>" + Lines("Kept", 20) + "</div>", {"Fill1", "Kept"}},
      {"an avoid-inside block taller than a page is split",
       "<p>" + Lines("Fill", 10) + "</p><div style='page-break-inside:avoid'>" + Lines("Long", 80) + "</div>",
       {"Fill1", "Long"}},
  };
  for (const TCase& C : Cases) {
    std::vector<std::string> Pages = PageTexts(C.Html);
    ASSERT_EQ(Pages.size(), C.FirstWords.size()) << C.Name << "\n" << Join(Pages);
    for (size_t I = 0; I < Pages.size(); ++I)
      EXPECT_EQ(FirstWord(Pages[I]).substr(0, C.FirstWords[I].size()), C.FirstWords[I]) << C.Name << " page " << I + 1;
  }
}

TEST(HtmlPaging, AvoidInsideKeepsTheBlockOffTheFirstPage) {
  std::vector<std::string> Pages =
      PageTexts("<p>" + Lines("Fill", 40) + "</p><div style='page-break-inside:avoid'>" + Lines("Kept", 20) + "</div>");
  ASSERT_EQ(Pages.size(), 2u);
  EXPECT_EQ(Pages[0].find("Kept"), std::string::npos);
  EXPECT_NE(Pages[1].find("Kept20"), std::string::npos);
}

TEST(HtmlPaging, ALineCrossingTheBottomMovesWholeToTheNextPage) {
  // One long paragraph: every line is on exactly one page, none is cut or repeated.
  std::string Words;
  for (int I = 1; I <= 1200; ++I) Words += "w" + std::to_string(I) + " ";
  auto P = LoadHtml("<p>" + Words + "</p>");
  auto Pages = P->MakePagedMetaFiles(PageWidth, PageHeight);
  ASSERT_TRUE(Pages);
  ASSERT_GE(Pages->size(), 2u);
  std::string All;
  for (auto& MF : *Pages) {
    All += PageText(*MF) + " ";
    // Every text line lies wholly inside its page.
    for (const TTextRun& R : TextRuns(*MF)) {
      EXPECT_GT(R.Y, 10);
      EXPECT_LT(R.Y, PageHeight - 2);
    }
  }
  EXPECT_EQ(Normalise(All), Normalise(Words));
}

TEST(HtmlPaging, APageEndThatDoesNotAdvanceNoLongerEndsTheDocument) {
  // The first block breaks after itself; the next keeps itself whole and reaches above the
  // page with its negative margin, so the page end it asks for lies above the page top.
  // The rest of the document still comes out.
  std::string Html = "<div style='page-break-after:always'>First</div>"
                     "<div style='page-break-inside:avoid; margin-top:-400px'>" +
                     Lines("Kept", 30) + "</div><p>After the block</p>";
  std::vector<std::string> Pages = PageTexts(Html);
  ASSERT_GE(Pages.size(), 1u);
  std::string All = Join(Pages);
  EXPECT_NE(All.find("First"), std::string::npos) << All;
  EXPECT_NE(All.find("Kept30"), std::string::npos) << All;
  EXPECT_NE(All.find("After the block"), std::string::npos) << All;
}

TEST(HtmlPaging, EmptyDocumentGivesNoPages) {
  auto P = LoadHtml("<html><head><title>x</title></head><body></body></html>");
  EXPECT_EQ(P->MakePagedMetaFiles(PageWidth, PageHeight), nullptr);
  EXPECT_EQ(P->FullDisplaySize(0), (TSize{0, 0}));
}

TEST(HtmlPaging, RegionPicturesRefuseHeightsAbove4000) {
  auto P = LoadHtml("<p>x</p>");
  EXPECT_NE(P->MakeMetaFile(0, 600, 600, 4000), nullptr);
  EXPECT_THROW(P->MakeMetaFile(0, 600, 600, 4001), EExcessiveSizeError);
}
