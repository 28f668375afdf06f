// The benchmark driver: one kit job per process, so that scripts/bench.sh can
// time it against the tool a user would run instead (qpdf, djpeg, tiffcp,
// zlib-flate ...) as whole process against whole process, with hyperfine and
// /usr/bin/time on the same inputs. It is built with the benchmarks
// (-DVELLUMO_BENCH=ON) and is not part of the program.
//
// Usage: bench_driver JOB ARGS...   (run without arguments for the list)
//
// The same source also builds bench_driver_core (VELLUMO_BENCH_CORE): only the
// jobs of the PDF core (rewrite, merge, split, extract, encrypt, decrypt and the
// decoders), linked with the core library alone, as a program that uses the kit
// for those jobs is: it does not load the graphics, font and layout libraries
// at start-up.
//
// Adding a job: write a function `int JobName(const TArgs& A)` below that does
// the work from its arguments to fresh output files, add one row to kJobs
// (name, argument synopsis, minimum argument count, function), then add one
// row to the job table in scripts/bench.sh. Every job returns 0 on success;
// any exception is reported on stderr with exit code 1.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "pdf/core/document/PDDocument.h"
#include "pdf/core/streams/CCITTStream.h"
#include "pdf/core/streams/DCTStream.h"
#include "pdf/core/streams/FileStream.h"
#include "pdf/core/streams/FlateStream.h"
#include "pdf/core/streams/MemoryStream.h"
#include "platform/rtl/Classes.h"
#ifndef VELLUMO_BENCH_CORE
#include "app/core/BatchRun.h"
#include "convert/analysis/kvPdfToWord.h"
#include "convert/core/framework/kvmClasses.h"
#include "convert/core/framework/kvmPDFDocument.h"
#include "convert/export/kvmPDFEngine.h"
#include "convert/pdf/document/kvmPDFDocumentHandler.h"
#include "export/kvImagesToPdf.h"
#include "export/kvPDFEngine.h"
#include "html/export/kvHtmlPaneIntf.h"
#include "pdf/components/kvPDFDoc.h"
#include "pdf/core/objects/PDArray.h"
#include "pdf/page/PDPage.h"
#include "pdf/page/annots/PDAnnotKinds.h"
#include "pdf/page/content/PDContents.h"
#include "pdf/page/draw/PDPageDrawing.h"
#include "pdf/text/PDTextExportDev.h"
#include "pdf/text/kvFont.h"
#include "platform/codecs/PngImage.h"
#include "platform/metafile/MetafileCanvas.h"
#include "platform/rtl/CodePages.h"
#endif

using namespace vellumo;

namespace vellumo::benchdriver {
int JobFontOutlines(const std::vector<std::string>& A);  // driver_fonts.cpp
int JobExtractText(const std::vector<std::string>& A);   // driver_text.cpp
int JobRtfRead(const std::vector<std::string>& A);       // driver_richtext.cpp
int JobRtfLoad(const std::vector<std::string>& A);       // driver_richtext.cpp
int JobRtfSave(const std::vector<std::string>& A);       // driver_richtext.cpp
int JobRtfToPdf(const std::vector<std::string>& A);      // driver_richtext.cpp
}  // namespace vellumo::benchdriver

namespace {

using TArgs = std::vector<std::string>;
using Bytes = std::vector<uint8_t>;

// Passwords of the encrypt and decrypt jobs (the script uses the same ones
// for the peer).
constexpr const char* kOwnerPassword = "owner";
constexpr const char* kUserPassword = "user";

// Size of the decoders' read buffer: large enough that a read costs nothing
// next to the decoding, small enough not to weigh on the peak memory.
constexpr size_t kBufferSize = 64 * 1024;

[[noreturn]] void Fail(const std::string& Message) { throw std::runtime_error(Message); }

Bytes ReadFile(const std::string& Name) {
  std::ifstream F(Name, std::ios::binary | std::ios::ate);
  if (!F) Fail("cannot read " + Name);
  Bytes B(static_cast<size_t>(F.tellg()));
  F.seekg(0);
  F.read(reinterpret_cast<char*>(B.data()), static_cast<std::streamsize>(B.size()));
  return B;
}

// A file opened for reading with a kit stream over it, as the kit reads a
// stream's data from a PDF file: neither is copied into memory first.
struct TInputFile {
  explicit TInputFile(const std::string& Name)
      : File(Name, fmOpenRead), Stream(new TkvFileStream(&File, 0, 0, false)) {}
  TFileStream File;
  TkvStream* Stream;  // handed to the filter that owns it
};

// An output file written through a large buffer.
class TOut {
 public:
  explicit TOut(const std::string& Name) : FFile(std::fopen(Name.c_str(), "wb")) {
    if (!FFile) Fail("cannot create " + Name);
    std::setvbuf(FFile, nullptr, _IOFBF, 1 << 20);
  }
  ~TOut() {
    if (FFile) std::fclose(FFile);
  }
  void Write(const void* Data, size_t Size) {
    if (Size && std::fwrite(Data, 1, Size, FFile) != Size) Fail("write error");
  }
  void Write(const std::string& S) { Write(S.data(), S.size()); }
  void Close() {
    if (std::fclose(FFile) != 0) Fail("write error");
    FFile = nullptr;
  }

