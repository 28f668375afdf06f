// Paragraph assembly of the Word 97-2003 reader on minimal hand-built files: what each
// special character of the story text becomes in the paragraph's items.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "convert/readers/doc/kvDOCParser.h"
#include "convert/readers/doc/kvDOCStories.h"
#include "convert/readers/doc/kvDOCStyles.h"
#include "convert/readers/doc_parsed.h"
#include "convert/readers/doc_mini_file.h"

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
  using testcf::Put32;
  // "A" in a cell said to lie a million tables deep, then "B" after the table.
  testdoc::TMiniDoc D;
  D.Text = "A\x07" "B\r";
  D.Build();
  D.Word.resize(1536, '\0');
  std::string Page(512, '\0');
  Put32(Page, 0, 1024);
  Put32(Page, 4, 1026);
  Put32(Page, 8, 1028);
  Page[12] = '\x80';  // the first run's modifiers at 2 x 0x80; the second has none
  // istd 0, sprmPFInTable 1, sprmPItap 1,000,000.
  const std::string Papx = "\x06\x00\x00\x16\x24\x01\x49\x66"s + "\x40\x42\x0F\x00"s;
  Page.replace(256, Papx.size(), Papx);
  Page[511] = 2;
  D.Word += Page;  // page 3
  std::string Bin(2 * 4 + 4, '\0');
  Put32(Bin, 0, 1024);
  Put32(Bin, 4, 1028);
  Put32(Bin, 8, 3);
  Put32(D.Word, 258, uint32_t(D.Table.size()));
  Put32(D.Word, 262, uint32_t(Bin.size()));
  D.Table += Bin;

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

}  // namespace
}  // namespace vellumo::kvconv
