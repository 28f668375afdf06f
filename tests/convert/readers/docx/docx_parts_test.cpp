// The WordprocessingML readers on small parts written here: property readers, the body
// parser, styles, numbering, settings, sections with headers and footers, pictures.
#include <gtest/gtest.h>

#include <cstdint>

#include "DocxBuilder.h"
#include "DocxParsed.h"
#include "convert/readers/docx/kvDOCXDocumentHandler.h"
#include "convert/readers/docx/kvmDOCXParser.h"
#include "convert/readers/docx/kvDOCXSymbolFaces.h"
#include "platform/rtl/CodePages.h"

namespace vellumo::kvconv {
namespace {

using docxtest::TDocx;

// One element parsed from text (the w: and other prefixes need no declarations here).
struct TFragment {
  // The Doc member is declared below but is constructed before this body runs, so SetText always
  // has a document to fill. The text needs a single outer element, which is what Root() returns;
  // that is why the tests wrap their snippets in w:rPr, w:pPr and the like.
  explicit TFragment(const std::string& Xml) { Doc.SetText(Xml); }
  PXMLNode Root() const { return Doc.GetDocumentElement(); }
  TXMLDocument Doc;
};

// The helper objects in this file get this one pool by address and TParsed gets it by reference.
// It owns its borders through unique_ptr, and nothing here empties it, so a border it holds
// outlives the properties of a single test.
std::vector<std::unique_ptr<TkvBorder>> Pool;

// Each row wraps one child element in w:rPr and checks the same set of fields, so a row also
// proves that an element leaves the unrelated fields at their defaults.
TEST(DocxProperties, RunPropertiesTable) {
  TkvDocumentMediator M(nullptr);
  // The theme's minor Latin font has to be known before the table runs: the last row names no
  // face, only minorHAnsi, and gets Carlito from this entry.
  M.MinorFontGroup["latin"] = TkvThemeFont{"latin", "Carlito"};
  TkvDOCXHelperFunctions H(&Pool);
  struct TCase {
    const char* Xml;
    // Bold and BoldSet differ on purpose. A w:b with val 0 or false is not bold but still counts
    // as set, while a row without w:b has both false. Merging the two would lose the difference
    // between "turned off" and "not mentioned".
    bool Bold, BoldSet, Underline;
    // In points, from half-points, with a half going to the even neighbour: 21 gives 10.5 and
    // reads as 10, 23 gives 11.5 and reads as 12. A value with a unit such as 12pt is no number
    // here and leaves the size unset.
    int32_t Size;
    // Two hex digits a channel: 1F3864 is 31,56,100. A pair that is not hex counts as 0 without
    // spoiling the others, so FFZZ00 reads as 255,0,0. Rows without a colour expect black.
    const char* Color;  // "r,g,b" of the text colour
    const char* Font;
  } Cases[] = {
      {"<w:b/>", true, true, false, kUnset, "0,0,0", ""},
      {"<w:b w:val=\"0\"/>", false, true, false, kUnset, "0,0,0", ""},
      {"<w:b w:val=\"on\"/>", true, true, false, kUnset, "0,0,0", ""},
      {"<w:b w:val=\"false\"/>", false, true, false, kUnset, "0,0,0", ""},
      {"<w:sz w:val=\"21\"/>", false, false, false, 10, "0,0,0", ""},
      {"<w:sz w:val=\"23\"/>", false, false, false, 12, "0,0,0", ""},
      {"<w:sz w:val=\"12pt\"/>", false, false, false, kUnset, "0,0,0", ""},
      {"<w:color w:val=\"1F3864\"/>", false, false, false, kUnset, "31,56,100", ""},
      {"<w:color w:val=\"FFZZ00\"/>", false, false, false, kUnset, "255,0,0", ""},
      {"<w:u w:val=\"single\"/>", false, false, true, kUnset, "0,0,0", ""},
      {"<w:u w:val=\"none\"/>", false, false, false, kUnset, "0,0,0", ""},
      {"<w:rFonts w:ascii=\"Liberation Serif\" w:hAnsi=\"Liberation Serif\"/>", false, false, false,
       kUnset, "0,0,0", "Liberation Serif"},
      {"<w:rFonts w:asciiTheme=\"minorHAnsi\" w:hAnsiTheme=\"minorHAnsi\"/>", false, false, false,
       kUnset, "0,0,0", "Carlito"},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Xml);
    TFragment F(std::string("<w:rPr>") + C.Xml + "</w:rPr>");
    std::unique_ptr<TkvRunProperties> P = H.GetRunProperties(F.Root(), &M);
    ASSERT_NE(P, nullptr);
    EXPECT_EQ(P->FontStyle.Contains(fsBold), C.Bold);
    EXPECT_EQ(P->IsExplicitlySet(esvBold), C.BoldSet);
    EXPECT_EQ(P->FontStyle.Contains(fsUnderline), C.Underline);
    EXPECT_EQ(P->FontSize, C.Size);
    // The three channels are joined into one string so that a failure shows the whole colour, not
    // just the channel that differs.
    const TkvRGBColor& K = P->Brush->Color;
    EXPECT_EQ(std::to_string(K.Red) + "," + std::to_string(K.Green) + "," + std::to_string(K.Blue),
              C.Color);
    EXPECT_EQ(P->GetFontName(), C.Font);
  }
  // Highlights are named colours rather than hex; the green channel of darkGreen is expected at
  // 100. The name none is a valid value that must leave the flag off, which the second fragment
  // checks.
  TFragment Hl("<w:rPr><w:highlight w:val=\"darkGreen\"/></w:rPr>");
  auto P = H.GetRunProperties(Hl.Root(), &M);
  EXPECT_TRUE(P->IsHighLightColor);
  EXPECT_EQ(P->GetHighLightColor().Green, 100);
  TFragment None("<w:rPr><w:highlight w:val=\"none\"/></w:rPr>");
  EXPECT_FALSE(H.GetRunProperties(None.Root(), &M)->IsHighLightColor);
}

// Indents and spacing come out in pixels at 96 dpi, 15 twips to the pixel, while line spacing
// keeps the number of the file.
TEST(DocxProperties, ParagraphPropertiesTable) {
  TkvDOCXHelperFunctions H(&Pool);
  struct TCase {
    const char* Xml;
    // In the first row w:left wins over w:start: 360 / 15 = 24, where the 720 of w:start would
    // give 48. A before value of 240 gives 16. A length such as 1cm is not taken as twips and
    // leaves the field unset.
    int32_t Left, Before, Line;
    TkvSpacingRule Rule;
    // The values both and end map to justified and right. The row with w:bidi and start still
    // expects haLeft, so the direction does not flip the alignment at this stage.
    TkvHAlignment Align;
    bool PageBreak;
    // Three states: -1 when w:bidi is absent, 0 when it is turned off, 1 when it is on. The
    // initializer lets the rows that say nothing about direction leave the value out.
    int8_t BiDi = -1;
  } Cases[] = {
      {"<w:ind w:start=\"720\" w:left=\"360\"/>", 24, kUnset, kUnset, srAuto, haLeft, false},
      {"<w:ind w:left=\"1cm\"/>", kUnset, kUnset, kUnset, srAuto, haLeft, false},
      {"<w:spacing w:line=\"360\" w:lineRule=\"auto\"/>", kUnset, kUnset, 360, srAuto, haLeft,
       false},
      {"<w:spacing w:line=\"240\" w:lineRule=\"exact\"/>", kUnset, kUnset, 240, srExact, haLeft,
       false},
      // Spacing in lines does not replace the twips value.
      {"<w:spacing w:before=\"240\" w:beforeLines=\"100\"/>", kUnset, 16, kUnset, srAuto, haLeft,
       false},
      {"<w:jc w:val=\"both\"/>", kUnset, kUnset, kUnset, srAuto, haJustify, false},
      {"<w:jc w:val=\"end\"/>", kUnset, kUnset, kUnset, srAuto, haRight, false},
      {"<w:pageBreakBefore/>", kUnset, kUnset, kUnset, srAuto, haLeft, true},
      {"<w:pageBreakBefore w:val=\"on\"/>", kUnset, kUnset, kUnset, srAuto, haLeft, true},
      {"<w:pageBreakBefore w:val=\"0\"/>", kUnset, kUnset, kUnset, srAuto, haLeft, false},
      {"<w:bidi/>", kUnset, kUnset, kUnset, srAuto, haLeft, false, 1},
      {"<w:bidi w:val=\"1\"/><w:jc w:val=\"start\"/>", kUnset, kUnset, kUnset, srAuto, haLeft,
       false, 1},
      {"<w:bidi w:val=\"0\"/>", kUnset, kUnset, kUnset, srAuto, haLeft, false, 0},
      {"<w:bidi w:val=\"false\"/>", kUnset, kUnset, kUnset, srAuto, haLeft, false, 0},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Xml);
    TFragment F(std::string("<w:pPr>") + C.Xml + "</w:pPr>");
    // No mediator is passed: none of these properties looks anything up in the document, unlike
    // the theme fonts of the run properties.
    auto P = H.GetParagraphProperties(F.Root(), nullptr);
    EXPECT_EQ(P->LeftIndent, C.Left);
    EXPECT_EQ(P->SpaceBefore, C.Before);
    EXPECT_EQ(P->LineSpacing, C.Line);
    EXPECT_EQ(P->LineSpacingRule, C.Rule);
    EXPECT_EQ(P->GetHAlignment(), C.Align);
    EXPECT_EQ(P->PageBreakBefore, C.PageBreak);
    EXPECT_EQ(P->BiDi, C.BiDi);
  }
  // Numbering and tabs sit in nested elements and a list, so they are checked apart from the
  // table. The tab position is converted like an indent, 1440 / 15 = 96, and the kind right is
  // stored as the end stop.
  TFragment N(
      "<w:pPr><w:numPr><w:ilvl w:val=\"1\"/><w:numId w:val=\"7\"/></w:numPr>"
      "<w:tabs><w:tab w:val=\"right\" w:pos=\"1440\" w:leader=\"dot\"/></w:tabs></w:pPr>");
  auto P = H.GetParagraphProperties(N.Root(), nullptr);
  EXPECT_EQ(P->NumberLevel, 1);
  EXPECT_EQ(P->NumberID, 7);
  ASSERT_EQ(P->GetTabs().size(), 1u);
  EXPECT_EQ(P->GetTabs()[0]->Position, 96);
  EXPECT_EQ(P->GetTabs()[0]->TabStopValue, tsvEnd);
  EXPECT_EQ(P->GetTabs()[0]->LeadingChar, tscDot);
}

