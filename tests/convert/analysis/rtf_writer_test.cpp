// The RTF writer: paragraph, text, table, section and header encodings on their own, and
// whole documents made from analysed pages, read back by unrtf, pandoc and LibreOffice.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "convert/analysis/rtf/kvmRTFDocument.h"
#include "support/TestSupport.h"

using namespace vellumo::testsupport;
using namespace vellumo::kvconv;
using namespace vellumo::kvconv::rtf;

namespace {

TEST(RTFWriter, ParagraphOfOneBoldRun) {
  TkvRTFParagraph P(false);
  TkvRTFTextItem& R = P.InsertTextItem();
  R.FontIndex = 0;
  R.ColorIndex = 1;
  R.Text = u"a{b}";
  R.FontSize = 24;
  R.FontStyle.Include(vellumo::kvconv::fsBold);
  // FontSize is written as it is, and RTF counts \fs in half-points, so 24 means 12 points. The
  // braces of the text are escaped, or a reader would take them for a group.
  EXPECT_EQ(P.Encode(),
            "\r\n{\\pard\\ql\\fi0\\li0\\ri0\\sa0\\sb0\\sl-0\\slmult0\\f0\\cf1\\fs24 \\b \\expndtw0 "
            "a\\{b\\}\\par}\r\n");
}

TEST(RTFWriter, ParagraphCases) {
  struct TCase {
    const char* Name;
    bool InTable;
    TkvRTFLineSpacing Option;
    std::vector<std::pair<std::u16string, bool>> Runs;  // text, bold
    const char* Expected;
  };
  // Outside a table the paragraph is wrapped in its own group and closed by \par. In a table the
  // run opens a group that is left open, and the cell closes it before \cell. Character formatting
  // lasts until it is changed within a group, so a plain run after a bold one has to say \b0. The
  // spacing option shows in \sl: exact spacing writes a minus sign, the other two do not.
  const TCase Cases[] = {
      {"empty",
       false,
       rlsExact,
       {},
       "\r\n{\\pard\\ql\\fi0\\li0\\ri0\\sa0\\sb0\\sl-0\\slmult0\\par}\r\n"},
      {"in a table the group stays open",
       true,
       rlsMultiple,
       {{u"x", false}},
       "\r\n\\pard\\intbl\\ql\\fi0\\li0\\ri0\\sa0\\sb0\\sl0\\slmult0{\\f0\\cf0\\fs24 \\expndtw0 "
       "x\r\n"},
      {"bold is switched off for the next run",
       false,
       rlsAtLeast,
       {{u"B", true}, {u"n", false}},
       "\r\n{\\pard\\ql\\fi0\\li0\\ri0\\sa0\\sb0\\sl0\\slmult0\\f0\\cf0\\fs24 \\b \\expndtw0 "
       "B\\f0\\cf0\\fs24\\b0 \\expndtw0 n\\par}\r\n"},
  };
  for (const TCase& C : Cases) {
    TkvRTFParagraph P(C.InTable);
    P.Settings.LineSpacingOption = C.Option;
    for (const auto& [Text, Bold] : C.Runs) {
      // Font, colour and size keep their initial values, which come out as \f0\cf0\fs24 in the
      // expected strings.
      TkvRTFTextItem& R = P.InsertTextItem();
      R.Text = Text;
      if (Bold) R.FontStyle.Include(vellumo::kvconv::fsBold);
    }
    EXPECT_EQ(P.Encode(), C.Expected) << C.Name;
  }
}

TEST(RTFWriter, ColumnBreakRunEndsTheColumn) {
  TkvRTFParagraph P(false);
  // The run has no text of its own; its formatting is still written, followed by \column in the
  // place of the text.
  P.InsertTextItem().ColumnBreak = true;
  EXPECT_EQ(P.Encode(),
            "\r\n{\\pard\\ql\\fi0\\li0\\ri0\\sa0\\sb0\\sl-0\\slmult0\\f0\\cf0\\fs24 \\expndtw0 "
            "\\column \\par}\r\n");
}

TEST(RTFWriter, TextOutsideTheCodePage) {
  struct TCase {
    std::u16string In;
    const char* Out;
  };
  const TCase Cases[] = {
      {u"plain", "plain"},
      {u"a\\b{c}", "a\\\\b\\{c\\}"},
      {u"\u00FF", "\\'ff"},             // in the code page
      {u"\u20AC\u2019", "\\'80\\'92"},  // euro sign and right quote of Windows-1252
      {u"\u0100", "\\u256?"},           // outside it
      {u"\uFFFD", "\\u-3?"},
      {u"\u0394\u03A9", "\\u916?\\u937?"},
      {std::u16string(u"ab\0cd", 5), "ab"},  // a zero ends the text
  };
  for (const TCase& C : Cases) EXPECT_EQ(UnicodeToRTFText(C.In), C.Out);
}

TEST(RTFWriter, HeaderTables) {
  TkvRTFHeader H;
  // The colour table starts with an empty entry even when nothing was added. That entry is index
  // 0, the automatic colour, so added colours count from 1 while fonts count from 0.
  EXPECT_EQ(
      H.Encode(),
      "{\\rtf1\\ansi\\ansicpg1252\\deff0\\deftab0\r\n\r\n{\\fonttbl}\r\n\r\n{\\colortbl;}\r\n");
  EXPECT_EQ(H.AddFontInfoToFontTable("Arial"), 0);
  EXPECT_EQ(H.AddFontInfoToFontTable("Times New Roman"), 1);
  // Adding a known font gives back its old index, and colours behave the same way below. The
  // charset is part of the comparison, so Arial with charset 238 becomes a new entry.
  EXPECT_EQ(H.AddFontInfoToFontTable("Arial"), 0);
  EXPECT_EQ(H.AddFontInfoToFontTable("Arial", 238), 2);
  // A semicolon ends a font entry, so the one in the name is dropped, while braces and the
  // backslash are escaped.
  EXPECT_EQ(H.AddFontInfoToFontTable("Odd{Name};\\x"), 3);
  EXPECT_EQ(H.AddColorInfoToColorTable(TkvRGB{0, 0, 0}), 1);
  EXPECT_EQ(H.AddColorInfoToColorTable(TkvRGB{255, 0, 0}), 2);
  EXPECT_EQ(H.AddColorInfoToColorTable(TkvRGB{0, 0, 0}), 1);
  EXPECT_EQ(
      H.Encode(),
      "{\\rtf1\\ansi\\ansicpg1252\\deff0\\deftab0\r\n\r\n{\\fonttbl{\\f0 Arial;}{\\f1 Times New "
      "Roman;}{\\f2\\fcharset238 Arial;}{\\f3 Odd\\{Name\\}\\\\x;}}\r\n\r\n{\\colortbl;\\red0"
      "\\green0\\blue0;\\red255\\green0\\blue0;}\r\n");
}

TEST(RTFWriter, A4PageSection) {
  TkvRTFSection S(rstPage);
  // Page sizes are given in pixels at 96 per inch, here converted from points. 595.28 points are
  // 793.71 pixels, and times 15 that is 11905.6 twips, written as 11906. The margins of 96 pixels
  // are one inch, 1440 twips.
  S.PageSettings.Width = 595.28 * 96 / 72;
  S.PageSettings.Height = 841.89 * 96 / 72;
  S.PageSettings.LeftMargin = S.PageSettings.RightMargin = S.PageSettings.TopMargin =
      S.PageSettings.BottomMargin = 96;
  EXPECT_EQ(S.Encode(),
            "\r\n \\sectd{\\dntblnsbdb\\pgwsxn11906\\pghsxn16838\\marglsxn1440\\margrsxn1440"
            "\\margtsxn1440\\margbsxn1440\\headery0\\footery0\\sectdefaultcl\r\n\\sect\r\n}");
  // Each pair is the space to the right of a column and its width, in pixels: {20, 200} gives
  // \colsr300 and \colw3000. \sbknone lets the section go on without a page break.
  TkvRTFSection C(2, 30, {{20, 200}, {0, 180}});
  EXPECT_EQ(C.Encode(),
            "\\sectd\\sbknone{\\cols2\\colno1\\colsr300\\colw3000\\marglsxn0\\margrsxn0\\colno2"
            "\\colsr0\\colw2700\\marglsxn0\\margrsxn0\\sect\r\n}");
  TkvRTFSection N(rstNone);
  EXPECT_EQ(N.Encode(), "\\sectd\\sbknone\\cols1{\\sect\r\n}");
}

TEST(RTFWriter, TableOfTwoCells) {
  TkvRTFHeader H;
  TkvRTFTableItem T(&H);
  // A table without rows still writes a complete, balanced group.
  EXPECT_EQ(T.Encode(), "\r\n{\\pard}\r\n");
  // InsertRow returns one more than the index of the new row, and InsertCell wants the index.
  const int32_t Row = T.InsertRow(-1) - 1;
  for (int i = 0; i < 2; ++i) {
    TkvRTFCell& C = T.InsertCell(Row, 1500);
    // \cellx is the right edge of a cell measured from the table's start, not its width. The edges
    // 100 and 200 give 1500 and 3000, although both cells are inserted with the same 1500.
    C.Right = 100.0 * (i + 1);
    auto P = std::make_unique<TkvRTFParagraph>(true);
    P->InsertTextItem().Text = i == 0 ? u"one" : u"two";
    C.CellElements.push_back(std::move(P));
  }
  const std::string Text = T.Encode();
  EXPECT_NE(
      Text.find("\\pard\\trowd\\trql\\trleft0\r\n\\clshdng0\\clcfpat1\\clcbpat1\\clvertalt\\ql"
                "\\cellx1500\r\n"),
      std::string::npos)
      << Text;
  // The brace before \cell closes the group that the table paragraph left open.
  EXPECT_NE(Text.find("one\r\n}\\cell\r\n"), std::string::npos) << Text;
  EXPECT_NE(Text.find("\\cellx3000"), std::string::npos);
  EXPECT_NE(Text.find(" \\pard\\intbl \\row \\pard}\r\n"), std::string::npos);
  // Braces balance.
  int Depth = 0;
  for (size_t i = 0; i < Text.size(); ++i) {
    // The character after a backslash is skipped, so escaped braces and backslashes do not count
    // as group marks.
    if (Text[i] == '\\') {
      ++i;
      continue;
    }
    if (Text[i] == '{') ++Depth;
    if (Text[i] == '}') --Depth;
    // Checked at every step because the final sum alone would accept a closing brace that comes
    // before its opening one.
    ASSERT_GE(Depth, 0);
  }
  EXPECT_EQ(Depth, 0);
}

// Group depth of RTF text: the lowest it reaches (below 0 means a brace closes a group
// the text did not open) and where it ends.
std::pair<int, int> GroupDepths(const std::string& Text) {
  // Lowest starts at 0 and can only fall, so "{" gives {0, 1} and "}{" gives {-1, 0}. Balanced
  // text gives {0, 0}.
  int Depth = 0, Lowest = 0;
  for (size_t i = 0; i < Text.size(); ++i) {
    if (Text[i] == '\\') {
      ++i;
      continue;
    }
    if (Text[i] == '{') ++Depth;
    if (Text[i] == '}') Lowest = std::min(Lowest, --Depth);
  }
  return {Lowest, Depth};
}

// A table of one row whose first cell holds a paragraph, then a table one level deeper
// (Levels - 1 more levels inside it), then another paragraph.
void FillNested(TkvRTFHeader& H, TkvRTFTableItem& T, int Levels) {
  // The recursion ends at level 1, which holds no inner table. With Levels 2 the texts come in the
  // order above2, above1, below1, below2, so each one tells its depth and its side of the inner
  // table.
  const int32_t Row = T.InsertRow(-1) - 1;
  TkvRTFCell& C = T.InsertCell(Row, 1500);
  C.Right = 100;
  auto P = std::make_unique<TkvRTFParagraph>(true);
  // The level is added to the character '0', so it has to stay between 1 and 9.
  P->InsertTextItem().Text = u"above" + std::u16string(1, char16_t(u'0' + Levels));
  C.CellElements.push_back(std::move(P));
  if (Levels > 1) {
    auto N = std::make_unique<TkvRTFTableItem>(&H);
    // The inner table is filled while N still owns it; the next line hands it over to the cell.
    FillNested(H, *N, Levels - 1);
    C.CellElements.push_back(std::move(N));
  }
  auto Q = std::make_unique<TkvRTFParagraph>(true);
  Q->InsertTextItem().Text = u"below" + std::u16string(1, char16_t(u'0' + Levels));
  C.CellElements.push_back(std::move(Q));
  // The second cell stays empty, so cells without elements are covered at every depth.
  TkvRTFCell& D = T.InsertCell(Row, 1500);
  D.Right = 200;
}

TEST(RTFWriter, NestedTablesStayBalanced) {
  for (int Levels : {2, 3}) {
    TkvRTFHeader H;
    TkvRTFTableItem T(&H);
    FillNested(H, T, Levels);
    const std::string Text = T.Encode();
    // No brace closes a group the table did not open, and none is left open at the end.
    EXPECT_EQ(GroupDepths(Text), std::make_pair(0, 0)) << Text;
    // The inner table's paragraphs carry their depth, its cells and rows their own ends.
    EXPECT_NE(Text.find("\\pard\\intbl\\itap2{"), std::string::npos) << Text;
    EXPECT_NE(Text.find("below1\r\n}\\nestcell"), std::string::npos) << Text;
    EXPECT_NE(Text.find("{\\*\\nesttableprops\\trowd\\trql\\trleft0"), std::string::npos);
    // The \nonesttables group is for readers that do not know nested tables; they get a plain
    // paragraph end there.
    EXPECT_NE(Text.find("\\nestrow}{\\nonesttables\\par}"), std::string::npos) << Text;
    // The outer cell goes on at its own depth after the inner table and ends in \cell.
    EXPECT_NE(Text.find(std::string("below") + char('0' + Levels) + "\r\n}\\cell"),
              std::string::npos)
        << Text;
    // With two levels the deepest paragraphs are at \itap2, so \itap3 can appear only with three.
    if (Levels == 3) {
      EXPECT_NE(Text.find("\\itap3{"), std::string::npos) << Text;
    }
    // One \row for the outer table's one row; one \nestrow per nested row.
    size_t Rows = 0, NestRows = 0;
    // The trailing space keeps longer keywords that begin with \row out of the count, and \nestrow
    // does not match because no backslash stands before its "row".
    for (size_t At = Text.find("\\row "); At != std::string::npos; At = Text.find("\\row ", At + 1))
      ++Rows;
    for (size_t At = Text.find("\\nestrow"); At != std::string::npos;
         At = Text.find("\\nestrow", At + 1))
      ++NestRows;
    EXPECT_EQ(Rows, 1u);
    EXPECT_EQ(NestRows, static_cast<size_t>(Levels - 1));
  }
}

size_t Count(const std::string& Text, const std::string& What) {
  size_t N = 0;
  for (size_t At = Text.find(What); At != std::string::npos; At = Text.find(What, At + 1)) ++N;
  return N;
}

TEST(RTFWriter, ListTableWrittenOnceWithItsOverrides) {
  TkvRTFHeader H;
  EXPECT_EQ(H.Encode().find("listtable"), std::string::npos);  // no lists, no table
  // The two overloads take their last arguments in a different order: the bullet form ends with
  // the separator and the start number, the number form with the start number and the separator.
  // The bullet form also enters its font in the font table, as checked further down.
  const int32_t Bullets = H.AddListToListTable("Symbol", u'\u2022', haLeft, lsTab, 1);
  const int32_t Numbers = H.AddListToListTable(0, haRight, 3, lsSpace);
  EXPECT_EQ(Bullets, 0);
  EXPECT_EQ(Numbers, 1);
  const std::string T = H.Encode();
  EXPECT_EQ(GroupDepths(T), std::make_pair(0, 1)) << T;  // the header's own group stays open
  EXPECT_EQ(Count(T, "{\\*\\listtable"), 1u) << T;
  EXPECT_EQ(Count(T, "{\\*\\listoverridetable"), 1u) << T;
  // The override table is a group of its own after the list table, not inside it.
  EXPECT_GT(T.find("{\\*\\listoverridetable"), T.rfind("{\\listname ;}"));
  // Two lists with nine levels each.
  EXPECT_EQ(Count(T, "{\\listlevel"), 18u);
  // Number format 23 is a bullet, justification 0 is left, follow 0 is a tab, and the start is 1.
  EXPECT_EQ(Count(T, "\\levelnfc23\\levelnfcn23\\leveljc0\\leveljcn0\\levelfollow0\\levelstartat1"),
            9u);
  // Format 0 is decimal, justification 2 is right, follow 1 is a space, and the start is 3, as
  // passed for the second list.
  EXPECT_EQ(Count(T, "\\levelnfc0\\levelnfcn0\\leveljc2\\leveljcn2\\levelfollow1\\levelstartat3"),
            9u);
  // The first escape is the length of the level text, one character; \'95 is the bullet U+2022 in
  // Windows-1252.
  EXPECT_NE(T.find("\\'01\\'95;}{\\levelnumbers;}\\f0"), std::string::npos) << T;
  // The level text is two characters long: a placeholder for the number of the level with
  // zero-based index 4, and a full stop. \levelnumbers says that the placeholder is at position 1.
  EXPECT_NE(T.find("{\\leveltext\\leveltemplateid10014\\'02\\'04.;}{\\levelnumbers\\'01;}"),
            std::string::npos)
      << T;
  EXPECT_NE(T.find("{\\f0 Symbol;}"), std::string::npos);
  // Each list's \listid appears in its list and in its override, which names its \ls.
  for (const auto& L : H.ListTable()) {
    // In the list the id is followed directly by a brace, in the override by further keywords, so
    // the two searches do not find each other's entry.
    const std::string Id = "\\listid" + std::to_string(L->Id);
    EXPECT_EQ(Count(T, Id + "}"), 1u) << Id;
    EXPECT_EQ(Count(T, Id + "\\listoverridecount0\\" + L->ListID + "}"), 1u) << Id;
  }
  TkvRTFParagraph P(false, &H);
  // List indexes count from 0 and \ls from 1, so index 1 is written as \ls2. The paragraph was
  // given the header, whose table decides whether an index is a list.
  P.ListIndex = Numbers;
  EXPECT_EQ(P.Encode().rfind("\r\n{\\pard\\ls2\\ql", 0), 0u) << P.Encode();
  P.ListIndex = 7;  // not a list of the table: no list word
  EXPECT_EQ(P.Encode().rfind("\r\n{\\pard\\ql", 0), 0u) << P.Encode();
}

// ---------------------------------------------------------------- whole documents

std::unique_ptr<TkvTextElement> Run(const std::u16string& Text, double X, double Y, double W,
                                    int32_t Size = 11, bool Bold = false) {
  auto E = std::make_unique<TkvTextElement>();
  E->Text = Text;
  E->Font = std::make_unique<TkvFont>();
  E->Font->Name = "Arial";
  E->Font->Size = Size;
  if (Bold) E->Font->Style.Include(vellumo::kvconv::fsBold);
  // The width is shared evenly among the characters, so "r1c1" at width 40 gets four boxes of 10,
  // side by side.
  const double Adv = W / static_cast<double>(Text.size());
  for (size_t K = 0; K < Text.size(); ++K)
    E->CharBoundingRect.emplace_back(X + K * Adv, Y - Size, Adv, Size);
  E->BoundingRect = std::make_unique<TkVRectF>(X, Y, W, Size);
  return E;
}

// A page of a heading, two paragraphs, a 3 × 3 grid and two side-by-side columns.
std::string WriteSample(const std::string& Name, bool Tables) {
  TkvRTFDocument D;
  D.Formatter().RecognizeTables = Tables;
  TkvPageData P;
  P.PageWidth = 595.28;
  P.PageHeight = 841.89;
  // Margins of 72 points, one inch. The body lines start at X 72, on the left margin, and the
  // heading is centred: 222 + 75 = 297, half the page width.
  P.PageMargin.Left = P.PageMargin.Right = P.PageMargin.Top = P.PageMargin.Bottom = 72;
  std::vector<std::unique_ptr<TkvTextElement>> Els;
  Els.push_back(Run(u"Quarterly report", 222, 80, 150, 16, true));
  double Y = 120;
  // The first letter picks the width: the opening line fills the column with 450 points, the
  // closing line is short. Lines are 14 points apart, and the larger gaps added after each block
  // separate the paragraphs and the grid.
  for (const char16_t* L :
       {u"The first paragraph runs over two lines of", u"text and ends here."}) {
    Els.push_back(Run(L, 72, Y, L[0] == u'T' ? 450 : 120));
    Y += 14;
  }
  Y += 20;
  for (const char16_t* L :
       {u"A second paragraph with \u00FCmlauts, \u20AC and \u0394elta", u"closes the prose."}) {
    Els.push_back(Run(L, 72, Y, L[0] == u'A' ? 450 : 100));
    Y += 14;
  }
  Y += 30;
  // Cell texts name their place, "r2c3" for the second row and third column. Columns are 150
  // points apart and rows 40, with no ruling lines, so a table can be found only from the
  // positions of the text.
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) {
      std::u16string T = u"r";
      T += char16_t(u'1' + r);
      T += u"c";
      T += char16_t(u'1' + c);
      Els.push_back(Run(T, 72 + 150 * c, Y + 40 * r, 40));
    }
  // The page data holds plain pointers to elements that Els owns. They have to be collected before
  // Els is moved into AddPage, which leaves nothing to iterate here.
  for (auto& E : Els) P.DocItems.push_back(E.get());
  D.Formatter().AddPage(P, std::move(Els));
  const std::string Path = ProcessTempPath(Name);
  // The document asks for its file name through this callback. It captures Path by reference, so
  // Save has to run while Path is still in scope.
  D.OnNeedOutputFileName = [&](TkvBaseDocumentHandler*, TkvNeedOutputFileNameEventArgs& A) {
    A.FileName = Path;
  };
  EXPECT_TRUE(D.Save());
  EXPECT_TRUE(D.Problems.empty());
  return Path;
}

