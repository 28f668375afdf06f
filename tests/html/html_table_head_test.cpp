// A table longer than a page repeats its head rows at the top of every page it continues
// on: the recorded pages' text, the head's colour at the top of the following pages, and
// the written PDF read back page by page with pdftotext.
#include <gtest/gtest.h>

#include <cstdio>

#include "HtmlTestSupport.h"
#include "export/kvPDFEngine.h"
#include "html/export/kvHtmlPaneIntf.h"
#include "support/TestSupport.h"

using namespace vellumo;
using namespace vellumo::html;
using namespace vellumo::html::test;

namespace {

std::string Tag(int I) {
  char B[16];
  std::snprintf(B, sizeof B, "Row%03d:", I);
  return B;
}

// Rows From..To of a two-column body, each row naming itself.
std::string BodyRows(int From, int To) {
  std::string S;
  for (int I = From; I <= To; ++I)
    S += "<tr><td>" + Tag(I) + "</td><td>" + std::to_string(I * 3) + "</td></tr>";
  return S;
}

const std::string Head = "<thead><tr bgcolor='#0000ff'><th>Name</th><th>Quantity</th></tr></thead>";

std::string Table(const std::string& Inside) {
  return "<table border=1 cellspacing=0 width=300>" + Inside + "</table>";
}

std::string Filler(int N) {
  std::string S = "<p>";
  for (int I = 1; I <= N; ++I) S += "Fill" + std::to_string(I) + "<br>";
  return S + "</p>";
}

std::vector<std::string> PageTexts(const std::string& Html, int32_t H) {
  auto P = LoadHtml(Html);
  auto Pages = P->MakePagedMetaFiles(PageWidth, H);
  std::vector<std::string> Out;
  if (Pages)
    for (auto& MF : *Pages) Out.push_back(Normalise(PageText(*MF)));
  return Out;
}

size_t Count(const std::string& S, const std::string& What) {
  size_t N = 0;
  for (size_t At = S.find(What); At != std::string::npos; At = S.find(What, At + 1)) ++N;
  return N;
}

std::string Join(const std::vector<std::string>& V) {
  std::string S;
  for (size_t I = 0; I < V.size(); ++I)
    S += "--- page " + std::to_string(I + 1) + "\n" + V[I] + "\n";
  return S;
}

// Every body row is on exactly one page, in order.
void ExpectEveryRowOnce(const std::vector<std::string>& Pages, int Rows, const char* Name) {
  std::string All;
  for (const std::string& P : Pages) All += P + " ";
  size_t Last = 0;
  for (int I = 1; I <= Rows; ++I) {
    ASSERT_EQ(Count(All, Tag(I)), 1u) << Name << ": " << Tag(I) << "\n" << Join(Pages);
    size_t At = All.find(Tag(I));
    EXPECT_GE(At, Last) << Name << ": " << Tag(I) << " out of order";
    Last = At;
  }
}

}  // namespace

TEST(HtmlTableHead, RepeatedAtTheTopOfEveryPageTheTableContinuesOn) {
  struct TCase {
    const char* Name;
    std::string Html;
    int Rows;
    bool Repeats;       // every page starts with the head
    size_t HeadsTotal;  // 0: one per page
  } Cases[] = {
      {"a head repeats on each page", Table(Head + "<tbody>" + BodyRows(1, 90) + "</tbody>"), 90,
       true, 0},
      {"a head without an explicit body repeats", Table(Head + BodyRows(1, 90)), 90, true, 0},
      {"header cells in an ordinary row do not repeat",
       Table("<tr><th>Name</th><th>Quantity</th></tr>" + BodyRows(1, 90)), 90, false, 1},
      {"a head with no body is drawn once", Table(Head), 0, false, 1},
      {"text before the table keeps its place",
       "<p>Intro text</p>" + Table(Head + BodyRows(1, 60)) + "<p>After text</p>", 60, false, 0},
  };
  for (const TCase& C : Cases) {
    std::vector<std::string> Pages = PageTexts(C.Html, 400);
    ASSERT_FALSE(Pages.empty()) << C.Name;
    if (C.Rows > 30) {
      EXPECT_GE(Pages.size(), 3u) << C.Name;
    }
    size_t Heads = 0;
    for (size_t I = 0; I < Pages.size(); ++I) {
      Heads += Count(Pages[I], "Name");
      EXPECT_LE(Count(Pages[I], "Name"), 1u) << C.Name << " page " << I + 1 << "\n" << Join(Pages);
      if (C.Repeats) {
        EXPECT_EQ(Pages[I].rfind("NameQuantity", 0), 0u) << C.Name << " page " << I + 1 << "\n"
                                                         << Join(Pages);
      }
    }
    EXPECT_EQ(Heads, C.HeadsTotal ? C.HeadsTotal : Pages.size()) << C.Name << "\n" << Join(Pages);
    ExpectEveryRowOnce(Pages, C.Rows, C.Name);
  }
}

