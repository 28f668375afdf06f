// Character formats of a Word 97 file built here, one run a line: underline, strike-out,
// double strike-out, embossed and engraved text (white, as Word makes it), expanded and
// condensed spacing and small capitals, between plain lines. Read into the model, and
// through Word to PDF, where each format must be drawn on its own line and on no other;
// the DOCX road draws each of them, as Word writes them there, on its own line as well.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "convert/core/framework/kvmDocumentConverter.h"
#include "convert/export/kvmPDFEngine.h"
#include "convert/readers/doc/kvmDOCDocument.h"
#include "convert/readers/doc/word_file.h"
#include "convert/readers/doc_parsed.h"
#include "convert/readers/docx/DocxBuilder.h"
#include "convert/readers/docx/kvmDOCXDocument.h"
#include "support/PageRender.h"
#include "support/PageWords.h"
#include "support/TestSupport.h"

namespace vellumo::kvconv {
namespace {

using namespace std::string_literals;
using namespace testsupport;
using namespace wordfile;

const std::string kUnderline = "\x3E\x2A\x01"s;          // sprmCKul, single
const std::string kStrike = "\x37\x08\x01"s;             // sprmCFStrike
const std::string kDoubleStrike = "\x53\x2A\x01"s;       // sprmCFDStrike
const std::string kEmboss = "\x58\x08\x01"s;             // sprmCFEmboss
const std::string kEngrave = "\x54\x08\x01"s;            // sprmCFImprint
const std::string kWhite = "\x70\x68\xFF\xFF\xFF\x00"s;  // sprmCCv
const std::string kExpanded3pt = "\x40\x88\x3C\x00"s;    // sprmCDxaSpace, 60 twips
const std::string kCondensed1pt = "\x40\x88\xEC\xFF"s;   // -20 twips
const std::string kSmallCaps = "\x3A\x08\x01"s;

// What a line shows beside its glyphs.
enum TRules { rNone, rUnderline, rStrike, rDoubleStrike };

struct TLine {
  std::string Text, Sprms;
  TRules Rules;
};

const std::vector<TLine>& Lines() {
  static const std::vector<TLine> L = {
      {"Plain first line", "", rNone},
      {"Underlined line", kUnderline, rUnderline},
      {"Struck line", kStrike, rStrike},
      {"Double struck line", kDoubleStrike, rDoubleStrike},
      {"Embossed line", kEmboss + kWhite, rNone},
      {"Engraved line", kEngrave + kWhite, rNone},
      {"Spacing check", "", rNone},
      {"Spacing check", kExpanded3pt, rNone},
      {"Spacing check", kCondensed1pt, rNone},
      {"Small caps line", kSmallCaps, rNone},
      {"Plain last line", "", rNone},
  };
  return L;
}

// One paragraph a line; each line's text a run of its own, its paragraph mark plain; the
// text in one piece of one byte a character, or of two (Wide).
TWordFile CharacterFile(bool Wide = false) {
  TWordFile F;
  F.Wide[0] = Wide;
  F.Styles = Sheet({});
  uint32_t At = 0;
  for (const TLine& L : Lines()) {
    F.Main += L.Text + "\r";
    At += uint32_t(L.Text.size());
    F.Runs.push_back({At, L.Sprms});
    F.Runs.push_back({++At, ""});
    F.Paragraphs.push_back({At, 0, ""});
  }
  return F;
}

// The words of page 1 in lines (by their tops), top to bottom: each line's box in points.
struct TBox {
  double X0 = 1e9, Y0 = 1e9, X1 = -1, Y1 = -1;
};
std::vector<TBox> LineBoxes(const std::string& Pdf) {
  std::vector<TBox> Boxes;
  for (const TPageWord& W : PageWords(Pdf)) {
    auto It = std::find_if(Boxes.begin(), Boxes.end(),
                           [&](const TBox& B) { return std::abs(B.Y1 - W.YMax) < 2; });
    if (It == Boxes.end()) It = Boxes.insert(Boxes.end(), TBox{});
    It->X0 = std::min(It->X0, W.XMin);
    It->Y0 = std::min(It->Y0, W.YMin);
    It->X1 = std::max(It->X1, W.XMax);
    It->Y1 = std::max(It->Y1, W.YMax);
  }
  std::sort(Boxes.begin(), Boxes.end(), [](const TBox& A, const TBox& B) { return A.Y0 < B.Y0; });
  return Boxes;
}

constexpr int kDpi = 144;
constexpr double kScale = kDpi / 72.0;

int Darkest(const TRaster& R, int X, int Y) {
  if (X < 0 || Y < 0 || X >= R.Width || Y >= R.Height) return 255;
  const size_t At = (size_t(Y) * R.Width + X) * 3;
  return std::min({R.Rgb[At], R.Rgb[At + 1], R.Rgb[At + 2]});
}

// The horizontal rules drawn across a line: each run of rows, inside the line's box, that
// holds dark ink without a break over nine tenths of the line's width (glyphs alone never
// do: the blank between two words breaks them). Each rule as where its middle lies, from
// the box's top (0) to its bottom (1).
std::vector<double> Rules(const TRaster& Page, const TBox& B) {
  const int X0 = int(B.X0 * kScale), X1 = int(B.X1 * kScale);
  const int Y0 = int(B.Y0 * kScale), Y1 = int(std::ceil(B.Y1 * kScale));
  std::vector<double> Found;
  int RuleTop = -1;
  for (int Y = Y0; Y <= Y1 + 1; ++Y) {
    int Longest = 0, Run = 0;
    for (int X = X0; X <= X1 && Y <= Y1; ++X) {
      Run = Darkest(Page, X, Y) < 150 ? Run + 1 : 0;
      Longest = std::max(Longest, Run);
    }
    const bool Rule = Longest >= 0.9 * (X1 - X0);
    if (Rule && RuleTop < 0) RuleTop = Y;
    if (!Rule && RuleTop >= 0) {
      Found.push_back(((RuleTop + Y - 1) / 2.0 - Y0) / double(Y1 - Y0));
      RuleTop = -1;
    }
  }
  return Found;
}

// What the rules of a line are: strike-out lines cross the glyphs' middle (between the
// top of their small letters and the base line, which stands four fifths down the box),
// an underline lies below the base line.
TRules Classify(const std::vector<double>& R, std::string& Why) {
  int Strikes = 0, Unders = 0;
  for (double T : R) {
    Why += std::to_string(T) + " ";
    if (T >= 0.42 && T <= 0.76)
      ++Strikes;
    else if (T > 0.8)
      ++Unders;
    else
      return TRules(-1);
  }
  if (Strikes == 0 && Unders == 0) return rNone;
  if (Strikes == 0 && Unders == 1) return rUnderline;
  if (Strikes == 1 && Unders == 0) return rStrike;
  if (Strikes == 2 && Unders == 0) return rDoubleStrike;
  return TRules(-1);
}

// The ink of a line's box: how many pixels are darker than Limit, and their mean row (from
// the box's top, 0, to its bottom, 1).
std::pair<int, double> Ink(const TRaster& Page, const TBox& B, int Limit) {
  const int X0 = int(B.X0 * kScale) - 3, X1 = int(B.X1 * kScale) + 3;
  const int Y0 = int(B.Y0 * kScale), Y1 = int(std::ceil(B.Y1 * kScale));
  int N = 0;
  double Rows = 0;
  for (int Y = Y0; Y <= Y1; ++Y)
    for (int X = X0; X <= X1; ++X)
      if (Darkest(Page, X, Y) < Limit) {
        ++N;
        Rows += (Y - Y0) / double(Y1 - Y0);
      }
  return {N, N ? Rows / N : 0};
}

void RegisterWordRoads() {
  // The program's own writer, which puts text where the layout expects it.
  kvmexport::RegisterPDFWritingEngine();
  RegisterFrameworkDocuments();
  if (!DocumentFramework().LookupDocument("x.doc")) RegisterDOCDocuments(DocumentFramework());
  if (!DocumentFramework().LookupDocument("x.docx")) RegisterDOCXDocuments(DocumentFramework());
}

TEST(DocCharacterFormats, EachRunGetsItsOwnFormats) {
  for (const bool Wide : {false, true}) {
    SCOPED_TRACE(Wide ? "two bytes a character" : "one byte a character");
    // The final record of every line's run: its own formats, and none of its neighbours'.
    docparse::TDocParsed Doc(CharacterFile(Wide).File());
    const std::vector<TkvDocItem*> Items = Doc.MainItems();
    // Small capitals make a run of each stretch of small letters: the first run of each line
    // stands for it.
    std::vector<const TkvRunProperties*> ByLine;
    for (TkvDocItem* I : Items)
      if (auto* P = dynamic_cast<TkvParagraph*>(I))
        for (TkvDocItem* It : P->Items())
          if (auto* R = dynamic_cast<TkvRun*>(It)) {
            ByLine.push_back(R->GetFinalRunProperties());
            break;
          }
    ASSERT_EQ(ByLine.size(), Lines().size());
    auto Show = [](const TkvRunProperties* R) {
      if (!R) return std::string("none");
      std::string S;
      if (R->FontStyle.Contains(fsUnderline)) S += "underline ";
      if (R->FontStyle.Contains(fsStrikeOut)) S += "strike ";
      if (R->DoubleStrikeOut) S += "double-strike ";
      if (R->Emboss) S += "emboss ";
      if (R->Engrave) S += "engrave ";
      if (R->WordSpace) S += "spacing" + std::to_string(R->WordSpace) + " ";
      if (R->Brush && R->Brush->Color.Red == 255 && R->Brush->Color.Blue == 255) S += "white ";
      return S;
    };
    const char* Want[] = {"",
                          "underline ",
                          "strike ",
                          "double-strike ",
                          "emboss white ",
                          "engrave white ",
                          "",
                          "spacing4 ",
                          "spacing-1 ",
                          "",
                          ""};
    for (size_t L = 0; L < ByLine.size(); ++L) {
      SCOPED_TRACE(Lines()[L].Text);
      EXPECT_EQ(Show(ByLine[L]), Want[L]);
    }
    for (TkvDocItem* I : Items) delete I;
  }
}

// Lines whose character runs lie on two pages, each page formatting the range of stream
// positions the bin table gives it; a page also holds stale runs outside its range, one
// line late, as a fast save leaves them. Each line must take the formats of the page whose
// range holds it.
TEST(DocCharacterFormats, EachPageFormatsOnlyItsOwnRange) {
  const std::vector<std::string> Text = {"Plain first line", "Underlined line", "Struck line",
                                         "Plain last line"};
  std::vector<uint32_t> E;  // each line's end, its mark included
  for (const std::string& L : Text)
    E.push_back((E.empty() ? 0 : E.back()) + uint32_t(L.size()) + 1);
  using TPage = TWordFile::TChpxPage;
  struct TCase {
    const char* Name;
    std::vector<TPage> Pages;
  };
  const TCase Cases[] = {
      {"the first page's runs go on past its range",
       {{0, E[0], 0, {{E[0], ""}, {E[1], ""}, {E[2], kUnderline}, {E[3], kStrike}}},
        {E[0], E[3], E[0], {{E[1], kUnderline}, {E[2], kStrike}, {E[3], ""}}}}},
      {"the second page's first run starts back in the first page's range",
       {{0, E[1], 0, {{E[0], ""}, {E[1], kUnderline}}},
        {E[1], E[3], 2, {{E[2], kStrike}, {E[3], ""}}}}},
      {"both",
       {{0, E[1], 0, {{E[0], ""}, {E[1], kUnderline}, {E[2], kUnderline}, {E[3], kStrike}}},
        {E[1], E[3], 0, {{E[0], kStrike}, {E[1], ""}, {E[2], kStrike}, {E[3], ""}}}}},
  };
  for (const TCase& C : Cases)
    for (const bool Wide : {false, true}) {
      SCOPED_TRACE(std::string(C.Name) + (Wide ? ", two bytes a character" : ", one byte"));
      TWordFile F;
      F.Wide[0] = Wide;
      F.Styles = Sheet({});
      for (size_t L = 0; L < Text.size(); ++L) {
        F.Main += Text[L] + "\r";
        F.Paragraphs.push_back({E[L], 0, ""});
      }
      F.ChpxPages = C.Pages;
      docparse::TDocParsed Doc(F.File());
      const std::vector<TkvDocItem*> Items = Doc.MainItems();
      std::vector<std::string> Got;
      for (TkvDocItem* I : Items)
        if (auto* P = dynamic_cast<TkvParagraph*>(I)) {
          std::string S;
          for (TkvDocItem* It : P->Items())
            if (auto* R = dynamic_cast<TkvRun*>(It)) {
              const TkvRunProperties* RP = R->GetFinalRunProperties();
              S += !RP                                   ? "?"
                   : RP->FontStyle.Contains(fsUnderline) ? "underline"
                   : RP->FontStyle.Contains(fsStrikeOut) ? "strike"
                                                         : "plain";
            }
          Got.push_back(S);
        }
      EXPECT_EQ(Got, (std::vector<std::string>{"plain", "underline", "strike", "plain"}));
      for (TkvDocItem* I : Items) delete I;
    }
}

// The same for paragraph runs: the second page's stale run for the line before its range
// does not take that line's alignment away.
TEST(DocCharacterFormats, EachParagraphPageFormatsOnlyItsOwnRange) {
  const std::string kCentred = "\x61\x24\x01"s;  // sprmPJc
  const std::vector<std::string> Text = {"Left line", "Centred line", "Left line", "Left"};
  std::vector<uint32_t> E;
  for (const std::string& L : Text)
    E.push_back((E.empty() ? 0 : E.back()) + uint32_t(L.size()) + 1);
  for (const bool Wide : {false, true}) {
    SCOPED_TRACE(Wide ? "two bytes a character" : "one byte");
    TWordFile F;
    F.Wide[0] = Wide;
    F.Styles = Sheet({});
    for (const std::string& L : Text) F.Main += L + "\r";
    F.Runs.push_back({E.back(), ""});
    F.PapxPages = {{0, E[1], 0, {{E[0], 0, ""}, {E[1], 0, kCentred}}},
                   {E[1], E[3], E[0], {{E[1], 0, ""}, {E[2], 0, ""}, {E[3], 0, ""}}}};
    docparse::TDocParsed Doc(F.File());
    const std::vector<TkvDocItem*> Items = Doc.MainItems();
    std::vector<bool> Centred;
    for (TkvDocItem* I : Items)
      if (auto* P = dynamic_cast<TkvParagraph*>(I))
        Centred.push_back(P->GetFinalParagraphProperties() &&
                          P->GetFinalParagraphProperties()->GetHAlignment() == haCenter);
    EXPECT_EQ(Centred, (std::vector<bool>{false, true, false, false}));
    for (TkvDocItem* I : Items) delete I;
  }
}

// Pages of paragraph and character runs that count their positions in a stream of their
// own, as one writer leaves them: the text lies in two pieces of two bytes a character,
// the pages' positions run from past the text's end, with a gap between the two pieces,
// and no page lies in the range its bin table names. The runs format the text through the
// pieces in order: every paragraph keeps its alignment, and the bold word is bold, whole
// and alone, on either side of the pieces' boundary.
TEST(DocCharacterFormats, PagesApartFromTheirRangesFormatThroughThePieces) {
  const std::string kBold = "\x35\x08\x01"s;                               // sprmCFBold
  const std::string kRight = "\x61\x24\x02"s, kCentred = "\x61\x24\x01"s;  // sprmPJc
  const std::vector<std::string> Text = {"Right aligned title", "Centred heading",
                                         "Body text with a bold word inside", "Plain end"};
  std::vector<uint32_t> E;
  for (const std::string& L : Text)
    E.push_back((E.empty() ? 0 : E.back()) + uint32_t(L.size()) + 1);
  const uint32_t BoldAt = E[1] + uint32_t(Text[2].find("bold")), BoldEnd = BoldAt + 4;
  struct TCase {
    const char* Name;
    uint32_t Split;
  };
  // The second piece starts in the line before the bold word, or inside the bold word.
  const TCase Cases[] = {{"pieces meet before the bold word", E[1] + 3},
                         {"pieces meet inside the bold word", BoldAt + 2}};
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    TWordFile F;
    F.Wide[0] = F.Wide[1] = true;
    F.Split = C.Split;
    F.Gap = 40;
    F.PageShift[0] = 0x1000;
    F.PageShift[1] = 0x2C00;
    F.Styles = Sheet({});
    for (const std::string& L : Text) F.Main += L + "\r";
    // The runs, cut at the pieces' boundary as a writer cuts them.
    std::vector<std::pair<uint32_t, std::string>> Runs;
    for (const auto& [End, Sprms] : std::vector<std::pair<uint32_t, std::string>>{
             {BoldAt, ""}, {BoldEnd, kBold}, {E[3], ""}}) {
      const uint32_t From = Runs.empty() ? 0 : Runs.back().first;
      if (From < C.Split && C.Split < End) Runs.push_back({C.Split, Sprms});
      Runs.push_back({End, Sprms});
    }
    const size_t Half = Runs.size() / 2;
    F.ChpxPages = {
        {0, Runs[Half - 1].first, 0, {Runs.begin(), Runs.begin() + Half}},
        {Runs[Half - 1].first, E[3], Runs[Half - 1].first, {Runs.begin() + Half, Runs.end()}}};
    F.PapxPages = {{0, E[1], 0, {{E[0], 0, kRight}, {E[1], 0, kCentred}}},
                   {E[1], E[3], E[1], {{E[2], 0, ""}, {E[3], 0, ""}}}};
    docparse::TDocParsed Doc(F.File());
    const std::vector<std::string> Got = Doc.DescribeParagraphs([](const TkvParagraph& P) {
      const TkvParagraphProperties* PP = P.GetFinalParagraphProperties();
      std::string S = !PP                               ? "?"
                      : PP->GetHAlignment() == haRight  ? "right: "
                      : PP->GetHAlignment() == haCenter ? "centre: "
                                                        : "left: ";
      // Each stretch of bold text in brackets.
      bool InBold = false;
      for (TkvDocItem* It : P.Items())
        if (auto* R = dynamic_cast<TkvRun*>(It)) {
          const TkvRunProperties* RP = R->GetFinalRunProperties();
          const bool Bold = RP && RP->FontStyle.Contains(fsBold);
          for (TkvDocItem* T : R->Items())
            if (auto* X = dynamic_cast<TkvTextitem*>(T)) {
              if (Bold != InBold) S += Bold ? "[" : "]";
              InBold = Bold;
              for (char16_t Ch : X->ShownText())
                if (Ch >= 0x20 && Ch < 0x7F) S += char(Ch);
            }
        }
      return InBold ? S + "]" : S;
    });
    EXPECT_EQ(Got, (std::vector<std::string>{
                       "right: Right aligned title", "centre: Centred heading",
                       "left: Body text with a [bold] word inside", "left: Plain end"}));
  }
}

// The same lines in WordprocessingML, with the formats its reader gives the model.
std::string CharacterDocx() {
  const std::vector<std::pair<std::string, std::string>> L = {
      {"Plain first line", ""},
      {"Underlined line", "<w:u w:val=\"single\"/>"},
      {"Struck line", "<w:strike/>"},
      {"Plain last line", ""}};
  docxtest::TDocx D;
  for (const auto& [Text, RPr] : L)
    D.Body +=
        "<w:p><w:r><w:rPr><w:rFonts w:ascii=\"Times New Roman\" w:hAnsi=\"Times New "
        "Roman\"/><w:sz w:val=\"24\"/>" +
        RPr + "</w:rPr><w:t xml:space=\"preserve\">" + Text + "</w:t></w:r></w:p>";
  D.Body +=
      "<w:sectPr><w:pgSz w:w=\"12240\" w:h=\"15840\"/><w:pgMar w:top=\"1440\" w:right=\"1440\" "
      "w:bottom=\"1440\" w:left=\"1440\" w:header=\"720\" w:footer=\"720\"/></w:sectPr>";
  return D.Build();
}

// Every line of Lines() in a PDF of ours, each drawn with its own format and no other.
void ExpectEachFormatOnItsOwnLine(const TTempDir& Dir, const std::string& Pdf) {
  // Every line's text once, in order: the shaded copies of embossed and engraved text are
  // no text of their own.
  std::string Want;
  for (const TLine& L : Lines()) Want += L.Text == "Small caps line" ? "SMALL CAPS LINE" : L.Text;
  EXPECT_EQ(NoSpace(Capture(Tool("pdftotext") + " -f 1 -l 1 " + Quote(Pdf) + " -")), NoSpace(Want));
  const std::vector<TBox> Boxes = LineBoxes(Pdf);
  ASSERT_EQ(Boxes.size(), Lines().size());
  const TRaster Page = RenderPage(Pdf, 1, Dir.Path(), kDpi);
  ASSERT_FALSE(Page.Empty());
  for (size_t L = 0; L < Lines().size(); ++L) {
    SCOPED_TRACE(Lines()[L].Text + " (line " + std::to_string(L + 1) + ")");
    std::string Why;
    EXPECT_EQ(Classify(Rules(Page, Boxes[L]), Why), Lines()[L].Rules) << Why;
  }
  // Embossed and engraved words show: their ink is a good share of a plain line's, the dark
  // copy of embossed text below the glyphs and that of engraved text above them.
  const auto Plain = Ink(Page, Boxes[0], 200);
  const auto Embossed = Ink(Page, Boxes[4], 200), Engraved = Ink(Page, Boxes[5], 200);
  EXPECT_GT(Embossed.first, Plain.first / 4);
  EXPECT_GT(Engraved.first, Plain.first / 4);
  EXPECT_GT(Ink(Page, Boxes[4], 170).second, Ink(Page, Boxes[5], 170).second + 0.02);
  // 13 characters with 3 points more after each, and with a point (a pixel) less.
  const double Normal = Boxes[6].X1 - Boxes[6].X0;
  EXPECT_GT(Boxes[7].X1 - Boxes[7].X0, Normal + 13 * 3 * 0.8) << Normal;
  EXPECT_LT(Boxes[8].X1 - Boxes[8].X0, Normal - 13 * 0.75 * 0.8) << Normal;
  EXPECT_GT(Boxes[8].X1 - Boxes[8].X0, Normal - 13 * 0.75 * 1.3) << Normal;
}

TEST(DocCharacterFormats, EachFormatIsDrawnOnItsOwnLineOnly) {
  if (!HaveTool("pdftoppm") || !HaveTool("pdftotext")) GTEST_SKIP() << "poppler is missing";
  RegisterWordRoads();
  TTempDir Dir;
  const std::string File = CharacterFile().File();
  WriteFileBytes(Dir / "chars.doc", std::vector<uint8_t>(File.begin(), File.end()));
  TkvDocumentConverter Conv;
  ASSERT_TRUE(Conv.ConvertToFile(Dir / "chars.doc", ".pdf", Dir.Path(), "ours", "").has_value());
  ExpectEachFormatOnItsOwnLine(Dir, Dir / "ours.pdf");

  // The DOCX road: underline and strike-out on their own lines.
  std::ofstream(Dir / "chars.docx", std::ios::binary) << CharacterDocx();
  ASSERT_TRUE(Conv.ConvertToFile(Dir / "chars.docx", ".pdf", Dir.Path(), "docx", "").has_value());
  const std::string DocxPdf = Dir / "docx.pdf";
  const std::vector<TBox> DocxBoxes = LineBoxes(DocxPdf);
  ASSERT_EQ(DocxBoxes.size(), 4u);
  const TRaster DocxPage = RenderPage(DocxPdf, 1, Dir.Path(), kDpi);
  const TRules DocxWant[] = {rNone, rUnderline, rStrike, rNone};
  for (size_t L = 0; L < 4; ++L) {
    SCOPED_TRACE("DOCX line " + std::to_string(L + 1));
    std::string Why;
    EXPECT_EQ(Classify(Rules(DocxPage, DocxBoxes[L]), Why), DocxWant[L]) << Why;
  }
}

// The lines of Lines() in WordprocessingML, each with its format as Word writes it: the
// DOCX road draws every one on its own line, as the DOC road does.
TEST(DocCharacterFormats, DocxDrawsEachFormatOnItsOwnLineToo) {
  if (!HaveTool("pdftoppm") || !HaveTool("pdftotext")) GTEST_SKIP() << "poppler is missing";
  RegisterWordRoads();
  const char* RPr[] = {"",
                       "<w:u w:val=\"single\"/>",
                       "<w:strike/>",
                       "<w:dstrike/>",
                       "<w:emboss/><w:color w:val=\"FFFFFF\"/>",
                       "<w:imprint/><w:color w:val=\"FFFFFF\"/>",
                       "",
                       "<w:spacing w:val=\"60\"/>",
                       "<w:spacing w:val=\"-20\"/>",
                       "<w:caps/>",
                       ""};
  ASSERT_EQ(std::size(RPr), Lines().size());
  docxtest::TDocx D;
  for (size_t L = 0; L < Lines().size(); ++L)
    D.Body +=
        "<w:p><w:r><w:rPr><w:rFonts w:ascii=\"Times New Roman\" w:hAnsi=\"Times New "
        "Roman\"/><w:sz w:val=\"24\"/>"s +
        RPr[L] + "</w:rPr><w:t xml:space=\"preserve\">" + Lines()[L].Text + "</w:t></w:r></w:p>";
  D.Body +=
      "<w:sectPr><w:pgSz w:w=\"12240\" w:h=\"15840\"/><w:pgMar w:top=\"1440\" w:right=\"1440\" "
      "w:bottom=\"1440\" w:left=\"1440\" w:header=\"720\" w:footer=\"720\"/></w:sectPr>";
  TTempDir Dir;
  std::ofstream(Dir / "chars.docx", std::ios::binary) << D.Build();
  TkvDocumentConverter Conv;
  ASSERT_TRUE(Conv.ConvertToFile(Dir / "chars.docx", ".pdf", Dir.Path(), "docx", "").has_value());
  ExpectEachFormatOnItsOwnLine(Dir, Dir / "docx.pdf");
}

}  // namespace
}  // namespace vellumo::kvconv