 private:
  FILE* FFile;
};

// Copies every decoded byte of S to Out; the count.
size_t Drain(TkvStream& S, TOut& Out, Bytes& Buf) {
  size_t Total = 0;
  for (int32_t N; (N = S.Read(Buf.data(), static_cast<int32_t>(Buf.size()))) > 0;) {
    Out.Write(Buf.data(), static_cast<size_t>(N));
    Total += static_cast<size_t>(N);
  }
  return Total;
}

std::unique_ptr<TkvPDDocument> Load(const std::string& File, const std::string& Password = "") {
  auto D = std::make_unique<TkvPDDocument>();
  if (!Password.empty()) D->SetPassword(Password);
  D->LoadDocument(File);
  return D;
}

// A document of no pages, the target of merge, split and extract.
// A document without pages to copy into: the kit's blank document less its one page.
std::unique_ptr<TkvPDDocument> EmptyDocument() {
  auto D = std::make_unique<TkvPDDocument>();
  D->NewDocument(0, 0, 612, 792);
  D->DeletePage(1);
  return D;
}

void SaveFull(TkvPDDocument& D, const std::string& File) {
  TkvPDSaveFlags F;
  F.Full = true;
  D.SaveDocument(File, F);
}

// ------------------------------------------------------------------ document jobs

// rewrite IN OUT: open and save in full (peer: qpdf IN OUT).
int JobRewrite(const TArgs& A) {
  SaveFull(*Load(A[0]), A[1]);
  return 0;
}

// merge OUT IN...: every page of every input, in order (peer: qpdf --empty --pages IN... -- OUT).
int JobMerge(const TArgs& A) {
  auto Target = EmptyDocument();
  // The sources stay open until the save: the copied pages may refer to them.
  std::vector<std::unique_ptr<TkvPDDocument>> Sources;
  for (size_t I = 1; I < A.size(); ++I) {
    Sources.push_back(Load(A[I]));
    Target->MergeDocs(*Sources.back());
  }
  SaveFull(*Target, A[0]);
  return 0;
}

// Replaces the first "%d" of Pattern by N.
std::string NumberedName(const std::string& Pattern, int32_t N) {
  const size_t P = Pattern.find("%d");
  if (P == std::string::npos) return Pattern + "-" + std::to_string(N);
  return Pattern.substr(0, P) + std::to_string(N) + Pattern.substr(P + 2);
}

// split IN PATTERN: one file per page, PATTERN's "%d" the page number
// (peer: qpdf --split-pages IN PATTERN).
int JobSplit(const TArgs& A) {
  auto Source = Load(A[0]);
  const int32_t N = Source->PageCount();
  for (int32_t P = 1; P <= N; ++P) {
    auto Target = EmptyDocument();
    Target->InsertPages(0, *Source, P, 1);
    SaveFull(*Target, NumberedName(A[1], P));
  }
  return 0;
}

// extract IN FIRST LAST OUT: pages FIRST to LAST into a new file
// (peer: qpdf --empty --pages IN FIRST-LAST -- OUT).
int JobExtract(const TArgs& A) {
  auto Source = Load(A[0]);
  const int32_t First = std::atoi(A[1].c_str()), Last = std::atoi(A[2].c_str());
  if (First < 1 || Last < First || Last > Source->PageCount()) Fail("bad page range");
  auto Target = EmptyDocument();
  Target->InsertPages(0, *Source, First, Last - First + 1);
  SaveFull(*Target, A[3]);
  return 0;
}

// remove-pages IN FIRST LAST OUT: pages FIRST to LAST removed, with the outline
// items, names and links that led to them (peer: qpdf IN --pages . KEPT -- OUT,
// which keeps the other pages).
int JobRemovePages(const TArgs& A) {
  auto Source = Load(A[0]);
  const int32_t First = std::atoi(A[1].c_str()), Last = std::atoi(A[2].c_str());
  if (First < 1 || Last < First || Last > Source->PageCount()) Fail("bad page range");
  std::vector<int32_t> Pages;
  for (int32_t P = First; P <= Last; ++P) Pages.push_back(P);
  Source->RemovePages(Pages);
  SaveFull(*Source, A[3]);
  return 0;
}

// encrypt IN OUT: AES-128 with the passwords above, every permission
// (peer: qpdf --encrypt user owner 128 --use-aes=y -- IN OUT).
int JobEncrypt(const TArgs& A) {
  auto D = Load(A[0]);
  TkvPDPermissions P;
  P.Enable = true;
  P.Level = elAES_128Bit;
  P.OwnerPassword = kOwnerPassword;
  P.UserPassword = kUserPassword;
  P.Print = P.PrintHighQuality = P.ModifyContents = P.CopyText = true;
  P.ModifyTextAnnots = P.FillForms = P.AssmbleDoc = P.PrintToDigitalCopy = true;
  std::string Password;
  D->Authorize(P, Password);
  SaveFull(*D, A[1]);
  return 0;
}

// decrypt IN OUT: opens with the owner password and copies every page into a
// new file written without encryption, as the program's decrypt operation
// does (peer: qpdf --password=owner --decrypt IN OUT).
int JobDecrypt(const TArgs& A) {
  auto Source = Load(A[0], kOwnerPassword);
  auto Target = EmptyDocument();
  Target->InsertPages(0, *Source, 1, Source->PageCount());
  SaveFull(*Target, A[1]);
  return 0;
}

// ------------------------------------------------------------------ decoder jobs

// decode-jpeg IN.jpg OUT: the samples as a PPM (PGM for grey) file
// (peer: djpeg -outfile OUT IN.jpg).
int JobDecodeJpeg(const TArgs& A) {
  TInputFile In(A[0]);
  TkvDCTStream S(In.Stream, true, -1);
  Bytes Buf(kBufferSize);
  const int32_t First = S.Read(Buf.data(), static_cast<int32_t>(Buf.size()));
  if (First <= 0) Fail("no image data");
  const TkvDCTDecode* D = S.GetDCTDecoder();
  TOut Out(A[1]);
  Out.Write(std::string(D->GetNumComps() == 1 ? "P5\n" : "P6\n") + std::to_string(D->GetWidth()) +
            " " + std::to_string(D->GetHeight()) + "\n255\n");
  Out.Write(Buf.data(), static_cast<size_t>(First));
  Drain(S, Out, Buf);
  Out.Close();
  return 0;
}

// The pages of a little-endian or big-endian TIFF whose strips are CCITT
// coded: size, coding and the strips' bytes. Every offset is checked, and the
// chain of directories may not loop.
struct TFaxPage {
  uint32_t Width = 0, Height = 0, RowsPerStrip = UINT32_MAX, Compression = 0, Options = 0;
  bool BlackIs1 = false;
  std::vector<std::pair<uint32_t, uint32_t>> Strips;  // offset and size in the file
};

std::vector<TFaxPage> ReadFaxTiff(const Bytes& T) {
  if (T.size() < 8 || (T[0] != 'I' && T[0] != 'M') || T[1] != T[0]) Fail("not a TIFF file");
  const bool LE = T[0] == 'I';
  auto Need = [&](uint64_t Off, uint64_t Len) {
    if (Off + Len > T.size()) Fail("truncated TIFF file");
  };
  auto U16 = [&](uint64_t O) -> uint32_t {
    Need(O, 2);
    return LE ? T[O] | T[O + 1] << 8 : T[O] << 8 | T[O + 1];
  };
  auto U32 = [&](uint64_t O) -> uint32_t {
    return LE ? U16(O) | U16(O + 2) << 16 : U16(O) << 16 | U16(O + 2);
  };
  std::vector<TFaxPage> Pages;
  uint64_t Ifd = U32(4);
  // Each directory takes at least 6 bytes, so a longer chain loops.
  while (Ifd && Pages.size() < T.size() / 6) {
    TFaxPage F;
    std::vector<uint32_t> Offsets, Counts;
    const uint32_t N = U16(Ifd);
    for (uint32_t I = 0; I < N; ++I) {
      const uint64_t E = Ifd + 2 + uint64_t(I) * 12;
      const uint32_t Tag = U16(E), Type = U16(E + 2), Count = U32(E + 4);
      auto Value = [&](uint32_t K) -> uint32_t {
        const uint32_t Size = Type == 3 ? 2 : 4;
        const uint64_t Base = uint64_t(Count) * Size <= 4 ? E + 8 : U32(E + 8);
        return Size == 2 ? U16(Base + uint64_t(K) * 2) : U32(Base + uint64_t(K) * 4);
      };
      if (Count == 0) continue;
      switch (Tag) {
        case 256:
          F.Width = Value(0);
          break;
        case 257:
          F.Height = Value(0);
          break;
        case 259:
          F.Compression = Value(0);
          break;
        case 262:
          F.BlackIs1 = Value(0) == 1;
          break;
        case 278:
          F.RowsPerStrip = Value(0);
          break;
        case 292:
        case 293:
          F.Options = Value(0);
          break;
        case 273:
        case 279: {
          auto& V = Tag == 273 ? Offsets : Counts;
          if (Count > T.size()) Fail("bad strip count");
          for (uint32_t K = 0; K < Count; ++K) V.push_back(Value(K));
          break;
        }
        default:
          break;
      }
    }
    if (F.Compression != 3 && F.Compression != 4) Fail("not a CCITT TIFF file");
    if (!F.Width || !F.Height || Offsets.size() != Counts.size()) Fail("bad TIFF image");
    for (size_t K = 0; K < Offsets.size(); ++K) {
      Need(Offsets[K], Counts[K]);
      F.Strips.emplace_back(Offsets[K], Counts[K]);
    }
    Pages.push_back(std::move(F));
    Ifd = U32(Ifd + 2 + uint64_t(N) * 12);
  }
  return Pages;
}

// decode-fax IN.tif OUT: the pixels of every page of a CCITT Group 3 or 4
// TIFF, strip by strip, one PBM image after another in OUT
// (peer: tiffcp -c none IN.tif OUT).
int JobDecodeFax(const TArgs& A) {
  // The file is read whole to find the strips, then the strips are decoded
  // from windows onto the file, as the kit reads a stream's data.
  const std::vector<TFaxPage> Pages = ReadFaxTiff(ReadFile(A[0]));
  TFileStream File(A[0], fmOpenRead);
  TkvFileStream Whole(&File, 0, 0, false);
  TOut Out(A[1]);
  Bytes Buf(kBufferSize);
  for (const TFaxPage& F : Pages) {
    // Group 4 is K < 0; Group 3 two-dimensional when option bit 0 is set.
    const int32_t K = F.Compression == 4 ? -1 : (F.Options & 1) ? 1 : 0;
    Out.Write("P4\n" + std::to_string(F.Width) + " " + std::to_string(F.Height) + "\n");
    uint32_t Left = F.Height;
    for (const auto& [Offset, Size] : F.Strips) {
      const uint32_t Rows = std::min(Left, F.RowsPerStrip);
      // PBM keeps black as 1: the decoder's BlackIs1 output, inverted for a
      // photometric interpretation that already has black as 1.
      TkvCCITTStream S(
          Whole.MakeSubStream(static_cast<int32_t>(Offset), static_cast<int32_t>(Size), true), K,
          false, false, static_cast<int32_t>(F.Width), static_cast<int32_t>(Rows), false,
          !F.BlackIs1, true);
      Drain(S, Out, Buf);
      Left -= Rows;
      if (!Left) break;
    }
  }
  Out.Close();
  return 0;
}

// decode-flate IN OUT: a zlib stream inflated (peer: zlib-flate -uncompress < IN > OUT).
int JobDecodeFlate(const TArgs& A) {
  TInputFile In(A[0]);
  TkvFlateStream S(In.Stream, 1, 1, 1, 8, true);
  TOut Out(A[1]);
  Bytes Buf(kBufferSize);
  Drain(S, Out, Buf);
  Out.Close();
  return 0;
}

#ifndef VELLUMO_BENCH_CORE
// ------------------------------------------------------------------ jobs above the PDF core

// extract-text IN OUT.txt: every page's text (bench/driver_text.cpp).
int JobExtractText(const TArgs& A) { return benchdriver::JobExtractText(A); }

// images-to-pdf OUT IMAGE...: one page per picture, JPEG data passed through
// (peer: img2pdf -o OUT IMAGE...).
int JobImagesToPdf(const TArgs& A) {
  kvexport::ConvertImagesToPdf(TArgs(A.begin() + 1, A.end()), A[0]);
  return 0;
}

// html-to-pdf IN.html OUT.pdf: the HTML to PDF operation as the batch runs it, on A4
// pages (peer: soffice --headless --convert-to pdf).
int JobHtmlToPdf(const TArgs& A) {
  kvexport::TkvPDFEngine Engine;
  Engine.SetMeasurementUnit(kvexport::muInches);
  Engine.SetPageSize(8.2677, 11.6929);
  Engine.Preferences.OpenAfterCreate = false;
  Engine.Preferences.ProcessAfterEachPage = true;
  std::string Out = A[1];
  if (Out.size() > 4 && Out.compare(Out.size() - 4, 4, ".pdf") == 0) Out.resize(Out.size() - 4);
  Engine.FileName = Out;
  kvexport::TkvHtmlPaneInterface Interface;
  Interface.SetEngine(&Engine);
  Interface.RenderDocument(A[0]);
  return Engine.EngineStatus() == kvexport::esFinished ? 0 : 1;
}

// make-pages N OUTDIR: N A4 page pictures at 96 pixels per inch recorded on the metafile
// canvas as OUTDIR/page-K.emf: forty lines of text in Latin, Greek and Cyrillic, a framed
// table of filled cells, a clipped ellipse and a small picture, different on every page (the
// input of the pages-to-pdf jobs).
int JobMakePages(const TArgs& A) {
  const int N = std::atoi(A[0].c_str());
  static const char16_t* Lines[] = {
      u"The quick brown fox jumps over the lazy dog, page after page of plain prose.",
      u"\u0397 \u03B3\u03C1\u03AE\u03B3\u03BF\u03C1\u03B7 \u03BA\u03B1\u03C6\u03AD "
      u"\u03B1\u03BB\u03B5\u03C0\u03BF\u03CD \u03C0\u03B7\u03B4\u03AC\u03B5\u03B9.",
      u"\u0421\u044A\u0435\u0448\u044C \u0436\u0435 \u0435\u0449\u0451 \u044D\u0442\u0438\u0445 "
      u"\u043C\u044F\u0433\u043A\u0438\u0445 "
      u"\u0444\u0440\u0430\u043D\u0446\u0443\u0437\u0441\u043A\u0438\u0445 "
      u"\u0431\u0443\u043B\u043E\u043A."};
  TBitmap Picture(32, 32, pf24bit);
  for (int P = 1; P <= N; ++P) {
    TMetafile M;
    M.SetWidth(794);
    M.SetHeight(1123);
    {
      TMetafileCanvas C(M);
      C.Font().SetName("Liberation Serif");
      C.Font().SetSize(11);
      C.Brush().SetStyle(bsClear);
      for (int L = 0; L < 40; ++L)
        C.TextOut(
            60, 60 + L * 18,
            std::u16string(Lines[(L + P) % 3]) + u" " + AnsiToWide(std::to_string(P * 100 + L)));
      C.Brush().SetStyle(bsSolid);
      for (int R = 0; R < 4; ++R)
        for (int K = 0; K < 5; ++K) {
          C.Brush().SetColor(static_cast<TColor>(0x202020 * ((R + K + P) % 7 + 1)));
          C.Rectangle(60 + K * 130, 800 + R * 40, 190 + K * 130, 840 + R * 40);
        }
      C.SaveDC();
      C.IntersectClipRect(600, 980, 740, 1060);
      C.Brush().SetColor(clTeal);
      C.Ellipse(560, 960, 760, 1080);
      C.RestoreDC(-1);
      Picture.Canvas().FillColorRect(TRect(0, 0, 32, 32), static_cast<TColor>(P * 0x10307));
      C.Draw(60, 990, Picture);
    }
    M.SaveToFile(A[1] + "/page-" + std::to_string(P) + ".emf");
  }
  return 0;
}

// pages-to-pdf ENGINE OUT IN.emf...: the page pictures played into one PDF as the
// framework's PDF document saves (96 pixels per inch, each page written as it ends), through
// the framework's engine ("framework") or the export engine ("export"). The peer of the
// framework's run is the export engine's run.
int JobPagesToPdf(const TArgs& A) {
  std::unique_ptr<kvexport::TkvCustomPDFEngine> Engine;
  if (A[0] == "framework")
    Engine = std::make_unique<kvconv::kvmexport::TkvPDFEngine>();
  else if (A[0] == "export")
    Engine = std::make_unique<kvexport::TkvPDFEngine>();
  else
    Fail("unknown engine " + A[0]);
  kvexport::TkvCustomPDFEngine& E = *Engine;
  E.SetMeasurementUnit(kvexport::muPixels);
  E.InputXRes = E.InputYRes = 96;
  E.Preferences.OpenAfterCreate = false;
  E.Preferences.UseImagesAsResources = false;
  E.Preferences.ProcessAfterEachPage = true;
  E.PDFPreferences.EmbedTrueTypeFonts = kvexport::etfSubset;
  std::string Out = A[1];
  if (Out.size() > 4 && Out.compare(Out.size() - 4, 4, ".pdf") == 0) Out.resize(Out.size() - 4);
  E.FileName = Out;
  for (size_t I = 2; I < A.size(); ++I) {
    TMetafile M;
    M.LoadFromFile(A[I]);
    E.SetPageSize(M.GetWidth(), M.GetHeight());
    if (I == 2)
      E.BeginDoc();
    else
      E.NewPage();
    E.PlayMetafile(M);
  }
  E.EndDoc();
  return E.EngineStatus() == kvexport::esFinished ? 0 : 1;
}

// stamp IN TEXT IMAGE OUT: a half-transparent text mark and a picture over every page of IN
// ("-" for one blank page), saved in full (peer: qpdf IN --overlay STAMP -- OUT with a
// one-page stamp file). The font program and the picture go into the file once.
int JobStamp(const TArgs& A) {
  std::unique_ptr<TkvPDDocument> D;
  if (A[0] == "-") {
    D = std::make_unique<TkvPDDocument>();
    D->NewDocument(0, 0, 612, 792);
  } else {
    D = Load(A[0]);
  }
  const Bytes Picture = ReadFile(A[2]);
  {
    TkvPDDrawResources Res(*D);
    const TkvFont Font("Arial", 48, fsBold, RGB(255, 0, 0));
    for (int32_t P = 1; P <= D->PageCount(); ++P) {
      TkvPDPageDrawing Draw(Res, *D->GetPage(P));
      Draw.SetRenderMode(rmOverLay);
      Draw.SetOpacity(50, 50);
      Draw.TextOut(A[1], Font, 100, 300, wmHorizontal, 30);
      TMemoryStream M(Picture);
      Draw.InsertImage(100, 450, M, ofBMP, false, 200, 100, 0, iofBMP);
    }
  }
  SaveFull(*D, A[3]);
  return 0;
}

// render IN DPI OUTPREFIX: every page drawn straight onto a bitmap at DPI, the road of PDF
// to Images, and written as OUTPREFIX-N.png straight from the bitmap's rows (peers: pdftoppm -r DPI
// -png IN OUTPREFIX, mutool draw -r DPI -o OUTPREFIX-%d.png IN). One page is in memory at a time.
int JobRender(const TArgs& A) {
  TkvPDFDocument Doc;
  if (!Doc.LoadFromFile(A[0], "")) Fail("cannot load " + A[0]);
  const int32_t Dpi = std::atoi(A[1].c_str());
  for (int32_t P = 1; P <= Doc.GetPageCount(); ++P) {
    std::unique_ptr<TBitmap> B = Doc.GetBitmap(P, Dpi, Dpi, 0);
    if (!B) Fail("cannot render page " + std::to_string(P));
    TPngImage::SaveBitmapToFile(*B, A[2] + "-" + std::to_string(P) + ".png");
  }
  return 0;
}

// make-annots N OUT: the input of read-annots, 100 pages with N annotations each (square,
// text and link in turn), every /Annots array listing each annotation twice, as damaged
// files do.
int JobMakeAnnots(const TArgs& A) {
  const int N = std::atoi(A[0].c_str());
  TkvPDDocument D;
  D.NewDocument(0, 0, 612, 792);
  for (int P = 1; P <= 100; ++P) {
    TkvPDPage* Page = P == 1 ? D.GetPage(1) : D.CreatePage(P - 1, 0, 0, 612, 792);
    for (int I = 0; I < N; ++I) {
      std::unique_ptr<TkvPDAnnot> An;
      if (I % 3 == 0)
        An = std::make_unique<TkvPDSquareAnnot>();
      else if (I % 3 == 1)
        An = std::make_unique<TkvPDTextAnnot>();
      else
        An = std::make_unique<TkvPDLinkAnnot>();
      const double X = 10 + (I % 20) * 29, Y = 10 + (I / 20 % 30) * 25;
      An->GetRect()->SetValues(X, Y, X + 20, Y + 20);
      An->SetFlags({afPrint});
      Page->InsertAnnotation(*An);
    }
    if (auto* Annots = static_cast<TkvPDArray*>(Page->GetDict()->LookUp("Annots"))) {
      const int32_t Len = Annots->GetLength();
      for (int32_t I = 0; I < Len; ++I) Annots->Add(Annots->GetRefObj(I)->Clone());
    }
  }
  SaveFull(D, A[1]);
  return 0;
}

// read-annots IN OUT: every page's annotation list built (one walk over /Annots with a set
// of the objects already listed), each annotation's subtype, flags and rectangle written to
// OUT, a line each (peer: qpdf --json --json-key=pages --json-key=qpdf IN > OUT, the least
// qpdf does to show the same entries).
int JobReadAnnots(const TArgs& A) {
  std::unique_ptr<TkvPDDocument> D = Load(A[0]);
  std::string Text;
  for (int32_t P = 1; P <= D->PageCount(); ++P) {
    const std::vector<TkvPDAnnot*>* L = D->GetPage(P)->GetAnnots();
    if (!L) continue;
    for (TkvPDAnnot* An : *L) {
      Text += std::to_string(P) + " " + std::to_string(An->GetAnnotType()) + " " +
              std::to_string(An->GetFlags().Bits()) + " " +
              std::to_string(An->GetRect()->GetTop()) + "\n";
    }
  }
  std::ofstream Out(A[1], std::ios::binary);
  Out << Text;
  if (!Out) Fail("cannot write " + A[1]);
  return 0;
}

// A batch host without windows: the log goes nowhere, prompts are declined, no pauses.
class TQuietHost : public app::TBatchHost {
 public:
  void LogClear() override {}
  void LogShow() override {}
  void LogClose() override {}
  void LogWrite(const std::string&, app::TColor, bool) override {}
  void LogSetStatus(const std::string&, app::TColor) override {}
  void SetBusy(bool) override {}
  bool AskPassword(const std::string&, std::string&) override { return false; }
  bool AskYesNo(const std::string&) override { return false; }
  void ShowMessage(const std::string& Text, app::TMessageKind) override {
    std::fprintf(stderr, "%s\n", Text.c_str());
  }
  void Pause(int) override {}
  void ProcessMessages() override {}
  std::string TimeText() override { return {}; }
  void OpenFolder(const std::string&) override {}
};

// batch-merge OUTDIR IN...: the program's own batch run of Merge PDF over the inputs, as the
// window starts it (without its pauses): OUTDIR/merged.pdf (peer: qpdf --empty --pages IN...
// -- OUT).
int JobBatchMerge(const TArgs& A) {
  TQuietHost Host;
  app::TTranslationTable Table;
  app::TOutputState Output;
  Output.OutputFolder = A[0];
  Output.AskBeforeOverwriting = false;
  Output.Host = &Host;
  TkvPDFDocument Doc;
  app::TBatchRun Run(Host, Table, Output, Doc);
  Run.SetPauses(0, 0, 0);
  app::TBatchOptions O;
  O.Page = app::pgMergePDF;
  O.Prefix.clear();
  O.OpenOutputFolder = false;
  return Run.Run(TArgs(A.begin() + 1, A.end()), O) ? 0 : 1;
}

// kit-walk-rewrite IN OUT and framework-rewrite IN OUT: open, ask every page for its size
// and rotation, save in full; through the kit's document and through the conversion
// framework's PDF handler (its save: "%PDF-1.7", one classic table). The pair shows what the
// framework's handler costs over the kit (peer of both: qpdf IN OUT).
int JobKitWalkRewrite(const TArgs& A) {
  auto D = Load(A[0]);
  double Sum = 0;
  for (int32_t I = 1, N = D->PageCount(); I <= N; ++I)
    if (TkvPDPage* P = D->GetPage(I)) Sum += P->GetPageSize().Width + P->GetRotate();
  SaveFull(*D, A[1]);
  return Sum < 0;
}
int JobFrameworkRewrite(const TArgs& A) {
  kvconv::kvpdf::TkvPDFDocumentHandler H;
  H.SetMeasurementUnit(kvconv::muPoints);
  H.LoadDocument(A[0]);
  double Sum = 0;
  for (int32_t I = 1, N = H.GetPageCount(); I <= N; ++I)
    Sum += H.GetPageSize(I).Width + H.GetPageRotate(I);
  H.SaveDocument(A[1]);
  return Sum < 0;
}

// framework-draw IN DPI OUTPREFIX: every page drawn by the conversion framework's PDF page
// (TkvmPDFPage::Draw: onto a 32-bit bitmap of the page's size, which the kit's rasteriser
// draws into straight) at DPI and written as OUTPREFIX-N.png, as the render job writes the
// kit's (peer: pdftoppm -r DPI -png IN OUTPREFIX). Only the page drawn last keeps its
// drawing, packed as runs.
int JobFrameworkDraw(const TArgs& A) {
  kvconv::kvpdf::RegisterPDFReadingEngine();
  kvconv::TkvmPDFDocument Doc;
  Doc.LoadFromFile(A[0], "");
  if (!Doc.IsLoaded()) Fail("cannot load " + A[0]);
  const int32_t Dpi = std::atoi(A[1].c_str());
  for (int32_t P = 1; P <= Doc.GetPageCount(); ++P) {
    auto* Page = dynamic_cast<kvconv::TkvBasePage*>(Doc.GetPage(P));
    if (!Page) Fail("cannot draw page " + std::to_string(P));
    const kvconv::TkvPageSize S = Page->GetPageSize();  // pixels at 96 dpi
    const int32_t W = static_cast<int32_t>(S.Width * Dpi / 96.0 + 0.5);
    const int32_t H = static_cast<int32_t>(S.Height * Dpi / 96.0 + 0.5);
    TBitmap B(W, H, pf32bit);
    Page->Draw(B.Canvas(), W, H, Dpi, Dpi, 0);
    TPngImage::SaveBitmapToFile(B, A[2] + "-" + std::to_string(P) + ".png");
  }
  return 0;
}

// font-outlines FONT OUT: every glyph outline of a font program (bench/driver_fonts.cpp).
int JobFontOutlines(const TArgs& A) { return benchdriver::JobFontOutlines(A); }
// rtf-read IN OUT: the rich-text engine's RTF reader with a counting handler
// (bench/driver_richtext.cpp).
int JobRtfRead(const TArgs& A) { return benchdriver::JobRtfRead(A); }
// rtf-load IN OUT: an RTF file loaded into a rich-text document with the program's settings
int JobRtfLoad(const TArgs& A) { return benchdriver::JobRtfLoad(A); }
// rtf-save IN.rtf OUT.rtf|OUT.docx: an RTF file loaded and saved as RTF or DOCX
// (bench/driver_richtext.cpp).
int JobRtfSave(const TArgs& A) { return benchdriver::JobRtfSave(A); }

// rtf-to-pdf IN.rtf OUT.pdf: Word to PDF's rich-text road (bench/driver_richtext.cpp).
int JobRtfToPdf(const TArgs& A) { return benchdriver::JobRtfToPdf(A); }
// pdf-to-word IN.pdf OUT.rtf: every page rebuilt as flowing text (tables recognised,
// pictures kept) and written as RTF, as the program's PDF to Word does.
int JobPdfToWord(const TArgs& A) {
  const int32_t R = kvconv::PdfToWord(A[0], "", "", 0, 0, 0, 1, A[1]);
  if (R == kvconv::pwSuccess) return 0;
  std::fprintf(stderr, "pdf-to-word: %s\n", kvconv::PdfToWordResultText(R));
  return 1;
}
#endif  // VELLUMO_BENCH_CORE

// ------------------------------------------------------------------ jobs to come
// Places for jobs that other parts of the kit will offer; each gets a function
// above and a row in kJobs when its code exists.

struct TJob {
  const char* Name;
  const char* Synopsis;
  size_t MinArgs;
  int (*Run)(const TArgs&);
};

const TJob kJobs[] = {
    {"rewrite", "IN OUT", 2, JobRewrite},
    {"merge", "OUT IN...", 2, JobMerge},
    {"split", "IN PATTERN(with %d)", 2, JobSplit},
    {"extract", "IN FIRST LAST OUT", 4, JobExtract},
    {"remove-pages", "IN FIRST LAST OUT", 4, JobRemovePages},
    {"encrypt", "IN OUT", 2, JobEncrypt},
    {"decrypt", "IN OUT", 2, JobDecrypt},
    {"decode-jpeg", "IN.jpg OUT.ppm", 2, JobDecodeJpeg},
    {"decode-fax", "IN.tif OUT.pbm", 2, JobDecodeFax},
    {"decode-flate", "IN.zlib OUT", 2, JobDecodeFlate},
#ifndef VELLUMO_BENCH_CORE
    {"extract-text", "IN OUT.txt", 2, JobExtractText},
    {"images-to-pdf", "OUT IMAGE...", 2, JobImagesToPdf},
    {"html-to-pdf", "IN.html OUT.pdf", 2, JobHtmlToPdf},
    {"stamp", "IN|- TEXT IMAGE OUT", 4, JobStamp},
    {"make-pages", "N OUTDIR", 2, JobMakePages},
    {"pages-to-pdf", "framework|export OUT IN.emf...", 3, JobPagesToPdf},
    {"render", "IN DPI OUTPREFIX", 3, JobRender},
    {"make-annots", "N OUT", 2, JobMakeAnnots},
    {"read-annots", "IN OUT", 2, JobReadAnnots},
    {"font-outlines", "FONT OUT", 2, JobFontOutlines},
    {"batch-merge", "OUTDIR IN...", 2, JobBatchMerge},
    {"rtf-read", "IN.rtf OUT", 2, JobRtfRead},
    {"rtf-load", "IN.rtf OUT", 2, JobRtfLoad},
    {"rtf-save", "IN.rtf OUT.rtf|OUT.docx", 2, JobRtfSave},
    {"rtf-to-pdf", "IN.rtf OUT.pdf", 2, JobRtfToPdf},
    {"kit-walk-rewrite", "IN OUT", 2, JobKitWalkRewrite},
    {"framework-rewrite", "IN OUT", 2, JobFrameworkRewrite},
    {"framework-draw", "IN DPI OUTPREFIX", 3, JobFrameworkDraw},
    {"pdf-to-word", "IN.pdf OUT.rtf", 2, JobPdfToWord},
#endif
    // New jobs here: {"name", "ARGS", minimum argument count, JobFunction},
};

int Usage() {
  std::fprintf(stderr, "usage: bench_driver JOB ARGS...\njobs:\n");
  for (const TJob& J : kJobs) std::fprintf(stderr, "  %-14s %s\n", J.Name, J.Synopsis);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return Usage();
  const TArgs Args(argv + 2, argv + argc);
  for (const TJob& J : kJobs) {
    if (std::strcmp(J.Name, argv[1]) != 0) continue;
    if (Args.size() < J.MinArgs) return Usage();
    try {
      return J.Run(Args);
    } catch (const std::exception& E) {
      std::fprintf(stderr, "%s: %s\n", J.Name, E.what());
    }
    return 1;
  }
  return Usage();
}
