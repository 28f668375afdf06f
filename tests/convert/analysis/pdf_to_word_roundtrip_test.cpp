// PDF to Word on documents and a spreadsheet LibreOffice prints, read back the way a user
// sees them: our RTF printed by LibreOffice beside the source PDF. Ruled and shaded tables
// keep their rows (each row's cells on one line of `pdftotext -layout`), a running footer
// stays a footer (as many pages as the source, none holding the footer alone), every column
// of a wide sheet is there, right-to-left lines read as the source's, and columns of
// vertical writing read each as one word, right to left.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "convert/analysis/kvPdfToWord.h"
#include "support/TestSupport.h"
#include "tests/convert/analysis/WordSimilarity.h"

using namespace vellumo::testsupport;
using namespace vellumo::kvconv;
namespace fs = std::filesystem;

namespace {

const char* kNs =
    R"( xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0"
 xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0"
 xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0"
 xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0"
 xmlns:fo="urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0" office:version="1.2")";

const char* kLorem =
    "The committee met on a grey Tuesday morning to review the progress of the harbour works. "
    "Engineers reported that the northern breakwater was complete and the southern one nearly "
    "so. Funding for the final stage remains uncertain, although two sponsors have shown "
    "interest. A public meeting will be held next month so that residents can see the plans. ";

// Each row of a table as the words that must stand on one line, in order.
using TRows = std::vector<std::vector<std::string>>;

// A text document of three pages, each with prose and a ruled table of 4 columns whose
// heading row is shaded and whose last two columns wrap; a footer on every page.
std::string RuledDocument(TRows& Rows) {
  std::string Body;
  for (int t = 0; t < 3; ++t) {
    Body += "<text:p>" + std::string(kLorem) + kLorem + "</text:p>";
    Body += "<table:table table:name=\"T" + std::to_string(t) +
            "\" table:style-name=\"Tbl\"><table:table-column table:number-columns-repeated=\"4\"/>";
    for (int r = 0; r < 6; ++r) {
      Body += "<table:table-row>";
      std::vector<std::string> Row;
      for (int c = 0; c < 4; ++c) {
        const std::string Id = "t" + std::to_string(t) + "r" + std::to_string(r) + "c" + std::to_string(c);
        const char* Tail[] = {"", " harbour", " tonnes delivered to the quay",
                              " remarks about the shipment schedule and its delays"};
        Body += std::string("<table:table-cell table:style-name=\"") + (r == 0 ? "Shade" : "Cell") +
                "\"><text:p>" + Id + Tail[c] + "</text:p></table:table-cell>";
        Row.push_back(Id);
      }
      Body += "</table:table-row>";
      Rows.push_back(Row);
    }
    Body += "</table:table>";
  }
  return std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<office:document") + kNs +
         R"( office:mimetype="application/vnd.oasis.opendocument.text">
<office:automatic-styles>
 <style:style style:name="Tbl" style:family="table"><style:table-properties style:width="16cm"/></style:style>
 <style:style style:name="Cell" style:family="table-cell"><style:table-cell-properties fo:border="0.5pt solid #000000" fo:padding="0.1cm"/></style:style>
 <style:style style:name="Shade" style:family="table-cell"><style:table-cell-properties fo:background-color="#cce0ff" fo:border="0.5pt solid #000000" fo:padding="0.1cm"/></style:style>
 <style:page-layout style:name="PL"><style:page-layout-properties fo:page-width="21cm" fo:page-height="29.7cm" fo:margin-top="2cm" fo:margin-bottom="1.5cm" fo:margin-left="2cm" fo:margin-right="2cm"/><style:footer-style><style:header-footer-properties fo:min-height="0.6cm" fo:margin-top="0.3cm"/></style:footer-style></style:page-layout>
</office:automatic-styles>
<office:master-styles><style:master-page style:name="Standard" style:page-layout-name="PL"><style:footer><text:p>Harbour report, confidential</text:p></style:footer></style:master-page></office:master-styles>
<office:body><office:text>
)" + Body + "</office:text></office:body></office:document>\n";
}