// Numbers at and past the ends of their schema types: lengths in twips are signed 32-bit
// numbers, so a larger value reads as the largest valid one (about 143 million pixels) rather
// than as a length the layout cannot add to; counts keep the 32-bit range.
TEST(DocxProperties, ExtremeNumbersKeepTheirSchemaRange) {
  TkvDOCXHelperFunctions H(&Pool);
  struct TCase {
    const char* Value;
    // Clamped to 32 bits first, then divided by 15 and rounded to the nearest pixel: 999999999 /
    // 15 = 66666666.6 gives 66666667, and -2147483648 / 15 = -143165576.53 gives -143165577. That
    // is why the two ends differ by one.
    int32_t Pixels;  // the length in pixels
    int32_t Number;  // the number as a 32-bit count
  } Cases[] = {
      {"2147483647", 143165576, INT32_MAX},
      {"999999999", 66666667, 999999999},
      {"0", 0, 0},
      {"-999999999", -66666667, -999999999},
      {"-2147483647", -143165576, -INT32_MAX},
      {"-2147483648", -143165577, INT32_MIN},
      {"99999999999999", 143165576, INT32_MAX},
      {"-99999999999999", -143165577, INT32_MIN},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Value);
    const std::string V = std::string("\"") + C.Value + "\"";
    // The same value goes into five lengths and two plain numbers at once, so one row covers both
    // readings of it.
    TFragment F("<w:pPr><w:ind w:left=" + V + " w:right=" + V + " w:firstLine=" + V +
                "/><w:spacing w:before=" + V + " w:after=" + V + " w:line=" + V +
                "/><w:numPr><w:ilvl w:val=" + V + "/></w:numPr></w:pPr>");
    auto P = H.GetParagraphProperties(F.Root(), nullptr);
    for (int32_t Got : {P->LeftIndent, P->RightIndent, P->FirstLineIndent, P->SpaceBefore,
                        P->SpaceAfter})
      EXPECT_EQ(Got, C.Pixels);
    // Line spacing and list level are not converted to pixels, so they show the clamped number
    // itself: 99999999999999 becomes INT32_MAX.
    EXPECT_EQ(P->LineSpacing, C.Number);
    EXPECT_EQ(P->NumberLevel, C.Number);
  }
}