TEST(HtmlTableHead, ATableThatStartsLowBeginsOnTheNextPage) {
  // The filler leaves less room than the head and the first body row need: the head is
  // not left alone at the foot of the first page.
  std::vector<std::string> Pages = PageTexts(Filler(19) + Table(Head + BodyRows(1, 40)), 400);
  ASSERT_GE(Pages.size(), 2u);
  EXPECT_EQ(Count(Pages[0], "Name"), 0u) << Join(Pages);
  EXPECT_EQ(Pages[1].rfind("NameQuantity", 0), 0u) << Join(Pages);
  ExpectEveryRowOnce(Pages, 40, "starts low");
}

TEST(HtmlTableHead, TheHeadIsDrawnWithItsColoursOnFollowingPages) {
  auto P = LoadHtml(Table(Head + BodyRows(1, 80)));
  auto Pages = P->MakePagedMetaFiles(PageWidth, 400);
  ASSERT_TRUE(Pages);
  ASSERT_GE(Pages->size(), 3u);
  for (size_t I = 0; I < Pages->size(); ++I) {
    auto B = PlayPage(*(*Pages)[I]);
    TCanvas C(*B);
    int32_t Blue = 0, White = 0;
    // The head row's band near the page top is blue; the body rows below it are white.
    for (int32_t X = 20; X < 300; X += 10) {
      Blue += C.GetPixel(X, 14) == TColor(0xFF0000);
      White += C.GetPixel(X, 60) == clWhite;
    }
    EXPECT_GE(Blue, 10) << "page " << I + 1;
    EXPECT_GE(White, 10) << "page " << I + 1;
  }
}

TEST(HtmlTableHead, PdfPagesEachBeginWithTheHead) {
  using namespace vellumo::testsupport;
  if (!HaveTool("pdftotext") || !HaveTool("pdfinfo")) GTEST_SKIP() << "poppler-utils not found";
  TTempDir Dir;
  kvexport::TkvPDFEngine Engine;
  kvexport::TkvHtmlPaneInterface Interface;
  Engine.SetMeasurementUnit(kvexport::muPixels);
  Engine.SetPageSize(700, 500);
  Engine.SetPageMargins(20, 20, 20, 20);
  Engine.Preferences.OpenAfterCreate = false;
  Engine.FileName = Dir / "out";
  Interface.SetEngine(&Engine);
  auto Pane = LoadHtml("<h3>Stock</h3>" + Table(Head + "<tbody>" + BodyRows(1, 70) + "</tbody>"));
  Interface.RenderDocument(*Pane);
  const std::string File = Dir / "out.pdf";
  std::string Info = Shell(Tool("pdfinfo") + " " + Quote(File));
  int N = 0;
  size_t At = Info.find("Pages:");
  ASSERT_NE(At, std::string::npos) << Info;
  N = std::atoi(Info.c_str() + At + 6);
  ASSERT_GE(N, 3) << Info;
  std::vector<std::string> Pages;
  for (int I = 1; I <= N; ++I) {
    std::string T = Normalise(Shell(Tool("pdftotext") + " -f " + std::to_string(I) + " -l " +
                                    std::to_string(I) + " " + Quote(File) + " -"));
    // The text reads column by column: the head cell of the first column comes first.
    EXPECT_EQ(T.rfind(I == 1 ? "Stock Name Row" : "Name Row", 0), 0u) << "page " << I << ": " << T;
    EXPECT_EQ(Count(T, "Name"), 1u) << "page " << I << ": " << T;
    EXPECT_EQ(Count(T, "Quantity"), 1u) << "page " << I << ": " << T;
    Pages.push_back(T);
  }
  ExpectEveryRowOnce(Pages, 70, "pdf");
}

