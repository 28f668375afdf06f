// TkvPDFPrinter: prints the pages of a loaded document component on a printer of the
// system (platform/print, over CUPS). Each page is rendered as a metafile at the
// printer's resolution, turned to lie along the paper when AutoRotate asks for it, fitted
// to the printable area or kept at its size, centred, and played into the printer's page;
// the pages go to the printer one at a time.
//
// The view rotation (RotationAngle) turns pages while they are rendered only: printing
// never changes the document's own /Rotate. No printer installed is a normal state:
// PrintDoc then prints nothing and says so in LastError.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "pdf/components/kvPDFDoc.h"
#include "platform/metafile/Metafile.h"
#include "platform/print/Printers.h"

namespace vellumo {

class TkvPDDrawResources;

enum TkvPDFPageScaling : uint8_t { psNone, psFitPage };
enum TkvTextOutputPrecision : uint8_t { tpoAlignment, tpoDefault };
enum TkvRenderingOption : uint8_t { roRasterize };
enum TkvDuplexPrintingMode : uint8_t { dpmNone, dpmVertical, dpmHorizontal };
enum TkvPrintOrientationType : uint8_t { potPortrait, potLandScape };
enum TkvColorMode : uint8_t { cmColor, cmMonochrome };
enum TkvPrintQuality : uint8_t { pqHigh, pqMedium, pqLow, pqDraft };
enum TPrintRange : uint8_t { prAllPages, prSelection, prPageNums };

struct TkvRenderingOptions {
  bool Rasterize = false;
};

// What the selected printer can do.
class TkvPrinterCapabilities {
 public:
  bool Color = false;
  std::vector<std::pair<std::string, int32_t>> BinNames;  // name and bin number
  bool Duplex = false;
  bool UseGDI = false;  // kept; every route ends in the same page picture here
  bool Landscape = false;
  std::vector<std::string> PaperNames;
};

class TkvPDFPrinter;

// Device settings of the selected printer; a setting the printer cannot take is refused
// (the property keeps its old value).
class TkvAdvancedPrinterSettings {
 public:
  explicit TkvAdvancedPrinterSettings(TkvPDFPrinter& Printer) : FPrinter(Printer) {}
  TkvDuplexPrintingMode GetDuplexPrintingMode() const { return FDuplexPrintingMode; }
  void SetDuplexPrintingMode(TkvDuplexPrintingMode V);
  const std::string& GetBinName() const { return FBinName; }
  void SetBinName(const std::string& V);
  int32_t GetBinIndex() const { return FBinIndex; }
  void SetBinIndex(int32_t V);
  TkvColorMode GetColor() const { return FColor; }
  void SetColor(TkvColorMode V);
  TkvPrintOrientationType GetOrientation() const { return FOrientation; }
  void SetOrientation(TkvPrintOrientationType V);
  TkvPrintQuality GetPrintQuality() const { return FPrintQuality; }
  void SetPrintQuality(TkvPrintQuality V) { FPrintQuality = V; }

 private:
  TkvPDFPrinter& FPrinter;
  TkvDuplexPrintingMode FDuplexPrintingMode = dpmNone;
  std::string FBinName;
  int32_t FBinIndex = 0;
  TkvColorMode FColor = cmColor;
  TkvPrintOrientationType FOrientation = potPortrait;
  TkvPrintQuality FPrintQuality = pqHigh;
};

class TkvPDFPrinter {
 public:
  TkvPDFPrinter();
  ~TkvPDFPrinter();

  // ---- printers
  std::vector<std::string> GetInstalledPrinters() const;
  // -1 is the default printer; false below -1, beyond the last printer, or with no printer.
  bool SelectPrinterByIndex(int32_t APrinterIndex);
  bool SelectPrinterByName(const std::string& APrinterName);
  // The selected printer's name (empty: none installed).
  const std::string& PrinterName() const { return FPrinterName; }
  const TkvPrinterCapabilities& PrinterCapabilities() const { return FCaps; }
  TkvAdvancedPrinterSettings& AdvancedPrinterSettings() { return FAdvanced; }
  // Paper and resolution of the selected printer.
  const TPrinterDeviceCaps& DeviceCaps() const { return FDevice; }