TEST(DocxProperties, BordersCellsRowsAndTables) {
  TkvDOCXHelperFunctions H(&Pool);
  // Border sizes are in eighths of a point: 4 is 0.5 and gives 1, 12 is 1.5 and gives 2, 24 gives
  // 3. The style none gives 0 whatever the size, and a size that is no number gives 0 as well.
  for (const auto& [Xml, Width] :
       // Whole points, rounded up, as the DOC reader gives them.
       std::vector<std::pair<const char*, int32_t>>{{"<w:top w:val=\"single\" w:sz=\"4\"/>", 1},
                                                    {"<w:top w:val=\"single\" w:sz=\"6\"/>", 1},
                                                    {"<w:top w:val=\"single\" w:sz=\"12\"/>", 2},
                                                    {"<w:top w:val=\"single\" w:sz=\"24\"/>", 3},
                                                    {"<w:top w:val=\"none\" w:sz=\"24\"/>", 0},
                                                    {"<w:top w:val=\"single\" w:sz=\"x\"/>", 0}}) {
    TFragment F(Xml);
    EXPECT_EQ(H.GetBorder(F.Root())->BorderWidth, Width) << Xml;
  }
  struct TCell {
    const char* Xml;
    // The unit depends on Type. Twips become pixels, 2880 / 15 = 192. Percentages stay in
    // fiftieths of a percent, so a bare 50 is kept as 50 while 50% becomes 50 * 50 = 2500. Text
    // that is no number gives 0 but keeps its type.
    int32_t Width;
    TkvWidthType Type;
  } Cells[] = {
      {"<w:tcW w:w=\"50\" w:type=\"pct\"/>", 50, wtPercent},
      {"<w:tcW w:w=\"2880\" w:type=\"dxa\"/>", 192, wtUnits},
      {"<w:tcW w:w=\"50%\" w:type=\"pct\"/>", 2500, wtPercent},
      {"<w:tcW w:w=\"wide\" w:type=\"dxa\"/>", 0, wtUnits},
  };
  for (const TCell& C : Cells) {
    // The fit-text and merge elements go into each cell to show that a bad width does not stop the
    // elements after it from being read. A w:vMerge without a value means that the cell continues
    // the one above.
    TFragment F(std::string("<w:tcPr>") + C.Xml +
                "<w:tcFitText w:val=\"on\"/><w:vMerge/></w:tcPr>");
    auto P = H.GetCellProperties(F.Root());
    EXPECT_EQ(P->Width, C.Width) << C.Xml;
    EXPECT_EQ(P->WidthType, C.Type) << C.Xml;
    EXPECT_TRUE(P->FitWidth);
    EXPECT_EQ(P->VMergeCells, mcoContinue);
  }
  TFragment Row(
      "<w:trPr><w:trHeight w:val=\"400\"/><w:tblHeader/><w:gridBefore w:val=\"x\"/></w:trPr>");
  auto R = H.GetRowProperties(Row.Root());
  // Unlike the paragraph lengths the height stays in twips. Without a w:hRule it is a minimum, not
  // an exact height.
  EXPECT_EQ(R->Height, 400);
  EXPECT_EQ(R->HeightSpacingRule, srAtleast);
  EXPECT_TRUE(R->IsHeader);
  // A count that is no number falls back to 0, so the row starts in the first grid column.
  EXPECT_EQ(R->GridBefore, 0);
  TFragment Tbl(
      "<w:tblPr><w:tblW w:w=\"5000\" w:type=\"pct\"/><w:tblLook w:noHBand=\"0\" w:firstRow=\"1\"/>"
      "<w:tblBorders><w:top w:val=\"single\" w:sz=\"8\"/><w:top w:val=\"single\" w:sz=\"16\"/>"
      "</w:tblBorders><w:tblInd w:w=\"12%\"/></w:tblPr>");
  auto T = H.GetTableProperties(Tbl.Root());
  EXPECT_EQ(T->TableWidth, 5000);
  EXPECT_EQ(T->WidthType, wtPercent);
  // The attribute is negative: noHBand set to 0 means that the bands are wanted. It switches on
  // both the odd and the even banding flag.
  EXPECT_TRUE(T->Look[trBandedRows]);
  EXPECT_TRUE(T->Look[trEvenRowBanding]);
  EXPECT_TRUE(T->Look[trFirstRow]);
  // A side given twice keeps the later border instead of failing the table.
  ASSERT_NE(T->borders[TkvBorderType::Top], nullptr);
  EXPECT_EQ(T->borders[TkvBorderType::Top]->BorderWidth, 2);
  // An indent given as a percentage is not read as a length and stays 0.
  EXPECT_EQ(T->Indent, 0);
}