// A ruled expense table of 140 rows over several pages (columns #, Name, Date, Amount,
// Category, Flag); every third name wraps onto a second line of its cell. Each row's
// number, name, date, amount, category and flag must stand on one line.
std::string LongRuledTable(TRows& Rows) {
  const char* Words[] = {"alpha", "bravo", "charlie", "delta", "echo", "foxtrot", "golf",
                         "hotel", "india", "juliet", "kilo", "lima", "tempor", "incididunt"};
  const char* Widths[] = {"1.2cm", "4.3cm", "3cm", "3cm", "3cm", "2.5cm"};
  auto Row = [](const std::vector<std::string>& Cells) {
    std::string R = "<table:table-row>";
    for (const std::string& C : Cells)
      R += "<table:table-cell table:style-name=\"Cell\"><text:p>" + C + "</text:p></table:table-cell>";
    return R + "</table:table-row>";
  };
  std::string Cols, Body = Row({"#", "Name", "Date", "Amount", "Category", "Flag"});
  for (int c = 0; c < 6; ++c) Cols += "<table:table-column table:style-name=\"C" + std::to_string(c) + "\"/>";
  Rows.push_back({"#", "Name", "Date", "Amount", "Category", "Flag"});
  for (int r = 0; r < 140; ++r) {
    auto Two = [](int V) { return (V < 10 ? "0" : "") + std::to_string(V); };
    const std::string Date = "2024-" + Two(1 + r % 12) + "-" + Two(1 + r % 28);
    const std::string Amount = std::to_string(100 + r * 7) + "." + Two(r % 100);
    const std::string Name = "Name" + std::to_string(r) + " " + Words[r % 14];
    const char* Category[] = {"Travel", "Office", "Food"};
    const std::vector<std::string> V = {std::to_string(r + 1), Name + (r % 3 ? "" : " adipiscing tempor"),
                                        Date, Amount, Category[r % 3], r % 2 ? "No" : "Yes"};
    Body += Row(V);
    Rows.push_back({V[0], "Name" + std::to_string(r), Date, Amount, Category[r % 3], V[5]});
  }
  std::string Styles;
  for (int c = 0; c < 6; ++c)
    Styles += " <style:style style:name=\"C" + std::to_string(c) +
              "\" style:family=\"table-column\"><style:table-column-properties style:column-width=\"" +
              Widths[c] + "\"/></style:style>\n";
  return std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<office:document") + kNs +
         R"( office:mimetype="application/vnd.oasis.opendocument.text">
<office:automatic-styles>
 <style:style style:name="Tbl" style:family="table"><style:table-properties style:width="17cm" table:align="left"/></style:style>
)" + Styles + R"( <style:style style:name="Cell" style:family="table-cell"><style:table-cell-properties fo:border="0.5pt solid #000000" fo:padding="0.1cm"/></style:style>
 <style:page-layout style:name="PL"><style:page-layout-properties fo:page-width="21cm" fo:page-height="29.7cm" fo:margin-top="2cm" fo:margin-bottom="2cm" fo:margin-left="2cm" fo:margin-right="2cm"/></style:page-layout>
</office:automatic-styles>
<office:master-styles><style:master-page style:name="Standard" style:page-layout-name="PL"/></office:master-styles>
<office:body><office:text><text:p>Expenses of the harbour works</text:p>
<table:table table:name="Expenses" table:style-name="Tbl">)" + Cols + Body +
         "</table:table></office:text></office:body></office:document>\n";
}

