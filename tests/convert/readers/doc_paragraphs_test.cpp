// Paragraph assembly of the Word 97-2003 reader on minimal hand-built files: what each
// special character of the story text becomes in the paragraph's items.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "convert/core/framework/kvmDocumentConverter.h"
#include "convert/readers/doc/kvDOCParser.h"
#include "convert/readers/doc/kvmDOCDocument.h"
#include "convert/readers/doc/kvDOCStories.h"
#include "convert/readers/doc/kvDOCStyles.h"
#include "convert/readers/doc_parsed.h"
#include "convert/readers/doc_mini_file.h"
#include "convert/readers/resource_bounds.h"
#include "support/TestSupport.h"

namespace vellumo::kvconv {
namespace {

using namespace std::string_literals;

std::string Ascii(const std::u16string& S) {
  std::string R;
  for (char16_t C : S) {
    if (C < 0x80) {
      R += char(C);
    } else {
      char B[12];
      snprintf(B, sizeof B, "<U+%04X>", unsigned(C));
      R += B;
    }
  }
  return R;
}

std::string RunText(const TkvRun& R) {
  std::string S;
  for (TkvDocItem* I : R.Items()) {
    if (auto* T = dynamic_cast<TkvTextitem*>(I))
      S += Ascii(T->Text);
    else if (auto* B = dynamic_cast<TkvBreak*>(I))
      S += B->BreakType == btTab    ? "<tab>"
           : B->BreakType == btPage ? "<page>"
           : B->BreakType == btLine ? "<line>"
                                    : "<break>";
  }
  return S;
}

// Each paragraph's items in order, paragraphs ended by "|"; a field shows as {result}
// (a field left open at its paragraph's end keeps its result as plain runs).
std::string ItemsText(const std::vector<TkvDocItem*>& Items) {
  std::string S;
  for (TkvDocItem* I : Items) {
    auto* P = dynamic_cast<TkvParagraph*>(I);
    if (!P) continue;
    if (P->ParagraphProperties && P->ParagraphProperties->PageBreakBefore) S += "<page before>";
    for (TkvDocItem* It : P->Items()) {
      if (auto* R = dynamic_cast<TkvRun*>(It)) {
        S += RunText(*R);
      } else if (auto* F = dynamic_cast<TkvField*>(It)) {
        S += "{";
        for (TkvRun* R : F->Result()) S += RunText(*R);
        S += "}";
      }
    }
    S += "|";
  }
  return S;
}

std::string Assemble(const std::string& Text) {
  testdoc::TMiniDoc D;
  D.Text = Text;
  D.Build();
  docparse::TDocParsed Doc(D.File());
  const std::vector<TkvDocItem*> Items = Doc.MainItems();
  const std::string R = ItemsText(Items);
  for (TkvDocItem* I : Items) delete I;
  return R;
}

TEST(DocParagraphs, SpecialCharactersBecomeTheirItems) {
  const struct {
    const char* Label;
    std::string Text;
    std::string Want;
  } Cases[] = {
      {"a tab is a tab break", "A\tB\r", "A<tab>B|"},
      {"a page break stands where it is", "One\x0CTwo\r", "One<page>Two|"},
      {"a line break", "One\x0BTwo\r", "One<line>Two|"},
      {"non-breaking and soft hyphens", "a\x1E" "b\x1F" "c\r", "a<U+2011>b<U+00AD>c|"},
      {"a field shows its result", "Page \x13 PAGE \x14" "3\x15.\r", "Page {3}.|"},
      {"a field left open ends with its paragraph",
       "\x13 HYPERLINK x \x14Link\rNext\r", "Link|Next|"},
      {"a field end without its begin", "a\x15" "b\r", "ab|"},
      {"fields nested beyond the cap end", std::string(5000, '\x13') + "x\rAfter\r", "|After|"},
      {"last paragraph without a mark", "One\rTwo", "One|Two|"},
      // Ruby stored without a result: the base, then the raised ruby text.
      {"ruby of an equation", "\x13 EQ \\* jc2 \\o\\ad(\\s\\up 9(kan),Han)\x15\r", "{Hankan}|"},
      {"ruby given base first", "\x13 EQ \\o\\ac(Han;\\s\\up 9(kan))\x15\r", "{Hankan}|"},
      {"an equation's stored result stays", "\x13 EQ \\o\\ad(\\s\\up 9(kan),Han)\x14R\x15\r", "{R}|"},
      {"an equation of one argument", "\x13 EQ \\o(x)\x15\r", "{}|"},
      // Damaged equations show no ruby (nor anything else) and end cleanly.
      {"an equation never closed", "\x13 EQ \\o\\ad(\\s\\up 9(kan,Han\x15\r", "{}|"},
      {"a raised argument closed before it opens", "\x13 EQ \\o(\\s\\up 9)k(,Han)\x15\r", "{}|"},
      {"an equation of brackets only", "\x13 EQ \\o" + std::string(3000, '(') + "\x15\r", "{}|"},
      {"an equation at the code's end", "\x13 EQ\x15\r", "{}|"},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Label);
    EXPECT_EQ(Assemble(C.Text), C.Want);
  }
}

// Two sections of two-byte text: the section table's character positions, not byte
// positions, part the paragraphs, and each section keeps its own page set-up.
TEST(DocParagraphs, SectionsOfUnicodeTextKeepTheirParagraphsAndPageSetUp) {
  using testcf::Put32;
  const std::u16string Text = u"One\rTwo\r";
  testdoc::TMiniDoc D;
  for (char16_t C : Text) D.Text += {char(C & 0xFF), char(C >> 8)};
  D.Compressed = false;
  D.Build();
  const uint32_t Sepx = uint32_t(D.Word.size());
  // Landscape, 11 by 8.5 inches.
  D.Word += std::string("\x0B\x00\x1F\xB0\xE0\x3D\x20\xB0\xD0\x2F\x1D\x30\x02", 13);
  const uint32_t Sed = uint32_t(D.Table.size());
  std::string Plc(3 * 4 + 2 * 12, '\0');
  Put32(Plc, 0, 0);
  Put32(Plc, 4, 4);
  Put32(Plc, 8, 8);
  Put32(Plc, 12 + 2, 0xFFFFFFFF);  // the first section: no descriptor
  Put32(Plc, 24 + 2, Sepx);
  D.Table += Plc;
  Put32(D.Word, 202, Sed);
  Put32(D.Word, 206, uint32_t(Plc.size()));
  const std::string File = D.File();

  TkvDOCDocumentHandler H(nullptr);
  H.LoadDocument(std::string_view(File));
  ASSERT_EQ(H.GetPageCount(), 2);
  EXPECT_EQ(ItemsText(H.GetPageElements(1)), "One|");
  EXPECT_EQ(ItemsText(H.GetPageElements(2)), "Two|");
  EXPECT_LT(H.Page(1).Width, H.Page(1).Height);
  EXPECT_EQ(H.Page(2).Width, 1056);
  EXPECT_EQ(H.Page(2).Height, 816);
}

// Paragraph formatting pages that do not continue one another (a gap between them, or
// listed out of order): each page's paragraphs take their own formatting and the paragraph
// in the gap keeps the default; no paragraph is lost.
TEST(DocParagraphs, FormattingPagesThatDoNotContinueEachOther) {
  using testcf::Put32;
  // A page of one formatted run [From, To) whose justification modifier has operand Jc.
  auto Page = [](uint32_t From, uint32_t To, char Jc) {
    std::string P(512, '\0');
    Put32(P, 0, From);
    Put32(P, 4, To);
    P[8] = '\x80';  // the run's modifiers at 2 x 0x80
    const std::string Papx = std::string("\x03\x00\x00\x61\x24", 5) + Jc;
    P.replace(256, Papx.size(), Papx);
    P[511] = 1;  // one run
    return P;
  };
  const struct {
    const char* Label;
    bool Reversed;
  } Cases[] = {{"in order, with a gap", false}, {"listed in reverse order", true}};
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Label);
    testdoc::TMiniDoc D;
    D.Text = "One\rTwo\rThree\r";
    D.Build();
    D.Word.resize(1536, '\0');
    D.Word += Page(1024, 1028, 1) + Page(1032, 1038, 2);  // pages 3 and 4
    std::string Bin(2 * 4 + 4 + 2 * 4, '\0');
    Put32(Bin, 0, C.Reversed ? 1032 : 1024);
    Put32(Bin, 4, C.Reversed ? 1024 : 1032);
    Put32(Bin, 8, 1038);
    Put32(Bin, 12, C.Reversed ? 4 : 3);
    Put32(Bin, 16, C.Reversed ? 3 : 4);
    Put32(D.Word, 258, uint32_t(D.Table.size()));
    Put32(D.Word, 262, uint32_t(Bin.size()));
    D.Table += Bin;