// ---------------------------------------------------------------- through the package

struct TLoaded {
  // The package is built and read in memory, with no file on disk. The stream ends with this
  // constructor, so what the tests look at later, layout and picture bytes included, has to come
  // from what the handler keeps.
  explicit TLoaded(const TDocx& D) : H(nullptr) {
    TMemoryStream M;
    M.WriteString(D.Build());
    H.LoadDocument(M);
  }
  // Uses at(), so a missing section fails the running test with an exception instead of reading
  // past the end.
  TkvSection& Section(size_t I) { return *H.Sections().at(I); }
  // The body items of all sections in order.
  std::vector<TkvDocItem*> Body() {
    // Holds plain pointers into the handler's sections. The list is built anew on each call, and
    // its items are valid only while this TLoaded lives.
    std::vector<TkvDocItem*> R;
    for (auto& S : H.Sections())
      for (TkvDocItem* I : S->Items()) R.push_back(I);
    return R;
  }
  // Counts across section boundaries and tables. Gives null when the item is not a paragraph and
  // throws when the index is past the end.
  TkvParagraph* Para(size_t I) { return dynamic_cast<TkvParagraph*>(Body().at(I)); }
  TkvDOCXDocumentHandler H;
};

// The body as the parsers give it, with this file's border pool.
struct TParsed : docxparse::TParsedBody {
  // Stops before sections and layout: the tests read the parser's Items and Mediator directly,
  // which shows the item tree before the document handler works on it.
  explicit TParsed(const TDocx& D) : TParsedBody(D, Pool) {}
};

// A compact picture of a paragraph's items: T'text' B<type> F<code>[result] R{...} P{...}
std::string Shape(TkvDocItem* I) {
  // The leaf kinds are tried before the composite test further down, so a field or picture prints
  // in its short form and its contents are not walked.
  if (auto* T = dynamic_cast<TkvTextitem*>(I)) return "T'" + WideToUtf8(T->Text) + "'";
  // The break type prints as its number. In the expected strings below, B0 is a column break, B1 a
  // page break, B3 a line break (w:br without a type, or w:cr) and B4 a tab.
  if (auto* B = dynamic_cast<TkvBreak*>(I)) return "B" + std::to_string(B->BreakType);
  if (auto* F = dynamic_cast<TkvField*>(I)) {
    // Only the instruction is printed, without the cached result, so a page number field shows as
    // F<PAGE> whatever number the file holds. A field without a code is a bare F.
    std::string S = "F";
    if (F->FieldCode) S += "<" + WideToUtf8(F->FieldCode->Instruction) + ">";
    return S;
  }
  if (dynamic_cast<TkvWordImage*>(I)) return "IMG";
  // An item that is neither run nor paragraph shows as a question mark, so an unexpected kind
  // turns up as a mismatch instead of vanishing from the string.
  std::string Prefix = dynamic_cast<TkvRun*>(I) ? "R" : dynamic_cast<TkvParagraph*>(I) ? "P" : "?";
  auto* C = dynamic_cast<TkvCompositeDocItem*>(I);
  if (!C) return Prefix;
  std::string S = Prefix + "{";
  for (TkvDocItem* K : C->Items()) S += Shape(K) + " ";
  // Drops the separator after the last child. An empty run has no child and ends in its brace, so
  // it stays R{}, which the deleted-text case relies on.
  if (S.back() == ' ') S.pop_back();
  return S + "}";
}

std::string WRun(const std::string& Inner) { return "<w:r>" + Inner + "</w:r>"; }
// The text goes into the XML unescaped, so a caller has to write entities itself. No xml:space is
// set either, yet the field case expects the blank in "Page " to survive.
std::string Text(const std::string& T) { return WRun("<w:t>" + T + "</w:t>"); }
// Type is begin, separate or end. A complex field is a series of separate runs: begin, the
// instruction, separate, the cached result, end.
std::string Fld(const std::string& Type) {
  return WRun("<w:fldChar w:fldCharType=\"" + Type + "\"/>");
}

