// Page places of the Word layout: framed paragraphs placed down the page by their frames
// (page, margins or text, by distance or alignment), footers standing on their distance
// from the page's foot with their bottom, both judged beside LibreOffice's conversion of
// the same hand-built DOCX (pdftotext -bbox positions); the frame's vertical rule on its
// own; and a section of many columns with enormous widths and gaps laid out without a
// sum leaving its range (the sanitizers watch).
#include <gtest/gtest.h>

#include <climits>
#include <filesystem>
#include <fstream>
#include <map>

#include "convert/core/WordModelBuilder.h"
#include "convert/core/framework/kvmDocumentConverter.h"
#include "convert/core/framework/kvmDocumentFramework.h"
#include "convert/core/layout/kvWordFrames.h"
#include "convert/readers/docx/DocxConvertSuite.h"
#include "convert/readers/docx/kvmDOCXDocument.h"
#include "support/PageWords.h"
#include "support/TestSupport.h"

namespace vellumo::kvconv {
namespace {

using namespace vellumo::testsupport;
using vellumo::docxtest::TDocx;

std::string TextRun(const std::string& Text) {
  return "<w:r><w:rPr><w:rFonts w:ascii=\"Liberation Serif\" w:hAnsi=\"Liberation Serif\"/>"
         "<w:sz w:val=\"24\"/></w:rPr><w:t xml:space=\"preserve\">" +
         Text + "</w:t></w:r>";
}

std::string Para(const std::string& Runs, const std::string& PPr = "") {
  return "<w:p><w:pPr>" + PPr + "<w:spacing w:before=\"0\" w:after=\"0\"/></w:pPr>" + Runs +
         "</w:p>";
}

std::string Framed(const std::string& Attributes, const std::string& Text) {
  return Para(TextRun(Text), "<w:framePr w:wrap=\"around\" " + Attributes + "/>");
}

std::string PageField() {
  return "<w:r><w:fldChar w:fldCharType=\"begin\"/></w:r><w:r><w:instrText> PAGE "
         "</w:instrText></w:r><w:r><w:fldChar w:fldCharType=\"separate\"/></w:r>" +
         TextRun("1") + "<w:r><w:fldChar w:fldCharType=\"end\"/></w:r>";
}

// Letter pages, one-inch margins, header and footer half an inch from the page's edges.
std::string Section(const std::string& Extra = "") {
  return "<w:sectPr>" + Extra +
         "<w:pgSz w:w=\"12240\" w:h=\"15840\"/><w:pgMar w:top=\"1440\" w:right=\"1440\" "
         "w:bottom=\"1440\" w:left=\"1440\" w:header=\"720\" w:footer=\"720\" "
         "w:gutter=\"0\"/></w:sectPr>";
}

std::map<std::string, TDocx> Fixtures() {
  std::map<std::string, TDocx> F;
  {
    // Frames placed on the page, in the margins and below their paragraph's place, by a
    // distance or an alignment; the flow's paragraphs go on as if they were not there.
    TDocx D;
    D.Body = Para(TextRun("Before")) +
             Framed("w:vAnchor=\"page\" w:hAnchor=\"page\" w:x=\"2880\" w:y=\"5760\" w:w=\"2880\"",
                    "PageYFour") +
             Para(TextRun("Middle")) +
             Framed("w:vAnchor=\"margin\" w:hAnchor=\"margin\" w:xAlign=\"right\" w:y=\"2880\" "
                    "w:w=\"2000\"",
                    "MarginYTwo") +
             Framed("w:vAnchor=\"margin\" w:hAnchor=\"margin\" w:xAlign=\"center\" "
                    "w:yAlign=\"bottom\" w:w=\"2000\"",
                    "MarginBottom") +
             Framed("w:vAnchor=\"page\" w:hAnchor=\"margin\" w:xAlign=\"left\" "
                    "w:yAlign=\"center\" w:w=\"2000\"",
                    "PageCenter") +
             Para(TextRun("After")) +
             Framed("w:hAnchor=\"margin\" w:xAlign=\"right\" w:y=\"1440\" w:w=\"2000\"",
                    "TextYOne") +
             Para(TextRun("Last")) + Section();
    F["frames"] = D;
  }
  {
    // A footer of two lines, shorter than its distance from the page's foot (the last
    // with a PAGE field, laid out again on every page), on two pages; a header of two.
    TDocx D;
    D.Parts.push_back({"rIdF1", "footer", "footer1.xml",
                       "<w:ftr " + docxtest::W + ">" + Para(TextRun("FootA")) +
                           Para(TextRun("FootC ") + PageField()) +
                           "</w:ftr>"});
    D.Parts.push_back({"rIdH1", "header", "header1.xml",
                       "<w:hdr " + docxtest::W + ">" + Para(TextRun("HeadA")) +
                           Para(TextRun("HeadB")) + "</w:hdr>"});
    D.Body = Para(TextRun("Body")) + Para(TextRun("Next"), "<w:pageBreakBefore/>") +
             Section("<w:headerReference w:type=\"default\" r:id=\"rIdH1\"/>"
                     "<w:footerReference w:type=\"default\" r:id=\"rIdF1\"/>");
    F["footer"] = D;
  }
  return F;
}

using TWord = testsupport::TPageWord;

using TConverted = docxtest::TDocxBesideLibreOffice;

const TConverted& Converted() {
  static const std::unique_ptr<TConverted> C =
      docxtest::ConvertBesideLibreOffice(Fixtures(), {"pdftotext"});
  return *C;
}

#define NEED_FIXTURES()              \
  const TConverted& C = Converted(); \
  if (!C.Error.empty()) GTEST_SKIP() << C.Error;

TEST(WordFramesFooters, FramedParagraphsStandDownThePageWhereTheirFramesPutThem) {
  NEED_FIXTURES();
  const auto O = PageWords(C.Ours.at("frames"), 1), T = PageWords(C.Theirs.at("frames"), 1);
  // Each frame's word where LibreOffice puts it, and where the frame's settings say
  // (points from the page's top): 4 inches from the page; 2 inches below the top margin;
  // on the bottom margin with its foot; across the page's middle; an inch below where the
  // paragraph after "After" begins.
  struct TCase {
    const char* Word;
    double Top;  // the line's top in points (0: not fixed by the page); the word's box
                 // begins about 0.2 point above it
  };
  for (const TCase& K : std::initializer_list<TCase>{{"PageYFour", 288.0},
                                                     {"MarginYTwo", 72.0 + 144.0},
                                                     {"MarginBottom", 792.0 - 72.0 - 13.8},
                                                     {"PageCenter", (792.0 - 13.8) / 2},
                                                     {"TextYOne", 0}}) {
    SCOPED_TRACE(K.Word);
    const TWord* WO = FindWord(O, K.Word);
    const TWord* WT = FindWord(T, K.Word);
    ASSERT_TRUE(WO && WT);
    EXPECT_NEAR(WO->YMin, WT->YMin, 3.0);
    EXPECT_NEAR(WO->XMin, WT->XMin, 3.0);
    if (K.Top > 0) {
      EXPECT_NEAR(WO->YMin, K.Top, 3.0);
    }
  }
  // The flow's paragraphs follow each other as if the frames took no room.
  const TWord* Before = FindWord(O, "Before");
  const TWord* Middle = FindWord(O, "Middle");
  const TWord* After = FindWord(O, "After");
  const TWord* Last = FindWord(O, "Last");
  ASSERT_TRUE(Before && Middle && After && Last);
  EXPECT_NEAR(Middle->YMin - Before->YMin, 13.8, 2.0);
  EXPECT_NEAR(After->YMin - Middle->YMin, 13.8, 2.0);
  EXPECT_NEAR(Last->YMin - After->YMin, 13.8, 2.0);
  // The frame placed by a distance from the text hangs an inch below its paragraph's place.
  EXPECT_NEAR(FindWord(O, "TextYOne")->YMin - Last->YMin, 72.0, 3.0);
}

TEST(WordFramesFooters, AFooterEndsAtItsDistanceFromThePageFoot) {
  NEED_FIXTURES();
  for (int Page : {1, 2}) {
    SCOPED_TRACE(Page);
    const auto O = PageWords(C.Ours.at("footer"), Page), T = PageWords(C.Theirs.at("footer"), Page);
    for (const char* W : {"FootA", "FootC", "HeadA", "HeadB"}) {
      SCOPED_TRACE(W);
      const TWord* WO = FindWord(O, W);
      const TWord* WT = FindWord(T, W);
      ASSERT_TRUE(WO && WT);
      EXPECT_NEAR(WO->YMin, WT->YMin, 3.0);
    }
    // The footer's last line ends half an inch above the page's foot (792 - 36 points):
    // its box of 12-point type reaches about 1.6 points below its line.
    EXPECT_NEAR(FindWord(O, "FootC")->YMax, 756.0 + 1.6, 2.5);
    EXPECT_LT(FindWord(O, "FootA")->YMin, FindWord(O, "FootC")->YMin);
    // The page number of the footer laid out again for each page.
    EXPECT_TRUE(FindWord(O, std::to_string(Page)));
  }
}

TEST(WordFramesFooters, AFrameTopFollowsItsAlignmentInItsAnchor) {
  // An anchor from 100 to 500, a frame 40 tall.
  struct TCase {
    TkvParagraphFrame::TAnchor Anchor;
    TkvParagraphFrame::TYAlign Align;
    int32_t Y;
    bool Placed;
    int32_t Top;
  };
  const TCase Cases[] = {
      {TkvParagraphFrame::faText, TkvParagraphFrame::fyNone, 0, false, 100},
      {TkvParagraphFrame::faText, TkvParagraphFrame::fyNone, 30, true, 130},
      {TkvParagraphFrame::faText, TkvParagraphFrame::fyNone, -30, true, 70},
      {TkvParagraphFrame::faPage, TkvParagraphFrame::fyNone, 0, true, 100},
      {TkvParagraphFrame::faMargin, TkvParagraphFrame::fyTop, 77, true, 100},
      {TkvParagraphFrame::faMargin, TkvParagraphFrame::fyInside, 0, true, 100},
      {TkvParagraphFrame::faPage, TkvParagraphFrame::fyCenter, 0, true, 280},
      {TkvParagraphFrame::faPage, TkvParagraphFrame::fyBottom, 0, true, 460},
      {TkvParagraphFrame::faText, TkvParagraphFrame::fyOutside, 0, true, 460},
      {TkvParagraphFrame::faPage, TkvParagraphFrame::fyInline, 0, false, 100},
      {TkvParagraphFrame::faPage, TkvParagraphFrame::fyNone, INT32_MAX, true, INT32_MAX},
  };
  for (const TCase& K : Cases) {
    TkvParagraphFrame F;
    F.VAnchor = K.Anchor;
    F.YAlign = K.Align;
    F.Y = K.Y;
    SCOPED_TRACE(std::to_string(K.Anchor) + "/" + std::to_string(K.Align) + "/" +
                 std::to_string(K.Y));
    EXPECT_EQ(PlacedVertically(F), K.Placed);
    if (K.Placed) {
      EXPECT_EQ(FrameTop(F, 100, 500, 40), K.Top);
    }
  }
  TkvParagraphFrame Cap;
  Cap.DropCap = true;
  Cap.VAnchor = TkvParagraphFrame::faPage;
  EXPECT_FALSE(PlacedVertically(Cap)) << "a drop cap stands beside its lines";
}

TEST(WordFramesFooters, ManyColumnsOfEnormousWidthsAndGapsLayOut) {
  // Readers bound what they read; the layout bounds widths and gaps again, whatever a
  // model holds, so that the pen's sums across the columns stay in range.
  struct TCase {
    const char* Name;
    int32_t Count, Space;
    std::vector<std::pair<int32_t, int32_t>> Custom;  // width, gap
  };
  const TCase Cases[] = {
      {"equal, enormous gap", 45, INT32_MAX, {}},
      {"custom, enormous widths and gaps",
       0,
       0,
       std::vector<std::pair<int32_t, int32_t>>(45, {INT32_MAX, INT32_MAX})},
      {"custom, negative", 0, 0, {{-5, INT32_MIN}, {INT32_MIN, -1}, {100, 0}}},
  };
  for (const TCase& K : Cases) {
    SCOPED_TRACE(K.Name);
    wordtest::TWordModel M;
    TkvSection* S = M.Section();
    S->ColumnsCount = K.Count;
    S->SpaceBetweenColumns = K.Space;
    S->LineBetweenColumns = true;
    S->EqualWidthColumns = K.Custom.empty();
    for (const auto& [W, Sp] : K.Custom) {
      auto Col = std::make_unique<TkvWordColumn>();
      Col->Width = W;
      Col->space = Sp;
      S->Columns.push_back(std::move(Col));
    }
    for (int I = 0; I < 5; ++I) M.Para(u"Column text " + std::u16string(1, u'0' + I));
    const auto Pages = M.Layout(20);
    ASSERT_GE(Pages.size(), 1u);
    EXPECT_NE(wordtest::PageText(*Pages[0]).find("Column text 0"), std::string::npos);
  }
}

}  // namespace
}  // namespace vellumo::kvconv