    TkvOLESSRoot Root;
    Root.CreateDocumentpart(D.File());
    TkvDocumentMediator M(nullptr);
    TkvDOCParser P(Root, &M);
    auto* Main = static_cast<TkvDOCMainDocumentParser*>(P.GetDocumentParser());
    Main->Initialize();
    EXPECT_TRUE(Main->Stories->Warnings.empty());
    const std::vector<TkvDocItem*> Items = Main->BuildStoryItems(
        "MainDocument", 0, int64_t(Main->Stories->DocumentContent.at("MainDocument").size()));
    EXPECT_EQ(ItemsText(Items), "One|Two|Three|");
    std::vector<TkvHAlignment> Got;
    for (TkvDocItem* I : Items)
      if (auto* Para = dynamic_cast<TkvParagraph*>(I))
        Got.push_back(Para->ParagraphProperties->GetHAlignment());
    EXPECT_EQ(Got, (std::vector<TkvHAlignment>{haCenter, haLeft, haRight}));
    for (TkvDocItem* I : Items) delete I;
  }
}

TEST(DocParagraphs, TableNestingIsCapped) {
  // "A" in a cell said to lie a million tables deep, the row ends of the 32 tables it is
  // kept in (the deepest first, each a row end of its depth), then "B" after the table.
  testdoc::TMiniDoc D;
  D.Text = "A\x07" + std::string(32, '\x07') + "B\r";
  D.Build();
  // sprmPFInTable 1, sprmPItap Depth, and sprmPFTtp 1 for a row end.
  auto InTable = [](uint32_t Depth, bool RowEnd) {
    std::string G = "\x16\x24\x01\x49\x66"s;
    testdoc::Append32(G, Depth);
    return RowEnd ? G + "\x17\x24\x01"s : G;
  };
  std::vector<std::pair<size_t, std::string>> Paras = {{2, InTable(1000000, false)}};
  for (uint32_t Depth = 32; Depth >= 1; --Depth) Paras.push_back({1, InTable(Depth, true)});
  Paras.push_back({2, ""});
  D.AddParagraphPages(Paras);

  TkvOLESSRoot Root;
  Root.CreateDocumentpart(D.File());
  TkvDocumentMediator M(nullptr);
  TkvDOCParser P(Root, &M);
  auto* Main = static_cast<TkvDOCMainDocumentParser*>(P.GetDocumentParser());
  Main->Initialize();
  const std::vector<TkvDocItem*> Items = Main->BuildStoryItems(
      "MainDocument", 0, int64_t(Main->Stories->DocumentContent.at("MainDocument").size()));
  ASSERT_EQ(Items.size(), 2u);
  // Down through the first cell of each table to the paragraph.
  int Depth = 0;
  const TkvDocItem* I = Items[0];
  while (const auto* T = dynamic_cast<const TkvTable*>(I)) {
    ++Depth;
    ASSERT_FALSE(T->Rows.empty());
    ASSERT_FALSE(T->Rows[0]->Cells.empty());
    ASSERT_FALSE(T->Rows[0]->Cells[0]->DocItems.empty());
    I = T->Rows[0]->Cells[0]->DocItems[0];
  }
  EXPECT_EQ(Depth, 32);
  EXPECT_TRUE(dynamic_cast<const TkvParagraph*>(I));
  EXPECT_EQ(ItemsText({Items[1]}), "B|");
  for (TkvDocItem* X : Items) delete X;
}