TEST(DocxBody, ParagraphContentTable) {
  struct TCase {
    // Xml is the content of a single w:p and Shape the string the function of that name must give.
    // Items are not always one per source run: the row with a run of only a space between two
    // others expects one run, T'a  b', and the w:del row expects its run to remain but empty.
    std::string Xml, Shape;
  } Cases[] = {
      {Text("a") + "<w:hyperlink r:id=\"x\">" + Text("b") + Text("c") + "</w:hyperlink>",
       "P{R{T'a'} R{T'b'} R{T'c'}}"},  // the model takes a nested paragraph's items over
      {"<w:hyperlink>" + Text("b") + "</w:hyperlink>", "P{R{T'b'}}"},
      {WRun("<w:t>x</w:t><w:tab/><w:t>y</w:t>"), "P{R{T'x' B4 T'y'}}"},
      {WRun("<w:br w:type=\"page\"/><w:br/><w:br w:type=\"column\"/><w:cr/>"), "P{R{B1 B3 B0 B3}}"},
      {WRun("<w:t>a</w:t><w:noBreakHyphen/><w:softHyphen/><w:sym w:font=\"Symbol\" "
            "w:char=\"F0B7\"/>"),
       "P{R{T'a' T'\xE2\x80\x91' T'\xC2\xAD' T'\xE2\x80\xA2'}}"},
      // Webdings symbols as the characters the face shows: a heavy check mark (U+2714), a
      // desert (U+1F3DC, two UTF-16 units) also at its bare code, a code without an
      // equivalent as it stands.
      {WRun("<w:sym w:font=\"Webdings\" w:char=\"F061\"/><w:sym w:font=\"webdings\" "
            "w:char=\"F045\"/><w:sym w:font=\"Webdings\" w:char=\"45\"/><w:sym "
            "w:font=\"Webdings\" w:char=\"F07C\"/>"),
       "P{R{T'\xE2\x9C\x94' T'\xF0\x9F\x8F\x9C' T'\xF0\x9F\x8F\x9C' T'|'}}"},
      // A run that holds text beside a (here empty) picture keeps its text.
      {WRun("<w:t>a</w:t><w:sym w:font=\"Symbol\" w:char=\"F0B7\"/><w:pict></w:pict>") +
           WRun("<w:pict></w:pict><w:t>b</w:t>"),
       "P{R{T'a' T'\xE2\x80\xA2'} R{T'b'}}"},
      {WRun("<w:t xml:space=\"preserve\">a </w:t>") + WRun("<w:t xml:space=\"preserve\"> </w:t>") +
           Text("b"),
       "P{R{T'a  b'}}"},
      {WRun("<w:t>&lt;&#233;&amp;</w:t>"), "P{R{T'<\xC3\xA9&'}}"},
      // A complex field: its result run is the field's, not the paragraph's.
      {Text("Page ") + Fld("begin") + WRun("<w:instrText> PAGE </w:instrText>") + Fld("separate") +
           Text("1") + Fld("end") + Text(" end"),
       "P{R{T'Page '} F<PAGE> R{T' end'}}"},
      // A table of contents leaves its cached entries as plain runs.
      {Fld("begin") + WRun("<w:instrText>TOC \\o</w:instrText>") + Fld("separate") + Text("Entry") +
           Fld("end"),
       "P{R{T'Entry'}}"},
      // A field whose end lies in another paragraph ends with this one.
      {Text("a") + Fld("begin") + WRun("<w:instrText>PAGE</w:instrText>"), "P{R{T'a'}}"},
      {Text("a") + Fld("separate") + Text("b") + Fld("end"), "P{R{T'a'} R{T'b'}}"},
      {"<w:fldSimple w:instr=\"NUMPAGES\">" + Text("9") + "</w:fldSimple>", "P{F<NUMPAGES>}"},
      {"<mc:AlternateContent><mc:Choice Requires=\"x\">" + Text("choice") +
           "</mc:Choice><mc:Fallback>" + Text("fallback") + "</mc:Fallback></mc:AlternateContent>",
       "P{R{T'choice'}}"},
      {"<mc:AlternateContent><mc:Choice/><mc:Fallback>" + Text("fallback") +
           "</mc:Fallback></mc:AlternateContent>",
       "P{R{T'fallback'}}"},
      {"<w:bookmarkStart w:id=\"0\"/>" + Text("x") + "<w:proofErr/><w:del>" +
           WRun("<w:delText>gone</w:delText>") + "</w:del>",
       "P{R{T'x'} R{}}"},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Xml);
    TDocx D;
    D.Body = "<w:p>" + C.Xml + "</w:p>";
    TParsed L(D);
    // One w:p has to give exactly one body item, even where a field is left open or a hyperlink is
    // nested in it.
    ASSERT_EQ(L.Items.size(), 1u);
    EXPECT_EQ(Shape(L.Items[0].get()), C.Shape);
    // The same document lays out.
    TLoaded Laid(D);
    EXPECT_GE(Laid.H.GetPageCount(), 1);
  }
}

TEST(DocxBody, TextSetInAMissingWebdingsFaceShowsItsPictograms) {
  // The expected pictographs hold only where the face is absent. The w:sym cases of the table
  // above have no such condition and are expected on any machine.
  if (WebdingsFaceInstalled()) GTEST_SKIP() << "a Webdings face is installed";
  // Word draws "ab" set in Webdings as a check mark and a bicycle; text in another face and
  // characters without an equivalent stay as they are.
  const struct {
    std::string Run, Shape;
  } Cases[] = {
      {WRun("<w:rPr><w:rFonts w:ascii=\"Webdings\" w:hAnsi=\"Webdings\"/></w:rPr>"
            "<w:t xml:space=\"preserve\">ab \xE2\x82\xAC</w:t>"),
       "P{R{T'\xE2\x9C\x94\xF0\x9F\x9A\xB2 \xE2\x82\xAC'}}"},
      {WRun("<w:rPr><w:rFonts w:ascii=\"Arial\"/></w:rPr><w:t>ab</w:t>"), "P{R{T'ab'}}"},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Run);
    TDocx D;
    D.Body = "<w:p>" + C.Run + "</w:p>";
    TParsed L(D);
    ASSERT_EQ(L.Items.size(), 1u);
    EXPECT_EQ(Shape(L.Items[0].get()), C.Shape);
  }
}

