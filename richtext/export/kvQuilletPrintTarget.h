// TkvQLPDFPrintTarget: a print target of the rich-text print component that takes the pages as
// drawing calls and records them, through the PDF export engine, into one PDF document: text
// stays text in its embedded fonts, lines and fills stay vector, pictures are the document's
// own. The document is either kept in a file (printing to a file) or handed whole to a printer
// of the system, which prints PDF documents as they are.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "richtext/pages/QLPrint.h"

namespace vellumo::kvexport {

class TkvPDFEngine;

class TkvQLPDFPrintTarget : public rtf::TQLPrintTarget {
 public:
  // With OutputFile (a path ending in ".pdf") the job's document is written there and no
  // printer is used; without it the document goes to Printer (the default printer when
  // empty) through a temporary file that is removed afterwards.
  explicit TkvQLPDFPrintTarget(std::string Printer = "", std::string OutputFile = "");
  ~TkvQLPDFPrintTarget() override;

  bool Begin(const std::string& Title, const TPaperInfo& Paper, int32_t Dpi) override;
  // A page given as a picture is placed over a page of its own, the sheet's corner at the
  // paper's corner (X, Y are the printable area's offsets and do not move it).
  bool AddPage(const TBitmap& Sheet, int32_t X, int32_t Y) override;
  bool End() override;
  void Cancel() override;
  std::string LastError() const override { return FError; }
  TCanvas* BeginCanvasPage() override;
  bool EndCanvasPage() override { return FEngine != nullptr; }

  // Pages recorded so far in the job.
  int32_t PagesAdded() const { return FPages; }

 private:
  std::string PdfPath() const { return FBase + ".pdf"; }
  void Drop();

  std::string FPrinter, FOutputFile, FTitle, FError, FBase;
  TPaperInfo FPaper;
  int32_t FDpi = 300;
  int32_t FPages = 0;
  std::unique_ptr<TkvPDFEngine> FEngine;
};

}  // namespace vellumo::kvexport