// The text of one paragraph with its modifiers (Grpprl) in a formatted page of its own.
std::string OneParagraphFile(const std::string& Text, const std::string& Grpprl) {
  using testcf::Put32;
  testdoc::TMiniDoc D;
  D.Text = Text;
  D.Build();
  std::string Page(512, '\0');
  Put32(Page, 0, 1024);
  Put32(Page, 4, 1024 + uint32_t(Text.size()));
  Page[8] = '\x80';  // the modifiers at 2 x 0x80
  // Count byte 0, then the count in words of the style index and the modifiers.
  std::string Papx = "\x00"s + char((Grpprl.size() + 2 + 1) / 2) + "\x00\x00"s + Grpprl;
  Page.replace(256, Papx.size(), Papx);
  Page[511] = 1;
  D.AddPage3(Page, false);
  return D.File();
}

// The older alignment modifier names the side of the page; in a right-to-left paragraph,
// whose start side is the right, its right is the model's start (left) and its left the
// model's end. The newer modifier names the reading direction's sides as the model does.
TEST(DocParagraphs, OlderAlignmentOfRightToLeftParagraphsIsThePageSide) {
  const struct {
    const char* Label;
    std::string Grpprl;
    TkvHAlignment Want;
  } Cases[] = {
      {"right to left, right-aligned", "\x41\x24\x01\x03\x24\x02"s, haLeft},
      {"right-aligned before the direction is given", "\x03\x24\x02\x41\x24\x01"s, haLeft},
      {"right to left, left-aligned", "\x41\x24\x01\x03\x24\x00"s, haRight},
      {"right to left, centred", "\x41\x24\x01\x03\x24\x01"s, haCenter},
      {"the newer modifier after it", "\x41\x24\x01\x03\x24\x02\x61\x24\x02"s, haRight},
      {"left to right, right-aligned", "\x03\x24\x02"s, haRight},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Label);
    docparse::TDocParsed Doc(OneParagraphFile("Text\r", C.Grpprl));
    const std::vector<TkvDocItem*> Items = Doc.MainItems();
    ASSERT_EQ(Items.size(), 1u);
    auto* P = dynamic_cast<TkvParagraph*>(Items[0]);
    ASSERT_TRUE(P);
    EXPECT_EQ(P->ParagraphProperties->GetHAlignment(), C.Want);
    for (TkvDocItem* X : Items) delete X;
  }
}