// The first w:sectPr sits in the properties of the paragraph "one" and so closes the first section
// there: the table and "one" belong to section 0, "two" to section 1, which takes the w:sectPr at
// the end of the body.
TEST(DocxBody, TablesSectionsAndSettings) {
  TDocx D;
  const std::string Cell = "<w:tc><w:tcPr><w:tcW w:w=\"1500\" w:type=\"dxa\"/></w:tcPr><w:p>" +
                           Text("c") + "</w:p></w:tc>";
  D.Body = "<w:tbl><w:tr>" + Cell + Cell + "</w:tr><w:tr><w:trPr><w:tblHeader/></w:trPr>" + Cell +
           "<w:tc><w:tbl><w:tr>" + Cell + "</w:tr></w:tbl><w:p/></w:tc></w:tr></w:tbl>" +
           "<w:p><w:pPr><w:sectPr><w:pgSz w:w=\"12240\" w:h=\"15840\"/>"
           "<w:pgMar w:left=\"1440\" w:right=\"1440\" w:top=\"1440\" w:bottom=\"1440\"/>"
           "<w:cols w:num=\"2\" w:space=\"720\"/><w:titlePg w:val=\"on\"/></w:sectPr></w:pPr>" +
           Text("one") + "</w:p><w:p>" + Text("two") + "</w:p>" +
           "<w:sectPr><w:pgSz w:w=\"15840\" w:h=\"12240\" w:orient=\"landscape\"/>"
           "<w:pgMar w:left=\"1cm\" w:top=\"720\"/><w:cols w:num=\"2\" w:equalWidth=\"0\">"
           "<w:col w:w=\"2880\" w:space=\"360\"/><w:col w:w=\"4320\" "
           "w:space=\"0\"/></w:cols></w:sectPr>";
  D.Settings = "<w:defaultTabStop w:val=\"720\"/><w:evenAndOddHeaders w:val=\"1\"/>";
  TLoaded L(D);
  ASSERT_EQ(L.H.Sections().size(), 2u);
  auto* T = dynamic_cast<TkvTable*>(L.Body().at(0));
  ASSERT_NE(T, nullptr);
  ASSERT_EQ(T->Rows.size(), 2u);
  // The table has no w:tblGrid, so the grid comes from the cell widths: 1500 / 15 = 100 for each
  // column. The last cell of the second row gives no width and still falls into the second column.
  EXPECT_EQ(T->GridColumnWidths, (std::vector<int32_t>{100, 100}));
  // Row numbers start at 0, so this is the second row, the one that carries w:tblHeader.
  EXPECT_EQ(T->HeaderRowIndices, std::vector<int32_t>{1});
  ASSERT_EQ(T->Rows[1]->Cells.size(), 2u);
  // The nested table and the empty paragraph after it, in file order.
  ASSERT_EQ(T->Rows[1]->Cells[1]->DocItems.size(), 2u);
  EXPECT_NE(dynamic_cast<TkvTable*>(T->Rows[1]->Cells[1]->DocItems[0]), nullptr);
  TkvSection& A = L.Section(0);
  EXPECT_EQ(A.PageWidth, 816);
  EXPECT_TRUE(A.IsTitlePage);
  ASSERT_EQ(A.Columns.size(), 2u);
  // Equal columns are worked out from the page: 12240 / 15 = 816 wide, less two margins of 96
  // leaves 624, less the gap of 48 leaves 576, and half of that is 288. The last column has no gap
  // after it.
  EXPECT_EQ(A.Columns[0]->Width, 288);
  EXPECT_EQ(A.Columns[0]->space, 48);
  EXPECT_EQ(A.Columns[1]->space, 0);
  TkvSection& B = L.Section(1);
  EXPECT_EQ(B.Orientation, oLandscape);
  EXPECT_EQ(B.PageWidth, 1056);
  EXPECT_EQ(B.PageMargin->Top, 48);
  EXPECT_EQ(B.PageMargin->Left, 96);  // "1cm" is no number of twips: the default stays
  ASSERT_EQ(B.Columns.size(), 2u);
  // With equalWidth off the widths come from the w:col elements, 2880 / 15 = 192 and 4320 / 15 =
  // 288, and are not derived from the page width.
  EXPECT_EQ(B.Columns[0]->Width, 192);
  EXPECT_EQ(B.Columns[1]->Width, 288);
  EXPECT_EQ(L.H.Mediator()->DefaultTabStop, 48);
  EXPECT_TRUE(L.H.Mediator()->EvenOddHeaders);
  EXPECT_GE(L.H.GetPageCount(), 2);
}