// Four tables of six rows under a light grey "CONFIDENTIAL" laid across the page at 45
// degrees: three ruled, the last a grid without rules.
std::string WatermarkedTables(TRows& Rows) {
  std::string Body =
      "<text:p><draw:custom-shape text:anchor-type=\"page\" text:anchor-page-number=\"1\" "
      "draw:style-name=\"WM\" svg:width=\"18cm\" svg:height=\"3cm\" draw:transform=\"rotate "
      "(0.785398163397448) translate (3cm 25cm)\"><text:p text:style-name=\"WMP\">CONFIDENTIAL"
      "</text:p><draw:enhanced-geometry draw:type=\"rectangle\"/></draw:custom-shape>Quarterly "
      "figures of the harbour works</text:p>";
  const char* Regions[] = {"South", "North", "East", "West", "Central", "Coast"};
  for (int t = 0; t < 4; ++t) {
    const char* Cell = t < 3 ? "Cell" : "Bare";
    Body += "<text:p>Table " + std::to_string(t + 1) + "</text:p><table:table table:name=\"W" +
            std::to_string(t) + "\"><table:table-column table:number-columns-repeated=\"4\"/>";
    for (int r = 0; r < 6; ++r) {
      const std::vector<std::string> V = {"w" + std::to_string(t) + "r" + std::to_string(r),
                                          Regions[(r + t) % 6], std::to_string(100 + 17 * r + t),
                                          std::to_string(4000 + 310 * r + 7 * t)};
      Body += "<table:table-row>";
      for (const std::string& C : V)
        Body += std::string("<table:table-cell table:style-name=\"") + Cell + "\"><text:p>" + C +
                "</text:p></table:table-cell>";
      Body += "</table:table-row>";
      Rows.push_back(V);
    }
    Body += "</table:table>";
  }
  return std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<office:document") + kNs +
         R"( xmlns:draw="urn:oasis:names:tc:opendocument:xmlns:drawing:1.0"
 xmlns:svg="urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0"
 office:mimetype="application/vnd.oasis.opendocument.text">
<office:automatic-styles>
 <style:style style:name="Cell" style:family="table-cell"><style:table-cell-properties fo:border="0.5pt solid #000000" fo:padding="0.1cm"/></style:style>
 <style:style style:name="Bare" style:family="table-cell"><style:table-cell-properties fo:border="none" fo:padding="0.1cm"/></style:style>
 <style:style style:name="WM" style:family="graphic"><style:graphic-properties draw:stroke="none" draw:fill="none" style:run-through="foreground" style:wrap="run-through" draw:textarea-horizontal-align="center" draw:textarea-vertical-align="middle"/></style:style>
 <style:style style:name="WMP" style:family="paragraph"><style:text-properties fo:font-size="60pt" fo:color="#c0c0c0"/></style:style>
 <style:page-layout style:name="PL"><style:page-layout-properties fo:page-width="21cm" fo:page-height="29.7cm" fo:margin-top="2cm" fo:margin-bottom="2cm" fo:margin-left="2cm" fo:margin-right="2cm"/></style:page-layout>
</office:automatic-styles>
<office:master-styles><style:master-page style:name="Standard" style:page-layout-name="PL"/></office:master-styles>
<office:body><office:text>
)" + Body + "</office:text></office:body></office:document>\n";
}

// A sheet without borders: right-aligned dates set close beside left-aligned region names,
// and a column of numbers.
std::string CloseColumns(TRows& Rows) {
  const char* Regions[] = {"South", "North", "East", "West", "Central"};
  auto Cell = [](const std::string& Attrs, const std::string& V) {
    return "<table:table-cell" + Attrs + "><text:p>" + V + "</text:p></table:table-cell>";
  };
  std::string Table = "<table:table-row>" + Cell(" office:value-type=\"string\"", "Date") +
                      Cell(" office:value-type=\"string\"", "Region") +
                      Cell(" office:value-type=\"string\"", "Units") + "</table:table-row>";
  Rows.push_back({"Date", "Region", "Units"});
  for (int r = 0; r < 24; ++r) {
    auto Two = [](int V) { return (V < 10 ? "0" : "") + std::to_string(V); };
    const std::string Date = "2024-" + Two(1 + r / 28) + "-" + Two(r % 28 + 1);
    const std::string Units = std::to_string(10 + 7 * r);
    Table += "<table:table-row>" + Cell(" table:style-name=\"R\"", Date) +
             Cell(" office:value-type=\"string\"", Regions[r % 5]) +
             Cell(" office:value-type=\"float\" office:value=\"" + Units + "\"", Units) +
             "</table:table-row>";
    Rows.push_back({Date, Regions[r % 5], Units});
  }
  return std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<office:document") + kNs +
         R"( office:mimetype="application/vnd.oasis.opendocument.spreadsheet">
<office:automatic-styles>
 <style:style style:name="co1" style:family="table-column"><style:table-column-properties style:column-width="2.3cm"/></style:style>
 <style:style style:name="R" style:family="table-cell"><style:paragraph-properties fo:text-align="end"/></style:style>
</office:automatic-styles>
<office:body><office:spreadsheet><table:table table:name="Sales">
<table:table-column table:style-name="co1" table:number-columns-repeated="3"/>
)" + Table + "</table:table></office:spreadsheet></office:body></office:document>\n";
}