// Three list paragraphs, one a list: list n (1 to 3) has one level, a decimal "%1." whose
// alignment byte is Jc[n - 1], followed by a tab; each paragraph's text is indented 2 inches
// with the number position 1 inch before it (a hanging indent of 1 inch). The file carries
// the list definitions and overrides in its table stream and one formatted page for the
// three paragraphs.
std::string ListLabelFile(const std::string& Text, const uint8_t (&Jc)[3]) {
  using testcf::Put32;
  auto U16 = [](uint32_t V) { return std::string{char(V & 0xFF), char(V >> 8 & 0xFF)}; };
  auto U32 = [&](uint32_t V) { return U16(V & 0xFFFF) + U16(V >> 16); };
  testdoc::TMiniDoc D;
  D.Text = Text;
  D.Build();
  // The formatted page: paragraph K ends at the K-th paragraph mark.
  std::vector<uint32_t> Ends;
  for (size_t K = 0; K < Text.size(); ++K)
    if (Text[K] == '\r') Ends.push_back(1024 + uint32_t(K) + 1);
  std::string Page(512, '\0');
  Put32(Page, 0, 1024);
  for (size_t K = 0; K < Ends.size(); ++K) Put32(Page, 4 * (K + 1), Ends[K]);
  const size_t Bx = 4 * (Ends.size() + 1);
  for (size_t K = 0; K < Ends.size(); ++K) {
    // Level 0 of list K + 1; left indent 2880, first line -1440.
    const std::string Grpprl = "\x0A\x26\x00"s + "\x0B\x46"s + U16(uint32_t(K + 1)) +
                               "\x0F\x84"s + U16(2880) + "\x11\x84"s + U16(uint16_t(-1440));
    const std::string Papx = "\x00"s + char((Grpprl.size() + 2 + 1) / 2) + "\x00\x00"s + Grpprl;
    const size_t At = 256 + 64 * K;
    Page[Bx + 13 * K] = char(At / 2);
    Page.replace(At, Papx.size(), Papx);
  }
  Page[511] = char(Ends.size());
  D.AddPage3(Page, false);
  // Three simple list definitions, each with its one level, then three overrides.
  std::string Defs = U16(3), Levels;
  for (uint32_t N = 1; N <= 3; ++N) {
    Defs += U32(100 + N) + std::string(4 + 18, '\0') + '\x01' + '\0';
    std::string L = U32(1) + '\0' + char(Jc[N - 1]) + '\x01' + std::string(8, '\0');
    L += '\0' + std::string(8, '\0') + std::string(4, '\0');  // follow: tab
    L += U16(2) + U16(0) + U16('.');                              // "%1."
    Levels += L;
  }
  std::string Lfos = U32(3), LfoData;
  for (uint32_t N = 1; N <= 3; ++N) {
    Lfos += U32(100 + N) + std::string(8, '\0') + std::string(4, '\0');
    LfoData += U32(0);
  }
  Put32(D.Word, 738, uint32_t(D.Table.size()));
  Put32(D.Word, 742, uint32_t(Defs.size()));
  D.Table += Defs + Levels;
  Put32(D.Word, 746, uint32_t(D.Table.size()));
  Put32(D.Word, 750, uint32_t(Lfos.size()));
  D.Table += Lfos + LfoData;
  return D.File();
}

// A list level's alignment (left, centred, right) goes with its label, the label run keeping
// its tab after it; the label's width is its number's.
TEST(DocParagraphs, ListLevelAlignmentGoesWithTheLabel) {
  const uint8_t Jc[3] = {0, 1, 2};
  docparse::TDocParsed Doc(ListLabelFile("Left\rCentred\rRight\r", Jc));
  const std::vector<TkvDocItem*> Items = Doc.MainItems();
  EXPECT_EQ(ItemsText(Items), "1.<tab>Left|1.<tab>Centred|1.<tab>Right|");
  const TkvHAlignment Want[] = {haLeft, haCenter, haRight};
  ASSERT_EQ(Items.size(), 3u);
  for (size_t K = 0; K < 3; ++K) {
    auto* P = dynamic_cast<TkvParagraph*>(Items[K]);
    ASSERT_TRUE(P);
    auto* Tag = dynamic_cast<TkvparagraphTag*>(P->Tag.get());
    ASSERT_TRUE(Tag);
    EXPECT_TRUE(Tag->NumberInText);
    EXPECT_FALSE(Tag->IsNumRunAdded);  // the shared numbering adds no label of its own
    EXPECT_EQ(Tag->NumberAlignment, Want[K]);
  }
  for (TkvDocItem* X : Items) delete X;
}

// The boxes (points: left, right) of the words on page 1 of a PDF, in reading order.
std::vector<std::pair<std::string, std::pair<double, double>>> WordBoxes(const std::string& Pdf) {
  using namespace testsupport;
  const std::string X = Capture(Tool("pdftotext") + " -f 1 -l 1 -bbox " + Quote(Pdf) + " -");
  std::vector<std::pair<std::string, std::pair<double, double>>> R;
  for (size_t At = 0; (At = X.find("<word ", At)) != std::string::npos; ++At) {
    const size_t L = X.find("xMin=\"", At), Rt = X.find("xMax=\"", At);
    const size_t B = X.find('>', At), E = X.find("</word>", At);
    if (L == std::string::npos || Rt == std::string::npos || E == std::string::npos) break;
    R.push_back({X.substr(B + 1, E - B - 1),
                 {std::atof(X.c_str() + L + 6), std::atof(X.c_str() + Rt + 6)}});
  }
  return R;
}