std::string Words(std::string S) {
  std::string Out;
  // Starting as true drops leading blanks. Runs of white space and column bars become one space,
  // so "a |\n b" gives "a b", and line wrapping by a reader does not disturb the searches.
  bool Space = true;
  for (char C : S) {
    if (std::isspace(static_cast<unsigned char>(C)) || C == '|') {
      if (!Space) Out.push_back(' ');
      Space = true;
    } else {
      Out.push_back(C);
      Space = false;
    }
  }
  while (!Out.empty() && Out.back() == ' ') Out.pop_back();
  return Out;
}

// A whole file of a page section holding a table with a table nested in its first cell,
// then a numbered paragraph: word processors read the nesting and the list.
TEST(RTFWriter, ReadersReadNestedTablesAndLists) {
  TkvRTFHeader H;
  // Takes index 0, the font that the runs below refer to with their initial \f0.
  H.AddFontInfoToFontTable("Liberation Serif");
  const int32_t Numbers = H.AddListToListTable(0, haLeft, 1, lsTab);
  TkvRTFDocArea Area;
  auto Section = std::make_unique<TkvRTFSection>(rstPage);
  auto T = std::make_unique<TkvRTFTableItem>(&H);
  FillNested(H, *T, 2);
  Section->Body.push_back(std::move(T));
  auto P = std::make_unique<TkvRTFParagraph>(false, &H);
  P->ListIndex = Numbers;
  P->InsertTextItem().Text = u"numbered";
  Section->Body.push_back(std::move(P));
  Area.Sections.push_back(std::move(Section));
  const std::string Body = Area.Encode();
  // The header leaves its group open around the whole document, so the last brace has to be added
  // here.
  const std::string Text = H.Encode() + Body + "}";
  EXPECT_EQ(GroupDepths(Text), std::make_pair(0, 0));
  const std::string Dir = ProcessTempPath("analysis_nested");
  std::filesystem::create_directories(Dir);
  const std::string Path = Dir + "/nested.rtf";
  // The temporary stream closes at the end of this statement, so the file is complete before a
  // tool opens it. Binary mode keeps the line ends as written.
  std::ofstream(Path, std::ios::binary) << Text;
  // Each reader is tried only where it is installed; elsewhere its checks are skipped.
  if (HaveTool("pandoc")) {
    int Status = -1;
    const std::string Out = Capture("pandoc -f rtf -t plain " + Quote(Path), &Status);
    // pandoc reads the file; it keeps the outer table's text (its reader drops parts of
    // nested tables).
    EXPECT_EQ(Status, 0) << Out;
    for (const char* W : {"above2", "below2"})
      EXPECT_NE(Out.find(W), std::string::npos) << W << "\n" << Out;
  }
  if (HaveTool("unrtf")) {
    int Status = -1;
    Capture("unrtf --text " + Quote(Path), &Status);
    EXPECT_EQ(Status, 0);
  }
  if (HaveTool("soffice")) {
    // LibreOffice converts into the current directory, hence the cd. Its own profile directory
    // keeps it apart from an instance that is already running under the user's profile.
    Shell("cd " + Quote(Dir) + " && soffice -env:UserInstallation=file://" + Dir +
          "/profile --headless --convert-to html " + Quote(Path) + " >/dev/null 2>&1");
    const std::vector<uint8_t> B = ReadFileBytes(Dir + "/nested.html");
    const std::string Html(B.begin(), B.end());
    ASSERT_FALSE(Html.empty());
    EXPECT_EQ(Count(Html, "<table"), 2u) << Html;  // the inner table inside the outer one
    // Searching from one past the first table tag finds the second, the inner table; the checks
    // below place the texts before or after it.
    const size_t Inner = Html.find("<table", Html.find("<table") + 1);
    ASSERT_NE(Inner, std::string::npos);
    EXPECT_LT(Html.find("above2"), Inner);
    EXPECT_GT(Html.find("above1"), Inner);
    EXPECT_GT(Html.find("below2"), Html.find("below1"));
    EXPECT_GT(Html.find("numbered"), Html.rfind("</table>"));
    // The numbered paragraph is a list item.
    EXPECT_NE(Html.find("<ol"), std::string::npos) << Html;
  }
}