// A landscape sheet of 11 ruled columns (the heading row shaded) and 60 rows: two pages.
std::string WideSheet(TRows& Rows) {
  const char* Cols[] = {"Date",   "Region", "Product", "Units", "Price", "Revenue",
                        "Cost",   "Margin", "Agent",   "Channel", "Status"};
  const char* Regions[] = {"South", "North", "East", "West"};
  auto Cell = [](const char* Style, const std::string& V) {
    return std::string("<table:table-cell table:style-name=\"") + Style +
           "\" office:value-type=\"string\"><text:p>" + V + "</text:p></table:table-cell>";
  };
  std::string Table = "<table:table-row>";
  Rows.emplace_back();
  for (const char* C : Cols) {
    Table += Cell("ce2", C);
    Rows.back().push_back(C);
  }
  Table += "</table:table-row>";
  for (int r = 0; r < 60; ++r) {
    auto Two = [](int V) { return (V < 10 ? "0" : "") + std::to_string(V); };
    const std::string Date = "2024-" + Two(1 + r / 28) + "-" + Two(r % 28 + 1);
    const std::vector<std::string> V = {Date, Regions[r % 4], "Widget" + std::to_string(r % 7),
                                        std::to_string(10 + r), std::to_string(3 + r % 5) + ".50",
                                        std::to_string((10 + r) * (3 + r % 5)),
                                        std::to_string(r * 2 + 5), std::to_string(r % 9),
                                        "Agent" + std::to_string(r % 6),
                                        r % 2 ? "Retail" : "Online", r % 3 ? "Open" : "Closed"};
    Table += "<table:table-row>";
    for (const std::string& S : V) Table += Cell("ce1", S);
    Table += "</table:table-row>";
    Rows.push_back(V);
  }
  return std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<office:document") + kNs +
         R"( office:mimetype="application/vnd.oasis.opendocument.spreadsheet">
<office:automatic-styles>
 <style:style style:name="co1" style:family="table-column"><style:table-column-properties style:column-width="2.2cm"/></style:style>
 <style:style style:name="ce1" style:family="table-cell"><style:table-cell-properties fo:border="0.5pt solid #000000"/></style:style>
 <style:style style:name="ce2" style:family="table-cell"><style:table-cell-properties fo:background-color="#dddddd" fo:border="0.5pt solid #000000"/></style:style>
 <style:page-layout style:name="pm1"><style:page-layout-properties style:print-orientation="landscape" fo:page-width="29.7cm" fo:page-height="21cm" fo:margin-left="1.5cm" fo:margin-right="1.5cm" fo:margin-top="1.5cm" fo:margin-bottom="1.5cm"/></style:page-layout>
</office:automatic-styles>
<office:master-styles><style:master-page style:name="Default" style:page-layout-name="pm1"><style:header style:display="false"/><style:footer style:display="false"/></style:master-page></office:master-styles>
<office:body><office:spreadsheet><table:table table:name="Sales">
<table:table-column table:style-name="co1" table:number-columns-repeated="11"/>
)" + Table + "</table:table></office:spreadsheet></office:body></office:document>\n";
}

// Right-to-left paragraphs of Arabic and Hebrew, with a number and a Latin word inside.
std::string RightToLeftDocument() {
  const char* Arabic =
      "تقرير اللجنة عن أعمال الميناء في الشمال والجنوب مع ملاحظات المهندسين حول التمويل "
      "والخطط الجديدة للسكان في عام 2024 حسب برنامج Harbour الجديد";
  const char* Hebrew =
      "הוועדה נפגשה ביום שלישי כדי לבדוק את התקדמות העבודות בנמל הצפוני והדרומי ואת "
      "תוכניות המימון לשנת 2025";
  std::string Body = "<text:p>An English line opens the document.</text:p>";
  for (int i = 0; i < 3; ++i)
    Body += std::string("<text:p text:style-name=\"R\">") + Arabic +
            "</text:p><text:p text:style-name=\"R\">" + Hebrew + "</text:p>";
  return std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<office:document") + kNs +
         R"( office:mimetype="application/vnd.oasis.opendocument.text">
<office:automatic-styles>
 <style:style style:name="R" style:family="paragraph"><style:paragraph-properties style:writing-mode="rl-tb" fo:text-align="end"/><style:text-properties style:font-name-complex="DejaVu Sans" fo:font-size="12pt" style:font-size-complex="12pt"/></style:style>
</office:automatic-styles>
<office:body><office:text>
)" + Body + "</office:text></office:body></office:document>\n";
}