// The hand-written file through Word to PDF beside LibreOffice's PDF of it: each label
// starts, stands across or ends at the number position as LibreOffice puts it, measured
// from its text (the two set different page margins for a file without section
// properties); the text stays at its indent, the tab after the label going there.
TEST(DocParagraphs, ListLabelsStandWhereLibreOfficePutsThem) {
  using namespace testsupport;
  if (!HaveTool("soffice")) GTEST_SKIP() << "LibreOffice is not installed";
  if (!HaveTool("pdftotext")) GTEST_SKIP() << "poppler is missing";
  const uint8_t Jc[3] = {0, 1, 2};
  TTempDir Dir;
  std::ofstream(Dir / "labels.doc", std::ios::binary)
      << ListLabelFile("Left\rCentred\rRight\r", Jc);
  Shell("mkdir -p " + Quote(Dir / "peer") + " && cd " + Quote(Dir / "peer") + " && " +
        Tool("soffice") + " -env:UserInstallation=file://" + Dir.Path() +
        "/profile --headless --convert-to pdf ../labels.doc >/dev/null 2>&1");
  const std::string Peer = Dir / "peer/labels.pdf";
  ASSERT_TRUE(std::filesystem::exists(Peer)) << "LibreOffice wrote no PDF";
  RegisterFrameworkDocuments();
  if (!DocumentFramework().LookupDocument("x.doc")) RegisterDOCDocuments(DocumentFramework());
  TkvDocumentConverter C;
  ASSERT_TRUE(C.ConvertToFile(Dir / "labels.doc", ".pdf", Dir.Path(), "ours", "").has_value());
  const auto A = WordBoxes(Dir / "ours.pdf"), B = WordBoxes(Peer);
  ASSERT_EQ(A.size(), 6u);
  ASSERT_EQ(B.size(), 6u);
  // Both list the three labels and then the three texts, or each label before its text.
  auto Find = [](const auto& Boxes, const std::string& W, int Nth) {
    for (const auto& [Word, Box] : Boxes)
      if (Word == W && Nth-- == 0) return Box;
    return std::pair<double, double>{-1000, -1000};
  };
  const char* Texts[] = {"Left", "Centred", "Right"};
  for (int K = 0; K < 3; ++K) {
    SCOPED_TRACE(Texts[K]);
    const auto OL = Find(A, "1.", K), PL = Find(B, "1.", K);
    const auto OT = Find(A, Texts[K], 0), PT = Find(B, Texts[K], 0);
    ASSERT_GT(OT.first, 0);
    ASSERT_GT(PT.first, 0);
    // The number position is one inch before the text's indent.
    const double ONum = OT.first - 72;
    // The label's edge (or middle) that its alignment puts at the number position: the
    // labels' widths differ by a little between the two (faces and sizes).
    auto At = [&](std::pair<double, double> L) {
      return K == 0 ? L.first : K == 1 ? (L.first + L.second) / 2 : L.second;
    };
    EXPECT_NEAR(At(OL), ONum, 1.0);
    EXPECT_NEAR(At(OL) - OT.first, At(PL) - PT.first, 1.5);
    EXPECT_LT(OL.second, OT.first);
    EXPECT_NEAR(OT.first - Find(A, "Left", 0).first, 0, 0.5);
  }
}

// Paragraph shading: the older modifier (colour indexes and a pattern) and the newer one
// (colours and a pattern) give the colour the pattern shows; a clear pattern on an
// automatic background shows none.
TEST(DocParagraphs, ShadingShowsItsPatternsColour) {
  const struct {
    const char* Label;
    std::string Grpprl;
    bool Shaded;
    TkvRGBColor Want;
  } Cases[] = {
      {"solid red (older)", "\x2D\x44"s + char(6) + char(1 << 2), true, {255, 0, 0}},
      {"25 % of automatic on automatic (older)", "\x2D\x44\x00"s + char(5 << 2), true, {191, 191, 191}},
      {"clear on automatic (older)", "\x2D\x44\x06\x00"s, false, {255, 255, 255}},
      {"10 % blue on yellow", "\x4D\xC6\x0A\x00\x00\xFF\x00\xFF\xFF\x00\x00\x03\x00"s, true, {230, 230, 26}},
      {"clear on yellow", "\x4D\xC6\x0A\x00\x00\x00\xFF\xFF\xFF\x00\x00\x00\x00"s, true, {255, 255, 0}},
      {"clear on automatic", "\x4D\xC6\x0A\x00\x00\x00\xFF\x00\x00\x00\xFF\x00\x00"s, false, {255, 255, 255}},
      {"cut short", "\x4D\xC6\x0A\x00\x00\xFF"s, false, {255, 255, 255}},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Label);
    docparse::TDocParsed Doc(OneParagraphFile("Text\r", C.Grpprl));
    const std::vector<TkvDocItem*> Items = Doc.MainItems();
    ASSERT_EQ(Items.size(), 1u);
    auto* P = dynamic_cast<TkvParagraph*>(Items[0]);
    ASSERT_TRUE(P);
    const TkvParagraphProperties& PP = *P->ParagraphProperties;
    EXPECT_EQ(PP.ShadeApplied, C.Shaded);
    if (C.Shaded) {
      EXPECT_EQ(std::vector<int>({PP.ShadingColor.Red, PP.ShadingColor.Green, PP.ShadingColor.Blue}),
                std::vector<int>({C.Want.Red, C.Want.Green, C.Want.Blue}));
    }
    for (TkvDocItem* X : Items) delete X;
  }
}

