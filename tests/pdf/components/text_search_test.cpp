// Text search of the document component: the find rules on a table of lines, hits and their
// boxes on a corpus file against pdftotext -bbox, the text of a region against pdftotext's
// cropped text, and the stepwise search across pages with and without hits.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cwctype>
#include <filesystem>
#include <regex>

#include "BboxWords.h"
#include "pdf/components/kvPDFDoc.h"
#include "support/TestSupport.h"

using namespace vellumo;
using namespace vellumo::testsupport;

namespace {

const std::string kCorpus = std::string(VELLUMO_CORPUS_DIR) + "/qpdf/";

TEST(TextSearch, FindInLineRules) {
  const struct {
    const char16_t *Text, *Line;
    TkvSearchTypes Options;
    int32_t Start, Want;
  } Cases[] = {
      {u"ab", u"abab", {stCaseSensitive}, 1, 1},
      {u"ab", u"abab", {stCaseSensitive}, 2, 3},
      {u"aa", u"aaa", {stCaseSensitive}, 1, 1},
      {u"aa", u"aaa", {stCaseSensitive}, 3, 0},  // hits do not overlap: the next starts after
      {u"PDF", u"a pdf file", {}, 1, 3},
      {u"PDF", u"a pdf file", {stCaseSensitive}, 1, 0},
      {u"cat", u"cat sat", {stWholeWord}, 1, 1},
      {u"cat", u"tomcat sat", {stWholeWord}, 1, 0},  // the left side counts too
      {u"cat", u"tomcat and cat", {stWholeWord}, 1, 12},
      {u"cat", u"a cat", {stWholeWord}, 1, 3},
      {u"cat", u"cats", {stWholeWord}, 1, 0},
      {u"cat", u"the cat, sat", {stWholeWord}, 1, 5},
      {u"", u"anything", {}, 1, 0},
      {u"x", u"", {}, 1, 0},
  };
  for (const auto& C : Cases)
    EXPECT_EQ(kvFindInLine(C.Text, C.Line, C.Options, C.Start), C.Want)
        << std::string(C.Line, C.Line + std::char_traits<char16_t>::length(C.Line));
}

TEST(TextSearch, HitsAndBoxesMatchPdftotextWords) {
  const std::string F = kCorpus + "11-pages.pdf";
  if (!std::filesystem::exists(F) || !HaveTool("pdftotext"))
    GTEST_SKIP() << "corpus or tool missing";
  TkvPDFDocument Doc;
  ASSERT_TRUE(Doc.LoadFromFile(F, ""));
  TkvSearchList Hits;
  Doc.SearchAll(u"Page", {stWholeWord}, Hits, 3);  // from page 3 on, any case
  ASSERT_EQ(Hits.size(), 9u);
  for (size_t I = 0; I < Hits.size(); ++I) {
    const TkvSearchElement& E = *Hits[I].second;
    SCOPED_TRACE("hit " + std::to_string(I));
    EXPECT_EQ(E.PageNum, int(I) + 3);
    const std::string N = std::to_string(I + 3);
    EXPECT_EQ(E.Line, u"Original page " + std::u16string(N.begin(), N.end()));
    EXPECT_EQ(Hits[I].first, E.Line);
    EXPECT_EQ(E.IndexToSearchStr, 10);
    std::vector<TWord> Words = BboxWords(F, E.PageNum);
    const auto W =
        std::find_if(Words.begin(), Words.end(), [](const TWord& X) { return X.Text == "page"; });
    ASSERT_NE(W, Words.end());
    // Pixels at 96 per inch back to points, within 2 points of poppler's word box.
    EXPECT_NEAR(E.BoundingRect.Left * 0.75, W->X0, 2);
    EXPECT_NEAR(E.BoundingRect.Right * 0.75, W->X1, 2);
    EXPECT_NEAR(E.BoundingRect.Top * 0.75, W->Y0, 2);
    EXPECT_NEAR(E.BoundingRect.Bottom * 0.75, W->Y1, 2);
  }
  // Beyond the last page nothing; case-sensitive "Page" is not in the file.
  TkvSearchList None;
  Doc.SearchAll(u"page", {}, None, 12);
  Doc.SearchAll(u"Page", {stCaseSensitive}, None, 1);
  EXPECT_TRUE(None.empty());
  // The event sees one page at a time and may stop.
  std::vector<int> Seen;
  Doc.SearchAll(
      u"page", {},
      [&](TkvCustomPDFDocument*, TkvSearchList& L, int32_t P, bool& Go) {
        Seen.push_back(P * 10 + int(L.size()));
        Go = P < 2;
      },
      1);
  EXPECT_EQ(Seen, (std::vector<int>{11, 21}));
}

std::string NoBlanks(const std::u16string& S) {
  std::string R;
  for (char16_t C : S)
    if (!std::iswspace(C)) R += C < 0x80 ? char(C) : '?';
  return R;
}

TEST(TextSearch, RegionTextMatchesPdftotextOfTheSameRegion) {
  const std::string F = kCorpus + "form-empty-from-odt.pdf";
  if (!std::filesystem::exists(F) || !HaveTool("pdftotext"))
    GTEST_SKIP() << "corpus or tool missing";
  TkvPDFDocument Doc;
  ASSERT_TRUE(Doc.LoadFromFile(F, ""));
  // Regions in points: bands of the page's width from gap to gap between lines (the
  // first line's bullet is a glyph of a font neither side has, so the bands start below
  // it), and "Check Box" of "Check Box 3".
  const struct {
    int X, Y, W, H;
  } Regions[] = {{0, 146, 612, 154}, {0, 300, 612, 492}, {0, 146, 612, 646}, {130, 276, 65, 16}};
  for (const auto& [X, Y, W, H] : Regions) {
    SCOPED_TRACE("region " + std::to_string(X) + "," + std::to_string(Y) + " " + std::to_string(W) +
                 "x" + std::to_string(H));
    TkvSearchList Parts;
    Doc.GetText(1, TRect{X * 96 / 72, Y * 96 / 72, (X + W) * 96 / 72, (Y + H) * 96 / 72}, Parts);
    std::u16string Ours;
    for (const auto& P : Parts) Ours += P.first;
    std::string Peer;
    for (char C : Capture(Tool("pdftotext") + " -r 72 -x " + std::to_string(X) + " -y " +
                          std::to_string(Y) + " -W " + std::to_string(W) + " -H " +
                          std::to_string(H) + " -f 1 -l 1 " + Quote(F) + " - 2>/dev/null"))
      if (!std::isspace(static_cast<unsigned char>(C)))
        Peer += (static_cast<unsigned char>(C) < 0x80 ? C : '?');
    // pdftotext writes a non-ASCII character as several bytes, ours as one: compare ASCII.
    std::string A = NoBlanks(Ours), B;
    for (size_t I = 0; I < Peer.size(); ++I)
      if (Peer[I] != '?' || B.empty() || B.back() != '?') B += Peer[I];
    EXPECT_EQ(A, B);
  }
}

// Six pages; "needle" on pages 4 (twice) and 6 only.
std::string SixPages() {
  std::vector<std::string> Objs = {"<< /Type /Catalog /Pages 2 0 R >>", "",
                                   "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"};
  std::string Kids;
  for (int P = 1; P <= 6; ++P) {
    Kids += std::to_string(2 + 2 * P) + " 0 R ";
    Objs.push_back(
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 300] /Resources << /Font "
        "<< /F1 3 0 R >> >> /Contents " +
        std::to_string(3 + 2 * P) + " 0 R >>");
    const std::string Text = P == 4 ? "needle and needle" : P == 6 ? "a needle" : "hay";
    const std::string C = "BT /F1 20 Tf 20 200 Td (" + Text + ") Tj ET";
    Objs.push_back("<< /Length " + std::to_string(C.size()) + " >>\nstream\n" + C + "\nendstream");
  }
  Objs[1] = "<< /Type /Pages /Kids [" + Kids + "] /Count 6 >>";
  return BuildPdf(Objs);
}

