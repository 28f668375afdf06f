// Constructs of files Word wrote, in small hand-built DOCX files converted to PDF by us and
// by LibreOffice and judged by what the pages show: a "Page X of Y" footer behind a right
// tab at the margin stays on one line; a drop cap's letter stands at its paragraph's top,
// beside its first lines; a heading on exact lines smaller than its font keeps its last
// line clear of the paragraph after it, in the body and in a text box, and exact lines
// taller than the font set their text where LibreOffice does; small type on lines of at least
// a height stands at the foot of its own line, not over the next.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>

#include "DocxConvertSuite.h"
#include "support/PageRender.h"
#include "support/PageWords.h"
#include "support/TestSupport.h"

namespace vellumo::kvconv {
namespace {

using namespace vellumo::testsupport;
using vellumo::docxtest::TDocx;
using TWord = testsupport::TPageWord;

const std::string Font =
    "<w:rFonts w:ascii=\"Liberation Serif\" w:hAnsi=\"Liberation Serif\" "
    "w:cs=\"Liberation Serif\"/>";

std::string Run(const std::string& Text, const std::string& Props = "") {
  return "<w:r><w:rPr>" + Props + "</w:rPr><w:t xml:space=\"preserve\">" + Text + "</w:t></w:r>";
}

// A field as Word writes it: begin, instruction, separate, its last result, end.
std::string Field(const std::string& Code, const std::string& Result, const std::string& Props) {
  const std::string R = "<w:r><w:rPr>" + Props + "</w:rPr>";
  return R + "<w:fldChar w:fldCharType=\"begin\"/></w:r>" + R +
         "<w:instrText xml:space=\"preserve\"> " + Code + " </w:instrText></w:r>" + R +
         "<w:fldChar w:fldCharType=\"separate\"/></w:r>" + R + "<w:t>" + Result + "</w:t></w:r>" +
         R + "<w:fldChar w:fldCharType=\"end\"/></w:r>";
}

// Word's styles: the document defaults of Word 2007 and later (11 points, 8 points after,
// 1.08 lines) over Liberation Serif, and its Footer style (a centre stop at 4680 twips and
// a right one at 9360, single spacing).
const std::string WordStyles =
    "<w:docDefaults><w:rPrDefault><w:rPr>" + Font +
    "<w:sz w:val=\"22\"/><w:szCs w:val=\"22\"/><w:lang w:val=\"en-US\"/></w:rPr></w:rPrDefault>"
    "<w:pPrDefault><w:pPr><w:spacing w:after=\"160\" w:line=\"259\" w:lineRule=\"auto\"/>"
    "</w:pPr></w:pPrDefault></w:docDefaults>"
    "<w:style w:type=\"paragraph\" w:default=\"1\" w:styleId=\"Normal\"><w:name w:val=\"Normal\"/>"
    "<w:qFormat/></w:style>"
    "<w:style w:type=\"paragraph\" w:styleId=\"Footer\"><w:name w:val=\"footer\"/><w:basedOn "
    "w:val=\"Normal\"/><w:link w:val=\"FooterChar\"/><w:uiPriority w:val=\"99\"/><w:unhideWhenUsed/>"
    "<w:pPr><w:tabs><w:tab w:val=\"center\" w:pos=\"4680\"/><w:tab w:val=\"right\" "
    "w:pos=\"9360\"/></w:tabs><w:spacing w:after=\"0\" w:line=\"240\" w:lineRule=\"auto\"/></w:pPr>"
    "</w:style>";

std::string Letter(const std::string& Extra = "") {
  return "<w:sectPr>" + Extra +
         "<w:pgSz w:w=\"12240\" w:h=\"15840\"/><w:pgMar w:top=\"1440\" w:right=\"1440\" "
         "w:bottom=\"1440\" w:left=\"1440\" w:header=\"720\" w:footer=\"720\" w:gutter=\"0\"/>"
         "<w:cols w:space=\"720\"/><w:docGrid w:linePitch=\"360\"/></w:sectPr>";
}

std::string PageBreak() { return "<w:p><w:r><w:br w:type=\"page\"/></w:r></w:p>"; }

std::map<std::string, TDocx> Fixtures() {
  std::map<std::string, TDocx> F;
  {
    // A footer "Report<tab><tab>Page 1 of 12" in the Footer style: its right stop stands
    // right at the margin of a page of one-inch margins; the numbers are bold, as Word's
    // "Page X of Y" gallery writes them. A second line shows the same in simple fields, a
    // third in a right-aligned paragraph.
    TDocx D;
    D.Styles = WordStyles;
    const std::string B = "<w:b/><w:bCs/>";
    D.Parts.push_back(
        {"rIdF1", "footer", "footer1.xml",
         "<w:ftr " + docxtest::W + "><w:p><w:pPr><w:pStyle w:val=\"Footer\"/></w:pPr>" +
             Run("Report") + "<w:r><w:tab/></w:r><w:r><w:tab/></w:r>" + Run("Page ") +
             Field("PAGE", "1", B) + Run(" of ") + Field("NUMPAGES", "12", B) +
             "</w:p><w:p><w:pPr><w:pStyle w:val=\"Footer\"/></w:pPr>" + Run("Summary") +
             "<w:r><w:tab/></w:r><w:r><w:tab/></w:r>" + Run("Sheet ") +
             "<w:fldSimple w:instr=\" PAGE \"><w:r><w:rPr>" + B +
             "</w:rPr><w:t>1</w:t></w:r></w:fldSimple>" + Run(" of ") +
             "<w:fldSimple w:instr=\" NUMPAGES \"><w:r><w:rPr>" + B +
             "</w:rPr><w:t>12</w:t></w:r></w:fldSimple></w:p><w:p><w:pPr><w:pStyle "
             "w:val=\"Footer\"/><w:jc w:val=\"right\"/></w:pPr>" +
             Run("Folio Page ") + "<w:fldSimple w:instr=\" PAGE \"><w:r><w:t>1</w:t></w:r>"
             "</w:fldSimple>" + Run(" of ") + "<w:fldSimple w:instr=\" NUMPAGES \"><w:r><w:t>12"
             "</w:t></w:r></w:fldSimple></w:p></w:ftr>"});
    // Twelve pages: the page number takes a second digit on the last three.
    for (int I = 1; I <= 12; ++I)
      D.Body += (I > 1 ? PageBreak() : "") + "<w:p>" + Run("Page body " + std::to_string(I)) +
                "</w:p>";
    D.Body += Letter("<w:footerReference w:type=\"default\" r:id=\"rIdF1\"/>");
    F["pageof"] = D;
  }
  {
    // Word's drop cap of three lines (Insert > Drop Cap over 12-point text on single lines:
    // an exact line of 827 twips, a 55-point letter lowered 4 points), after a heading.
    TDocx D;
    D.Styles = WordStyles;
    std::string Long;
    for (int I = 0; I < 24; ++I) Long += "lorem ipsum dolor sit amet consectetur ";
    const std::string Twelve = "<w:sz w:val=\"24\"/>";
    const std::string Single = "<w:spacing w:after=\"0\" w:line=\"240\" w:lineRule=\"auto\"/>";
    D.Body = "<w:p><w:pPr>" + Single + "</w:pPr>" + Run("Preface heading", Twelve) + "</w:p>" +
             "<w:p><w:pPr><w:keepNext/><w:framePr w:dropCap=\"drop\" w:lines=\"3\" "
             "w:wrap=\"around\" w:vAnchor=\"text\" w:hAnchor=\"text\"/><w:spacing w:after=\"0\" "
             "w:line=\"827\" w:lineRule=\"exact\"/><w:textAlignment w:val=\"baseline\"/><w:rPr>"
             "<w:position w:val=\"-8\"/><w:sz w:val=\"110\"/></w:rPr></w:pPr><w:r><w:rPr>"
             "<w:position w:val=\"-8\"/><w:sz w:val=\"110\"/></w:rPr><w:t>W</w:t></w:r></w:p>"
             "<w:p><w:pPr>" +
             Single + "</w:pPr>" + Run("Opening " + Long, Twelve) + "</w:p>" + Letter();
    F["dropcap"] = D;
  }
  {
    // A 36-point heading on exact lines of 38 points, two lines long, and a paragraph
    // after it: in the body, and the same in a text box.
    TDocx D;
    D.Styles = WordStyles;
    const std::string Heading =
        "<w:p><w:pPr><w:spacing w:after=\"0\" w:line=\"760\" w:lineRule=\"exact\"/></w:pPr>" +
        Run("Quarterly figures summary for the year", "<w:sz w:val=\"72\"/>") + "</w:p>";
    const std::string After = "<w:p>" + Run("Gxyqj follows", "<w:sz w:val=\"24\"/>") + "</w:p>";
    const std::string Box =
        std::string("<w:p><w:r><mc:AlternateContent><mc:Choice Requires=\"wps\"><w:drawing><wp:anchor "
        "distT=\"45720\" distB=\"45720\" distL=\"114300\" distR=\"114300\" simplePos=\"0\" "
        "relativeHeight=\"2\" behindDoc=\"0\" locked=\"0\" layoutInCell=\"1\" allowOverlap=\"1\">"
        "<wp:simplePos x=\"0\" y=\"0\"/><wp:positionH relativeFrom=\"page\"><wp:posOffset>914400"
        "</wp:posOffset></wp:positionH><wp:positionV relativeFrom=\"page\"><wp:posOffset>"
        "4572000</wp:posOffset></wp:positionV><wp:extent cx=\"4572000\" cy=\"2286000\"/>"
        "<wp:effectExtent l=\"0\" t=\"0\" r=\"0\" b=\"0\"/><wp:wrapSquare wrapText=\"bothSides\"/>"
        "<wp:docPr id=\"1\" name=\"Text Box 1\"/><wp:cNvGraphicFramePr/><a:graphic><a:graphicData "
        "uri=\"http://schemas.microsoft.com/office/word/2010/wordprocessingShape\"><wps:wsp>"
        "<wps:cNvSpPr txBox=\"1\"/><wps:spPr><a:xfrm><a:off x=\"0\" y=\"0\"/><a:ext cx=\"4572000\" "
        "cy=\"2286000\"/></a:xfrm><a:prstGeom prst=\"rect\"><a:avLst/></a:prstGeom><a:noFill/>"
        "<a:ln><a:noFill/></a:ln></wps:spPr><wps:txbx><w:txbxContent>"
        "<w:p><w:pPr><w:spacing w:after=\"0\" w:line=\"760\" w:lineRule=\"exact\"/></w:pPr>") +
        Run("Annual report overview in brief", "<w:sz w:val=\"72\"/>") + "</w:p><w:p>" +
        Run("Pjqgy below", "<w:sz w:val=\"24\"/>") + "</w:p>" +
        "</w:txbxContent></wps:txbx><wps:bodyPr rot=\"0\" vert=\"horz\" wrap=\"square\" "
        "lIns=\"91440\" tIns=\"45720\" rIns=\"91440\" bIns=\"45720\" anchor=\"t\" "
        "anchorCtr=\"0\"><a:noAutofit/></wps:bodyPr></wps:wsp></a:graphicData></a:graphic>"
        "</wp:anchor></w:drawing></mc:Choice></mc:AlternateContent></w:r></w:p>";
    const std::string Roomy =
        "<w:p><w:pPr><w:spacing w:after=\"0\" w:line=\"480\" w:lineRule=\"exact\"/></w:pPr>" +
        Run("Roomy exact line", "<w:sz w:val=\"24\"/>") + "</w:p>";
    D.Body = Heading + After + Roomy + After + Box + Letter();
    F["exact"] = D;
  }
  {
    // A character chart as Word's sample documents draw one: a row of letters on exact
    // lines of 18 points, and under it a row of their codes in 8-point type on lines of at
    // least 18 points; before it, the same lines as body paragraphs.
    TDocx D;
    D.Styles = WordStyles;
    const std::string Exact = "<w:pPr><w:spacing w:after=\"0\" w:line=\"360\" "
                              "w:lineRule=\"exact\"/><w:jc w:val=\"center\"/></w:pPr>";
    const std::string Least = "<w:pPr><w:spacing w:after=\"0\" w:line=\"360\" "
                              "w:lineRule=\"atLeast\"/><w:jc w:val=\"center\"/></w:pPr>";
    const std::string Twelve = "<w:sz w:val=\"24\"/>", Eight = "<w:sz w:val=\"16\"/>";
    auto Cell = [&](const std::string& Para) {
      return "<w:tc><w:tcPr><w:tcW w:w=\"1200\" w:type=\"dxa\"/></w:tcPr>" + Para + "</w:tc>";
    };
    D.Body = "<w:p>" + Exact + Run("Pqrst", Twelve) + "</w:p><w:p>" + Least +
             Run("Codes112", Eight) + "</w:p><w:p>" + Exact + Run("Uvwxy", Twelve) + "</w:p>" +
             "<w:tbl><w:tblPr><w:tblW w:w=\"0\" w:type=\"auto\"/><w:tblBorders><w:insideH "
             "w:val=\"single\" w:sz=\"4\" w:space=\"0\" w:color=\"000000\"/></w:tblBorders>"
             "</w:tblPr><w:tblGrid><w:gridCol w:w=\"1200\"/></w:tblGrid>";
    for (const char* Row : {"Gpqjy", "Codes128", "Hpqjy", "Codes144"}) {
      const bool Codes = Row[0] == 'C';
      D.Body += "<w:tr>" + Cell("<w:p>" + (Codes ? Least : Exact) +
                                Run(Row, Codes ? Eight : Twelve) + "</w:p>") + "</w:tr>";
    }
    D.Body += "</w:tbl>" + Letter();
    F["atleast"] = D;
  }
  return F;
}

using TConverted = docxtest::TDocxBesideLibreOffice;

const TConverted& Converted() {
  static const std::unique_ptr<TConverted> C =
      docxtest::ConvertBesideLibreOffice(Fixtures(), {"pdftotext", "pdftoppm"});
  return *C;
}

#define NEED_FIXTURES()              \
  const TConverted& C = Converted(); \
  if (!C.Error.empty()) GTEST_SKIP() << C.Error;

// The first and last rows (points at 72 dpi) holding ink between columns X0 and X1 and
// rows Y0 and Y1 of a page; {-1, -1} when there is none.
std::pair<int, int> InkRows(const TRaster& R, double X0, double X1, double Y0, double Y1) {
  std::pair<int, int> Rows{-1, -1};
  for (int Y = std::max(0, int(Y0)); Y < std::min(R.Height, int(std::ceil(Y1))); ++Y)
    for (int X = std::max(0, int(X0)); X < std::min(R.Width, int(std::ceil(X1))); ++X) {
      const size_t At = (size_t(Y) * R.Width + X) * 3;
      if (R.Rgb[At] + R.Rgb[At + 1] + R.Rgb[At + 2] < 3 * 128) {
        if (Rows.first < 0) Rows.first = Y;
        Rows.second = Y;
        break;
      }
    }
  return Rows;
}

// The words on the line of Word (their tops within a point of its top).
std::vector<TWord> LineOf(const std::vector<TWord>& AWords, const TWord& Word) {
  std::vector<TWord> R;
  for (const TWord& W : AWords)
    if (std::abs(W.YMin - Word.YMin) < 1.0) R.push_back(W);
  return R;
}

TEST(DocxWordLayoutFaults, PageXOfYBehindARightTabAtTheMarginStaysOnOneLine) {
  NEED_FIXTURES();
  // Pages of one digit and of two, ours and LibreOffice's: while the pages are laid out,
  // those before the tenth have counted fewer pages than the final count's two digits.
  for (int Page : {1, 2, 9, 10, 12}) {
    for (const bool Ours : {true, false}) {
      SCOPED_TRACE(std::string(Ours ? "ours" : "LibreOffice") + ", page " + std::to_string(Page));
      const auto W = PageWords(Ours ? C.Ours.at("pageof") : C.Theirs.at("pageof"), Page);
      const std::string N = std::to_string(Page);
      for (const auto& [Lead, Word] : {std::pair{"Report", "Page"}, std::pair{"Summary", "Sheet"},
                                       std::pair{"Folio", "Page"}}) {
        const TWord* L = FindWord(W, Lead);
        ASSERT_TRUE(L) << Lead;
        const std::vector<TWord> Line = LineOf(W, *L);
        // "Report", "Page", the number, "of" and the count: one line.
        ASSERT_EQ(Line.size(), 5u) << Lead;
        EXPECT_EQ(Line[1].Text, Word);
        EXPECT_EQ(Line[2].Text, N);
        EXPECT_EQ(Line[3].Text, "of");
        EXPECT_EQ(Line[4].Text, "12");
        if (!Ours) continue;
        // The count ends at the right margin (612 - 72 points) or a little short of it.
        EXPECT_LE(Line[4].XMax, 540.5) << Lead;
        EXPECT_GE(Line[4].XMax, 540.0 - 12.0) << Lead;
      }
    }
  }
}

TEST(DocxWordLayoutFaults, ADropCapStandsAtItsParagraphsTopBesideItsFirstLines) {
  NEED_FIXTURES();
  for (const bool Ours : {true, false}) {
    SCOPED_TRACE(Ours ? "ours" : "LibreOffice");
    const std::string Pdf = Ours ? C.Ours.at("dropcap") : C.Theirs.at("dropcap");
    const auto W = PageWords(Pdf);
    const TRaster R = RenderPage(Pdf, 1, C.Dir.Path(), 72);
    ASSERT_FALSE(R.Empty());
    const TWord* Cap = FindWord(W, "W");
    const TWord* Open = FindWord(W, "Opening");
    const TWord* Heading = FindWord(W, "heading");
    ASSERT_TRUE(Cap && Open && Heading);
    // The lines right of the letter, from the first: their tops.
    std::vector<double> Tops;
    for (const TWord& X : W)
      if (X.XMin > Cap->XMax - 1 && X.YMin >= Open->YMin - 1 &&
          std::none_of(Tops.begin(), Tops.end(), [&](double T) { return std::abs(T - X.YMin) < 1; }))
        Tops.push_back(X.YMin);
    std::sort(Tops.begin(), Tops.end());
    ASSERT_GE(Tops.size(), 4u);
    // The letter's ink above the fourth line, and the first line's ("Opening" has no
    // descender; its capital O reaches as high as any letter of the line).
    const auto CapInk = InkRows(R, Cap->XMin + 2, Cap->XMax - 2, Heading->YMax + 1, Tops[3] - 1);
    const auto OpenInk = InkRows(R, Open->XMin, Open->XMax, Open->YMin, Open->YMax);
    ASSERT_GE(CapInk.first, 0);
    ASSERT_GE(OpenInk.first, 0);
    // Its top level with the first line's top, not lines below it; its foot above the
    // fourth line (it spans three).
    EXPECT_NEAR(CapInk.first, OpenInk.first, 6.0);
    EXPECT_LT(CapInk.second, Tops[3]);
    EXPECT_GT(CapInk.second, Tops[2]) << "down to the third line";
    // The first line stands beside the letter, not below it.
    EXPECT_GT(Open->XMin, Cap->XMax - 1);
  }
}

TEST(DocxWordLayoutFaults, ExactLinesSmallerThanTheFontKeepClearOfTheNextParagraph) {
  NEED_FIXTURES();
  const auto O = PageWords(C.Ours.at("exact")), T = PageWords(C.Theirs.at("exact"));
  const TRaster Page = RenderPage(C.Ours.at("exact"), 1, C.Dir.Path(), 72);
  ASSERT_FALSE(Page.Empty());
  // In the body and in the text box: the heading's words, the word of its last line, and
  // the paragraph after it.
  const struct {
    const char *First, *Last, *Next;
  } Cases[] = {{"Quarterly", "year", "Gxyqj"}, {"Annual", "brief", "Pjqgy"}};
  for (const auto& K : Cases) {
    SCOPED_TRACE(K.First);
    const TWord *FO = FindWord(O, K.First), *LO = FindWord(O, K.Last), *NO = FindWord(O, K.Next);
    const TWord *FT = FindWord(T, K.First), *LT = FindWord(T, K.Last), *NT = FindWord(T, K.Next);
    ASSERT_TRUE(FO && LO && NO && FT && LT && NT);
    EXPECT_GT(LO->YMin, FO->YMax - 12) << "the heading takes two lines";
    // Each line 38 points below the one before it, where LibreOffice puts it.
    EXPECT_NEAR(LO->YMax - FO->YMax, 38, 1.5);
    EXPECT_NEAR(FO->YMax, FT->YMax, 3.0);
    EXPECT_NEAR(NO->YMax, NT->YMax, 3.0);
    // Under the next paragraph's first word, the ink of the heading's last line and the
    // ink of that word make two bands with blank rows between them, not one.
    const auto Ink = InkRows(Page, NO->XMin, NO->XMax, LO->YMin, NO->YMax);
    ASSERT_GE(Ink.first, 0);
    int Blank = -1, After = -1;
    for (int Y = Ink.first; Y <= Ink.second && After < 0; ++Y) {
      const bool Inked = InkRows(Page, NO->XMin, NO->XMax, Y, Y + 1).first >= 0;
      if (!Inked && Blank < 0) Blank = Y;
      if (Inked && Blank >= 0) After = Y;
    }
    EXPECT_GT(Blank, 0) << "the heading's last line and the next paragraph run together";
    EXPECT_GT(After, Blank);
  }
  // Exact lines taller than the font: the line's text where LibreOffice sets it.
  const TWord *RO = FindWord(O, "Roomy"), *RT = FindWord(T, "Roomy");
  ASSERT_TRUE(RO && RT);
  EXPECT_NEAR(RO->YMax, RT->YMax, 3.0);
  const TWord *AO = FindWord(O, "Gxyqj", 1), *AT = FindWord(T, "Gxyqj", 1);
  ASSERT_TRUE(AO && AT);
  EXPECT_NEAR(AO->YMax, AT->YMax, 3.0);
}


TEST(DocxWordLayoutFaults, AtLeastLinesSetTheirTextAtTheirOwnFoot) {
  NEED_FIXTURES();
  const auto O = PageWords(C.Ours.at("atleast")), T = PageWords(C.Theirs.at("atleast"));
  // Each small line on at-least spacing, and the line of the next row or paragraph.
  const struct {
    const char *Word, *Next;
  } Cases[] = {{"Codes112", "Uvwxy"}, {"Codes128", "Hpqjy"}};
  for (const auto& K : Cases) {
    SCOPED_TRACE(K.Word);
    const TWord *WO = FindWord(O, K.Word), *NO = FindWord(O, K.Next);
    const TWord *WT = FindWord(T, K.Word), *NT = FindWord(T, K.Next);
    ASSERT_TRUE(WO && NO && WT && NT);
    // Where LibreOffice sets it: at the foot of its 18-point line, above the next line,
    // not a line lower over the next line's text.
    EXPECT_NEAR(WO->YMax, WT->YMax, 2.0);
    EXPECT_LT(WO->YMax, NO->YMin + 1.0) << "the small line runs into the next one";
    EXPECT_NEAR(NO->YMin - WO->YMin, NT->YMin - WT->YMin, 2.0);
  }
  // The last row's codes, where LibreOffice sets them.
  const TWord *LO = FindWord(O, "Codes144"), *LT = FindWord(T, "Codes144");
  ASSERT_TRUE(LO && LT);
  EXPECT_NEAR(LO->YMax, LT->YMax, 3.0);
}

}  // namespace
}  // namespace vellumo::kvconv
