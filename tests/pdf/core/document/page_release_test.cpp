// Giving back what a page's read pass loaded: text extraction over thousands of pages holds a
// bounded number of objects, objects several pages share stay once, a page is read again after
// it was given back, and pages that were handed out before or changed keep their objects.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pdf/core/document/PDDocument.h"
#include "pdf/core/objects/PDDictionary.h"
#include "pdf/page/content/PDContents.h"
#include "pdf/text/PDTextExportDev.h"
#include "platform/rtl/CodePages.h"
#include "support/TestSupport.h"

namespace vellumo {
namespace {

namespace ts = testsupport;

// N pages, each with its own resources, font and content ("Page k" in both fonts); every page
// also uses one font all pages share. Objects: 1 catalog, 2 pages node, 3 shared font, then
// four per page (page, contents, resources, own font).
std::string ManyPages(int N) {
  std::vector<std::string> O;
  O.push_back("<< /Type /Catalog /Pages 2 0 R >>");
  std::string Kids;
  for (int K = 0; K < N; ++K) Kids += std::to_string(4 + 4 * K) + " 0 R ";
  O.push_back("<< /Type /Pages /Count " + std::to_string(N) + " /Kids [" + Kids + "] >>");
  O.push_back("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
  for (int K = 1; K <= N; ++K) {
    const int Page = 4 * K;
    const std::string Text = "BT /F1 12 Tf 72 720 Td (Page " + std::to_string(K) +
                             ") Tj ET BT /F2 12 Tf 72 600 Td (own " + std::to_string(K) + ") Tj ET";
    O.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents " +
                std::to_string(Page + 1) + " 0 R /Resources " + std::to_string(Page + 2) +
                " 0 R >>");
    O.push_back("<< /Length " + std::to_string(Text.size()) + " >>\nstream\n" + Text +
                "\nendstream");
    O.push_back("<< /Font << /F1 3 0 R /F2 " + std::to_string(Page + 3) + " 0 R >> >>");
    O.push_back("<< /Type /Font /Subtype /Type1 /BaseFont /Courier >>");
  }
  return ts::BuildPdf(O);
}

std::string Load(TkvPDDocument& Doc, int N) {
  const std::string File = ts::ProcessTempPath("pages-" + std::to_string(N) + ".pdf");
  const std::string Pdf = ManyPages(N);
  ts::WriteFileBytes(File, std::vector<uint8_t>(Pdf.begin(), Pdf.end()));
  Doc.LoadDocument(File);
  return File;
}

// The page's text in one line, through a read pass as text extraction runs it.
std::string PageText(TkvPDDocument& Doc, int Page) {
  TkvWideStringList Lines;
  {
    TkvPDPageRead Pass(Doc, Page);
    TkvTextExport Dev(&Lines, false);
    kvDisplayPage(Doc, Page, &Dev, 72, 72);
  }
  std::string S;
  for (int32_t I = 0; I < Lines.GetCount(); ++I) S += WideToUtf8(Lines.Get(I)) + "|";
  return S;
}

TEST(PageRelease, ExtractingThousandsOfPagesHoldsABoundedNumberOfObjects) {
  constexpr int kPages = 2500;
  TkvPDDocument Doc;
  Load(Doc, kPages);
  ASSERT_EQ(Doc.PageCount(), kPages);
  // The page list holds every page's dictionary until the page is done.
  EXPECT_GE(Doc.LoadedObjectCount(), size_t(kPages));
  size_t AfterFirstHundred = 0;
  for (int P = 1; P <= kPages; ++P) {
    const std::string Text = PageText(Doc, P);
    if (P == 1 || P == 1234 || P == kPages) {
      EXPECT_NE(Text.find("Page " + std::to_string(P)), std::string::npos) << Text;
      EXPECT_NE(Text.find("own " + std::to_string(P)), std::string::npos) << Text;
    }
    if (P == 100) AfterFirstHundred = Doc.LoadedObjectCount() - size_t(kPages - 100);
  }
  // Left: the pages node and the shared font (the catalog has a slot of its own), whatever
  // the number of pages; the same as after the first hundred pages less their page list.
  EXPECT_LE(Doc.LoadedObjectCount(), size_t(4));
  EXPECT_EQ(Doc.LoadedObjectCount(), AfterFirstHundred);
}

TEST(PageRelease, SharedObjectsStayAndAPageIsReadAgainAfterItWasGivenBack) {
  TkvPDDocument Doc;
  Load(Doc, 4);
  ASSERT_EQ(Doc.PageCount(), 4);
  const size_t Start = Doc.LoadedObjectCount();  // the pages node and four page dictionaries
  PageText(Doc, 1);
  // Page 1's dictionary, contents, resources and both fonts are given back.
  EXPECT_EQ(Doc.LoadedObjectCount(), Start - 1);
  PageText(Doc, 2);
  // The shared font, read a second time, stays from now on; page 2's own objects go.
  EXPECT_EQ(Doc.LoadedObjectCount(), Start - 1);
  PageText(Doc, 3);
  EXPECT_EQ(Doc.LoadedObjectCount(), Start - 2);
  const std::string Again = PageText(Doc, 1);
  EXPECT_NE(Again.find("Page 1"), std::string::npos) << Again;
  EXPECT_NE(Again.find("own 1"), std::string::npos) << Again;
  // The page object is made anew and reads the same dictionary.
  TkvPDPage* P = Doc.GetPage(1);
  ASSERT_NE(P, nullptr);
  ASSERT_NE(P->GetDict(), nullptr);
  EXPECT_TRUE(P->GetDict()->IsDict("Page"));
}

TEST(PageRelease, PagesHandedOutBeforeOrChangedKeepTheirObjects) {
  TkvPDDocument Doc;
  Load(Doc, 3);
  // Handed out before its pass: the taker may still hold it.
  TkvPDPage* Held = Doc.GetPage(2);
  const size_t Before = Doc.LoadedObjectCount();
  PageText(Doc, 2);
  EXPECT_GT(Doc.LoadedObjectCount(), Before);
  EXPECT_EQ(Doc.GetPage(2), Held);
  EXPECT_TRUE(Held->GetDict()->IsDict("Page"));
  // Changed during its pass: nothing is dropped.
  const size_t Mid = Doc.LoadedObjectCount();
  Doc.BeginPageRead(3);
  TkvPDPage* P = Doc.GetPage(3);
  P->GetDict()->SetIsChanged(true);
  EXPECT_EQ(Doc.ReleasePage(3), size_t(0));
  EXPECT_EQ(Doc.GetPage(3), P);
  EXPECT_EQ(Doc.LoadedObjectCount(), Mid);
}

}  // namespace
}  // namespace vellumo