// A form field: "\x13 FORM... \x15\r", its begin mark's run naming the record Record in
// the "Data" stream (at offset 16) by its run modifiers.
std::string FormFieldFile(const std::string& Instruction, const std::string& Record) {
  using testcf::Put32;
  testdoc::TMiniDoc D;
  D.Text = "\x13 " + Instruction + " \x15\r";
  D.Build();
  std::string Page(512, '\0');
  Put32(Page, 0, 1024);
  Put32(Page, 4, 1025);
  Put32(Page, 8, 1024 + uint32_t(D.Text.size()));
  Page[12] = '\x40';  // the first run's modifiers at 2 x 0x40; the second has none
  // Data (sprmCFData 1), the record's place (sprmCPicLocation 16), special characters.
  const std::string Chpx = "\x0C\x06\x08\x01\x03\x6A\x10\x00\x00\x00\x55\x08\x01"s;
  Page.replace(128, Chpx.size(), Chpx);
  Page[511] = 2;
  D.AddPage3(Page, true);
  return D.FileWithDataRecord(Record);
}

// A form field's record: its header, then the field's data (kind, result, the default,
// empty texts and, for a list, its entries).
std::string FormFieldRecord(uint32_t Kind, uint32_t Result, uint16_t Default,
                            const std::vector<std::u16string>& Entries) {
  auto U16 = [](uint32_t V) { return std::string{char(V & 0xFF), char(V >> 8 & 0xFF)}; };
  std::string F = "\xFF\xFF\xFF\xFF"s + U16(Kind | Result << 2) + U16(0) + U16(0);
  F += U16(0) + U16(0);  // the name
  F += U16(Default);
  for (int K = 0; K < 5; ++K) F += U16(0) + U16(0);
  if (Kind == 2) {
    F += U16(0xFFFF) + U16(uint32_t(Entries.size())) + U16(0);
    for (const std::u16string& E : Entries) {
      F += U16(uint32_t(E.size()));
      for (char16_t C : E) F += U16(C);
    }
  }
  std::string Head(0x44, '\0');
  testcf::Put32(Head, 0, uint32_t(Head.size() + F.size()));
  testcf::Put16(Head, 4, 0x44);
  return Head + F;
}

// Check boxes and drop-down lists store no result text: the record's state is shown.
TEST(DocParagraphs, FormFieldsShowTheirState) {
  const std::vector<std::u16string> Colours = {u"Red", u"Green", u"Blue"};
  const std::string Checked = FormFieldRecord(1, 1, 0, {});
  const struct {
    const char* Label;
    std::string Instruction, Record;
    std::string Want;
  } Cases[] = {
      {"checked box", "FORMCHECKBOX", Checked, "{<U+2612>}|"},
      {"empty box", "FORMCHECKBOX", FormFieldRecord(1, 0, 1, {}), "{<U+2610>}|"},
      {"box as by default, checked", "FORMCHECKBOX", FormFieldRecord(1, 25, 1, {}),
       "{<U+2612>}|"},
      {"the chosen entry", "FORMDROPDOWN", FormFieldRecord(2, 1, 0, Colours), "{Green}|"},
      {"the default entry", "FORMDROPDOWN", FormFieldRecord(2, 25, 2, Colours), "{Blue}|"},
      {"a choice beyond the list", "FORMDROPDOWN", FormFieldRecord(2, 7, 0, Colours), "{}|"},
      {"a record cut short", "FORMDROPDOWN",
       FormFieldRecord(2, 1, 0, Colours).substr(0, 0x44 + 20), "{}|"},
      {"a list cut inside an entry", "FORMDROPDOWN",
       [&] {
         std::string R = FormFieldRecord(2, 2, 0, Colours);
         testcf::Put32(R, 0, uint32_t(R.size() - 4));
         return R;
       }(),
       "{}|"},
      {"another field's record", "PAGE", Checked, "{}|"},
      {"a record claiming 4 GB", "FORMCHECKBOX",
       [&] {
         std::string R = Checked;
         testcf::Put32(R, 0, 0xFFFFFFFFu);
         return R;
       }(),
       "{}|"},
      {"no record where the run points", "FORMDROPDOWN", "", "{}|"},
      {"a list claiming 65,535 entries, the choice the last", "FORMDROPDOWN",
       [&] {
         std::string R = FormFieldRecord(2, 0, 0, Colours);
         const size_t CountAt = 0x44 + 10 + 4 + 2 + 5 * 4 + 2;  // after the list's marker
         testcf::Put16(R, CountAt, 0xFFFF);
         testcf::Put16(R, 0x44 + 4, uint16_t(2 | 24 << 2));
         return R;
       }(),
       "{}|"},
      {"entries of 65,535 characters", "FORMDROPDOWN",
       [&] {
         std::string R = FormFieldRecord(2, 1, 0, Colours);
         testcf::Put16(R, 0x44 + 10 + 4 + 2 + 5 * 4 + 6, 0xFFFF);
         return R;
       }(),
       "{}|"},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Label);
    docparse::TDocParsed Doc(FormFieldFile(C.Instruction, C.Record));
    const std::vector<TkvDocItem*> Items = Doc.MainItems();
    EXPECT_EQ(ItemsText(Items), C.Want);
    for (TkvDocItem* X : Items) delete X;
  }
}

