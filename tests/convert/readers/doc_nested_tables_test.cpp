// Tables of a Word 97-2003 file written by LibreOffice: a table nested in a cell, a cell
// merged across two columns and one merged down two rows come back as the model's table
// inside a cell, a cell as wide as the two it spans and a vertical merge, with every word.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "convert/readers/doc/kvDOCParser.h"
#include "convert/readers/doc/kvDOCStories.h"
#include "convert/readers/doc/kvDOCStyles.h"
#include "convert/readers/doc_parsed.h"
#include "convert/readers/doc_fixtures.h"
#include "support/TestSupport.h"

namespace vellumo::kvconv {
namespace {

using namespace testsupport;

const char* kTablesBody = R"(<office:body><office:text>
<text:p>Before the table</text:p>
<table:table table:name="T1"><table:table-column table:number-columns-repeated="3"/>
<table:table-row><table:table-cell table:number-columns-spanned="2" office:value-type="string"><text:p>merged across</text:p></table:table-cell><table:covered-table-cell/><table:table-cell office:value-type="string"><text:p>right top</text:p></table:table-cell></table:table-row>
<table:table-row><table:table-cell table:number-rows-spanned="2" office:value-type="string"><text:p>merged down</text:p></table:table-cell><table:table-cell office:value-type="string"><table:table table:name="T2"><table:table-column table:number-columns-repeated="2"/><table:table-row><table:table-cell office:value-type="string"><text:p>inner a</text:p></table:table-cell><table:table-cell office:value-type="string"><text:p>inner b</text:p></table:table-cell></table:table-row></table:table><text:p>after inner</text:p></table:table-cell><table:table-cell office:value-type="string"><text:p>middle right</text:p></table:table-cell></table:table-row>
<table:table-row><table:covered-table-cell/><table:table-cell office:value-type="string"><text:p>bottom middle</text:p></table:table-cell><table:table-cell office:value-type="string"><text:p>bottom right</text:p></table:table-cell></table:table-row>
</table:table>
<text:p>After the table</text:p>
</office:text></office:body></office:document>
)";

// LibreOffice's .doc of the tables document, or "" without LibreOffice.
const std::string& TablesDoc() {
  static const std::string Made = [] {
    if (!HaveTool("soffice")) return std::string();
    static const TTempDir Dir;
    std::ofstream(Dir / "tables.fodt") << std::string(testdoc::kFodtHead) + kTablesBody;
    Shell("cd " + Quote(Dir.Path()) + " && " + Tool("soffice") + " -env:UserInstallation=file://" +
          Dir.Path() + "/profile --headless --convert-to doc tables.fodt >/dev/null 2>&1");
    return std::filesystem::exists(Dir / "tables.doc") ? std::string(Dir / "tables.doc")
                                                        : std::string();
  }();
  return Made;
}

std::string Utf8Of(const std::u16string& S) {
  std::string R;
  for (char16_t C : S) R += C < 0x80 ? char(C) : '?';
  return R;
}

// The text of items: paragraphs end with "/", a table is "[" rows "]", a row's cells are
// joined by "|" and a row ends with ";".
std::string Text(const std::vector<TkvDocItem*>& Items) {
  std::string S;
  std::function<void(const TkvDocItem*)> Walk = [&](const TkvDocItem* I) {
    if (auto* T = dynamic_cast<const TkvTextitem*>(I)) {
      S += Utf8Of(T->Text);
    } else if (auto* Tb = dynamic_cast<const TkvTable*>(I)) {
      S += "[";
      for (const auto& R : Tb->Rows) {
        for (size_t C = 0; C < R->Cells.size(); ++C) {
          if (C) S += "|";
          for (const TkvDocItem* K : R->Cells[C]->DocItems) Walk(K);
        }
        S += ";";
      }
      S += "]";
    } else if (auto* Co = dynamic_cast<const TkvCompositeDocItem*>(I)) {
      for (const TkvDocItem* K : Co->Items()) Walk(K);
      if (dynamic_cast<const TkvParagraph*>(I)) S += "/";
    }
  };
  for (const TkvDocItem* I : Items) Walk(I);
  return S;
}

TEST(DocNestedTables, NestedTableAndMergedCellsFromLibreOffice) {
  if (TablesDoc().empty()) GTEST_SKIP() << "LibreOffice is not installed";
  std::ifstream In(TablesDoc(), std::ios::binary);
  const std::string Bytes((std::istreambuf_iterator<char>(In)), std::istreambuf_iterator<char>());
  docparse::TDocParsed Doc(Bytes);
  const std::vector<TkvDocItem*> Items = Doc.MainItems();

  EXPECT_EQ(Text(Items),
            "Before the table/"
            "[merged across/|right top/;"
            "merged down/|[inner a/|inner b/;]after inner/|middle right/;"
            "/|bottom middle/|bottom right/;]"
            "After the table/");
  const TkvTable* Outer = nullptr;
  for (TkvDocItem* I : Items)
    if (auto* T = dynamic_cast<TkvTable*>(I)) Outer = T;
  ASSERT_NE(Outer, nullptr);
  ASSERT_EQ(Outer->Rows.size(), 3u);
  ASSERT_EQ(Outer->Rows[0]->Cells.size(), 2u);
  ASSERT_EQ(Outer->Rows[1]->Cells.size(), 3u);
  ASSERT_EQ(Outer->Rows[2]->Cells.size(), 3u);
  // The cell merged across is as wide as the two cells below it.
  const auto& R0 = Outer->Rows[0]->Cells;
  const auto& R1 = Outer->Rows[1]->Cells;
  EXPECT_NEAR(R0[0]->Width, R1[0]->Width + R1[1]->Width, 2);
  EXPECT_NEAR(R0[1]->Width, R1[2]->Width, 2);
  // The cell merged down starts a vertical merge that the cell below continues.
  ASSERT_TRUE(R1[0]->TableCellProperties);
  EXPECT_EQ(R1[0]->TableCellProperties->VMergeCells, mcoRestart);
  ASSERT_TRUE(Outer->Rows[2]->Cells[0]->TableCellProperties);
  EXPECT_EQ(Outer->Rows[2]->Cells[0]->TableCellProperties->VMergeCells, mcoContinue);
  for (TkvDocItem* I : Items) delete I;

  // The whole load lays the merged and nested cells out on one page with every word.
  TkvDOCDocumentHandler H(nullptr);
  H.LoadDocument(TablesDoc());
  ASSERT_EQ(H.GetPageCount(), 1);
  const std::string Page = Text(H.GetPageElements(1));
  for (const char* W : {"merged down", "inner b", "after inner", "bottom middle", "After the table"})
    EXPECT_NE(Page.find(W), std::string::npos) << W << " in " << Page;
}

}  // namespace
}  // namespace vellumo::kvconv
