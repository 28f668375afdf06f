// The spreadsheet preview's data: the sheets of a workbook (.xls, .xlsx, .xlsm) with the
// texts of their cells and the sheet that was active when the file was saved. LibreOffice
// run headless turns the workbook into one flat OpenDocument spreadsheet, which is read
// here; without LibreOffice the preview says so.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace vellumo::app {

struct TSheetPreview {
  std::string Name;
  // Rows of cell texts (UTF-8); rows may differ in length.
  std::vector<std::vector<std::string>> Rows;
  int32_t ColumnCount = 0;
  // Pixels at 96 per inch, one a row and one a column from the first (0: not given).
  std::vector<int32_t> RowHeights, ColumnWidths;
};

struct TWorkbookPreview {
  std::vector<TSheetPreview> Sheets;
  int32_t ActiveSheet = 0;      // index into Sheets
  bool ActiveFromView = false;  // the file's view settings named the active sheet
};

// The LibreOffice program on the PATH ("soffice"), empty when it is not installed.
std::string FindSpreadsheetConverter();

// Converts File with LibreOffice into Format ("fods", "pdf") in the folder OutDir, with a
// profile of this process, at most two minutes; the path of the result, or empty when
// LibreOffice failed or wrote nothing. Poll is called while it works.
std::string ConvertWithSpreadsheetProgram(const std::string& Converter, const std::string& File,
                                          const std::string& Format, const std::string& OutDir,
                                          const std::function<void()>& Poll = nullptr);

// A new private folder for temporary files ($TMPDIR, else /tmp); empty when none can be made.
std::string MakeTempFolder(const std::string& Stem);

// Reads a workbook through LibreOffice. False with Error set when LibreOffice is absent
// ("LibreOffice is not installed: spreadsheets cannot be previewed."), fails or gives
// nothing readable.
bool LoadWorkbookPreview(const std::string& FileName, TWorkbookPreview& Out, std::string& Error,
                         const std::string& Converter = FindSpreadsheetConverter());

// Reads a flat OpenDocument spreadsheet (.fods). Shown at most: 5000 rows and 256
// columns a sheet (what a preview needs; repeated empty cells cost nothing).
bool ParseFlatSpreadsheet(std::string_view Xml, TWorkbookPreview& Out);

// The sheet a workbook was saved with active (0-based; 0 when it says nothing): an
// XLSX/XLSM package, or an XLS file (a compound file with a BIFF workbook stream); -1 when
// the file is neither.
int32_t WorkbookActiveSheet(const std::string& FileName);

// A length of a flat spreadsheet's styles ("0.889in", "2.258cm", "12.8pt") in pixels at
// 96 per inch; 0 for anything else.
int32_t SheetLengthPixels(const std::string& V);

// The column title of a 0-based column: "A" .. "Z", "AA" ...
std::string SheetColumnName(int32_t Column);

}  // namespace vellumo::app