namespace {
const std::string Foot = "<tfoot><tr bgcolor='#00ff00'><td>Total:</td><td>Sum</td></tr></tfoot>";
}  // namespace

TEST(HtmlTableFoot, RepeatedAtTheFootOfEveryPageTheTableIsCutOn) {
  struct TCase {
    const char* Name;
    std::string Html;
    int Rows;
    bool Repeats;  // the foot closes the table's part on every page
  } Cases[] = {
      {"a foot after the body", Table("<tbody>" + BodyRows(1, 90) + "</tbody>" + Foot), 90, true},
      {"a foot written before the body comes after it", Table(Foot + BodyRows(1, 90)), 90, true},
      {"a head and a foot", Table(Head + Foot + "<tbody>" + BodyRows(1, 90) + "</tbody>"), 90,
       true},
      {"a foot with no body is drawn once", Table(Foot), 0, false},
      {"a short table draws its foot once", Table(BodyRows(1, 5) + Foot), 5, false},
  };
  for (const TCase& C : Cases) {
    std::vector<std::string> Pages = PageTexts("<p>Before</p>" + C.Html + "<p>After</p>", 400);
    ASSERT_FALSE(Pages.empty()) << C.Name;
    size_t Feet = 0;
    for (size_t I = 0; I < Pages.size(); ++I) {
      const std::string& P = Pages[I];
      Feet += Count(P, "Total:");
      EXPECT_LE(Count(P, "Total:"), 1u) << C.Name << " page " << I + 1 << "\n" << Join(Pages);
      if (!C.Repeats) continue;
      EXPECT_EQ(Count(P, "Total:"), 1u) << C.Name << " page " << I + 1 << "\n" << Join(Pages);
      // The foot follows the last row of the page (and comes before the text after the
      // table on the last page).
      const size_t At = P.find("Total:");
      EXPECT_EQ(P.find("Row", At), std::string::npos) << C.Name << " page " << I + 1 << "\n"
                                                      << Join(Pages);
      EXPECT_NE(P.rfind("Row", At), std::string::npos) << C.Name << " page " << I + 1;
    }
    if (C.Repeats) {
      EXPECT_GE(Pages.size(), 3u) << C.Name;
      EXPECT_NE(Pages.back().find("Total:Sum After"), std::string::npos) << Join(Pages);
    } else {
      EXPECT_EQ(Feet, 1u) << C.Name << "\n" << Join(Pages);
    }
    ExpectEveryRowOnce(Pages, C.Rows, C.Name);
  }
}

TEST(HtmlTableFoot, TheFootSitsBelowThePagesLastRowInsideThePage) {
  const int32_t H = 400;
  auto P = LoadHtml(Table(Head + "<tbody>" + BodyRows(1, 80) + "</tbody>" + Foot));
  auto Pages = P->MakePagedMetaFiles(PageWidth, H);
  ASSERT_TRUE(Pages);
  ASSERT_GE(Pages->size(), 3u);
  for (size_t I = 0; I < Pages->size(); ++I) {
    auto B = PlayPage(*(*Pages)[I]);
    TCanvas C(*B);
    // The green band: the lowest page row that is green at the table's middle, and the
    // lowest text of the page.
    int32_t GreenTop = -1, GreenBottom = -1;
    for (int32_t Y = 0; Y < H; ++Y)
      if (C.GetPixel(150, Y) == TColor(0x00FF00)) {
        if (GreenTop < 0) GreenTop = Y;
        GreenBottom = Y;
      }
    ASSERT_GE(GreenTop, 0) << "page " << I + 1;
    int32_t LowestText = INT32_MIN;
    for (const TTextRun& R : TextRuns(*(*Pages)[I]))
      if (WideToUtf8(R.Text).rfind("Row", 0) == 0) LowestText = std::max(LowestText, R.Y);
    EXPECT_LT(LowestText, GreenTop) << "page " << I + 1;
    EXPECT_LT(GreenBottom, H - 1) << "page " << I + 1;
    // Below the foot (and its frame) the page is empty.
    EXPECT_EQ(RightmostInk(*B, GreenBottom + 4, H), -1) << "page " << I + 1;
  }
}