// A page of vertical Japanese writing (top down, columns right to left) holding Paragraphs.
std::string VerticalWriting(const std::string& Paragraphs) {
  return std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<office:document") + kNs +
         R"( office:mimetype="application/vnd.oasis.opendocument.text">
<office:automatic-styles>
 <style:page-layout style:name="PV"><style:page-layout-properties fo:page-width="21cm" fo:page-height="29.7cm" style:writing-mode="tb-rl" fo:margin-top="2cm" fo:margin-bottom="2cm" fo:margin-left="2cm" fo:margin-right="2cm"/></style:page-layout>
</office:automatic-styles>
<office:master-styles><style:master-page style:name="Standard" style:page-layout-name="PV"/></office:master-styles>
<office:body><office:text>
)" + Paragraphs +
         "</office:text></office:body></office:document>\n";
}

// Three short columns of vertical writing.
std::string VerticalDocument() {
  return VerticalWriting(
      "<text:p>縦書きの文章です</text:p>\n<text:p>二つ目の列です</text:p>\n"
      "<text:p>三つ目の列</text:p>\n");
}

// Two columns of vertical writing, the first holding a Latin word that the writing sets
// sideways.
std::string VerticalWithLatin() {
  return VerticalWriting(
      "<text:p>縦書きの文章ZK-VERTICALです</text:p>\n<text:p>二つ目の列です</text:p>\n");
}

class PdfToWordRoundTrip : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    Dir = ProcessTempPath("pdf2word-roundtrip");
    fs::create_directories(Dir);
    if (!HaveTool("soffice") || !HaveTool("pdftotext") || !HaveTool("pdfinfo")) return;
    std::ofstream(Dir + "/ruled.fodt") << RuledDocument(RuledRows);
    std::ofstream(Dir + "/sheet.fods") << WideSheet(SheetRows);
    std::ofstream(Dir + "/rtl.fodt") << RightToLeftDocument();
    std::ofstream(Dir + "/vertical.fodt") << VerticalDocument();
    std::ofstream(Dir + "/long.fodt") << LongRuledTable(LongRows);
    std::ofstream(Dir + "/marked.fodt") << WatermarkedTables(MarkedRows);
    std::ofstream(Dir + "/close.fods") << CloseColumns(CloseRows);
    std::ofstream(Dir + "/latin.fodt") << VerticalWithLatin();
    Soffice("pdf", "ruled.fodt sheet.fods rtl.fodt vertical.fodt long.fodt marked.fodt close.fods latin.fodt");
    std::string Rtfs;
    for (const char* N : {"ruled", "sheet", "rtl", "vertical", "long", "marked", "close", "latin"}) {
      const std::string Pdf = Dir + "/" + N + ".pdf";
      Result[N] = fs::exists(Pdf) ? PdfToWord(Pdf, "", "", 1, 1, 0, 1, Dir + "/" + N + ".rtf") : -100;
      Rtfs += std::string(" ") + N + ".rtf";
    }
    Soffice("pdf --outdir back", Rtfs);
    Soffice("txt:Text --outdir text", Rtfs);
    if (const char* Keep = std::getenv("PDF2WORD_KEEP"))
      fs::copy(Dir, Keep, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
  }
  static void Soffice(const std::string& Format, const std::string& Files) {
    Capture("cd " + Quote(Dir) + " && soffice -env:UserInstallation=file://" + Dir +
            "/profile --headless --convert-to " + Format + " " + Files);
  }
  void SetUp() override {
    if (!HaveTool("soffice") || !HaveTool("pdftotext") || !HaveTool("pdfinfo"))
      GTEST_SKIP() << "soffice or poppler-utils is missing";
  }
  static int Pages(const std::string& Pdf) {
    std::istringstream In(Capture("pdfinfo " + Quote(Pdf)));
    for (std::string L; std::getline(In, L);)
      if (L.rfind("Pages:", 0) == 0) return std::stoi(L.substr(6));
    return -1;
  }
  static std::string Text(const std::string& Pdf, const std::string& Options = "") {
    return Capture("pdftotext " + Options + " " + Quote(Pdf) + " -");
  }
  static std::string Source(const std::string& N) { return Dir + "/" + N + ".pdf"; }
  static std::string Back(const std::string& N) { return Dir + "/back/" + N + ".pdf"; }
  // Rows whose words do not all stand on one line of the layout text, in order.
  static std::vector<std::string> BrokenRows(const std::string& Layout, const TRows& Rows) {
    std::vector<std::vector<std::string>> Lines;
    std::istringstream In(Layout);
    for (std::string L; std::getline(In, L);) Lines.push_back(WordsOf(L));
    std::vector<std::string> Broken;
    for (const auto& Row : Rows) {
      bool Found = false;
      for (const auto& L : Lines) {
        size_t k = 0;
        for (const std::string& W : L)
          if (k < Row.size() && W == Row[k]) ++k;
        if ((Found = k == Row.size())) break;
      }
      if (!Found) Broken.push_back(Row.front());
    }
    return Broken;
  }
  static std::string Dir;
  static TRows RuledRows, SheetRows, LongRows, MarkedRows, CloseRows;
  static std::map<std::string, int32_t> Result;
};
std::string PdfToWordRoundTrip::Dir;
TRows PdfToWordRoundTrip::RuledRows, PdfToWordRoundTrip::SheetRows, PdfToWordRoundTrip::LongRows,
    PdfToWordRoundTrip::MarkedRows, PdfToWordRoundTrip::CloseRows;