// A fast-saved file: the piece table holds modifier lists before its pieces, and each
// piece names its own modifiers, either one modifier with a one-byte operand or a list by
// number. They apply after the formatted runs' own: the last edits' formatting shows.
TEST(DocParagraphs, FastSavedPiecesApplyTheirModifiers) {
  using testcf::Put32;
  struct TCase {
    const char* Label;
    uint16_t Prm[3];  // the three pieces' modifier words
    const char* Want;  // each run's text, "[b]" when bold, "[n]" for a size of n points
    TkvHAlignment Align;
  };
  const TCase Cases[] = {
      {"one modifier (bold) and a list (12 points, right-aligned)",
       {0, 0x0055 << 1 | 0x0100, 0x0001},
       "Plain |Bold [b]|Big[12]|",
       haRight},
      {"a list number the table lacks, an unknown one-modifier index",
       {0x0007, 0x7F << 1 | 0x0100, 0},
       "Plain Bold Big|",
       haLeft},
      {"bold taken away by its operand 0",
       {0x0055 << 1 | 0x0100, 0x0055 << 1, 0x0055 << 1 | 0x0100},
       "Plain [b]|Bold |Big[b]|",
       haLeft},
      // The size modifier in the entry (index 0x63, 24 half-points in its byte) takes a
      // two-byte operand: 12 points, not a size read past the operand.
      {"one modifier: a size of 12 points", {0, 0x63 << 1 | 24 << 8, 0}, "Plain |Bold [12]|Big|",
       haLeft},
      {"sizes of 12 and 14 points by one modifier each",
       {0x63 << 1 | 24 << 8, 0x63 << 1 | 28 << 8, 0},
       "Plain [12]|Bold [14]|Big|",
       haLeft},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Label);
    testdoc::TMiniDoc D;
    D.Text = "Plain Bold Big\r";  // pieces [0, 6), [6, 11), [11, 15)
    D.Build();
    // Modifier list 0: 12 points (24 half-points), right-aligned; list 1: italic.
    const std::string Grpprl = "\x43\x4A\x18\x00\x03\x24\x02"s;
    const std::string Clx =
        "\x01"s + char(Grpprl.size()) + '\0' + Grpprl + "\x01\x03\x00\x36\x08\x01"s;
    std::string Pcdt(1 + 4 + 4 * 4 + 3 * 8, '\0');
    Pcdt[0] = 2;
    Put32(Pcdt, 1, uint32_t(Pcdt.size() - 5));
    const uint32_t Cps[] = {0, 6, 11, 15};
    for (int K = 0; K < 4; ++K) Put32(Pcdt, 5 + 4 * K, Cps[K]);
    for (int K = 0; K < 3; ++K) {
      Put32(Pcdt, 21 + 8 * K + 2, ((1024 + Cps[K]) * 2) | 0x40000000);
      testcf::Put16(Pcdt, 21 + 8 * K + 6, C.Prm[K]);
    }
    D.Table = Clx + Pcdt;
    Put32(D.Word, 422, uint32_t(D.Table.size()));
    docparse::TDocParsed Doc(D.File());
    const std::vector<TkvDocItem*> Items = Doc.MainItems();
    ASSERT_EQ(Items.size(), 1u);
    auto* P = dynamic_cast<TkvParagraph*>(Items[0]);
    ASSERT_TRUE(P);
    EXPECT_EQ(P->ParagraphProperties->GetHAlignment(), C.Align);
    std::string Got;
    for (TkvDocItem* I : P->Items())
      if (auto* R = dynamic_cast<TkvRun*>(I)) {
        Got += RunText(*R);
        if (R->RunProperties->FontStyle.Contains(fsBold)) Got += "[b]";
        if (R->RunProperties->FontSize != 2147483647)
          Got += "[" + std::to_string(R->RunProperties->FontSize) + "]";
        EXPECT_FALSE(R->RunProperties->FontStyle.Contains(fsItalic));
        Got += "|";
      }
    EXPECT_EQ(Got, C.Want);
    for (TkvDocItem* X : Items) delete X;
  }
}

