/*
 * Talks to CUPS to list printers, read what a printer can do and run print jobs, and writes the
 * PDF that carries pages given as pictures. A job is opened by Begin, fed by AddPage for pictures
 * or by SendDocument for a ready PDF, and closed by End or Cancel. In picture mode each page goes
 * through the PDF stream class, whose sink writes straight to the open CUPS request, so the
 * document is not built up in memory. The calls share the default CUPS connection, which the
 * library keeps per thread, so one job's calls belong on one thread.
 */
#include "platform/print/Printers.h"

#include <cups/cups.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "platform/codecs/JPEGImage.h"
#include "platform/rtl/Classes.h"

namespace vellumo {

namespace {

// The destinations of the scheduler, freed with the object.
struct TDests {
  cups_dest_t* Dests = nullptr;
  int Count = 0;
  TDests() { Count = cupsGetDests2(CUPS_HTTP_DEFAULT, &Dests); }
  ~TDests() { cupsFreeDests(Count, Dests); }
  TDests(const TDests&) = delete;
  TDests& operator=(const TDests&) = delete;
  cups_dest_t* Find(const std::string& Name) const {
    for (int I = 0; I < Count; ++I)
      if (!Dests[I].instance && Name == Dests[I].name) return &Dests[I];
    return nullptr;
  }
};

// Numbers in PDF text: "." whatever the locale, at most three decimals.
std::string Num(double V) {
  char B[64];
  auto R = std::to_chars(B, B + sizeof B, std::round(V * 1000) / 1000, std::chars_format::fixed, 3);
  std::string S(B, R.ptr);
  while (!S.empty() && S.back() == '0') S.pop_back();
  if (!S.empty() && S.back() == '.') S.pop_back();
  return S == "-0" || S.empty() ? "0" : S;
}

// Points from hundredths of millimetres.
double Pt(int V) { return V * 72.0 / 2540.0; }

}  // namespace

// An empty name passes null, which makes CUPS return to its own configured server. CUPS tracks
// this setting per thread.
void PlatformSetPrintServer(const std::string& Server) {
  cupsSetServer(Server.empty() ? nullptr : Server.c_str());
}

std::vector<std::string> PlatformPrinterNames() {
  TDests D;
  std::vector<std::string> R;
  for (int I = 0; I < D.Count; ++I)
    if (!D.Dests[I].instance) R.push_back(D.Dests[I].name);
  return R;
}

// Returns an empty string when no destination without an instance is marked as default.
std::string PlatformDefaultPrinter() {
  TDests D;
  for (int I = 0; I < D.Count; ++I)
    if (D.Dests[I].is_default && !D.Dests[I].instance) return D.Dests[I].name;
  return {};
}

// False means only that the printer is unknown. Caps is reset first, so whatever the printer does
// not report keeps the default of the structure.
bool PlatformPrinterCaps(const std::string& Printer, TPrinterDeviceCaps& Caps) {
  Caps = {};
  TDests D;
  cups_dest_t* Dest = D.Find(Printer);
  if (!Dest) return false;
  cups_dinfo_t* Info = cupsCopyDestInfo(CUPS_HTTP_DEFAULT, Dest);
  if (!Info) return true;  // a printer that says nothing: the defaults
  const int N = cupsGetDestMediaCount(CUPS_HTTP_DEFAULT, Dest, Info, 0);
  for (int I = 0; I < N; ++I) {
    cups_size_t S;
    if (cupsGetDestMediaByIndex(CUPS_HTTP_DEFAULT, Dest, Info, I, 0, &S))
      Caps.PaperNames.push_back(S.media);
  }
  cups_size_t Def;
  if (cupsGetDestMediaDefault(CUPS_HTTP_DEFAULT, Dest, Info, 0, &Def)) {
    Caps.Paper.Name = Def.media;
    // CUPS gives sizes in hundredths of millimetres: a width of 21000 becomes 21000 * 72 / 2540,
    // about 595.28 points.
    Caps.Paper.Width = Pt(Def.width);
    Caps.Paper.Height = Pt(Def.length);
    Caps.Paper.MarginLeft = Pt(Def.left);
    Caps.Paper.MarginRight = Pt(Def.right);
    Caps.Paper.MarginTop = Pt(Def.top);
    Caps.Paper.MarginBottom = Pt(Def.bottom);
  }
  // Bins are numbered from 1 in the order reported. The number comes from the list's size, so a
  // null string that is skipped leaves no gap.
  if (ipp_attribute_t* A = cupsFindDestSupported(CUPS_HTTP_DEFAULT, Dest, Info, "media-source")) {
    for (int I = 0; I < ippGetCount(A); ++I)
      if (const char* S = ippGetString(A, I, nullptr))
        Caps.Bins.push_back({S, int32_t(Caps.Bins.size() + 1)});
  }
  Caps.Duplex =
      cupsCheckDestSupported(CUPS_HTTP_DEFAULT, Dest, Info, "sides", "two-sided-long-edge");
  Caps.Color = cupsCheckDestSupported(CUPS_HTTP_DEFAULT, Dest, Info, "print-color-mode", "color");
  if (ipp_attribute_t* A =
          cupsFindDestSupported(CUPS_HTTP_DEFAULT, Dest, Info, "orientation-requested")) {
    // Cleared only once the printer has sent a list, which then decides. Without a list the
    // default stays.
    Caps.Landscape = false;
    for (int I = 0; I < ippGetCount(A); ++I)
      Caps.Landscape |= ippGetInteger(A, I) == IPP_ORIENT_LANDSCAPE;
  }
  if (ipp_attribute_t* A =
          cupsFindDestDefault(CUPS_HTTP_DEFAULT, Dest, Info, "printer-resolution")) {
    int Y = 0;
    ipp_res_t Units;
    const int X = ippGetResolution(A, 0, &Y, &Units);
    if (X > 0 && Y > 0) {
      // Resolutions per centimetre are converted to per inch and rounded: 118 * 2.54 + 0.5 is
      // 300.22, cut to 300.
      Caps.DpiX = Units == IPP_RES_PER_CM ? int32_t(X * 2.54 + 0.5) : X;
      Caps.DpiY = Units == IPP_RES_PER_CM ? int32_t(Y * 2.54 + 0.5) : Y;
    }
  }
  cupsFreeDestInfo(Info);
  return true;
}

// ---------------------------------------------------------------- the PDF page stream

TPdfPageStream::TPdfPageStream(TSink Sink) : FSink(std::move(Sink)) {}

// FOffset counts the bytes handed to the sink and is the source of the cross-reference table, so
// output must not reach the sink by another way.
bool TPdfPageStream::Put(const void* P, size_t N) {
  FOffset += N;
  return FSink(P, N);
}

bool TPdfPageStream::Put(const std::string& S) { return Put(S.data(), S.size()); }

// Call this right before writing the object, since it records the current offset as the object's
// start. The number is the new length of FOffsets. With two slots reserved by Begin, the first
// page gets 3 for its picture, 4 for its content and 5 for the page itself.
int32_t TPdfPageStream::NewObject() {
  FOffsets.push_back(FOffset);
  return int32_t(FOffsets.size());
}

bool TPdfPageStream::Begin() {
  // Objects 1 (catalog) and 2 (page tree) are written at the end; their numbers are fixed.
  FOffsets = {0, 0};
  // The four bytes above 127 in the comment line tell tools that the file is binary.
  return Put("%PDF-1.4\n%\xE2\xE3\xCF\xD3\n");
}

// Writes the picture as a JPEG, a content stream that draws it, and the page that refers to both.
// Sizes and positions are in points. After a failed write the remaining writes are skipped and
// false is returned.
bool TPdfPageStream::AddPage(const TBitmap& Picture, double PaperW, double PaperH, double X,
                             double Y, double W, double H) {
  TJPEGImage J;
  J.SetCompressionQuality(92);
  J.Assign(Picture);
  const std::vector<uint8_t>& Data = J.GetData();
  const int32_t Img = NewObject();
  bool Ok =
      Put(std::to_string(Img) + " 0 obj\n<< /Type /XObject /Subtype /Image /Width " +
          std::to_string(Picture.GetWidth()) + " /Height " + std::to_string(Picture.GetHeight()) +
          " /ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /DCTDecode /Length " +
          std::to_string(Data.size()) + " >>\nstream\n");
  Ok = Ok && Put(Data.data(), Data.size()) && Put("\nendstream\nendobj\n");
  // The picture's top-left corner at (X, Y) from the paper's top-left corner.
  const std::string Content = "q " + Num(W) + " 0 0 " + Num(H) + " " + Num(X) + " " +
                              Num(PaperH - Y - H) + " cm /Im0 Do Q\n";
  const int32_t Cont = NewObject();
  // Content ends with its own newline, which counts in the length, so "endstream" can follow
  // directly.
  Ok = Ok && Put(std::to_string(Cont) + " 0 obj\n<< /Length " + std::to_string(Content.size()) +
                 " >>\nstream\n" + Content + "endstream\nendobj\n");
  const int32_t Page = NewObject();
  Ok = Ok && Put(std::to_string(Page) + " 0 obj\n<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " +
                 Num(PaperW) + " " + Num(PaperH) + "] /Resources << /XObject << /Im0 " +
                 std::to_string(Img) + " 0 R >> >> /Contents " + std::to_string(Cont) +
                 " 0 R >>\nendobj\n");
  FPageObjects.push_back(Page);
  return Ok;
}

// The page tree needs the number of every page, so it can only be written after the last one.
// Slots 0 and 1 of FOffsets receive their offsets just before objects 1 and 2 go out.
bool TPdfPageStream::End() {
  FOffsets[0] = FOffset;
  bool Ok = Put("1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n");
  FOffsets[1] = FOffset;
  std::string Kids;
  for (int32_t P : FPageObjects) Kids += std::to_string(P) + " 0 R ";
  Ok = Ok && Put("2 0 obj\n<< /Type /Pages /Kids [" + Kids + "] /Count " +
                 std::to_string(FPageObjects.size()) + " >>\nendobj\n");
  const uint64_t XRef = FOffset;
  // The count includes the free entry 0: one page makes five objects and the header "0 6".
  std::string T = "xref\n0 " + std::to_string(FOffsets.size() + 1) + "\n0000000000 65535 f \n";
  char Row[32];
  for (uint64_t O : FOffsets) {
    // The format requires rows of exactly 20 bytes, so the space before the newline must stay.
    std::snprintf(Row, sizeof Row, "%010llu 00000 n \n", static_cast<unsigned long long>(O));
    T += Row;
  }
  T += "trailer\n<< /Size " + std::to_string(FOffsets.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
       std::to_string(XRef) + "\n%%EOF\n";
  return Ok && Put(T);
}

// ---------------------------------------------------------------- jobs

struct TPlatformPrintJob::TImpl {
  TDests Dests;
  cups_dest_t* Dest = nullptr;
  cups_dinfo_t* Info = nullptr;
  bool DocumentOpen = false;
  std::unique_ptr<TPdfPageStream> Stream;
  TPaperInfo Paper;
  int32_t DpiX = 300, DpiY = 300;
  ~TImpl() {
    if (Info) cupsFreeDestInfo(Info);
  }
};

TPlatformPrintJob::TPlatformPrintJob() = default;

// A job left open is cancelled, while one closed by End is no longer active and is left to print.
TPlatformPrintJob::~TPlatformPrintJob() {
  if (Active()) Cancel();
}

bool TPlatformPrintJob::Active() const { return FImpl && FImpl->DocumentOpen; }

// Creates the job, then opens its document. With Pictures set it also starts the PDF stream, and
// the presence of that stream decides whether AddPage or SendDocument is accepted.
bool TPlatformPrintJob::Begin(const std::string& Printer, const TPrintJobSettings& S,
                              const TPaperInfo& Paper, int32_t DpiX, int32_t DpiY, bool Pictures) {
  FImpl = std::make_unique<TImpl>();
  FJobId = 0;
  FPages = 0;
  FCancelled = false;
  FLastError.clear();
  FImpl->Dest = FImpl->Dests.Find(Printer);
  if (!FImpl->Dest) {
    FLastError = "The printer " + Printer + " does not exist";
    return false;
  }
  FImpl->Info = cupsCopyDestInfo(CUPS_HTTP_DEFAULT, FImpl->Dest);
  FImpl->Paper = Paper;
  // At least 1, because AddPage divides by these.
  FImpl->DpiX = std::max(1, DpiX);
  FImpl->DpiY = std::max(1, DpiY);
  cups_option_t* Opts = nullptr;
  int N = 0;
  N = cupsAddIntegerOption("copies", std::max(1, S.Copies), N, &Opts);
  if (!S.Sides.empty()) N = cupsAddOption("sides", S.Sides.c_str(), N, &Opts);
  // 0 sends no option and leaves the choice to the printer, 1 asks for colour, and other values
  // ask for monochrome.
  if (S.ColorMode)
    N = cupsAddOption("print-color-mode", S.ColorMode == 1 ? "color" : "monochrome", N, &Opts);
  if (!S.MediaSource.empty()) N = cupsAddOption("media-source", S.MediaSource.c_str(), N, &Opts);
  if (S.Quality) N = cupsAddIntegerOption("print-quality", S.Quality, N, &Opts);
  if (!Paper.Name.empty()) N = cupsAddOption("media", Paper.Name.c_str(), N, &Opts);
  // The pages are already turned and placed on the paper: the scheduler must print them
  // as they are.
  N = cupsAddOption("fit-to-page", "false", N, &Opts);
  int Id = 0;
  const ipp_status_t St =
      cupsCreateDestJob(CUPS_HTTP_DEFAULT, FImpl->Dest, FImpl->Info, &Id, S.Title.c_str(), N, Opts);
  // Statuses up to this one are the successful ones, including those where options were ignored or
  // replaced.
  if (St > IPP_STATUS_OK_CONFLICTING || Id <= 0) {
    cupsFreeOptions(N, Opts);
    FLastError = cupsLastErrorString();
    return false;
  }
  FJobId = Id;
  const http_status_t H = cupsStartDestDocument(CUPS_HTTP_DEFAULT, FImpl->Dest, FImpl->Info, Id,
                                                S.Title.c_str(), CUPS_FORMAT_PDF, 0, nullptr, 1);
  cupsFreeOptions(N, Opts);
  if (H != HTTP_STATUS_CONTINUE) {
    FLastError = cupsLastErrorString();
    // The job already exists at the scheduler, so it is withdrawn. No document is open yet.
    cupsCancelDestJob(CUPS_HTTP_DEFAULT, FImpl->Dest, Id);
    return false;
  }
  FImpl->DocumentOpen = true;
  if (!Pictures) return true;
  FImpl->Stream = std::make_unique<TPdfPageStream>([](const void* P, size_t Len) {
    return cupsWriteRequestData(CUPS_HTTP_DEFAULT, static_cast<const char*>(P), Len) ==
           HTTP_STATUS_CONTINUE;
  });
  if (!FImpl->Stream->Begin()) {
    // Saved before Cancel, whose own CUPS calls can replace the last error.
    FLastError = cupsLastErrorString();
    Cancel();
    return false;
  }
  return true;
}

// Position and size are in device pixels, counted from the paper's margins. At 300 dpi, X 600 is
// 600 * 72 / 300 = 144 points to the right of the left margin. A failed write leaves the job open
// for the caller to end or cancel.
bool TPlatformPrintJob::AddPage(const TBitmap& Picture, int32_t X, int32_t Y, int32_t W,
                                int32_t H) {
  if (!Active() || FCancelled || !FImpl->Stream) return false;
  const TPaperInfo& P = FImpl->Paper;
  const double Sx = 72.0 / FImpl->DpiX, Sy = 72.0 / FImpl->DpiY;
  if (!FImpl->Stream->AddPage(Picture, P.Width, P.Height, P.MarginLeft + X * Sx,
                              P.MarginTop + Y * Sy, W * Sx, H * Sy)) {
    FLastError = cupsLastErrorString();
    return false;
  }
  ++FPages;
  return true;
}

bool TPlatformPrintJob::SendDocument(const std::string& Pdf, int32_t Pages) {
  if (!Active() || FCancelled || FImpl->Stream) return false;
  // In pieces, so that a cancel between them is seen by the scheduler soon.
  constexpr size_t Piece = 1 << 20;
  for (size_t At = 0; At < Pdf.size(); At += Piece)
    if (cupsWriteRequestData(CUPS_HTTP_DEFAULT, Pdf.data() + At,
                             std::min(Piece, Pdf.size() - At)) != HTTP_STATUS_CONTINUE) {
      FLastError = cupsLastErrorString();
      return false;
    }
  FPages += Pages;
  return true;
}

// The stream's tables and trailer must go out while the request is still open. The request is then
// finished even if they failed.
bool TPlatformPrintJob::End() {
  if (!Active()) return false;
  bool Ok = !FImpl->Stream || FImpl->Stream->End();
  const ipp_status_t St = cupsFinishDestDocument(CUPS_HTTP_DEFAULT, FImpl->Dest, FImpl->Info);
  FImpl->DocumentOpen = false;
  Ok = Ok && St <= IPP_STATUS_OK_CONFLICTING;
  if (!Ok) FLastError = cupsLastErrorString();
  return Ok;
}

// Also works after End, since the job number is kept. Without a created job it only sets the flag.
void TPlatformPrintJob::Cancel() {
  FCancelled = true;
  if (!FImpl || !FImpl->Dest || FJobId <= 0) return;
  if (FImpl->DocumentOpen) {
    // Close the open request before the cancel goes out on the same connection.
    cupsFinishDestDocument(CUPS_HTTP_DEFAULT, FImpl->Dest, FImpl->Info);
    FImpl->DocumentOpen = false;
  }
  cupsCancelDestJob(CUPS_HTTP_DEFAULT, FImpl->Dest, FJobId);
}

}  // namespace vellumo
