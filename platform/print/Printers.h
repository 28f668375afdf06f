// The printers of the system and print jobs, over CUPS (the server CUPS is configured to
// use: the local scheduler, or the one $CUPS_SERVER names). No printer at all is a normal
// state: the list is empty and there is no default.
//
// A job is one PDF document. Either it takes its pages one at a time, each page a picture
// placed on the paper, streamed to the scheduler as they are made (memory holds one page
// whatever the length of the job), or it is handed a whole PDF document whose pages are
// already placed on the paper (SendDocument).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/graphics/Graphics.h"

namespace vellumo {

// A paper size in points with the margins of its printable area.
struct TPaperInfo {
  std::string Name;
  double Width = 612, Height = 792;
  double MarginLeft = 0, MarginTop = 0, MarginRight = 0, MarginBottom = 0;
};

struct TPrinterDeviceCaps {
  std::vector<std::string> PaperNames;                // media names the printer offers
  std::vector<std::pair<std::string, int32_t>> Bins;  // input trays, numbered from 1
  bool Duplex = false;
  bool Color = false;
  bool Landscape = true;
  int32_t DpiX = 300, DpiY = 300;  // the printer's default resolution
  TPaperInfo Paper;                // the default paper
};

// Talk to another scheduler from now on (a socket path or host name; empty: the
// default one). The setting holds for the calling thread.
void PlatformSetPrintServer(const std::string& Server);

// The printer names in the scheduler's order, and the default printer (empty: none).
std::vector<std::string> PlatformPrinterNames();
std::string PlatformDefaultPrinter();
// The capabilities of a printer; false when there is no such printer.
bool PlatformPrinterCaps(const std::string& Printer, TPrinterDeviceCaps& Caps);

struct TPrintJobSettings {
  std::string Title;
  int32_t Copies = 1;       // the scheduler's copies (the printer component makes its own)
  std::string Sides;        // "", "one-sided", "two-sided-long-edge", "two-sided-short-edge"
  int32_t ColorMode = 0;    // 0 the printer's default, 1 colour, 2 monochrome
  int32_t Orientation = 0;  // 0 default, 3 portrait, 4 landscape
  std::string MediaSource;  // a tray name, "" for the default
  int32_t Quality = 0;      // 0 default, 3 draft, 4 normal, 5 high
};

class TPlatformPrintJob {
 public:
  TPlatformPrintJob();
  ~TPlatformPrintJob();  // an unfinished job is cancelled
  TPlatformPrintJob(const TPlatformPrintJob&) = delete;
  TPlatformPrintJob& operator=(const TPlatformPrintJob&) = delete;

  // Creates the job and opens its document; false (see LastError) when refused. With
  // Pictures false the document is given whole by SendDocument instead of AddPage.
  bool Begin(const std::string& Printer, const TPrintJobSettings& Settings, const TPaperInfo& Paper,
             int32_t DpiX, int32_t DpiY, bool Pictures = true);
  // Places a picture of one page with its top-left corner at (X, Y) device pixels of
  // the printable area, W x H device pixels large, and ends the page.
  bool AddPage(const TBitmap& Picture, int32_t X, int32_t Y, int32_t W, int32_t H);
  // Sends the bytes of a PDF document of Pages pages (a job begun without pictures).
  bool SendDocument(const std::string& Pdf, int32_t Pages);
  // Ends the document and hands the job over; false when the scheduler failed.
  bool End();
  // Cancels the job: no further page is sent and the job is removed.
  void Cancel();
  bool Cancelled() const { return FCancelled; }
  bool Active() const;
  int32_t JobId() const { return FJobId; }
  int32_t PagesSent() const { return FPages; }
  const std::string& LastError() const { return FLastError; }

 private:
  struct TImpl;
  std::unique_ptr<TImpl> FImpl;
  int32_t FJobId = 0;
  int32_t FPages = 0;
  bool FCancelled = false;
  std::string FLastError;
};

// The PDF stream of a job: pages of pictures (JPEG) on paper of the job's size, written
// to a sink as they come; objects are numbered as written and the page tree and the
// cross-reference table close the stream.
class TPdfPageStream {
 public:
  using TSink = std::function<bool(const void*, size_t)>;
  explicit TPdfPageStream(TSink Sink);
  bool Begin();
  bool AddPage(const TBitmap& Picture, double PaperW, double PaperH, double X, double Y, double W,
               double H);
  bool End();
  int32_t PageCount() const { return int32_t(FPageObjects.size()); }

 private:
  bool Put(const std::string& S);
  bool Put(const void* P, size_t N);
  int32_t NewObject();

  TSink FSink;
  uint64_t FOffset = 0;
  std::vector<uint64_t> FOffsets;  // by object number - 1
  std::vector<int32_t> FPageObjects;
};

}  // namespace vellumo