// The body and the header both call their picture rIdImg, but relationship ids count only within
// their own part. Mixing them up would show the body's picture in the header.
TEST(DocxBody, HeadersUseTheirOwnPictures) {
  const std::string Img = "image";
  auto Drawing = [](const std::string& Id) {
    return WRun(
        "<w:drawing><wp:inline><wp:extent cx=\"1828800\" cy=\"914400\"/><a:graphic><a:graphicData>"
        "<pic:pic><pic:blipFill><a:blip r:embed=\"" +
        Id + "\"/></pic:blipFill></pic:pic></a:graphicData></a:graphic></wp:inline></w:drawing>");
  };
  TDocx D;
  D.Body = "<w:p>" + Drawing("rIdImg") +
           "</w:p><w:sectPr><w:headerReference w:type=\"default\" "
           "r:id=\"rIdH\"/><w:footerReference w:type=\"default\" r:id=\"rIdF\"/></w:sectPr>";
  D.Parts = {
      {"rIdImg", Img, "media/body.png", "BODYPNG"},
      {"rIdH", "header", "header1.xml",
       "<w:hdr " + docxtest::W + "><w:p>" + Text("Head") + Drawing("rIdImg") + "</w:p></w:hdr>"},
      {"rIdF", "footer", "footer1.xml",
       "<w:ftr " + docxtest::W + "><w:p>" + Text("Foot") + "</w:p><w:p>" + Text("2") +
           "</w:p></w:ftr>"}};
  // This picture is added as a bare file, apart from the related parts above; the header reaches
  // it through its own relationships.
  D.Media = {{"word/media/head.png", "HEADPNG"}};
  // The target is resolved from the folder of the header part: word/ with ../word/media/head.png
  // leads back to word/media/head.png.
  D.PartRels = {
      {"word/_rels/header1.xml.rels",
       "<Relationships><Relationship Id=\"rIdImg\" Type=\"" + docxrel::Base +
           "/officeDocument/2006/relationships/image\" Target=\"../word/media/head.png\"/>"
           "</Relationships>"}};
  TLoaded L(D);
  TkvSection& S = L.Section(0);
  ASSERT_EQ(S.DefaultPageHeader->elements.size(), 1u);
  EXPECT_EQ(S.DefaultPageFooter->elements.size(), 2u);
  auto Bytes = [&](const std::string& Name) -> std::string {
    TkvResource* R = L.H.Mediator()->ResourceCollection->GetResource(Name);
    // A missing resource gives a word that matches neither picture, so the comparison fails with a
    // readable message instead of a null access.
    if (!R || !R->GetResourceStream()) return "none";
    TStream& M = *R->GetResourceStream();
    // Reading goes on from the current position, which an earlier reader may have moved, so the
    // stream is rewound to get the whole picture.
    M.SetPosition(0);
    return ReadStreamRest(M);
  };
  EXPECT_EQ(Bytes("rIdImg"), "BODYPNG");
  // Pictures of other parts are stored under the part's path, a comma and the id, while those of
  // the main document use the bare id. That keeps the two rIdImg entries apart.
  EXPECT_EQ(Bytes("word/header1.xml,rIdImg"), "HEADPNG");
  auto* Img0 = dynamic_cast<TkvWordImage*>(L.Para(0)->GetItem(0));
  ASSERT_NE(Img0, nullptr);
  // The size comes from wp:extent, at 9525 EMU to the pixel: 1828800 / 9525 = 192. The picture
  // bytes here are no real image, so they could not supply one.
  EXPECT_EQ(Img0->GetWidth(), 192);
  EXPECT_EQ(Img0->GetHeight(), 96);
  EXPECT_TRUE(Img0->IsInLine);
}

TEST(DocxBody, FloatingDrawingsAndVmlPictures) {
  TDocx D;
  const std::string Anchor =
      "<w:drawing><wp:anchor behindDoc=\"1\" distL=\"91440\" relativeHeight=\"7\">"
      "<wp:positionH relativeFrom=\"column\"><wp:posOffset>914400</wp:posOffset></wp:positionH>"
      "<wp:positionV relativeFrom=\"page\"><wp:align>center</wp:align></wp:positionV>"
      "<wp:extent cx=\"914400\" cy=\"457200\"/><wp:wrapSquare wrapText=\"left\"/>"
      "<a:graphic><a:graphicData><pic:pic><pic:blipFill><a:blip r:embed=\"rIdImg\"/>"
      "</pic:blipFill></pic:pic></a:graphicData></a:graphic></wp:anchor></w:drawing>";
  const std::string Vml =
      "<w:pict><v:shape style=\"width:415.5pt;height:1in\"><v:imagedata "
      "r:id=\"rIdImg\"/></v:shape></w:pict>";
  D.Body = "<w:p>" + WRun(Anchor) + WRun(Vml) + "</w:p>";
  D.Parts = {{"rIdImg", "image", "media/a.png", "PNGDATA"}};
  TParsed L(D);
  ASSERT_EQ(L.Items.size(), 1u);
  auto* P = dynamic_cast<TkvParagraph*>(L.Items[0].get());
  ASSERT_NE(P, nullptr);
  // Both pictures stand directly in the paragraph, although the XML wraps each in a run.
  ASSERT_EQ(P->GetCount(), 2);
  auto* A = dynamic_cast<TkvWordImage*>(P->GetItem(0));
  ASSERT_NE(A, nullptr);
  EXPECT_FALSE(A->IsInLine);
  EXPECT_TRUE(A->BehindDoc);
  // Rounded to the nearest pixel: 91440 / 9525 = 9.6 gives 10.
  EXPECT_EQ(A->DistL, 10);
  EXPECT_EQ(static_cast<TkvDrawingPlacement*>(A)->ZOrder, 7);
  EXPECT_EQ(A->HRelativePosition, hrpColumn);
  EXPECT_EQ(A->PositionX, 96);
  // Offset and alignment are alternatives for each axis. The horizontal one has an offset of
  // 914400 / 9525 = 96 and so no alignment; the vertical one is centred on the page.
  EXPECT_EQ(A->HAlignment, dhaNoAlignment);
  EXPECT_EQ(A->VRelativePosition, vrpPage);
  EXPECT_EQ(A->VAlignment, dvaCenter);
  EXPECT_EQ(A->GetWidth(), 96);
  EXPECT_EQ(A->GetHeight(), 48);
  ASSERT_NE(dynamic_cast<TkvWrapSquare*>(A->Wrap.get()), nullptr);
  EXPECT_EQ(A->Wrap->WrapText, wtLeft);
  // A VML picture of the main document gets its picture; its style lengths carry units.
  auto* V = dynamic_cast<TkvWordImage*>(P->GetItem(1));
  ASSERT_NE(V, nullptr);
  EXPECT_TRUE(V->IsInLine);
  // Points go to pixels by 96 / 72: 415.5 * 4 / 3 = 554. The height of 1in gives 96.
  EXPECT_EQ(V->GetWidth(), 554);
  EXPECT_EQ(V->GetHeight(), 96);
  TStream* S = V->ImageStream();
  ASSERT_NE(S, nullptr);
  EXPECT_EQ(S->GetSize(), 7);
  EXPECT_EQ(L.Mediator.ResourceCollection->GetEnumerator().size(), 1u);  // one resource, named once
}