// A style given to a paragraph in a fast save: the modifier list of the piece that holds the
// paragraph's mark names it (sprmPIstd), and it replaces the style of the paragraph's
// formatted run; a list of another piece leaves the style alone.
TEST(DocParagraphs, FastSavedPieceGivesTheParagraphItsStyle) {
  using testcf::Put32;
  for (const bool MarkPiece : {true, false}) {
    SCOPED_TRACE(MarkPiece ? "the mark's piece" : "another piece");
    testdoc::TMiniDoc D;
    D.Text = "Plain Bold Big\r";  // pieces [0, 6), [6, 11), [11, 15)
    D.Build();
    const std::string Grpprl = "\x00\x46\x03\x00"s;  // sprmPIstd 3
    const std::string Clx = "\x01"s + char(Grpprl.size()) + '\0' + Grpprl;
    std::string Pcdt(1 + 4 + 4 * 4 + 3 * 8, '\0');
    Pcdt[0] = 2;
    Put32(Pcdt, 1, uint32_t(Pcdt.size() - 5));
    const uint32_t Cps[] = {0, 6, 11, 15};
    for (int K = 0; K < 4; ++K) Put32(Pcdt, 5 + 4 * K, Cps[K]);
    for (int K = 0; K < 3; ++K) {
      Put32(Pcdt, 21 + 8 * K + 2, ((1024 + Cps[K]) * 2) | 0x40000000);
      testcf::Put16(Pcdt, 21 + 8 * K + 6, (K == 2) == MarkPiece ? 0x0001 : 0);
    }
    D.Table = Clx + Pcdt;
    Put32(D.Word, 422, uint32_t(D.Table.size()));
    docparse::TDocParsed Doc(D.File());
    const std::vector<TkvDocItem*> Items = Doc.MainItems();
    ASSERT_EQ(Items.size(), 1u);
    auto* P = dynamic_cast<TkvParagraph*>(Items[0]);
    ASSERT_TRUE(P);
    EXPECT_EQ(P->ParagraphProperties->StyleID, MarkPiece ? "3" : "0");
    for (TkvDocItem* X : Items) delete X;
  }
}

// Damaged modifiers of a fast-saved file's piece table: each ends with a clear error
// naming the piece table or with the text whole (the damaged modifiers left out), within
// the hostile bounds of time and memory.
TEST(DocParagraphs, DamagedPieceModifiersEndCleanly) {
  using testcf::Put32;
  // A piece table over "Plain Bold Big\r" in pieces [0, 6), [6, 11), [11, 15), after the
  // modifier entries Prc; Prms gives each piece's modifier word. Shift is added to every
  // character position (a damaged table whose text starts far beyond its first character).
  auto File = [](const std::string& Prc, const std::vector<uint16_t>& Prms, uint32_t Shift = 0) {
    testdoc::TMiniDoc D;
    D.Text = "Plain Bold Big\r";
    D.Build();
    const size_t N = Prms.size();
    std::string Pcdt(1 + 4 + 4 * (N + 1) + 8 * N, '\0');
    Pcdt[0] = 2;
    Put32(Pcdt, 1, uint32_t(Pcdt.size() - 5));
    for (size_t K = 0; K <= N; ++K)
      Put32(Pcdt, 5 + 4 * K, Shift + uint32_t(K * 15 / N));
    for (size_t K = 0; K < N; ++K) {
      Put32(Pcdt, 9 + 4 * N + 8 * K + 2, ((1024 + uint32_t(K * 15 / N)) * 2) | 0x40000000);
      testcf::Put16(Pcdt, 9 + 4 * N + 8 * K + 6, Prms[K]);
    }
    D.Table = Prc + Pcdt;
    Put32(D.Word, 422, uint32_t(D.Table.size()));
    return D.File();
  };
  auto List = [](const std::string& Grpprl) {
    return "\x01"s + char(Grpprl.size() & 0xFF) + char(Grpprl.size() >> 8) + Grpprl;
  };
  std::string ManyLists;
  for (int K = 0; K < 20000; ++K) ManyLists += List("\x36\x08\x01"s);
  std::vector<uint16_t> ManyPieces(15);
  for (size_t K = 0; K < ManyPieces.size(); ++K) ManyPieces[K] = uint16_t(K * 1000 << 1 | 1);
  const struct {
    const char* Label;
    std::string File;
    bool Refused;
  } Cases[] = {
      {"a list of negative length", File("\x01\xFF\xFF"s, {0, 0, 1}), true},
      {"a list longer than the table", File("\x01\x40\x00\x36\x08\x01"s, {0, 0, 1}), true},
      {"a list cut short before its length", File("\x01"s, {0, 0, 0}), true},
      {"an entry of unknown type", File("\x07\x00\x00"s, {0, 0, 0}), true},
      {"list numbers beyond the table", File(List("\x36\x08\x01"s), {0xFFFF, 0x0003, 0x7FFF}),
       false},
      // An operand reaching past its list (a variable length of 200 in 4 bytes), then one
      // of a size code the list has no room for.
      {"operands past their list", File(List("\x15\xC6\xC8\x00"s) + List("\x43\x4A"s), {1, 3, 1}),
       false},
      {"a large paragraph block outside the Data stream",
       File(List("\x46\x66\xFF\xFF\xFF\x7F"s), {1, 1, 1}), false},
      {"20,000 lists named by 15 pieces", File(ManyLists, ManyPieces), false},
      {"positions beyond the stream", File("", {0, 0, 0}, 0x7FFFFF00u), true},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Label);
    testdoc::WithinHostileBounds(C.Label, [&] {
      try {
        docparse::TDocParsed Doc(C.File);
        const std::vector<TkvDocItem*> Items = Doc.MainItems();
        EXPECT_FALSE(C.Refused);
        EXPECT_EQ(ItemsText(Items), "Plain Bold Big|");
        for (TkvDocItem* X : Items) delete X;
      } catch (const EDOCReaderError& E) {
        EXPECT_TRUE(C.Refused) << E.what();
        EXPECT_NE(std::string(E.what()).find("piece table"), std::string::npos) << E.what();
      }
    });
  }
}

}  // namespace
}  // namespace vellumo::kvconv
