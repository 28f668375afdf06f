// Page fields and note numbers through RTF to PDF: a page-number field shows its page's
// number and a page-count field the whole count on every page; a footnote's number stands in
// its line right after the word it follows and is printed, restarting on every page when the
// file asks for it, and the note's body shows the same number.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "app/core/RtfToPdf.h"
#include "support/PageRender.h"
#include "support/TestSupport.h"

using namespace vellumo;
using namespace vellumo::testsupport;

namespace {

const char* const kPage = "\\paperw11906\\paperh16838\\margl1875\\margr1875\\margt1515\\margb1515 ";

// Three pages, each with its page field line and one footnote after the word "fox".
std::string Doc(bool RestartPerPage) {
  std::string S = "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0 Liberation Serif;}}";
  S += kPage;
  if (RestartPerPage) S += "\\ftnrstpg ";
  for (int p = 1; p <= 3; ++p) {
    if (p > 1) S += "\\page ";
    S += "\\pard\\f0\\fs24 Sheet {\\field{\\*\\fldinst PAGE}{\\fldrslt 9}} of "
         "{\\field{\\*\\fldinst NUMPAGES}{\\fldrslt 9}} here\\par ";
    S += "\\pard The brown fox{\\super\\chftn}{\\footnote\\pard\\fs20{\\super\\chftn} Note on "
         "sheet " +
         std::to_string(p) + ".} jumps over the dog.\\par ";
  }
  return S + "}";
}

// The lines of a page's text, spaces squeezed.
std::vector<std::string> Lines(const std::string& Page) {
  std::vector<std::string> R;
  std::istringstream In(Page);
  std::string L;
  while (std::getline(In, L)) {
    std::istringstream W(L);
    std::string Word, Joined;
    while (W >> Word) Joined += (Joined.empty() ? "" : " ") + Word;
    if (!Joined.empty()) R.push_back(Joined);
  }
  return R;
}

bool HasLine(const std::vector<std::string>& L, const std::string& Want) {
  for (const std::string& S : L)
    if (S == Want) return true;
  return false;
}

TEST(RtfPdfFieldsAndNotes, PageFieldsAndFootnoteNumbersArePrinted) {
  if (!HaveTool("pdftotext")) GTEST_SKIP() << "poppler-utils missing";
  TTempDir Dir;
  struct TCase {
    bool Restart;
    std::vector<std::string> Numbers;  // the footnote number printed on each page
  };
  for (const TCase& C : {TCase{false, {"1", "2", "3"}}, TCase{true, {"1", "1", "1"}}}) {
    SCOPED_TRACE(C.Restart ? "numbers restart on every page" : "numbers run on");
    const std::string Text = Doc(C.Restart);
    const std::string F = Dir / "fields.rtf";
    WriteFileBytes(F, std::vector<uint8_t>(Text.begin(), Text.end()));
    EXPECT_EQ(app::ConvertRtfToPdf(F, Dir / "fields"), "");
    const std::vector<std::string> Pages = PageTexts(Dir / "fields.pdf");
    ASSERT_EQ(Pages.size(), 3u);
    for (int p = 1; p <= 3; ++p) {
      SCOPED_TRACE("page " + std::to_string(p));
      const std::vector<std::string> L = Lines(Pages[size_t(p - 1)]);
      const std::string N = C.Numbers[size_t(p - 1)];
      // The count is known on the first page already.
      EXPECT_TRUE(HasLine(L, "Sheet " + std::to_string(p) + " of 3 here")) << Pages[size_t(p - 1)];
      // The reference is no line of its own: the sentence goes on after it.
      EXPECT_TRUE(HasLine(L, "The brown fox" + N + " jumps over the dog.") ||
                  HasLine(L, "The brown fox " + N + " jumps over the dog."))
          << Pages[size_t(p - 1)];
      EXPECT_TRUE(HasLine(L, N + " Note on sheet " + std::to_string(p) + ".") ||
                  HasLine(L, N + "Note on sheet " + std::to_string(p) + "."))
          << Pages[size_t(p - 1)];
    }
  }
}

// A note's body prints from the note's own items: a page field in a footnote shows the page
// the footnote stands on, one in an endnote the page the endnotes are printed on, and each
// body shows its number once, before its text.
TEST(RtfPdfFieldsAndNotes, NoteBodiesResolveTheirFieldsAndNumberOnce) {
  if (!HaveTool("pdftotext")) GTEST_SKIP() << "poppler-utils missing";
  TTempDir Dir;
  const std::string Page = "{\\field{\\*\\fldinst PAGE}{\\fldrslt 9}}";
  std::string S = "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0 Liberation Serif;}}";
  S += kPage;
  S += "\\enddoc\\aftnnar ";
  for (int p = 1; p <= 2; ++p) {
    if (p > 1) S += "\\page ";
    S += "\\pard\\f0\\fs24 Body " + std::to_string(p) +
         "{\\super\\chftn}{\\footnote\\pard\\fs20{\\super\\chftn} Foot printed on " + Page +
         ".} and more{\\super\\chftn}{\\footnote\\ftnalt\\pard\\fs20{\\super\\chftn} End "
         "printed on " +
         Page + ".}.\\par ";
  }
  S += "}";
  const std::string F = Dir / "notes.rtf";
  WriteFileBytes(F, std::vector<uint8_t>(S.begin(), S.end()));
  EXPECT_EQ(app::ConvertRtfToPdf(F, Dir / "notes"), "");
  const std::vector<std::string> Pages = PageTexts(Dir / "notes.pdf");
  ASSERT_EQ(Pages.size(), 2u);
  for (int p = 1; p <= 2; ++p) {
    SCOPED_TRACE("page " + std::to_string(p));
    const std::vector<std::string> L = Lines(Pages[size_t(p - 1)]);
    const std::string N = std::to_string(p);
    EXPECT_TRUE(HasLine(L, N + " Foot printed on " + N + ".") ||
                HasLine(L, N + "Foot printed on " + N + "."))
        << Pages[size_t(p - 1)];
  }
  // Both endnotes after the text of the last page, each once, showing that page.
  const std::vector<std::string> Last = Lines(Pages[1]);
  int Ends = 0;
  for (const std::string& Line : Last) {
    const size_t At = Line.find("End printed on ");
    if (At == std::string::npos) continue;
    ++Ends;
    EXPECT_EQ(Line.substr(At), "End printed on 2.") << Line;
    // One number before the text: a word of its own or glued to it, never two.
    const std::string Before = Line.substr(0, At);
    EXPECT_LE(std::count(Before.begin(), Before.end(), ' '), 1) << Line;
  }
  EXPECT_EQ(Ends, 2) << Pages[1];
  EXPECT_EQ(Pages[0].find("End printed"), std::string::npos) << Pages[0];
}

}  // namespace
