// Hand-built DOCX files converted by us and by LibreOffice, judged by what the pages show:
// Word's default bullet (U+F0B7 in Symbol, a face seldom installed) and the Symbol bullet
// of w:sym stand on the base line of their line (pixel rows of their ink against the
// text's foot), drawn by the face standing in for Symbol; the text after a framed
// paragraph that lets text beside it runs beside the frame on its free side or sides,
// clear of its box (pdftotext -bbox positions); frame properties on paragraphs in table
// cells and frames aligned inline leave their paragraphs in the flow.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "DocxConvertSuite.h"
#include "convert/export/kvmPDFEngine.h"
#include "platform/fonts/Fonts.h"
#include "support/PageRender.h"
#include "support/JpegPictures.h"
#include "support/PageWords.h"
#include "support/TestSupport.h"

namespace vellumo::kvconv {
namespace {

using namespace vellumo::testsupport;
using vellumo::docxtest::TDocx;

std::string Run(const std::string& Text) {
  return "<w:r><w:t xml:space=\"preserve\">" + Text + "</w:t></w:r>";
}

std::string Para(const std::string& Runs, const std::string& PPr = "") {
  return "<w:p><w:pPr>" + PPr + "<w:spacing w:before=\"0\" w:after=\"0\"/></w:pPr>" + Runs +
         "</w:p>";
}

const std::string kSection =
    "<w:sectPr><w:pgSz w:w=\"12240\" w:h=\"15840\"/><w:pgMar w:top=\"1440\" w:right=\"1440\" "
    "w:bottom=\"1440\" w:left=\"1440\" w:header=\"720\" w:footer=\"720\" w:gutter=\"0\"/>"
    "</w:sectPr>";

// Every run in Liberation Serif of HalfPoints.
std::string Defaults(int HalfPoints) {
  return "<w:docDefaults><w:rPrDefault><w:rPr><w:rFonts w:ascii=\"Liberation Serif\" "
         "w:hAnsi=\"Liberation Serif\"/><w:sz w:val=\"" +
         std::to_string(HalfPoints) + "\"/></w:rPr></w:rPrDefault></w:docDefaults>";
}

// A bulleted list as Word writes its default bullet, and a line of Symbol characters.
TDocx Bullets(int HalfPoints) {
  TDocx D;
  D.Styles = Defaults(HalfPoints);
  D.Numbering =
      "<w:abstractNum w:abstractNumId=\"0\"><w:lvl w:ilvl=\"0\"><w:start w:val=\"1\"/>"
      "<w:numFmt w:val=\"bullet\"/><w:lvlText w:val=\"&#xF0B7;\"/><w:lvlJc w:val=\"left\"/>"
      "<w:pPr><w:ind w:left=\"720\" w:hanging=\"360\"/></w:pPr><w:rPr><w:rFonts "
      "w:ascii=\"Symbol\" w:hAnsi=\"Symbol\" w:hint=\"default\"/></w:rPr></w:lvl>"
      "</w:abstractNum><w:num w:numId=\"1\"><w:abstractNumId w:val=\"0\"/></w:num>";
  const std::string Num = "<w:numPr><w:ilvl w:val=\"0\"/><w:numId w:val=\"1\"/></w:numPr>";
  auto Sym = [](const char* Code) {
    return std::string("<w:r><w:sym w:font=\"Symbol\" w:char=\"") + Code + "\"/></w:r>";
  };
  D.Body = Para(Run("Alpha bullet line"), Num) + Para(Run("Beta bullet line"), Num) +
           Para(Run("Sym ") + Sym("F0B7") + Run(" after ") + Sym("F0DA") + Run(" end")) +
           kSection;
  return D;
}

// A list whose bullet is a picture, as Word writes one: the level names the picture
// ("w:lvlPicBulletId") and keeps a Symbol bullet in its text for readers that do not show
// the picture; the picture's relationship belongs to the numbering part.
TDocx PictureBullets() {
  TDocx D;
  D.Styles = Defaults(24);
  D.Numbering =
      "<w:numPicBullet w:numPicBulletId=\"0\"><w:pict><v:shape id=\"pb0\" "
      "style=\"width:9pt;height:9pt\"><v:imagedata r:id=\"rIdPb\"/></v:shape></w:pict>"
      "</w:numPicBullet><w:abstractNum w:abstractNumId=\"0\"><w:lvl w:ilvl=\"0\">"
      "<w:start w:val=\"1\"/><w:numFmt w:val=\"bullet\"/><w:lvlText w:val=\"&#xF0B7;\"/>"
      "<w:lvlPicBulletId w:val=\"0\"/><w:lvlJc w:val=\"left\"/><w:pPr><w:ind "
      "w:left=\"720\" w:hanging=\"360\"/></w:pPr><w:rPr><w:rFonts w:ascii=\"Symbol\" "
      "w:hAnsi=\"Symbol\" w:hint=\"default\"/></w:rPr></w:lvl></w:abstractNum>"
      "<w:num w:numId=\"1\"><w:abstractNumId w:val=\"0\"/></w:num>";
  D.PartRels["word/_rels/numbering.xml.rels"] =
      "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
      "<Relationship Id=\"rIdPb\" Type=\"" + kvconv::docxrel::Base +
      "/officeDocument/2006/relationships/image\" Target=\"media/pb.jpeg\"/></Relationships>";
  D.Media["word/media/pb.jpeg"] = TestJpeg();
  const std::string Num = "<w:numPr><w:ilvl w:val=\"0\"/><w:numId w:val=\"1\"/></w:numPr>";
  D.Body = Para(Run("Gamma picture item"), Num) + Para(Run("Delta picture item"), Num) + kSection;
  return D;
}

// Words word01 to word119: the text that runs beside a frame.
std::string Body() {
  std::string S;
  for (int I = 1; I < 120; ++I) {
    const std::string N = std::to_string(I);
    S += (I > 1 ? " word" : "word") + std::string(N.size() < 2 ? "0" : "") + N;
  }
  return S;
}

const char* kFramedText = "FRAMED text in a frame that runs over a few lines of its own here";

TDocx FrameBeside(const std::string& FramePr, const std::string& Second = "") {
  TDocx D;
  D.Styles = Defaults(24);
  D.Body = Para(Run("Opening line before the frame.")) +
           Para(Run(kFramedText), "<w:framePr " + FramePr + "/>") +
           (Second.empty() ? "" : Para(Run(Second), "<w:framePr " + FramePr + "/>")) +
           Para(Run(Body())) + kSection;
  return D;
}

// A one-row table of three cells 3000 twips wide, each holding Cells[i].
std::string Table(const std::vector<std::string>& Cells) {
  std::string T = "<w:tbl><w:tblPr><w:tblW w:w=\"0\" w:type=\"auto\"/></w:tblPr><w:tblGrid>";
  for (size_t I = 0; I < Cells.size(); ++I) T += "<w:gridCol w:w=\"3000\"/>";
  T += "</w:tblGrid><w:tr>";
  for (const std::string& C : Cells)
    T += "<w:tc><w:tcPr><w:tcW w:w=\"3000\" w:type=\"dxa\"/></w:tcPr>" + C + "</w:tc>";
  return T + "</w:tr></w:tbl>";
}

// The frame properties Word leaves on paragraphs: a bare wrap (the cells of a frame that
// became a floating table), a place on the page, and frames aligned inline with the text
// (one without a horizontal place, one at the left of the text).
const std::string kBareFrame = "<w:framePr w:wrap=\"around\"/>";
const std::string kPagedFrame =
    "<w:framePr w:hSpace=\"187\" w:wrap=\"around\" w:vAnchor=\"page\" w:hAnchor=\"page\" "
    "w:xAlign=\"center\" w:y=\"721\"/>";
const std::string kInlineFrame =
    "<w:framePr w:hSpace=\"0\" w:wrap=\"auto\" w:vAnchor=\"margin\" w:yAlign=\"inline\"/>";
const std::string kInlineLeftFrame =
    "<w:framePr w:hSpace=\"0\" w:wrap=\"auto\" w:vAnchor=\"margin\" w:hAnchor=\"text\" "
    "w:xAlign=\"left\" w:yAlign=\"inline\"/>";

// Framed paragraphs in table cells, and inline frames in the body followed by text.
TDocx FramesInCells() {
  TDocx D;
  D.Styles = Defaults(24);
  D.Body = Para(Run("Opening line.")) +
           Table({Para(Run("ALPHA one"), kBareFrame) + Para(Run("BETA two"), kBareFrame) +
                      Para(Run("GAMMA three"), kBareFrame),
                  Para(Run("PAGED month"), kPagedFrame) + Para(Run("DELTA four"), kBareFrame),
                  Para(Run("COMPANY name"), kInlineFrame) +
                      Para(Run("TITLE line"), kInlineLeftFrame) +
                      Para(Run("PHONE number"), kInlineLeftFrame)}) +
           Para(Run("After the table.")) + kSection;
  return D;
}

TDocx InlineFrames() {
  TDocx D;
  D.Styles = Defaults(24);
  D.Body = Para(Run("Opening line.")) + Para(Run("COMPANY name"), kInlineFrame) +
           Para(Run("AUTHOR name"), kInlineFrame) + Para(Run("TITLE line"), kInlineLeftFrame) +
           Para(Run("PHONE number"), kInlineLeftFrame) + Para(Run(Body())) + kSection;
  return D;
}

std::map<std::string, TDocx> Fixtures() {
  std::map<std::string, TDocx> F;
  F["cells"] = FramesInCells();
  F["inline"] = InlineFrames();
  F["bullets12"] = Bullets(24);
  F["bullets20"] = Bullets(40);
  F["picbullets"] = PictureBullets();
  const std::string Margin = "w:vAnchor=\"text\" w:hAnchor=\"margin\" ";
  F["center"] = FrameBeside("w:wrap=\"around\" " + Margin + "w:xAlign=\"center\" w:w=\"2880\"");
  F["right"] = FrameBeside("w:wrap=\"around\" " + Margin + "w:xAlign=\"right\" w:w=\"2880\"");
  // No wrap stated: text runs beside as with "around"; no vertical anchor or place either.
  F["plain"] = FrameBeside("w:hAnchor=\"margin\" w:xAlign=\"right\" w:w=\"2880\"");
  // A position that leaves room at the left.
  F["position"] = FrameBeside("w:wrap=\"around\" " + Margin + "w:x=\"3600\" w:w=\"2160\"");
  F["notbeside"] =
      FrameBeside("w:wrap=\"notBeside\" " + Margin + "w:xAlign=\"right\" w:w=\"2880\"");
  // Two paragraphs of one frame stand one below the other in it.
  F["two"] = FrameBeside("w:wrap=\"around\" " + Margin + "w:xAlign=\"right\" w:w=\"2880\"",
                         "SECOND paragraph");
  return F;
}

using TConverted = docxtest::TDocxBesideLibreOffice;

// Written by the framework's own PDF engine, as the program writes Word to PDF.
const TConverted& Converted() {
  static const std::unique_ptr<TConverted> C = [] {
    kvmexport::RegisterPDFWritingEngine();
    return docxtest::ConvertBesideLibreOffice(Fixtures(), {"pdftotext", "pdftoppm"});
  }();
  return *C;
}

#define NEED_FIXTURES()              \
  const TConverted& C = Converted(); \
  if (!C.Error.empty()) GTEST_SKIP() << C.Error;

constexpr int kDpi = 288;  // four pixels a point

// The first and last rows (in points) holding ink inside the box given in points; false
// when the box holds none.
bool InkRows(const TRaster& R, double X0, double X1, double Y0, double Y1, double& Top,
             double& Bottom) {
  const double K = kDpi / 72.0;
  int First = -1, Last = -1;
  for (int Y = std::max(0, int(Y0 * K)); Y < std::min(R.Height, int(Y1 * K)); ++Y)
    for (int X = std::max(0, int(X0 * K)); X < std::min(R.Width, int(X1 * K)); ++X) {
      const size_t At = (size_t(Y) * R.Width + X) * 3;
      if (R.Rgb[At] + R.Rgb[At + 1] + R.Rgb[At + 2] < 3 * 128) {
        if (First < 0) First = Y;
        Last = Y;
        break;
      }
    }
  if (First < 0) return false;
  Top = First / K;
  Bottom = (Last + 1) / K;
  return true;
}

// How far the middle of the ink left of AWord's line stands above the foot of the word's
// first letter (a capital: its foot is the base line), in points.
bool MarkAboveBaseLine(const TRaster& R, const TPageWord& AWord, double ALeft, double& Above) {
  double CapTop = 0, Foot = 0, Top = 0, Bottom = 0;
  if (!InkRows(R, AWord.XMin, AWord.XMin + 4, AWord.YMin - 1, AWord.YMax, CapTop, Foot))
    return false;
  if (!InkRows(R, ALeft, AWord.XMin - 2, AWord.YMin - 3, AWord.YMax, Top, Bottom)) return false;
  Above = Foot - (Top + Bottom) / 2;
  return true;
}

TEST(DocxFramesBullets, ASymbolStandInShowsSymbolsGivenAtTheirUnicodePlaces) {
  // The face standing in for Symbol keeps its symbols at the Latin-1 codes: a symbol a
  // reader gave at its Unicode place (the bullet, the "or" sign) is its own glyph, so that
  // it is drawn and measured in the face of its line, not by a fallback face.
  const auto Symbol = TFontInstance::Get(TFontDesc::Make("Symbol", 12));
  if (!Symbol->HasCharMap() || Symbol->Face()->HasChar(0x2022))
    GTEST_SKIP() << "Symbol resolves to " << Symbol->Face()->FamilyName();
  struct TCase {
    char32_t Unicode, Code;
  } Cases[] = {{0x2022, 0xF0B7}, {0x2228, 0xF0DA}, {0x2192, 0xF0AE}, {0x03B1, 0xF061}};
  for (const TCase& K : Cases) {
    EXPECT_EQ(Symbol->MapChar(K.Unicode), K.Code - 0xF000) << std::hex << uint32_t(K.Unicode);
    EXPECT_NE(Symbol->GlyphIndex(K.Unicode), 0u);
    EXPECT_EQ(Symbol->GlyphIndex(K.Unicode), Symbol->GlyphIndex(K.Code));
  }
  // Characters the symbol font has no code for, and Latin text, are left as they are.
  EXPECT_EQ(Symbol->MapChar(0x4E00), 0x4E00u);
  EXPECT_EQ(Symbol->MapChar(U'a'), U'a');
}

TEST(DocxFramesBullets, TheSymbolBulletStandsOnItsLinesBaseLine) {
  NEED_FIXTURES();
  for (const auto& [Name, Em] : std::map<std::string, double>{{"bullets12", 12}, {"bullets20", 20}}) {
    SCOPED_TRACE(Name);
    const TRaster O = RenderPage(C.Ours.at(Name), 1, C.Dir.Path(), kDpi);
    const TRaster T = RenderPage(C.Theirs.at(Name), 1, C.Dir.Path(), kDpi);
    const auto WO = PageWords(C.Ours.at(Name)), WT = PageWords(C.Theirs.at(Name));
    // A bullet stands at about a third of the em above the base line: where LibreOffice
    // draws it, and never down at or below the base line. The list's bullets left of
    // their lines' first words, and the bullet of w:sym between "Sym" and "after".
    struct TMark {
      const char* Word;   // the word right of the bullet
      const char* After;  // the word left of it (none: the list's label)
    };
    for (const TMark& M : {TMark{"Alpha", nullptr}, TMark{"Beta", nullptr}, TMark{"after", "Sym"}}) {
      SCOPED_TRACE(M.Word);
      const TPageWord* WOrd = FindWord(WO, M.Word);
      const TPageWord* WThr = FindWord(WT, M.Word);
      ASSERT_TRUE(WOrd && WThr);
      double LeftO = 80, LeftT = 80;
      if (M.After) {
        const TPageWord* BO = FindWord(WO, M.After);
        const TPageWord* BT = FindWord(WT, M.After);
        ASSERT_TRUE(BO && BT);
        LeftO = BO->XMax + 1;
        LeftT = BT->XMax + 1;
      }
      double Ours = 0, Theirs = 0;
      ASSERT_TRUE(MarkAboveBaseLine(O, *WOrd, LeftO, Ours));
      ASSERT_TRUE(MarkAboveBaseLine(T, *WThr, LeftT, Theirs));
      // Lines are laid out in whole pixels at 96 dpi: the text's and the bullet's ascents
      // round apart by up to a pixel (0.75 point), and the faces' bullets differ a little.
      EXPECT_NEAR(Ours, Theirs, std::max(1.5, 0.1 * Em));
      EXPECT_GT(Ours, 0.2 * Em);
    }
  }
}

TEST(DocxFramesBullets, AListOfPictureBulletsKeepsAMarkLeftOfEveryItem) {
  NEED_FIXTURES();
  // LibreOffice draws the picture; the level's own bullet stands in for it here: a mark at
  // the label's place left of each item, whose text starts at the indent as beside it.
  const TRaster O = RenderPage(C.Ours.at("picbullets"), 1, C.Dir.Path(), kDpi);
  const TRaster T = RenderPage(C.Theirs.at("picbullets"), 1, C.Dir.Path(), kDpi);
  const auto WO = PageWords(C.Ours.at("picbullets")), WT = PageWords(C.Theirs.at("picbullets"));
  for (const char* Word : {"Gamma", "Delta"}) {
    SCOPED_TRACE(Word);
    const TPageWord* WOrd = FindWord(WO, Word);
    const TPageWord* WThr = FindWord(WT, Word);
    ASSERT_TRUE(WOrd && WThr);
    EXPECT_NEAR(WOrd->XMin, WThr->XMin, 2.0);
    double Top = 0, Bottom = 0;
    // The label's room: from the hanging indent's start (90 points) to the text.
    EXPECT_TRUE(InkRows(T, 88, WThr->XMin - 2, WThr->YMin - 4, WThr->YMax + 2, Top, Bottom))
        << "LibreOffice's picture";
    EXPECT_TRUE(InkRows(O, 88, WOrd->XMin - 2, WOrd->YMin - 4, WOrd->YMax + 2, Top, Bottom))
        << "the bullet left of the item";
  }
}

// Whether a word of the body overlaps the frame's box (with a hair of slack).
bool Overlaps(const TPageWord& W, double Left, double Top, double Right, double Bottom) {
  return W.XMin < Right - 0.5 && W.XMax > Left + 0.5 && W.YMin < Bottom - 0.5 &&
         W.YMax > Top + 0.5;
}

TEST(DocxFramesBullets, TextRunsBesideAFrameOnItsFreeSides) {
  NEED_FIXTURES();
  struct TCase {
    const char* Name;
    double Left, Right;      // the frame's box across, in points
    const char* RightOfIt;   // a word on the frame's first line right of it, or none
  };
  const TCase Cases[] = {
      {"center", 234, 378, "word05"},
      {"right", 396, 540, nullptr},
      {"plain", 396, 540, nullptr},
      {"position", 252, 360, "word05"},
      {"two", 396, 540, nullptr},
  };
  for (const TCase& K : Cases) {
    SCOPED_TRACE(K.Name);
    const auto O = PageWords(C.Ours.at(K.Name)), T = PageWords(C.Theirs.at(K.Name));
    const TPageWord* FO = FindWord(O, "FRAMED");
    const TPageWord* FT = FindWord(T, "FRAMED");
    const TPageWord* EndO = FindWord(O, std::string(K.Name) == "two" ? "paragraph" : "here");
    ASSERT_TRUE(FO && FT && EndO);
    EXPECT_NEAR(FO->XMin, FT->XMin, 3.0);
    EXPECT_NEAR(FO->YMin, FT->YMin, 3.0);
    EXPECT_NEAR(FO->XMin, K.Left, 3.0);
    // The text after the frame begins beside it, on the frame's first line, where
    // LibreOffice begins it.
    const TPageWord* W1O = FindWord(O, "word01");
    const TPageWord* W1T = FindWord(T, "word01");
    ASSERT_TRUE(W1O && W1T);
    EXPECT_NEAR(W1O->YMin, FO->YMin, 1.0);
    EXPECT_NEAR(W1O->XMin, W1T->XMin, 3.0);
    EXPECT_NEAR(W1O->YMin, W1T->YMin, 3.0);
    if (K.RightOfIt) {
      const TPageWord* RO = FindWord(O, K.RightOfIt);
      const TPageWord* RT = FindWord(T, K.RightOfIt);
      ASSERT_TRUE(RO && RT);
      EXPECT_NEAR(RO->YMin, FO->YMin, 1.0) << "beside the frame on its right";
      EXPECT_NEAR(RO->XMin, RT->XMin, 3.0);
      EXPECT_GE(RO->XMin, K.Right - 0.5);
    }
    // No word of the text stands in the frame's box, down to the frame's last line.
    int Beside = 0;
    for (const TPageWord& W : O) {
      if (W.Text.rfind("word", 0) != 0) continue;
      EXPECT_FALSE(Overlaps(W, K.Left, FO->YMin, K.Right, EndO->YMax)) << W.Text;
      Beside += W.YMax <= EndO->YMax + 0.5;
    }
    EXPECT_GE(Beside, 8) << "lines of text stand beside the frame";
    // Below the frame the lines take the whole width again, broken where LibreOffice
    // breaks them (lines further down are compared across only: line heights differ by a
    // fraction of a point, which adds up).
    for (const char* Word : {"word40", "word100"}) {
      const TPageWord* A = FindWord(O, Word);
      const TPageWord* B = FindWord(T, Word);
      ASSERT_TRUE(A && B) << Word;
      EXPECT_NEAR(A->XMin, B->XMin, 3.0) << Word;
    }
    EXPECT_NEAR(FindWord(O, "word40")->YMin, FindWord(T, "word40")->YMin, 3.0);
  }
  // The second paragraph of a frame stands below its first, in the frame.
  const auto O = PageWords(C.Ours.at("two"));
  const TPageWord* Second = FindWord(O, "SECOND");
  ASSERT_TRUE(Second);
  EXPECT_NEAR(Second->XMin, 396, 3.0);
  EXPECT_GT(Second->YMin, FindWord(O, "here")->YMin + 1.0);
}

TEST(DocxFramesBullets, TextGoesBelowAFrameNotBesideIt) {
  NEED_FIXTURES();
  const auto O = PageWords(C.Ours.at("notbeside")), T = PageWords(C.Theirs.at("notbeside"));
  const TPageWord* HereO = FindWord(O, "here");
  const TPageWord* W1O = FindWord(O, "word01");
  const TPageWord* W1T = FindWord(T, "word01");
  ASSERT_TRUE(HereO && W1O && W1T);
  EXPECT_GT(W1O->YMin, HereO->YMax - 1.0);
  EXPECT_NEAR(W1O->YMin, W1T->YMin, 3.0);
  EXPECT_NEAR(W1O->XMin, 72.0, 1.0);
}

TEST(DocxFramesBullets, FramesInCellsAndInlineFramesStayInTheFlow) {
  NEED_FIXTURES();
  // A cell's paragraphs stand one below the other in their cell whatever frame properties
  // they carry (none is lifted out to the page, none lets the next one run beside it), and
  // the text after frames aligned inline goes on below them at the margin: every word
  // where LibreOffice sets it.
  struct TCase {
    const char* Name;
    std::vector<const char*> Column;  // words of one column, from top to bottom
  };
  const TCase Cases[] = {
      {"cells", {"Opening", "ALPHA", "BETA", "GAMMA", "After"}},
      {"cells", {"PAGED", "DELTA"}},
      {"cells", {"COMPANY", "TITLE", "PHONE"}},
      {"inline", {"Opening", "COMPANY", "AUTHOR", "TITLE", "PHONE", "word01"}},
  };
  for (const TCase& K : Cases) {
    SCOPED_TRACE(std::string(K.Name) + " " + K.Column.front());
    const auto O = PageWords(C.Ours.at(K.Name)), T = PageWords(C.Theirs.at(K.Name));
    const TPageWord* Above = nullptr;
    for (const char* Word : K.Column) {
      SCOPED_TRACE(Word);
      const TPageWord* WO = FindWord(O, Word);
      const TPageWord* WT = FindWord(T, Word);
      ASSERT_TRUE(WO && WT);
      EXPECT_NEAR(WO->XMin, WT->XMin, 3.0);
      EXPECT_NEAR(WO->YMin, WT->YMin, 3.0);
      EXPECT_NEAR(WO->XMin, FindWord(O, K.Column.front())->XMin, 0.5) << "in one column";
      if (Above) {
        EXPECT_GE(WO->YMin, Above->YMax - 1.0) << "below the word above";
      }
      Above = WO;
    }
  }
  // The text after the inline frames takes the whole width again.
  const auto O = PageWords(C.Ours.at("inline")), T = PageWords(C.Theirs.at("inline"));
  for (const char* Word : {"word05", "word40"}) {
    const TPageWord* A = FindWord(O, Word);
    const TPageWord* B = FindWord(T, Word);
    ASSERT_TRUE(A && B) << Word;
    EXPECT_NEAR(A->XMin, B->XMin, 3.0) << Word;
    EXPECT_NEAR(A->YMin, B->YMin, 3.0) << Word;
  }
}

}  // namespace
}  // namespace vellumo::kvconv