std::map<std::string, int32_t> PdfToWordRoundTrip::Result;

// Ruled and shaded tables keep their rows and columns; the document keeps its page count,
// and its footer stands at the foot of every page rather than on pages of its own.
TEST_F(PdfToWordRoundTrip, RuledTablesAndARunningFooter) {
  ASSERT_EQ(Result["ruled"], pwSuccess);
  const int Want = Pages(Source("ruled"));
  ASSERT_GE(Want, 2);
  EXPECT_EQ(Pages(Back("ruled")), Want);
  EXPECT_EQ(BrokenRows(Text(Back("ruled"), "-layout"), RuledRows), std::vector<std::string>());
  for (int p = 1; p <= Pages(Back("ruled")); ++p) {
    const std::string Page = Text(Back("ruled"), "-f " + std::to_string(p) + " -l " + std::to_string(p));
    EXPECT_NE(Page.find("Harbour report, confidential"), std::string::npos) << "page " << p;
    EXPECT_GT(WordsOf(Page).size(), 20u) << "page " << p << " holds little but its footer";
  }
  // The footer is the section's, not body text: LibreOffice's text of the body leaves it out.
  std::ifstream In(Dir + "/text/ruled.txt");
  std::stringstream Body;
  Body << In.rdbuf();
  EXPECT_EQ(Body.str().find("confidential"), std::string::npos);
  // pdftotext reads a printed grid's rows across only in its layout mode.
  const double S = Similarity(WordsOf(Text(Source("ruled"), "-layout")),
                              WordsOf(Text(Back("ruled"), "-layout")));
  EXPECT_GE(S, 0.95);
}

// A long ruled table whose name cells wrap: every row stays one row (the wrapped name's
// second line inside its cell), and the table takes as many pages as in the source.
TEST_F(PdfToWordRoundTrip, RuledTableWithWrappedCellsKeepsItsRows) {
  ASSERT_EQ(Result["long"], pwSuccess);
  const int Want = Pages(Source("long"));
  ASSERT_GE(Want, 3);
  EXPECT_EQ(Pages(Back("long")), Want);
  ASSERT_EQ(LongRows.size(), 141u);
  EXPECT_EQ(BrokenRows(Text(Back("long"), "-layout"), LongRows), std::vector<std::string>());
  // The second line of a wrapped name follows its first in the text LibreOffice reads.
  std::ifstream In(Dir + "/text/long.txt");
  std::stringstream Body;
  Body << In.rdbuf();
  EXPECT_NE(Body.str().find("Name3 delta adipiscing tempor"), std::string::npos);
}

// A watermark laid across the page at a slant is decoration: the tables under it keep
// every row, and its letters do not stand among the cells.
TEST_F(PdfToWordRoundTrip, TablesUnderASlantedWatermarkKeepTheirRows) {
  ASSERT_EQ(Result["marked"], pwSuccess);
  // The source really has the watermark over the tables: its letters stand among them.
  ASSERT_NE(Text(Source("marked")).find("TI"), std::string::npos);
  ASSERT_EQ(MarkedRows.size(), 24u);
  EXPECT_EQ(Pages(Back("marked")), Pages(Source("marked")));
  EXPECT_EQ(BrokenRows(Text(Back("marked"), "-layout"), MarkedRows), std::vector<std::string>());
  for (const std::string& W : WordsOf(Text(Back("marked"))))
    EXPECT_TRUE(W.size() > 2 || W.find_first_not_of("CONFIDENTIAL") != std::string::npos)
        << "a watermark letter among the text: " << W;
}