  // ---- document and options
  TkvPDFDocument* GetPDFDocument() const { return FPDFDocument; }
  void SetPDFDocument(TkvPDFDocument* D);
  // Parses a page-range text against the document's page count (prSelection).
  void SetPages(const std::string& Range);
  const TkvPageNumbers& PageList() const { return FPageList; }
  TkvPDFPageScaling Scaling = psFitPage;
  TkvTextOutputPrecision TextOutputPrecision = tpoDefault;
  bool AutoRotate = false;
  std::u16string Title;
  bool ShowSetupDialog = true;
  TkvRotationAngle RotationAngle = ra0;  // turns pages at render time only
  bool IgnoreHardMargin = true;
  TkvRenderingOptions RenderingOptions;
  bool Center = true;
  int32_t Copies = 1;
  bool Collate = true;
  TPrintRange PrintRange = prAllPages;
  int32_t FromPage = 0, ToPage = 0, MinPage = 0, MaxPage = 0;
  // The highest resolution pages are rendered at (the printer's own when lower).
  int32_t MaxRenderDPI = 300;

  // ---- printing
  // Prints the document; Printed tells whether every page was sent.
  void PrintDoc();
  // Prints one picture (a metafile of pixels at 96 per inch) on one sheet per copy,
  // placed, fitted, turned (RotationAngle, and AutoRotate) and centred as a page is.
  void PrintDoc(const TMetafile& AMetafile);
  bool Printed = false;
  // Cancels the job being printed (from OnPagePrinted): no further page is produced.
  void CancelJob();
  bool Cancelled() const { return FCancelled; }
  const std::string& LastError() const { return FLastError; }
  // The job titles used (one per job; collated copies are jobs of their own).
  const std::vector<int32_t>& JobIds() const { return FJobIds; }

  // ---- events
  // The print dialog; false cancels. Without a handler the dialog counts as accepted.
  std::function<bool(TkvPDFPrinter&)> OnShowDialog;
  // The lock of a document that another thread reads too (a viewer's rendering thread):
  // held from the moment the printer reads the document until the job has ended, never
  // while the dialog is open, so that the other thread goes on while the user chooses.
  std::function<std::unique_lock<std::mutex>()> LockDocument;
  // After each page sent (the job may be cancelled from here).
  std::function<void(TkvPDFPrinter&, int32_t PageNumber)> OnPagePrinted;

  // ---- placement of the last page (device pixels of the printable area)
  int32_t PlacedLeft() const { return FLeft; }
  int32_t PlacedTop() const { return FTop; }
  int32_t PlacedWidth() const { return FRight; }
  int32_t PlacedHeight() const { return FBottom; }
  // Computes the placement of a page of W x H pixels at 96 per inch on a printable
  // area of PW x PH device pixels (exposed for the layout rules' tests).
  void PlacePage(double PageW96, double PageH96, int32_t DpiX, int32_t DpiY, int32_t PW, int32_t PH,
                 int32_t MarginX, int32_t MarginY, int32_t& Rotation);

 private:
  friend class TkvAdvancedPrinterSettings;
  void UpdatePrinterCapabilities();
  // The job's title and rendering resolution, before a job starts.
  void PrepareJob();
  // Clears the last outcome; false (nothing to print) without something to print, a
  // printer, or the dialog's consent.
  bool ReadyToPrint(bool HasSomething);
  // LockDocument's lock, or none without it.
  std::unique_lock<std::mutex> DocumentLock();
  // Runs the jobs of one print: a failure cancels the job in hand and goes on to the
  // caller; Printed tells whether every page was sent (Jobs answers false when a job
  // could not start).
  void RunJobs(const std::function<bool()>& Jobs);
  bool BeginJob(bool Pictures = true);
  void EndJob();
  // Places page Page for the job (FLeft ... FBottom) and gives the turn it is printed with;
  // false when nothing of it shows.
  bool PlaceOnPaper(int32_t Page, int32_t& Rotation, TkvPageSize& Size);
  bool PrintPage(int32_t Page);
  // Pages without printing annotations go to the printer as they are (their drawing
  // placed on the paper), not as pictures.
  bool PagesPrintAsTheyAre(const TkvPageNumbers& Pages);
  void PlaceVectorPage(TkvPDFDocument& Job, int32_t JobPage, int32_t Page, TkvPDDrawResources& Res);
  // False when a job could not start.
  bool PrintVectorJob(const TkvPageNumbers& Pages);
  TPaperInfo JobPaper() const;

  TkvPDFDocument* FPDFDocument = nullptr;
  std::string FPrinterName;
  TkvPrinterCapabilities FCaps;
  TPrinterDeviceCaps FDevice;
  TkvAdvancedPrinterSettings FAdvanced;
  TkvPageNumbers FPageList;
  int32_t FLeft = 0, FTop = 0, FRight = 0, FBottom = 0;
  std::unique_ptr<TPlatformPrintJob> FJob;
  std::string FJobTitle;
  int32_t FDpiX = 300, FDpiY = 300;
  bool FCancelled = false;
  std::string FLastError;
  std::vector<int32_t> FJobIds;
};

}  // namespace vellumo