TEST(TextSearch, StepwiseSearchAcrossPages) {
  TTempDir Dir;
  const std::string S = SixPages();
  WriteFileBytes(Dir / "six.pdf", std::vector<uint8_t>(S.begin(), S.end()));
  TkvPDFDocument Doc;
  ASSERT_TRUE(Doc.LoadFromFile(Dir / "six.pdf", ""));
  EXPECT_EQ(Doc.SearchFirst(u"needle", {}, 2), nullptr);    // page 2 only
  TkvSearchElement* E = Doc.SearchFirst(u"needle", {}, 0);  // the first page with a hit
  ASSERT_NE(E, nullptr);
  EXPECT_EQ(E->PageNum, 4);
  EXPECT_EQ(E->IndexToSearchStr, 1);
  E = Doc.SearchNext(E);
  ASSERT_NE(E, nullptr);
  EXPECT_EQ(E->PageNum, 4);
  EXPECT_EQ(E->IndexToSearchStr, 12);
  std::unique_ptr<TkvSearchElement> Empty;
  E = Doc.SearchNext(E, &Empty);
  ASSERT_NE(E, nullptr);
  EXPECT_EQ(E, Empty.get());
  EXPECT_EQ(E->PageNum, 5);
  EXPECT_EQ(E->IndexToSearchStr, 0);
  EXPECT_TRUE(E->Line.empty());
  E = Doc.SearchNext(E);
  ASSERT_NE(E, nullptr);
  EXPECT_EQ(E->PageNum, 6);
  EXPECT_EQ(E->Line, u"a needle");
  // A one-character-high box of 20-point text: about 20 points tall in pixels.
  EXPECT_GT(E->BoundingRect.Height(), 15);
  EXPECT_EQ(Doc.SearchNext(E), nullptr);
}

}  // namespace