// Right-aligned dates set close beside left-aligned names stay in cells of their own: the
// date and the name come back as two words with room between them, every row on a line.
TEST_F(PdfToWordRoundTrip, CloseColumnsOfDifferentAlignmentStayApart) {
  ASSERT_EQ(Result["close"], pwSuccess);
  // In the source the two columns stand closer than a blank.
  ASSERT_NE(Text(Source("close"), "-layout").find("2024-01-01 South"), std::string::npos);
  const std::string Back = Text(PdfToWordRoundTrip::Back("close"), "-layout");
  EXPECT_EQ(Back.find("2024-01-01South"), std::string::npos) << Back;
  EXPECT_EQ(BrokenRows(Back, CloseRows), std::vector<std::string>());
}

// Every column of a wide sheet is on the page and each row reads across, cell by cell.
TEST_F(PdfToWordRoundTrip, WideSheetKeepsEveryColumn) {
  ASSERT_EQ(Result["sheet"], pwSuccess);
  EXPECT_EQ(Pages(Back("sheet")), Pages(Source("sheet")));
  EXPECT_EQ(BrokenRows(Text(Back("sheet"), "-layout"), SheetRows), std::vector<std::string>());
}

// pdftotext's text without the direction marks it puts round right-to-left lines and the
// left-to-right words in them (where a line breaks decides where they stand).
std::string WithoutMarks(const std::string& S) {
  std::string Out;
  for (size_t i = 0; i < S.size(); ++i) {
    const auto c = static_cast<unsigned char>(S[i]);
    if (c == 0xE2 && i + 2 < S.size()) {
      const auto b = static_cast<unsigned char>(S[i + 1]), d = static_cast<unsigned char>(S[i + 2]);
      if ((b == 0x80 && (d == 0x8E || d == 0x8F || (d >= 0xAA && d <= 0xAE))) ||
          (b == 0x81 && d >= 0xA6 && d <= 0xA9)) {
        i += 2;
        continue;
      }
    }
    Out += S[i];
  }
  return Out;
}

// Arabic and Hebrew lines come back in reading order.
TEST_F(PdfToWordRoundTrip, RightToLeftLinesReadAsTheSource) {
  ASSERT_EQ(Result["rtl"], pwSuccess);
  const double S = Similarity(WordsOf(WithoutMarks(Text(Source("rtl")))),
                              WordsOf(WithoutMarks(Text(Back("rtl")))));
  EXPECT_GE(S, 0.95);
  const std::string Rtf = Capture("cat " + Quote(Dir + "/rtl.rtf"));
  EXPECT_NE(Rtf.find("\\rtlpar"), std::string::npos);
  EXPECT_NE(Rtf.find("\\rtlch"), std::string::npos);
}

// A column of vertical writing reads top down as one word, and columns side by side in
// their order, right to left.
TEST_F(PdfToWordRoundTrip, VerticalWritingKeepsItsWord) {
  ASSERT_EQ(Result["vertical"], pwSuccess);
  std::ifstream In(Dir + "/text/vertical.txt");
  std::stringstream T;
  T << In.rdbuf();
  const size_t First = T.str().find("縦書きの文章です"), Second = T.str().find("二つ目の列です"),
               Third = T.str().find("三つ目の列");
  ASSERT_NE(First, std::string::npos) << T.str();
  ASSERT_NE(Second, std::string::npos) << T.str();
  ASSERT_NE(Third, std::string::npos) << T.str();
  EXPECT_LT(First, Second);
  EXPECT_LT(Second, Third);
}

// Two columns of vertical writing read column by column, the right one first, and the
// Latin word set sideways in the first comes back whole, in its place.
TEST_F(PdfToWordRoundTrip, VerticalColumnsKeepATurnedLatinWordWhole) {
  ASSERT_EQ(Result["latin"], pwSuccess);
  std::ifstream In(Dir + "/text/latin.txt");
  std::stringstream T;
  T << In.rdbuf();
  std::string S = T.str();
  std::erase(S, ' ');
  std::erase(S, '\n');
  EXPECT_NE(S.find("縦書きの文章ZK-VERTICALです二つ目の列です"), std::string::npos) << T.str();
}

}  // namespace
