// Excel to PDF: a workbook (.xls, .xlsx, .xlsm, .ods) turned into one PDF file by
// LibreOffice run headless. The workbook is first turned into a flat OpenDocument
// spreadsheet, the page's print options are written into its page styles (grid lines,
// formula text, print order, orientation) and the sheets not asked for are hidden; that
// file is then exported to PDF, which prints every visible sheet.
#pragma once

#include <functional>
#include <string>

#include "app/core/SheetPreview.h"

namespace vellumo::app {

struct TSheetExportOptions {
  bool OnlySheets = false;  // else all sheets
  std::string Sheets;       // "1-3, 4": sheet numbers from 1
  bool GridLines = false;
  bool OverThenDown = false;  // print across, then down
  bool FormulaText = false;
  bool Landscape = false;
};

// What the Excel to PDF page says when LibreOffice is missing.
const char* SpreadsheetProgramMissingText();

// Writes Output from the workbook Input. Raises an Exception saying why on failure
// (LibreOffice missing or failing, a sheet range beyond the workbook's sheets); Output
// is then not written, and an existing file of that name stays as it was. Poll is called
// while LibreOffice works.
void ExportWorkbookToPdf(const std::string& Input, const std::string& Output,
                         const TSheetExportOptions& Options,
                         const std::function<void()>& Poll = nullptr,
                         const std::string& Converter = FindSpreadsheetConverter());

// The option edit of a flat OpenDocument spreadsheet (exposed for tests): the text of
// the changed document; raises for a sheet range beyond its sheets.
std::string ApplySheetExportOptions(std::string_view Fods, const TSheetExportOptions& Options);

}  // namespace vellumo::app