TEST(RTFDocument, NoTablesWhenTablesAreNotRecognised) {
  const std::vector<uint8_t> Bytes = ReadFileBytes(WriteSample("analysis_notables.rtf", false));
  const std::string Text(Bytes.begin(), Bytes.end());
  EXPECT_EQ(Text.find("\\trowd"), std::string::npos);
  // The cell texts must still be there, as ordinary paragraphs.
  EXPECT_NE(Text.find("r2c3"), std::string::npos);
}

TEST(RTFDocument, ReadersReadTheWrittenFile) {
  const std::string Path = WriteSample("analysis_sample.rtf", true);
  ASSERT_TRUE(std::filesystem::exists(Path));
  // No partial file may remain beside the finished one.
  EXPECT_FALSE(std::filesystem::exists(Path + ".part"));
  const std::vector<uint8_t> Bytes = ReadFileBytes(Path);
  const std::string Text(Bytes.begin(), Bytes.end());
  EXPECT_EQ(Text.rfind("{\\rtf1\\ansi\\ansicpg1252", 0), 0u);
  EXPECT_NE(Text.find("\\pgwsxn11906\\pghsxn16838"), std::string::npos);
  EXPECT_NE(Text.find("\\trowd"), std::string::npos);
  if (HaveTool("unrtf")) {
    int Status = -1;
    const std::string Out = Capture("unrtf --text " + Quote(Path), &Status);
    EXPECT_EQ(Status, 0) << Out;
    EXPECT_NE(Out.find("Quarterly report"), std::string::npos) << Out;
  }
  if (HaveTool("pandoc")) {
    int Status = -1;
    const std::string Out = Capture("pandoc -f rtf -t plain " + Quote(Path), &Status);
    EXPECT_EQ(Status, 0) << Out;
    // The sentence was laid out as two separate lines, so finding it whole shows that they were
    // joined into one paragraph. Words undoes pandoc's own wrapping.
    EXPECT_NE(Words(Out).find("The first paragraph runs over two lines of text and ends here."),
              std::string::npos)
        << Out;
  }
  if (HaveTool("soffice")) {
    const std::string Dir = ProcessTempPath("analysis_soffice");
    std::filesystem::create_directories(Dir);
    const std::string Profile = "file://" + Dir + "/profile";
    Shell("cd " + Quote(Dir) + " && soffice -env:UserInstallation=" + Profile +
          " --headless --convert-to html " + Quote(Path) + " >/dev/null 2>&1");
    const std::vector<uint8_t> H = ReadFileBytes(Dir + "/analysis_sample.html");
    const std::string Html(H.begin(), H.end());
    ASSERT_FALSE(Html.empty());
    size_t Rows = 0;
    for (size_t At = Html.find("<tr"); At != std::string::npos; At = Html.find("<tr", At + 1))
      ++Rows;
    // Just the three rows of the grid; the heading and the prose must not end up in table rows.
    EXPECT_EQ(Rows, 3u);
    EXPECT_NE(Html.find("r2c3"), std::string::npos);
    EXPECT_NE(Words(Html).find("Quarterly report"), std::string::npos);
    EXPECT_NE(Words(Html).find("A second paragraph with"), std::string::npos);
  }
}

}  // namespace
