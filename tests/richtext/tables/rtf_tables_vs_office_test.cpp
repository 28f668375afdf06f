// RTF tables written by hand (merges across and down, heading and kept rows, widths in
// percent, rows of different widths) read by our builder, beside LibreOffice's HTML export
// of the same files: the same rows, the same cells in each row, the same column and row
// spans. All fixtures are converted in one LibreOffice run.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "platform/rtl/Classes.h"
#include "richtext/layout/format/QLFormattedData.h"
#include "richtext/model/rtf/RTFReaderProperties.h"
#include "richtext/model/styles/QLStyle.h"
#include "richtext/tables/QLTable.h"
#include "tests/richtext/RichTextTestSupport.h"
#include "tests/richtext/tables/TableTestSupport.h"
#include "tests/support/TestSupport.h"

using namespace vellumo;
using namespace vellumo::rtf;

namespace {

using TDoc = vellumo::rtf::testing::TTableDoc;

struct TFixture {
  const char* name;
  const char* body;
  // Our spans where LibreOffice's differ by design (empty: LibreOffice's).
  const char* ours = "";
};

const TFixture kFixtures[] = {
    {"merges",
     "\\trowd\\trhdr\\clmgf\\cellx2000\\clmrg\\cellx4000\\cellx6000\\pard\\intbl H1\\cell\\cell "
     "H3\\cell\\row\n"
     "\\trowd\\clvmgf\\cellx2000\\cellx4000\\cellx6000\\pard\\intbl a\\cell b\\cell c\\cell\\row\n"
     "\\trowd\\clvmrg\\cellx2000\\cellx3000\\cellx6000\\pard\\intbl\\cell d\\cell e\\cell\\row\n"
     "\\trowd\\trkeep\\cellx4000\\cellx6000\\pard\\intbl f\\cell g\\cell\\row\n"},
    {"percent widths",
     "\\trowd\\trftsWidth2\\trwWidth5000\\clftsWidth2\\clwWidth1500\\cellx3000\\clftsWidth2"
     "\\clwWidth3500\\cellx9000\\pard\\intbl one\\cell two\\cell\\row\n"
     "\\trowd\\trftsWidth2\\trwWidth5000\\clftsWidth2\\clwWidth1500\\cellx3000\\clftsWidth2"
     "\\clwWidth3500\\cellx9000\\pard\\intbl three\\cell four\\cell\\row\n"},
    {"rows of different widths",
     "\\trowd\\cellx2000\\cellx4000\\pard\\intbl a\\cell b\\cell\\row\n"
     "\\trowd\\cellx1000\\cellx2000\\cellx4000\\cellx5000\\pard\\intbl c\\cell d\\cell e\\cell "
     "f\\cell\\row\n"
     "\\trowd\\cellx3000\\pard\\intbl g\\cell\\row\n",
     // LibreOffice stretches every row to the table's whole width; here the boundaries
     // decide: columns at 0, 1000, 2000, 3000, 4000, 5000 twips, and each row's cells span
     // the columns between their own boundaries, the rest of a row filled with empty cells.
     "2/1 2/1 1/1;1/1 1/1 2/1 1/1;3/1 1/1 1/1"},
    {"vertical merge over three rows",
     "\\trowd\\clvmgf\\cellx2000\\cellx4000\\pard\\intbl a\\cell b\\cell\\row\n"
     "\\trowd\\clvmrg\\cellx2000\\cellx4000\\pard\\intbl\\cell c\\cell\\row\n"
     "\\trowd\\clvmrg\\cellx2000\\cellx4000\\pard\\intbl\\cell d\\cell\\row\n"},
};

std::string RtfOf(const TFixture& F) {
  return std::string("{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}}\n") + F.body + "\\pard after\\par}";
}

// "colspan/rowspan" of each cell, " " between cells, ";" between rows.
std::string OurSpans(const TQLTableItemInfo& T) {
  std::string s;
  for (int32_t r = 0; r < T.GetRowCount(); ++r) {
    if (r) s += ';';
    bool first = true;
    for (int32_t c = 0; c < T.GetColCount(); ++c)
      if (const TQLTableCellData* cell = T.GetCell(r, c)) {
        if (!first) s += ' ';
        first = false;
        s += std::to_string(cell->ColSpan) + "/" + std::to_string(cell->RowSpan);
      }
  }
  return s;
}

std::string OfficeSpans(const std::string& Trs) {
  std::string s;
  static const std::regex tr("<tr[^>]*>([\\s\\S]*?)</tr>");
  static const std::regex td("<t[dh]([^>]*)>");
  static const std::regex colspan("colspan=\"(\\d+)\"");
  static const std::regex rowspan("rowspan=\"(\\d+)\"");
  bool firstRow = true;
  for (auto it = std::sregex_iterator(Trs.begin(), Trs.end(), tr); it != std::sregex_iterator();
       ++it) {
    if (!firstRow) s += ';';
    firstRow = false;
    const std::string row = (*it)[1];
    bool first = true;
    for (auto j = std::sregex_iterator(row.begin(), row.end(), td); j != std::sregex_iterator();
         ++j) {
      const std::string attrs = (*j)[1];
      std::smatch m;
      std::string cs = "1", rs = "1";
      if (std::regex_search(attrs, m, colspan)) cs = m[1];
      if (std::regex_search(attrs, m, rowspan)) rs = m[1];
      if (!first) s += ' ';
      first = false;
      s += cs + "/" + rs;
    }
  }
  return s;
}

TEST(RTFTablesVsOffice, SameRowsCellsAndSpans) {
  if (!vellumo::rtf::testing::HaveTool("soffice") || !vellumo::rtf::testing::HaveTool("xmllint"))
    GTEST_SKIP() << "soffice or xmllint is not installed";
  testsupport::TTempDir Dir;
  std::string files;
  for (size_t i = 0; i < std::size(kFixtures); ++i) {
    const std::string path = Dir / ("t" + std::to_string(i) + ".rtf");
    vellumo::rtf::testing::WriteFile(path, RtfOf(kFixtures[i]));
    files += " " + testsupport::Quote(path);
  }
  vellumo::rtf::testing::Shell("cd " + testsupport::Quote(Dir.Path()) +
                               " && timeout 300 soffice -env:UserInstallation=file://" +
                               Dir.Path() + "/profile --headless --convert-to html" + files);
  for (size_t i = 0; i < std::size(kFixtures); ++i) {
    SCOPED_TRACE(kFixtures[i].name);
    const std::string html = Dir / ("t" + std::to_string(i) + ".html");
    const std::string trs =
        vellumo::rtf::testing::Shell("xmllint --html --xpath '//tr' " + testsupport::Quote(html));
    const std::string office = OfficeSpans(trs);
    ASSERT_FALSE(office.empty()) << trs;
    TDoc D;
    const std::string rtf = RtfOf(kFixtures[i]);
    TMemoryStream S(std::vector<uint8_t>(rtf.begin(), rtf.end()));
    D.LoadRTFFromStream(S);
    const TQLTableItemInfo* T = nullptr;
    for (int32_t k = 0; k < D.ItemCount() && !T; ++k)
      T = dynamic_cast<TQLTableItemInfo*>(D.GetItem(k));
    ASSERT_NE(T, nullptr);
    EXPECT_EQ(OurSpans(*T), *kFixtures[i].ours ? std::string(kFixtures[i].ours) : office);
    if (*kFixtures[i].ours) {
      EXPECT_NE(office, kFixtures[i].ours);  // still differs there
    }
  }
}

}  // namespace
