// The spreadsheet preview's data: the visible sheets of a workbook (.xls, .xlsx, .xlsm)
// with the texts of their cells, the cells' formats (alignment, font, colours), merged
// ranges, and the sheet that was active when the file was saved. LibreOffice
// run headless turns the workbook into one flat OpenDocument spreadsheet, which is read
// here; without LibreOffice the preview says so.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace vellumo::app {

enum class TSheetAlign : uint8_t { Left, Center, Right };
enum class TSheetVAlign : uint8_t { Bottom, Middle, Top };

// How a cell is shown. The alignment is the one the cell gets: its style's, else by its
// value (numbers, dates and times to the right, truth values centred, text to the left).
struct TSheetCellFormat {
  TSheetAlign Align = TSheetAlign::Left;
  TSheetVAlign VAlign = TSheetVAlign::Bottom;
  bool Bold = false, Italic = false, Underline = false, Wrap = false;
  double FontSize = 0;       // points; 0: the grid's own
  int32_t FontColor = -1;    // 0xRRGGBB; -1: the grid's own
  int32_t Background = -1;   // 0xRRGGBB; -1: none
  bool operator==(const TSheetCellFormat&) const = default;
};

// A merged range: its top-left cell (0-based) and how many rows and columns it covers.
struct TSheetMerge {
  int32_t Row = 0, Column = 0, RowSpan = 1, ColumnSpan = 1;
  bool operator==(const TSheetMerge&) const = default;
};

struct TSheetPreview {
  std::string Name;
  // The sheet's place among all sheets of the file, hidden ones included (0-based).
  int32_t FileIndex = 0;
  // Rows of cell texts (UTF-8); rows may differ in length.
  std::vector<std::vector<std::string>> Rows;
  // Per row, the format of each cell as an index into TWorkbookPreview::Formats (0: the
  // plain format); a row may be shorter than its texts (the rest plain).
  std::vector<std::vector<uint16_t>> CellFormats;
  std::vector<TSheetMerge> Merges;
  int32_t ColumnCount = 0;
  // Pixels at 96 per inch, one a row and one a column from the first (0: not given).
  std::vector<int32_t> RowHeights, ColumnWidths;
  // One a row: the file fixed the row's height; the others are as high as their text needs,
  // and the preview makes them higher where its font needs more lines.
  std::vector<bool> FixedRowHeights;
};

struct TWorkbookPreview {
  // The visible sheets; hidden ones are left out.
  std::vector<TSheetPreview> Sheets;
  // The distinct cell formats; the first is the plain one.
  std::vector<TSheetCellFormat> Formats{TSheetCellFormat{}};
  int32_t ActiveSheet = 0;      // index into Sheets
  bool ActiveFromView = false;  // the file's view settings named the active sheet
};

// The LibreOffice program on the PATH ("soffice"), empty when it is not installed.
std::string FindSpreadsheetConverter();

// Converts File with LibreOffice into Format ("fods", "pdf") in the folder OutDir, with a
// profile of this process, at most two minutes; the path of the result, or empty when
// LibreOffice failed, wrote nothing or was stopped (Stop set). Poll is called while it
// works. Conversions of this process run one at a time (they share the profile); they
// may run on any thread.
std::string ConvertWithSpreadsheetProgram(const std::string& Converter, const std::string& File,
                                          const std::string& Format, const std::string& OutDir,
                                          const std::function<void()>& Poll = nullptr,
                                          const std::atomic<bool>* Stop = nullptr);

// A new private folder for temporary files ($TMPDIR, else /tmp); empty when none can be made.
std::string MakeTempFolder(const std::string& Stem);

// Reads a workbook through LibreOffice. False with Error set when LibreOffice is absent
// ("LibreOffice is not installed: spreadsheets cannot be previewed."), fails or gives
// nothing readable. Setting Stop ends the conversion early (false). Safe on any thread.
bool LoadWorkbookPreview(const std::string& FileName, TWorkbookPreview& Out, std::string& Error,
                         const std::string& Converter = FindSpreadsheetConverter(),
                         const std::atomic<bool>* Stop = nullptr);

// Reads a flat OpenDocument spreadsheet (.fods): the visible sheets, cell texts, cell
// formats (styles with their parents) and merged ranges. Shown at most: 5000 rows and 256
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
