// Paragraph assembly of the Word 97-2003 reader on minimal hand-built files: what each
// special character of the story text becomes in the paragraph's items.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "convert/readers/doc/kvDOCParser.h"
#include "convert/readers/doc/kvDOCStories.h"
#include "convert/readers/doc/kvDOCStyles.h"
#include "convert/readers/doc_mini_file.h"

namespace vellumo::kvconv {
namespace {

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
  TkvOLESSRoot Root;
  Root.CreateDocumentpart(D.File());
  TkvDocumentMediator M(nullptr);
  TkvDOCParser P(Root, &M);
  auto* S = static_cast<TkvDOCStyleParser*>(P.GetStylesParser());
  S->GetEnumerator();
  for (auto& St : S->TakeStyles()) M.WordStyles->Add(std::move(St));
  auto* Main = static_cast<TkvDOCMainDocumentParser*>(P.GetDocumentParser());
  Main->Initialize();
  const std::vector<TkvDocItem*> Items = Main->BuildStoryItems(
      "MainDocument", 0, int64_t(Main->Stories->DocumentContent.at("MainDocument").size()));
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

}  // namespace
}  // namespace vellumo::kvconv
