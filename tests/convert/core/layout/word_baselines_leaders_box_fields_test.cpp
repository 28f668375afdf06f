// Word layout faults met on Word-written files, each judged beside LibreOffice's conversion
// of a small hand-built DOCX: words of other fonts and sizes on one line share its base line
// (char origins from mutool's structured text) under auto, exact and at-least spacing; a
// contents entry's dot leader stops short of its page number at the right margin
// (pdftotext -bbox); the PAGE and NUMPAGES fields of a text box in a header show each
// page's number and the count. Our side is written by the framework's PDF engine, as the
// program registers it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "convert/export/kvmPDFEngine.h"
#include "convert/readers/docx/DocxConvertSuite.h"
#include "support/PageWords.h"
#include "support/TestSupport.h"

namespace vellumo::kvconv {
namespace {

using namespace vellumo::testsupport;
using vellumo::docxtest::TDocx;

// The words of page 1 with the base line of their first character (points from the top),
// as mutool's structured text gives each character's origin: a word ends at a blank, at
// a change of line or at a change of font. Characters outside ASCII keep their entity.
std::map<std::string, double> BaseLines(const std::string& Pdf) {
  const std::string X = Capture(Tool("mutool") + " draw -F stext -o - " + Quote(Pdf) + " 1");
  std::map<std::string, double> R;
  std::string Word;
  double WordY = 0, LastY = -1;
  auto Flush = [&] {
    if (!Word.empty()) R.emplace(Word, WordY);
    Word.clear();
  };
  for (size_t At = X.find('<'); At != std::string::npos; At = X.find('<', At + 1)) {
    if (X.compare(At, 6, "<font ") == 0 || X.compare(At, 6, "<line ") == 0) {
      Flush();
      continue;
    }
    if (X.compare(At, 6, "<char ") != 0) continue;
    const size_t End = X.find("/>", At);
    if (End == std::string::npos) break;
    const std::string C = X.substr(At, End - At);
    auto Attr = [&](const std::string& Name) {
      const size_t K = C.find(" " + Name + "=\"");
      if (K == std::string::npos) return std::string();
      const size_t V = K + Name.size() + 3;
      return C.substr(V, C.find('"', V) - V);
    };
    const std::string Ch = Attr("c");
    const double Y = std::atof(Attr("y").c_str());
    if (Ch == " " || std::fabs(Y - LastY) > 0.01) Flush();
    LastY = Y;
    if (Ch == " ") continue;
    if (Word.empty()) WordY = Y;
    Word += Ch;
  }
  Flush();
  return R;
}

std::string Run(const std::string& Text, const std::string& Font = "Liberation Serif",
                int HalfPoints = 24) {
  return "<w:r><w:rPr><w:rFonts w:ascii=\"" + Font + "\" w:hAnsi=\"" + Font + "\" w:eastAsia=\"" +
         Font + "\"/><w:sz w:val=\"" + std::to_string(HalfPoints) +
         "\"/></w:rPr><w:t xml:space=\"preserve\">" + Text + "</w:t></w:r>";
}

std::string Para(const std::string& Runs, const std::string& Spacing = "") {
  return "<w:p><w:pPr><w:spacing w:before=\"0\" w:after=\"0\" " + Spacing + "/></w:pPr>" + Runs +
         "</w:p>";
}

std::string Field(const std::string& Instr, const std::string& Shown = "1",
                  const std::string& Font = "Liberation Serif", int HalfPoints = 24) {
  const std::string RPr = "<w:rPr><w:rFonts w:ascii=\"" + Font + "\" w:hAnsi=\"" + Font +
                          "\"/><w:sz w:val=\"" + std::to_string(HalfPoints) + "\"/></w:rPr>";
  return "<w:r>" + RPr + "<w:fldChar w:fldCharType=\"begin\"/></w:r><w:r>" + RPr +
         "<w:instrText xml:space=\"preserve\"> " + Instr + " </w:instrText></w:r><w:r>" + RPr +
         "<w:fldChar w:fldCharType=\"separate\"/></w:r><w:r>" + RPr + "<w:t>" + Shown +
         "</w:t></w:r><w:r>" + RPr + "<w:fldChar w:fldCharType=\"end\"/></w:r>";
}

// Letter pages, one-inch margins (the text runs from 72 to 540 points across).
std::string Section(const std::string& Extra = "") {
  return "<w:sectPr>" + Extra +
         "<w:pgSz w:w=\"12240\" w:h=\"15840\"/><w:pgMar w:top=\"1440\" w:right=\"1440\" "
         "w:bottom=\"1440\" w:left=\"1440\" w:header=\"720\" w:footer=\"720\" "
         "w:gutter=\"0\"/></w:sectPr>";
}

const char* const Korean = "\xED\x95\x9C\xEA\xB5\xAD\xEC\x96\xB4";  // three syllables
const char* const KoreanWord = "&#xd55c;&#xad6d;&#xc5b4;";
const char* const Chinese = "\xE4\xB8\xAD\xE6\x96\x87";  // two ideographs
const char* const ChineseWord = "&#x4e2d;&#x6587;";

// A contents entry: text, a tab to a right stop with a dot leader, and a PAGEREF field in
// a hyperlink, as Word writes them.
std::string ContentsEntry(const std::string& Text, const std::string& Number,
                          const std::string& Font, int HalfPoints) {
  return "<w:p><w:pPr><w:tabs><w:tab w:val=\"right\" w:leader=\"dot\" w:pos=\"9350\"/></w:tabs>"
         "<w:spacing w:before=\"0\" w:after=\"120\"/></w:pPr><w:hyperlink w:anchor=\"_Toc1\">" +
         Run(Text, Font, HalfPoints) + "<w:r><w:rPr><w:rFonts w:ascii=\"" + Font + "\" w:hAnsi=\"" +
         Font + "\"/><w:sz w:val=\"" + std::to_string(HalfPoints) + "\"/></w:rPr><w:tab/></w:r>" +
         Field("PAGEREF _Toc1 \\h", Number, Font, HalfPoints) + "</w:hyperlink></w:p>";
}

std::map<std::string, TDocx> Fixtures() {
  std::map<std::string, TDocx> F;
  {
    TDocx D;
    // A line of four fonts and two sizes, under exact and at-least spacing.
    auto Mixed = [](const std::string& A, const std::string& B, const std::string& Mono) {
      return Run(A + " ", "Liberation Serif", 20) + Run(B, "Liberation Serif", 40) +
             Run(std::string(" ") + Korean, "Malgun Gothic") + Run(" " + Mono, "Liberation Mono");
    };
    D.Body = Para(Run("Anchor ") + Run(Korean, "Malgun Gothic") + Run(" tail")) +
             Para(Run("Alpha ", "Liberation Serif", 20) + Run("Bravo", "Liberation Serif", 40) +
                  Run(" Charlie", "Liberation Serif", 20)) +
             Para(Run("Latin ") + Run(Chinese, "SimSun") + Run(" end")) +
             Para(Run("Delta ", "Liberation Sans") + Run("Fox", "Liberation Mono")) +
             Para(Mixed("Kilo", "Lima", "Mono"), "w:line=\"480\" w:lineRule=\"exact\"") +
             Para(Mixed("Oscar", "Papa", "Quebec"), "w:line=\"480\" w:lineRule=\"atLeast\"") +
             Section();
    F["baselines"] = D;
  }
  {
    TDocx D;
    D.Body = ContentsEntry("Serif entry", "7", "Liberation Serif", 22) +
             ContentsEntry("Sans entry", "9", "Liberation Sans", 24) +
             ContentsEntry("Wide entry", "123", "Liberation Sans", 24) +
             ContentsEntry("Mono entry", "45", "Liberation Mono", 20) +
             "<w:p><w:bookmarkStart w:id=\"0\" w:name=\"_Toc1\"/>" + Run("Target") +
             "<w:bookmarkEnd w:id=\"0\"/></w:p>" + Section();
    F["leaders"] = D;
  }
  {
    // A text box in the header, standing in the top margin, shows the page and the count;
    // the header's own paragraph shows the page too.
    TDocx D;
    const std::string Box =
        "<w:r><w:drawing><wp:anchor distT=\"0\" distB=\"0\" distL=\"0\" distR=\"0\" "
        "simplePos=\"0\" relativeHeight=\"1\" behindDoc=\"0\" locked=\"0\" layoutInCell=\"1\" "
        "allowOverlap=\"1\"><wp:simplePos x=\"0\" y=\"0\"/><wp:positionH "
        "relativeFrom=\"page\"><wp:posOffset>5029200</wp:posOffset></wp:positionH>"
        "<wp:positionV relativeFrom=\"page\"><wp:posOffset>228600</wp:posOffset></wp:positionV>"
        "<wp:extent cx=\"1828800\" cy=\"365760\"/><wp:effectExtent l=\"0\" t=\"0\" r=\"0\" "
        "b=\"0\"/><wp:wrapNone/><wp:docPr id=\"1\" name=\"Box\"/><a:graphic><a:graphicData "
        "uri=\"http://schemas.microsoft.com/office/word/2010/wordprocessingShape\"><wps:wsp>"
        "<wps:spPr><a:xfrm><a:off x=\"0\" y=\"0\"/><a:ext cx=\"1828800\" cy=\"365760\"/>"
        "</a:xfrm><a:prstGeom prst=\"rect\"><a:avLst/></a:prstGeom><a:noFill/></wps:spPr>"
        "<wps:txbx><w:txbxContent><w:p>" +
        Run("Sheet ") + Field("PAGE") + Run(" of ") + Field("NUMPAGES") +
        "</w:p></w:txbxContent></wps:txbx><wps:bodyPr wrap=\"square\" lIns=\"91440\" "
        "tIns=\"45720\" rIns=\"91440\" bIns=\"45720\" anchor=\"t\"/></wps:wsp></a:graphicData>"
        "</a:graphic></wp:anchor></w:drawing></w:r>";
    D.Parts.push_back({"rIdH", "header", "header1.xml",
                       "<w:hdr " + docxtest::W + "><w:p>" + Box + Run("Head ") + Field("PAGE") +
                           "</w:p></w:hdr>"});
    const std::string Break = "<w:p><w:r><w:br w:type=\"page\"/></w:r></w:p>";
    D.Body = Para(Run("First")) + Break + Para(Run("Second")) + Break + Para(Run("Third")) +
             Section("<w:headerReference w:type=\"default\" r:id=\"rIdH\"/>");
    F["header"] = D;
  }
  {
    // Ideographs with an ideographic comma after every seventh and a full stop after every
    // eleventh, so that some line would start with one where lines simply broke anywhere.
    TDocx D;
    std::string Text;
    const char* const Ideographs[] = {"\xE4\xB8\xAD", "\xE6\x96\x87", "\xE5\xAD\x97"};
    for (int K = 1; K <= 240; ++K) {
      Text += Ideographs[K % 3];
      if (K % 11 == 0)
        Text += "\xE3\x80\x82";  // U+3002
      else if (K % 7 == 0)
        Text += "\xE3\x80\x81";  // U+3001
    }
    D.Body = Para(Run(Text, "SimSun")) + Section();
    F["cjk"] = D;
  }
  return F;
}

const docxtest::TDocxBesideLibreOffice& Converted() {
  static const auto C = [] {
    // As the program converts Word files.
    kvmexport::RegisterPDFWritingEngine();
    return docxtest::ConvertBesideLibreOffice(Fixtures(), {"pdftotext", "mutool"});
  }();
  return *C;
}

TEST(WordLineBaseLines, WordsOfOtherFontsAndSizesShareTheLinesBaseLine) {
  const auto& C = Converted();
  if (!C.Error.empty()) GTEST_SKIP() << C.Error;
  const auto Ours = BaseLines(C.Ours.at("baselines"));
  const auto Theirs = BaseLines(C.Theirs.at("baselines"));
  // Each line's words (the Korean word of the last two lines is there twice: left out).
  const std::vector<std::vector<std::string>> Lines = {
      {"Anchor", KoreanWord, "tail"}, {"Alpha", "Bravo", "Charlie"},
      {"Latin", ChineseWord, "end"},  {"Delta", "Fox"},
      {"Kilo", "Lima", "Mono"},       {"Oscar", "Papa", "Quebec"},
  };
  for (const auto& Line : Lines)
    for (const auto* Side : {&Theirs, &Ours}) {
      std::vector<double> Ys;
      for (const std::string& W : Line) {
        auto It = Side->find(W);
        ASSERT_NE(It, Side->end()) << W;
        Ys.push_back(It->second);
      }
      const auto [Lo, Hi] = std::minmax_element(Ys.begin(), Ys.end());
      // LibreOffice sets every word of a line on one base line. Our words stand on whole
      // pixels: each may miss the line by half a pixel (0.375 points).
      EXPECT_LE(*Hi - *Lo, Side == &Theirs ? 0.1 : 0.5)
          << (Side == &Theirs ? "LibreOffice: " : "ours: ") << Line.front();
    }
}

TEST(WordContentsLeaders, DotLeaderStopsBeforeThePageNumberAtTheMargin) {
  const auto& C = Converted();
  if (!C.Error.empty()) GTEST_SKIP() << C.Error;
  const auto Ours = PageWords(C.Ours.at("leaders"));
  const auto Theirs = PageWords(C.Theirs.at("leaders"));
  const struct {
    const char* Entry;
    const char* Number;
  } Cases[] = {{"Serif", "7"}, {"Sans", "9"}, {"Wide", "123"}, {"Mono", "45"}};
  for (const auto& Case : Cases) {
    // The word that carries the leader ("entry....") follows the entry's first word.
    auto Leader = [&](const std::vector<TPageWord>& Words) -> const TPageWord* {
      for (size_t K = 0; K + 1 < Words.size(); ++K)
        if (Words[K].Text == Case.Entry) return &Words[K + 1];
      return nullptr;
    };
    const TPageWord* L = Leader(Ours);
    const TPageWord* N = FindWord(Ours, Case.Number);
    const TPageWord* TheirLeader = Leader(Theirs);
    ASSERT_TRUE(L && N && TheirLeader) << Case.Entry;
    ASSERT_GT(L->Text.size(), 20u) << Case.Entry << ": no leader";
    // The number stays on the entry's line, at the margin, where LibreOffice ends its
    // number (one point: whole pixels).
    EXPECT_NEAR(N->YMax, L->YMax, 1.0) << Case.Entry;
    EXPECT_LE(N->XMax, 540.5) << Case.Entry;
    EXPECT_NEAR(N->XMax, 540.0, 1.0) << Case.Entry;
    // The dots end before the number, not across it, and reach near it as LibreOffice's.
    EXPECT_LE(L->XMax, N->XMin + 0.5) << Case.Entry;
    EXPECT_GT(L->XMax, N->XMin - 13) << Case.Entry;  // two dots of the widest (6 points)
    EXPECT_LE(TheirLeader->XMax, 541.0) << Case.Entry;
  }
}

TEST(WordHeaderTextBoxFields, PageAndCountInAHeadersTextBoxFollowEachPage) {
  const auto& C = Converted();
  if (!C.Error.empty()) GTEST_SKIP() << C.Error;
  for (int Page = 1; Page <= 3; ++Page) {
    const std::string Expected = "Sheet " + std::to_string(Page) + " of 3";
    for (const std::string& Pdf : {C.Theirs.at("header"), C.Ours.at("header")}) {
      const std::string Text = Capture(Tool("pdftotext") + " -f " + std::to_string(Page) + " -l " +
                                       std::to_string(Page) + " " + Quote(Pdf) + " -");
      EXPECT_NE(Text.find(Expected), std::string::npos) << Pdf << " page " << Page << ": " << Text;
      EXPECT_NE(Text.find("Head " + std::to_string(Page)), std::string::npos)
          << Pdf << " page " << Page;
    }
  }
}

TEST(WordEastAsianLineBreaks, CommaAndFullStopNeverStartALine) {
  const auto& C = Converted();
  if (!C.Error.empty()) GTEST_SKIP() << C.Error;
  for (const std::string& Pdf : {C.Theirs.at("cjk"), C.Ours.at("cjk")}) {
    const std::string Text = Capture(Tool("pdftotext") + " -enc UTF-8 " + Quote(Pdf) + " -");
    int Lines = 0;
    for (size_t At = 0; At < Text.size();) {
      size_t End = Text.find('\n', At);
      if (End == std::string::npos) End = Text.size();
      const std::string Line = Text.substr(At, End - At);
      At = End + 1;
      if (Line.size() < 3 || Line[0] == '\f') continue;
      ++Lines;
      EXPECT_NE(Line.substr(0, 3), "\xE3\x80\x81") << Pdf << ": " << Line;
      EXPECT_NE(Line.substr(0, 3), "\xE3\x80\x82") << Pdf << ": " << Line;
    }
    EXPECT_GE(Lines, 6) << Pdf;
  }
}

}  // namespace
}  // namespace vellumo::kvconv