TEST(DocxStyles, StylesNumberingAndProperties) {
  TDocx D;
  // The first style has a name but no styleId and is still found as Normal. The type linked is not
  // one the reader keeps, so L must be absent.
  D.Styles =
      "<w:docDefaults><w:rPrDefault><w:rPr><w:sz "
      "w:val=\"22\"/></w:rPr></w:rPrDefault></w:docDefaults>"
      "<w:style w:type=\"paragraph\"><w:name w:val=\"Normal\"/></w:style>"
      "<w:style w:type=\"linked\" w:styleId=\"L\"/>"
      "<w:style w:type=\"table\" w:styleId=\"Grid\"><w:tblStylePr w:type=\"firstRow\"><w:rPr><w:b/>"
      "</w:rPr></w:tblStylePr><w:tblStylePr w:type=\"band1Horz\"/></w:style>";
  // The abstract number 3 appears twice, the second time empty; the checks below expect the levels
  // of the first to survive. Number 7 overrides only the start of level 0.
  D.Numbering =
      "<w:abstractNum w:abstractNumId=\"3\"><w:lvl w:ilvl=\"0\"><w:start w:val=\"1\"/>"
      "<w:numFmt w:val=\"ordinal\"/><w:lvlText w:val=\"%1.\"/></w:lvl>"
      "<w:lvl w:ilvl=\"1\"><w:numFmt w:val=\"bullet\"/><w:lvlText w:val=\"&#xF0B7;\"/></w:lvl>"
      "</w:abstractNum><w:abstractNum w:abstractNumId=\"3\"/>"
      "<w:num w:numId=\"7\"><w:abstractNumId w:val=\"3\"/><w:lvlOverride w:ilvl=\"0\">"
      "<w:startOverride w:val=\"5\"/></w:lvlOverride></w:num>"
      "<w:num w:numId=\"8\"><w:abstractNumId w:val=\"99\"/></w:num>";
  D.Core =
      "<dc:title>My Title</dc:title><dcterms:created>2024-01-02T03:04:05Z</dcterms:created>"
      "<dc:creator>Ann</dc:creator>";
  D.Body = "<w:p>" + Text("x") + "</w:p>";
  TLoaded L(D);
  TkvDocumentMediator& M = *L.H.Mediator();
  EXPECT_TRUE(M.WordStyles->StyleExists("Normal"));
  EXPECT_FALSE(M.WordStyles->StyleExists("L"));
  auto* Grid = dynamic_cast<TkvTableStyle*>(M.WordStyles->Find("Grid"));
  ASSERT_NE(Grid, nullptr);
  EXPECT_EQ(Grid->ConditionalStyles.size(), 2u);
  EXPECT_TRUE(Grid->ConditionalStyles.count(trFirstRow));
  EXPECT_TRUE(Grid->ConditionalStyles.count(trBandedRows));
  ASSERT_NE(M.WordStyles->DocDefaultRunProperty, nullptr);
  // Half-points again: 22 gives 11 points.
  EXPECT_EQ(M.WordStyles->DocDefaultRunProperty->FontSize, 11);
  ASSERT_TRUE(M.AbstractNumbers.count(3));
  TkvNumberLevel* A0 = M.AbstractNumbers[3]->GetNumberingLevel(0);
  ASSERT_NE(A0, nullptr);
  EXPECT_EQ(A0->NumberFormat, nfOrdinal);
  EXPECT_EQ(A0->LevelText, u"%1.");
  // Still 1 although number 7 starts at 5: the override belongs to the concrete number and must
  // not write through to the shared definition, or other lists built on it would start at 5 too.
  EXPECT_EQ(A0->StartValue, 1);
  // A private-use bullet that no face is named for still shows as a bullet.
  EXPECT_EQ(M.AbstractNumbers[3]->GetNumberingLevel(1)->LevelText, u"\u2022");
  ASSERT_TRUE(M.ConcreteNumbers.count(7));
  EXPECT_EQ(M.ConcreteNumbers[7]->GetNumberingLevel(0)->StartValue, 5);
  EXPECT_FALSE(M.ConcreteNumbers.count(8));  // its definition is missing
  ASSERT_NE(L.H.DocumentInfo(), nullptr);
  EXPECT_EQ(L.H.DocumentInfo()->Title, u"My Title");
  // The date is kept as the text of the file, with no parsing or time zone conversion.
  EXPECT_EQ(L.H.DocumentInfo()->Created, u"2024-01-02T03:04:05Z");
  EXPECT_EQ(L.H.DocumentInfo()->Creator, u"Ann");
}

}  // namespace
}  // namespace vellumo::kvconv
