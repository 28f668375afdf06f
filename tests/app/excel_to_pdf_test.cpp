// Excel to PDF: workbooks (XLSX and ODS written here, XLS made from the XLSX by LibreOffice
// in one call) turned into PDF through LibreOffice, with all sheets or the listed ones and
// the page's print options; a range beyond the sheets and a missing LibreOffice each give
// a red line, no file, and the error end.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "app/core/SheetExport.h"
#include "support/PageRender.h"
#include "support/TestSupport.h"
#include "tests/app/BatchTestSupport.h"
#include "tests/app/WorkbookFixtures.h"

using namespace vellumo;
using namespace vellumo::app;
using namespace vellumo::app::testing;
using namespace vellumo::testsupport;
namespace fs = std::filesystem;

namespace {

std::string Words(const std::string& Command) {
  std::string R;
  for (char C : Capture(Command))
    if (!std::isspace(static_cast<unsigned char>(C))) R += C;
  return R;
}

// "W x H" of page 1 and the page count, from pdfinfo.
struct TPdfFacts {
  int Pages = 0;
  double Width = 0, Height = 0;
};
TPdfFacts Facts(const std::string& Pdf) {
  TPdfFacts F;
  const std::string Info = Capture(Tool("pdfinfo") + " " + Quote(Pdf));
  if (size_t P = Info.find("Pages:"); P != std::string::npos) F.Pages = std::atoi(&Info[P + 6]);
  if (size_t P = Info.find("Page size:"); P != std::string::npos)
    std::sscanf(&Info[P + 10], " %lf x %lf", &F.Width, &F.Height);
  return F;
}

// The longest run of dark pixels along any row of page 1 at 50 dpi (grid lines make long
// ones; text alone does not).
int LongestDarkRun(const std::string& Pdf, const std::string& Scratch) {
  const std::vector<TRaster> Pages = RenderPages(Pdf, Scratch, 50);
  if (Pages.empty()) return 0;
  const TRaster& R = Pages[0];
  int Best = 0;
  for (int Y = 0; Y < R.Height; ++Y)
    for (int X = 0, Run = 0; X < R.Width; ++X) {
      const uint8_t* P = &R.Rgb[(size_t(Y) * R.Width + X) * 3];
      Run = (P[0] < 160 && P[1] < 160 && P[2] < 160) ? Run + 1 : 0;
      Best = std::max(Best, Run);
    }
  return Best;
}

// The workbooks, made once for the program: the .xls by the same LibreOffice profile the
// exports use, so that LibreOffice sets itself up once. The program's temporary folders go
// beside them, in a folder of this process's own (TMPDIR): the workbooks are then the same
// files at the same place as seen from where LibreOffice writes its flat spreadsheets, and
// the tests' conversion cache knows those conversions from the last run.
struct TWorkbooks {
  TTempDir Base;
  std::string Dir = Base / "workbooks";
  std::string Xlsx, Xls, Ods;
  bool Ok = false;
  static const TWorkbooks& Get() {
    static const TWorkbooks W;
    return W;
  }

