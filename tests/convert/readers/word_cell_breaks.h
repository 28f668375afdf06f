// What a Word to PDF test of a break in a table cell checks of its PDF: a caption, then a
// table whose first row ("First cell" beside "Second") holds the break, then Rows rows
// "Row1", "Row2", ... (the first row a repeated header row when there are any), then a
// paragraph. The break breaks nothing: the caption and the whole first row stand on page 1,
// and every page shows words.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/PageRender.h"
#include "support/PageWords.h"

namespace vellumo::testdoc {

inline void ExpectCellBreakBreaksNothing(const std::string& Pdf, int Rows) {
  using namespace testsupport;
  const int Pages = PdfPageCount(Pdf);
  auto PageOf = [&](const std::string& Text) {
    for (int P = 1; P <= Pages; ++P)
      if (FindWord(PageWords(Pdf, P), Text)) return P;
    return 0;
  };
  if (Rows == 0) {
    EXPECT_EQ(Pages, 1);
  }
  for (const char* W : {"Caption", "First", "cell", "Second"}) EXPECT_EQ(PageOf(W), 1) << W;
  if (Rows > 0) {
    EXPECT_EQ(PageOf("Row1"), 1);
    EXPECT_EQ(PageOf("Row" + std::to_string(Rows)), Pages);
    // The header row heads the next page too, whole.
    ASSERT_GE(Pages, 2);
    const std::vector<TPageWord> Next = PageWords(Pdf, 2);
    ASSERT_FALSE(Next.empty());
    EXPECT_EQ(Next.front().Text, "First");
  }
  for (int P = 1; P <= Pages; ++P) EXPECT_FALSE(PageWords(Pdf, P).empty()) << "page " << P;
}

}  // namespace vellumo::testdoc
