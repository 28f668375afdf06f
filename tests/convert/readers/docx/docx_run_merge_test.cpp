// Runs next to each other with the same properties (LibreOffice starts one at every change
// of script or direction) are read as one run holding their text; runs that differ in any
// property, or hold more than text, or stand apart (a bookmark between), stay separate.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "DocxBuilder.h"
#include "DocxParsed.h"
#include "platform/rtl/CodePages.h"

namespace vellumo::kvconv {
namespace {

using docxtest::TDocx;

// Parses small DOCX bodies and checks which neighbouring runs come back joined. The first test
// builds each paragraph from XML, parses it and compares a bracketed dump of the model with the
// wanted string; the second walks the model itself to check what a joined run carries. Both hand
// this one pool to the parser by reference, and at file scope it outlives every parsed body.
std::vector<std::unique_ptr<TkvBorder>> Pool;

// A paragraph's runs as "[text][text]", a tab as "\t"; other items as "<item>".
std::string Runs(const TkvDocItem* Item) {
  std::string S;
  auto* P = dynamic_cast<const TkvParagraph*>(Item);
  if (!P) return "not a paragraph";
  for (const TkvDocItem* I : P->Items()) {
    auto* R = dynamic_cast<const TkvRun*>(I);
    if (!R) {
      S += "<item>";
      continue;
    }
    S += "[";
    for (const TkvDocItem* C : R->Items()) {
      if (auto* T = dynamic_cast<const TkvTextitem*>(C)) S += WideToUtf8(T->Text);
      if (dynamic_cast<const TkvBreak*>(C)) S += "\t";
    }
    S += "]";
  }
  return S;
}

// Props is a whole w:rPr element or empty. Text goes in unescaped, so markup characters must
// already be entities. Without xml:space the blank ending "a " could be dropped, and "[a b]" would
// not match.
std::string Xr(const std::string& Props, const std::string& Text) {
  return "<w:r>" + Props + "<w:t xml:space=\"preserve\">" + Text + "</w:t></w:r>";
}

TEST(DocxRunMerge, RunsOfTheSameFormattingAreOneRun) {
  const std::string Bold = "<w:rPr><w:b/></w:rPr>", Rtl = "<w:rPr><w:rtl w:val=\"true\"/></w:rPr>";
  struct TCase {
    // In "scripts" the empty run stays as "[]" and also keeps "world" from joining the text before
    // it.
    const char* Name;
    std::string Xml, Want;
  } Cases[] = {
      {"scripts", Xr("<w:rPr></w:rPr>", "你好") + Xr("<w:rPr></w:rPr>", ", ") + Xr("", "") +
                      Xr("<w:rPr></w:rPr>", "world"),
       "[你好, ][][world]"},
      {"no properties", Xr("", "a ") + Xr("", "b"), "[a b]"},
      {"bold after plain", Xr("", "a") + Xr(Bold, "b") + Xr(Bold, "c"), "[a][bc]"},
      {"direction", Xr(Rtl, "مرحبا") + Xr(Rtl, ". ") + Xr("<w:rPr></w:rPr>", "x"),
       "[مرحبا. ][x]"},
      {"size", Xr("<w:rPr><w:sz w:val=\"20\"/></w:rPr>", "a") +
                   Xr("<w:rPr><w:sz w:val=\"22\"/></w:rPr>", "b"),
       "[a][b]"},
      {"font hint", Xr("", "a") + Xr("<w:rPr><w:rFonts w:hint=\"eastAsia\"/></w:rPr>", "“"),
       "[a][“]"},
      {"bookmark between",
       Xr("", "a") + "<w:bookmarkStart w:id=\"0\" w:name=\"m\"/>" + Xr("", "b"), "[a][b]"},
      {"tab in a run", "<w:r><w:t>a</w:t><w:tab/></w:r>" + Xr("", "b") + Xr("", "c"),
       "[a\t][bc]"},
      {"two texts in a run", "<w:r><w:t>a</w:t><w:t>b</w:t></w:r>" + Xr("", "c"), "[ab][c]"},
  };
  for (const TCase& C : Cases) {
    TDocx D;
    D.Body = "<w:p>" + C.Xml + "</w:p>";
    docxparse::TParsedBody P(D, Pool);
    // Stops the whole test on a mismatch, because the next line reads Items[0].
    ASSERT_EQ(P.Items.size(), 1u) << C.Name;
    EXPECT_EQ(Runs(P.Items[0].get()), C.Want) << C.Name;
  }
}

TEST(DocxRunMerge, MergedRunKeepsItsFormatting) {
  TDocx D;
  D.Body = "<w:p>" + Xr("", "plain ") + Xr("<w:rPr><w:b/></w:rPr>", "bold ") +
           Xr("<w:rPr><w:b/></w:rPr>", "still bold") + "</w:p>";
  docxparse::TParsedBody P(D, Pool);
  ASSERT_EQ(P.Items.size(), 1u);
  auto* Para = dynamic_cast<TkvParagraph*>(P.Items[0].get());
  ASSERT_TRUE(Para);
  ASSERT_EQ(Para->Items().size(), 2u);
  auto* Plain = dynamic_cast<TkvRun*>(Para->Items()[0]);
  auto* Bold = dynamic_cast<TkvRun*>(Para->Items()[1]);
  ASSERT_TRUE(Plain && Bold && Plain->GetFinalRunProperties() && Bold->GetFinalRunProperties());
  EXPECT_FALSE(Plain->GetFinalRunProperties()->FontStyle.Contains(fsBold));
  EXPECT_TRUE(Bold->GetFinalRunProperties()->FontStyle.Contains(fsBold));
  // One item means the two texts were joined into a single text item, not just moved into one run.
  ASSERT_EQ(Bold->GetCount(), 1);
  auto* T = dynamic_cast<TkvTextitem*>(Bold->GetItem(0));
  ASSERT_TRUE(T);
  EXPECT_EQ(WideToUtf8(T->Text), "bold still bold");
  // The text item has its own properties pointer, so bold is checked here as well as on the run.
  ASSERT_TRUE(T->RunProperties);
  EXPECT_TRUE(T->RunProperties->FontStyle.Contains(fsBold));
}

}  // namespace
}  // namespace vellumo::kvconv
