/*
 * Records a print job as a PDF document and either leaves it in a file or sends it to a printer.
 * Begin starts the engine on FBase, pages arrive as drawing through BeginCanvasPage or as bitmaps
 * through AddPage, which opens its page the same way, and End closes the document, checks the file
 * and, without an output file, passes its bytes to a platform job. A non-null FEngine means a job
 * is open. Cancel, the destructor and a new Begin abandon an open job through Drop.
 */
#include "richtext/export/kvQuilletPrintTarget.h"

#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

#include <unistd.h>

#include "export/kvPDFEngine.h"
#include "platform/print/Printers.h"
#include "platform/rtl/CodePages.h"

namespace vellumo::kvexport {

namespace fs = std::filesystem;

namespace {

// The engine measures pages in screen pixels; the print component draws at the job's
// resolution.
constexpr double kScreenDpi = 96.0;

// A name for the temporary document of a job sent to a printer, unique in this process.
std::string TemporaryBase() {
  // The process id keeps processes apart and the counter keeps jobs apart, also on several
  // threads: process 4120 gets vellumo_print_4120_0, then vellumo_print_4120_1.
  static std::atomic<uint32_t> Counter{0};
  std::error_code Ec;
  fs::path Dir = fs::temp_directory_path(Ec);
  if (Ec) Dir = "/tmp";
  return (Dir / ("vellumo_print_" + std::to_string(::getpid()) + "_" +
                 std::to_string(Counter.fetch_add(1))))
      .string();
}

}  // namespace

TkvQLPDFPrintTarget::TkvQLPDFPrintTarget(std::string Printer, std::string OutputFile)
    : FPrinter(std::move(Printer)), FOutputFile(std::move(OutputFile)) {}

TkvQLPDFPrintTarget::~TkvQLPDFPrintTarget() { Drop(); }

void TkvQLPDFPrintTarget::Drop() {
  // End resets the engine, so this return keeps the destructor and the next Begin from deleting a
  // document that was finished.
  if (!FEngine) return;
  // A job that never ended leaves no document behind.
  try {
    // An exception is swallowed here because Drop also runs in the destructor, which must not
    // throw.
    if (FEngine->EngineStatus() == esStarted) FEngine->EndDoc();
  } catch (const std::exception&) {
  }
  FEngine.reset();
  std::error_code Ec;
  fs::remove(PdfPath(), Ec);
  FPages = 0;
}

bool TkvQLPDFPrintTarget::Begin(const std::string& Title, const TPaperInfo& Paper, int32_t Dpi) {
  // Drop comes before FBase changes: it removes the file at PdfPath(), which must still name the
  // abandoned job's document.
  Drop();
  FError.clear();
  if (Dpi <= 0 || Paper.Width <= 0 || Paper.Height <= 0) {
    FError = "The paper or the resolution of the job is not valid.";
    return false;
  }
  if (FOutputFile.empty()) {
    const std::string Printer = FPrinter.empty() ? PlatformDefaultPrinter() : FPrinter;
    if (Printer.empty()) {
      FError = "There is no printer.";
      return false;
    }
    FPrinter = Printer;
    FBase = TemporaryBase();
  } else {
    fs::path P(FOutputFile);
    // PdfPath() appends the extension again: "report.pdf" is held as "report", while "report.v2"
    // stays whole and gives "report.v2.pdf".
    if (P.extension() == ".pdf" || P.extension() == ".PDF") P.replace_extension();
    FBase = P.string();
  }
  FTitle = Title;
  FPaper = Paper;
  FDpi = Dpi;
  FPages = 0;
  FEngine = std::make_unique<TkvPDFEngine>();
  TkvPDFEngine& E = *FEngine;
  E.Preferences.OpenAfterCreate = false;
  E.Preferences.ShowSetupDialog = false;
  E.Preferences.ProcessAfterEachPage = true;  // one page in memory at a time
  E.FileName = FBase;
  E.DocInfo.Title = Utf8ToWide(Title);
  E.SetMeasurementUnit(muPixels);
  // Paper sizes are in points, 72 to the inch: a width of 612 becomes 816 pixels.
  E.SetPageSize(Paper.Width * kScreenDpi / 72.0, Paper.Height * kScreenDpi / 72.0);
  E.SetPageMargins(0, 0, 0, 0);
  try {
    E.BeginDoc();
  } catch (const std::exception& Ex) {
    FError = Ex.what();
  }
  // The status decides, not the exception: an engine that did not start without throwing gets the
  // general message.
  if (E.EngineStatus() != esStarted) {
    if (FError.empty()) FError = "The document of the print job cannot be written.";
    FEngine.reset();
    return false;
  }
  return true;
}

TCanvas* TkvQLPDFPrintTarget::BeginCanvasPage() {
  if (!FEngine) return nullptr;
  TkvPDFEngine& E = *FEngine;
  // The first page is the one BeginDoc opened, so only later pages ask for a new one.
  if (FPages > 0) E.NewPage();
  ++FPages;
  // The sheet at the job's resolution: the engine's pixels scaled down to it.
  TCanvas& C = E.Canvas();
  // Font resolution and transform go together, and are set for each page: at 300 dpi the scale is
  // 0.32, so a sheet 2550 dots wide covers 816 engine pixels.
  C.Font().SetPixelsPerInch(FDpi);
  C.SetGraphicsMode(GM_ADVANCED);
  TXForm X;
  X.eM11 = X.eM22 = static_cast<float>(kScreenDpi / FDpi);
  C.SetWorldTransform(X);
  return &C;
}

bool TkvQLPDFPrintTarget::AddPage(const TBitmap& Sheet, int32_t, int32_t) {
  TCanvas* C = BeginCanvasPage();
  if (!C) return false;
  TBitmap Copy;
  Copy.Assign(Sheet);
  // The rectangle is in job dots, so the transform of BeginCanvasPage shrinks the bitmap to the
  // sheet's size.
  C->StretchDraw(TRect{0, 0, Sheet.GetWidth(), Sheet.GetHeight()}, Copy);
  return true;
}

bool TkvQLPDFPrintTarget::End() {
  if (!FEngine) {
    // After a failed Begin its reason is still in FError and is kept.
    if (FError.empty()) FError = "No print job was begun.";
    return false;
  }
  try {
    FEngine->EndDoc();
  } catch (const std::exception& Ex) {
    FError = Ex.what();
  }
  // Read before the engine is released. A job without pages counts as not written, and its file is
  // removed below.
  const bool Written = FEngine->EngineStatus() == esFinished && FPages > 0;
  FEngine.reset();
  std::error_code Ec;
  if (!Written || !fs::is_regular_file(PdfPath(), Ec) || fs::file_size(PdfPath(), Ec) == 0) {
    if (FError.empty()) FError = "The document of the print job was not written.";
    fs::remove(PdfPath(), Ec);
    return false;
  }
  if (!FOutputFile.empty()) return true;
  // To the printer: the whole document in one job, then the temporary file goes.
  std::string Pdf;
  {
    std::ifstream In(PdfPath(), std::ios::binary);
    Pdf.assign(std::istreambuf_iterator<char>(In), std::istreambuf_iterator<char>());
  }
  // The bytes are already in Pdf, so the file goes before the printer job, whose failure then
  // cannot leave it behind.
  fs::remove(PdfPath(), Ec);
  TPlatformPrintJob Job;
  TPrintJobSettings Settings;
  Settings.Title = FTitle;
  const bool Ok = Job.Begin(FPrinter, Settings, FPaper, FDpi, FDpi, false) &&
                  Job.SendDocument(Pdf, FPages) && Job.End();
  if (!Ok) FError = Job.LastError();
  FPages = 0;
  return Ok;
}

void TkvQLPDFPrintTarget::Cancel() { Drop(); }

}  // namespace vellumo::kvexport