 private:
  TWorkbooks() {
    if (FindSpreadsheetConverter().empty()) return;
    setenv("TMPDIR", Base.Path().c_str(), 1);
    fs::create_directories(Dir);
    Xlsx = Dir + "/bookx.xlsx";
    Ods = Dir + "/booko.ods";
    if (!WriteWorkbook(Xlsx) || !WriteOdsWorkbook(Ods) || !WriteWorkbook(Dir + "/bookl.xlsx"))
      return;
    Xls =
        ConvertWithSpreadsheetProgram(FindSpreadsheetConverter(), Dir + "/bookl.xlsx", "xls", Dir);
    Ok = !Xls.empty();
  }
};

class ExcelToPdf : public TBatchTest {
 protected:
  void SetUp() override {
    if (FindSpreadsheetConverter().empty() || !HaveTool("pdftotext") || !HaveTool("pdfinfo"))
      GTEST_SKIP() << "LibreOffice or poppler's tools not installed";
    ASSERT_TRUE(TWorkbooks::Get().Ok);
    Prepare();
    Options.Page = pgExcelToPDF;
  }
  const std::string& Xlsx = TWorkbooks::Get().Xlsx;
  const std::string& Xls = TWorkbooks::Get().Xls;
  const std::string& Ods = TWorkbooks::Get().Ods;
};

TEST_F(ExcelToPdf, AllSheetsListedSheetsAndThePrintOptions) {
  // XLSX and XLS through the batch: all sheets, landscape with grid lines.
  Options.ExcelLandscape = true;
  Options.ExcelGridLines = true;
  ASSERT_TRUE(Run->Run({Xlsx, Xls, In / "notes.pdf"}, Options)) << Host.Text();
  EXPECT_EQ(Written(), (std::set<std::string>{"new_bookx.pdf", "new_bookl.pdf"}));
  EXPECT_EQ(Host.InColor(app::clGreen).size(), 3u);  // two " Done." lines and the end
  for (const char* Name : {"new_bookx.pdf", "new_bookl.pdf"}) {
    SCOPED_TRACE(Name);
    const std::string Pdf = Out + "/" + Name;
    const TPdfFacts F = Facts(Pdf);
    EXPECT_EQ(F.Pages, 3);
    EXPECT_GT(F.Width, F.Height);  // landscape
    EXPECT_EQ(Words(Tool("pdftotext") + " " + Quote(Pdf) + " -"),
              "Sheet110CellC3of1Sheet220CellC3of2Sheet330CellC3of3");
    EXPECT_GT(LongestDarkRun(Pdf, In.Path()), 100);
  }
  // Only sheet "2" of an ODS file, portrait, no grid.
  TSheetExportOptions O;
  O.OnlySheets = true;
  O.Sheets = "2";
  ExportWorkbookToPdf(Ods, Out + "/two.pdf", O);
  const TPdfFacts F = Facts(Out + "/two.pdf");
  EXPECT_EQ(F.Pages, 1);
  EXPECT_LT(F.Width, F.Height);
  // The sheet alone (LibreOffice's default page style adds the sheet's name and the page
  // number around it).
  const std::string Text = Words(Tool("pdftotext") + " " + Quote(Out + "/two.pdf") + " -");
  EXPECT_NE(Text.find("Sheet220CellC3of2"), std::string::npos) << Text;
  EXPECT_EQ(Text.find("Sheet1"), std::string::npos) << Text;
  EXPECT_EQ(Text.find("Sheet3"), std::string::npos) << Text;
  EXPECT_LT(LongestDarkRun(Out + "/two.pdf", In.Path()), 60);
}

TEST_F(ExcelToPdf, ASheetRangeBeyondTheSheetsWritesNothingAndLogsRed) {
  Options.ExcelOnlySheets = true;
  Options.ExcelSheets = "2, 5";
  EXPECT_FALSE(Run->Run({Xlsx}, Options));
  EXPECT_TRUE(Written().empty());
  const std::vector<std::string> Red = Host.InColor(app::clRed);
  ASSERT_FALSE(Red.empty());
  EXPECT_NE(Red.front().find("Error: cannot process."), std::string::npos) << Red.front();
  EXPECT_EQ(Host.Text().find("Done."), std::string::npos);
}

TEST_F(ExcelToPdf, WithoutLibreOfficeTheRunRefusesCleanly) {
  const std::string OldPath = std::getenv("PATH") ? std::getenv("PATH") : "";
  fs::create_directories(In / "emptybin");
  setenv("PATH", (In / "emptybin").c_str(), 1);
  const bool Ok = Run->Run({Xlsx}, Options);
  setenv("PATH", OldPath.c_str(), 1);
  EXPECT_FALSE(Ok);
  EXPECT_TRUE(Written().empty());
  EXPECT_NE(Host.Text().find("LibreOffice is not installed"), std::string::npos) << Host.Text();
}

// The options as they are written into a flat spreadsheet's page styles.
TEST(ExcelToPdfOptions, PrintOptionsGoIntoEveryPageLayout) {
  const std::string Fods = R"(<?xml version="1.0"?>
<office:document xmlns:office="urn:o" xmlns:style="urn:s" xmlns:fo="urn:f" xmlns:table="urn:t">
<office:automatic-styles>
<style:page-layout style:name="pm1"><style:page-layout-properties style:print="charts grid" fo:page-width="8.5in" fo:page-height="11in"/></style:page-layout>
<style:page-layout style:name="pm2"/>
</office:automatic-styles>
<office:body><office:spreadsheet><table:table table:name="A"/><table:table table:name="B"/><table:table table:name="C"/></office:spreadsheet></office:body></office:document>)";
  struct {
    bool Grid, Over, Formulas, Landscape;
    const char* Print1;  // pm1's print list
    const char* Order;
    const char* Width1;
  } Cases[] = {{false, false, false, false, "charts", "ttb", "8.5in"},
               {true, true, true, true, "charts grid formulas", "ltr", "11in"}};
  for (const auto& C : Cases) {
    TSheetExportOptions O;
    O.GridLines = C.Grid;
    O.OverThenDown = C.Over;
    O.FormulaText = C.Formulas;
    O.Landscape = C.Landscape;
    O.OnlySheets = true;
    O.Sheets = "1, 3";
    const std::string R = ApplySheetExportOptions(Fods, O);
    EXPECT_NE(R.find(std::string("style:print=\"") + C.Print1 + "\""), std::string::npos) << R;
    EXPECT_NE(R.find(std::string("style:print-page-order=\"") + C.Order + "\""), std::string::npos);
    EXPECT_NE(R.find(std::string("fo:page-width=\"") + C.Width1 + "\""), std::string::npos) << R;
    // The layout without properties gets them, A4 turned as asked.
    EXPECT_NE(R.find(C.Landscape ? "fo:page-width=\"297mm\"" : "fo:page-width=\"210mm\""),
              std::string::npos);
    // Sheet B is hidden, A and C are not.
    EXPECT_NE(R.find("table:name=\"B\" table:style-name=\"vellumo_hidden_sheet\""),
              std::string::npos)
        << R;
    EXPECT_EQ(R.find("table:name=\"A\" table:style-name"), std::string::npos);
  }
  TSheetExportOptions Beyond;
  Beyond.OnlySheets = true;
  Beyond.Sheets = "4";
  EXPECT_THROW(ApplySheetExportOptions(Fods, Beyond), std::exception);
  EXPECT_THROW(ApplySheetExportOptions("<broken", TSheetExportOptions()), std::exception);
}

}  // namespace
