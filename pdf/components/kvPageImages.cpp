// Page rendering and page images of the document component. Two roads lead from a
// page to a picture:
// - direct: the rasteriser draws straight onto a bitmap's graphics (GetBitmap and every
//   bitmap, JPEG and TIFF output of SaveAsImage and SaveImageAsStream; the files are drawn
//   a band of rows at a time and handed to their encoders as they are drawn);
// - recorded: the page is recorded as an EMF+ metafile (GetMetaFile, EMF output,
//   RenderToStream) and, for canvases (RenderToDC, RenderToCanvas, RenderMetafileToDC),
//   played onto them.
#include "pdf/components/kvPageImages.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>

#include "pdf/components/kvPDDocRender.h"
#include "pdf/components/kvPDFDoc.h"
#include "pdf/core/document/PDDocument.h"
#include "pdf/render/TiffProcessor.h"
#include "pdf/render/raster/PDRenderPage.h"
#include "platform/codecs/BitmapBridge.h"
#include "platform/graphics/GdiPlus.h"

namespace vellumo {

namespace {

// Largest page picture made: 2^28 pixels (1 GiB at 32 bits per pixel). A page that
// would need more at the asked resolution is an error, not an allocation failure.
constexpr int64_t kMaxPagePixels = int64_t(1) << 28;

// Page pictures written to files and streams are drawn a band of rows at a time, each band
// at most this many pixels (128 MiB at 32 bits), and handed to the encoder as they are drawn:
// memory does not grow with the page. A page within one band is drawn in one piece.
constexpr int64_t kDefaultBandPixels = int64_t(1) << 25;
std::atomic<int64_t> GBandPixels{kDefaultBandPixels};

// Rows of a band turned into the file's pixel format at a time.
constexpr int32_t kConvertRows = 32;

std::string LowerAscii(std::string S) {
  for (char& C : S) C = static_cast<char>(std::tolower(static_cast<unsigned char>(C)));
  return S;
}

std::string Trim(const std::string& S) {
  const size_t A = S.find_first_not_of(" \t");
  if (A == std::string::npos) return {};
  const size_t B = S.find_last_not_of(" \t");
  return S.substr(A, B - A + 1);
}

// The document's file name without folder, every ".pdf" (any case) removed, trimmed.
std::string ImageBaseName(const std::string& FileName) {
  std::string Base = std::filesystem::path(FileName).filename().string();
  for (;;) {
    const size_t P = LowerAscii(Base).find(".pdf");
    if (P == std::string::npos) break;
    Base.erase(P, 4);
  }
  return Trim(Base);
}

const char* Extension(TkvImageType T) {
  switch (T) {
    case itBitmap:
      return ".bmp";
    case itJPEG:
      return ".jpeg";
    case itEMF:
      return ".emf";
    default:
      return ".tiff";
  }
}

// The pixel format and monochrome switch of the properties; the rendered page is
// 32-bit and opaque, so "device" format writes it as 24-bit.
void ApplyFormat(TBitmap& B, const TkvImageProperties& P) {
  const TPixelFormat F = P.GetBMPpixelformat();
  B.SetPixelFormat(F == pfDevice || F == pfCustom ? pf24bit : F);
  if (P.GetBMPMonochrome()) B.SetMonochrome(true);
}

[[noreturn]] void NoPicture(int32_t Page) {
  throw EPDFException("Cannot render page " + std::to_string(Page));
}

// The picture's size at the resolutions: the page size in points at the resolutions,
// rounded to whole pixels, else the rasteriser's own rounding; false when there is no
// picture within the cap.
bool PictureSize(TkvPDDocument& Doc, const TkvPageSize& S, int32_t Page, int32_t XDPI, int32_t YDPI,
                 int32_t R, int32_t& W, int32_t& H) {
  if (!kvPagePixelSize(Doc, Page, XDPI, YDPI, R, W, H)) return false;
  if (S.Width > 0 && S.Height > 0) {
    const bool Quarter = R == 90 || R == 270;
    const double PW = Quarter ? S.Height : S.Width, PH = Quarter ? S.Width : S.Height;
    const double RW = std::nearbyint(PW * XDPI / 72.0), RH = std::nearbyint(PH * YDPI / 72.0);
    if (RW >= 1 && RH >= 1 && RW * RH <= double(kMaxPagePixels)) {
      W = int32_t(RW);
      H = int32_t(RH);
    }
  }
  return W > 0 && H > 0 && int64_t(W) * H <= kMaxPagePixels;
}

// Rows Top .. Top + Rows - 1 of the page's W x H picture, drawn into a new 32-bit bitmap:
// the page's whole transform moved up by Top, so that each band holds exactly the pixels
// of the page drawn in one piece. Null when the page cannot be drawn.
std::unique_ptr<TBitmap> DrawRows(TkvPDDocument& Doc, int32_t Page, int32_t XDPI, int32_t YDPI,
                                  int32_t R, int32_t W, int32_t Top, int32_t Rows) {
  try {
    auto B = std::make_unique<TBitmap>(W, Rows, pf32bit);
    TGPGraphics G(*B);
    if (Top != 0) G.TranslateTransform(0, -float(Top));
    TkvRenderOptions O;
    O.Rotate = R;
    O.FontListSource = &GetSystemFontList;
    // Page images are made for printing: every annotation that prints is drawn, so filled
    // form fields and stamps come out with the page.
    O.RenderAnnots = true;
    if (!kvRenderPageToGraphics(Doc, Page, XDPI, YDPI, G, O)) return nullptr;
    return B;
  } catch (...) {
    return nullptr;
  }
}

// A page picture drawn band by band, in any order of bands.
class TPageBands {
 public:
  TPageBands(TkvPDDocument& Doc, int32_t Page, int32_t XDPI, int32_t YDPI, int32_t W, int32_t H)
      : FDoc(Doc), FPage(Page), FXDPI(XDPI), FYDPI(YDPI), FWidth(W), FHeight(H) {
    FBandRows = int32_t(std::clamp<int64_t>(GBandPixels.load() / std::max(W, 1), 1, H));
  }
  int32_t Width() const { return FWidth; }
  int32_t Height() const { return FHeight; }
  int32_t Count() const { return (FHeight + FBandRows - 1) / FBandRows; }
  int32_t Top(int32_t Band) const { return Band * FBandRows; }
  int32_t Rows(int32_t Band) const { return std::min(FBandRows, FHeight - Top(Band)); }
  int32_t BandOf(int32_t Y) const { return Y / FBandRows; }
  // Makes band I the one held (drawing it unless it is held already); false when the page
  // cannot be drawn.
  bool Draw(int32_t I) {
    if (FBitmap && FBand == I) return true;
    FBitmap.reset();  // the band before is freed before the next is made
    FBitmap = DrawRows(FDoc, FPage, FXDPI, FYDPI, 0, FWidth, Top(I), Rows(I));
    FBand = FBitmap ? I : -1;
    return FBitmap != nullptr;
  }
  // Draws band I or raises the page's error: for bands after the first, which drew.
  void Need(int32_t I) {
    if (!Draw(I)) NoPicture(FPage);
  }
  // Rows Y .. Y + N - 1 of the held band (page rows), 32-bit, in a bitmap of their own.
  std::unique_ptr<TBitmap> Copy(int32_t Y, int32_t N) const {
    auto C = std::make_unique<TBitmap>(FWidth, N, pf32bit);
    const int32_t From = Y - Top(FBand);
    const size_t Bytes = size_t(FBitmap->BytesPerScanLine());
    for (int32_t I = 0; I < N; ++I) std::memcpy(C->ScanLine(I), FBitmap->ScanLine(From + I), Bytes);
    return C;
  }

 private:
  TkvPDDocument& FDoc;
  int32_t FPage, FXDPI, FYDPI, FWidth, FHeight, FBandRows = 1;
  std::unique_ptr<TBitmap> FBitmap;
  int32_t FBand = -1;
};

// Turns 32-bit rows of the page into the pixel format its file is written in (the same
// conversion, pixel by pixel, as the whole picture would take).
using TPrepare = std::function<void(TBitmap&)>;

// The page's rows as the encoders take them, top to bottom: each band drawn when its first
// row is asked for, and converted a few rows at a time.
class TPageRows {
 public:
  TPageRows(TPageBands& Bands, TPrepare Prepare, int32_t XDPI, int32_t YDPI)
      : FBands(Bands), FPrepare(std::move(Prepare)) {
    FRows.Width = Bands.Width();
    FRows.Height = Bands.Height();
    FRows.XDPI = XDPI;
    FRows.YDPI = YDPI;
    FRows.Row = [this](int32_t Y) { return Row(Y); };
  }
  TPageRows(const TPageRows&) = delete;
  TPageRows& operator=(const TPageRows&) = delete;
  // Draws the first band and learns the rows' format; false when the page cannot be drawn.
  bool Start() {
    if (!FBands.Draw(0)) return false;
    Convert(0);
    FRows.Format = FChunk.Format;
    FRows.Palette = FChunk.Palette;
    return true;
  }
  const TRawRows& Rows() const { return FRows; }

 private:
  const uint8_t* Row(int32_t Y) {
    if (Y < FChunkTop || Y >= FChunkTop + FChunk.Height) {
      FBands.Need(FBands.BandOf(Y));
      Convert(Y);
    }
    return FChunk.Row(Y - FChunkTop);
  }
  void Convert(int32_t Y) {
    const int32_t Band = FBands.BandOf(Y);
    const int32_t End = FBands.Top(Band) + FBands.Rows(Band);
    std::unique_ptr<TBitmap> C = FBands.Copy(Y, std::min(kConvertRows, End - Y));
    if (FPrepare) FPrepare(*C);
    FChunk = codecs::RawFromBitmap(*C, false);
    FChunkTop = Y;
  }

  TPageBands& FBands;
  TPrepare FPrepare;
  TRawRows FRows;
  TRawImage FChunk;
  int32_t FChunkTop = -1;
};

void Put32(std::vector<uint8_t>& B, size_t Off, uint32_t V) {
  for (int I = 0; I < 4; ++I) B[Off + size_t(I)] = uint8_t(V >> (8 * I));
}

// The header of the BMP file the bitmap writer makes of a W x H picture in format F: that of
// a one-row bitmap of the width, format and palette, with the height and sizes of the whole
// (its rows run bottom-up, each padded to four bytes), and Dpi as its resolution in both
// pixels-per-metre fields (offsets 38 and 42, little-endian 32-bit).
std::vector<uint8_t> BmpHeader(int32_t W, int32_t H, TPixelFormat F, const TPalette& Palette,
                               int32_t Dpi) {
  TBitmap One(W, 1, F);
  if (BitsPerPixel(F) <= 8) One.SetPalette(Palette);
  TMemoryStream M;
  One.SaveToStream(M);
  const std::vector<uint8_t>& All = M.Bytes();
  if (All.size() < 54) throw EPDFException("Cannot write the BMP header");
  const uint32_t DataOffset = uint32_t(All[10]) | uint32_t(All[11]) << 8 | uint32_t(All[12]) << 16 |
                              uint32_t(All[13]) << 24;
  std::vector<uint8_t> Header(All.begin(), All.begin() + std::min<size_t>(DataOffset, All.size()));
  const uint64_t Image = uint64_t(One.BytesPerScanLine()) * uint64_t(H);
  Put32(Header, 2, uint32_t(std::min<uint64_t>(Header.size() + Image, 0xFFFFFFFFu)));
  Put32(Header, 22, uint32_t(H));
  Put32(Header, 34, uint32_t(Image));
  const int64_t P = std::llround(double(std::max(Dpi, 0)) * 39.370079) + 1;
  const uint32_t V = P > 0x7FFFFFFF ? 0x7FFFFFFFu : uint32_t(P);
  Put32(Header, 38, V);
  Put32(Header, 42, V);
  return Header;
}

// The page as a BMP file: its rows run bottom-up, so the bands are drawn from the last to
// the first and the file is written straight through. The last band must be drawn.
void WriteBmpBands(TPageBands& Bands, const TPrepare& Prepare, TStream& Out, int32_t Dpi) {
  bool Started = false;
  for (int32_t Band = Bands.Count() - 1; Band >= 0; --Band) {
    Bands.Need(Band);
    const int32_t Top = Bands.Top(Band);
    for (int32_t End = Top + Bands.Rows(Band); End > Top;) {
      const int32_t From = std::max(Top, End - kConvertRows);
      std::unique_ptr<TBitmap> C = Bands.Copy(From, End - From);
      if (Prepare) Prepare(*C);
      if (!Started) {
        const std::vector<uint8_t> H =
            BmpHeader(Bands.Width(), Bands.Height(), C->GetPixelFormat(), C->GetPalette(), Dpi);
        Out.WriteBuffer(H.data(), int64_t(H.size()));
        Started = true;
      }
      const TBitmap& Rows = *C;
      for (int32_t Y = End - From - 1; Y >= 0; --Y)
        Out.WriteBuffer(Rows.ScanLine(Y), Rows.BytesPerScanLine());
      End = From;
    }
  }
}

// Writes a picture file at Path through Write; a failure leaves no file behind.
void WriteFile(const std::string& Path, const std::function<void(TStream&)>& Write) {
  try {
    TFileStream F(Path, fmCreate);
    Write(F);
  } catch (const EFCreateError&) {
    throw;  // nothing was made
  } catch (...) {
    std::error_code Ec;
    std::filesystem::remove(Path, Ec);
    throw;
  }
}

}  // namespace

void kvSetPageBandPixels(int64_t Pixels) {
  GBandPixels.store(Pixels > 0 ? Pixels : kDefaultBandPixels);
}

void kvWriteBmpWithResolution(TBitmap& Bitmap, TStream& Out, int32_t Dpi) {
  const TBitmap& B = Bitmap;
  const std::vector<uint8_t> H =
      BmpHeader(B.GetWidth(), B.GetHeight(), B.GetPixelFormat(), B.GetPalette(), Dpi);
  Out.WriteBuffer(H.data(), int64_t(H.size()));
  for (int32_t Y = B.GetHeight() - 1; Y >= 0; --Y)
    Out.WriteBuffer(B.ScanLine(Y), B.BytesPerScanLine());
}

std::unique_ptr<TBitmap> TkvExProPDFDocument::GetBitmap(int32_t aPageNumber, int32_t axDPI,
                                                        int32_t ayDPI, int32_t aRotationAngle) {
  try {
    if (!FIsLoaded || !FPDDoc || axDPI <= 0 || ayDPI <= 0) return nullptr;
    if (aPageNumber < 1 || aPageNumber > FPDDoc->PageCount()) return nullptr;
    int32_t R = 0;
    if (!kvRightAngle(aRotationAngle, R)) return nullptr;
    int32_t W = 0, H = 0;
    if (!PictureSize(*FPDDoc, GetPageSize(aPageNumber, muPoints), aPageNumber, axDPI, ayDPI, R, W,
                     H))
      return nullptr;
    return DrawRows(*FPDDoc, aPageNumber, axDPI, ayDPI, R, W, 0, H);
  } catch (...) {
    return nullptr;
  }
}

int32_t TkvExProPDFDocument::GetFittingDPI(int32_t aPageNumber, int32_t aDPI) {
  if (!FIsLoaded || !FPDDoc || aDPI <= 0) return 0;
  if (aPageNumber < 1 || aPageNumber > FPDDoc->PageCount()) return 0;
  const TkvPageSize S = GetPageSize(aPageNumber, muPoints);
  if (!(S.Width > 0) || !(S.Height > 0)) return aDPI;
  const auto Fits = [&](int32_t D) {
    const double W = std::nearbyint(S.Width * D / 72.0), H = std::nearbyint(S.Height * D / 72.0);
    return W * H <= double(kMaxPagePixels);
  };
  if (Fits(aDPI)) return aDPI;
  // The area grows with the square of the resolution: start from the exact root and step
  // down past the rounding of the sides.
  int32_t D = int32_t(std::min<double>(
      aDPI, std::floor(72.0 * std::sqrt(double(kMaxPagePixels) / (S.Width * S.Height)))));
  while (D > 1 && !Fits(D)) --D;
  return std::max(D, 1);
}

std::unique_ptr<TMemoryStream> TkvExProPDFDocument::GetMetaFile(int32_t aPageNumber, int32_t axDPI,
                                                                int32_t ayDPI,
                                                                int32_t aRotationAngle) {
  auto S = std::make_unique<TMemoryStream>();
  if (!FIsLoaded || !FPDDoc) return S;
  const TkvPageSize P = GetPageSize(aPageNumber, muPixels);
  RenderToStream(*S, aPageNumber, std::nearbyint(P.Width * axDPI / 72.0),
                 std::nearbyint(P.Height * ayDPI / 72.0), axDPI, ayDPI, aRotationAngle, true,
                 true);
  S->SetPosition(0);
  return S;
}

void TkvExProPDFDocument::RenderToCanvas(int32_t PageNo, TCanvas& ACanvas,
                                         TkvTextPrecision /*aTextPrecision*/,
                                         int32_t RotationAngle) {
  if (!FIsLoaded || !FPDDoc) return;
  const TkvPageSize P = GetPageSize(PageNo, muPixels);
  vellumo::RenderToCanvas(*FPDDoc, ACanvas, PageNo, uint32_t(std::max(0.0, std::nearbyint(P.Width))),
                          uint32_t(std::max(0.0, std::nearbyint(P.Height))), 72, 72,
                          RotationAngle, true, false);
}

void TkvExProPDFDocument::RenderToDC(TCanvas& aDC, uint32_t aWidth, uint32_t aHeight,
                                     int32_t aPageNum, double axDPI, double ayDPI,
                                     int32_t aRotationAngle, bool aAntiAliasing,
                                     bool aForPrinting) {
  if (!FIsLoaded || !FPDDoc) return;
  vellumo::RenderToCanvas(*FPDDoc, aDC, aPageNum, aWidth, aHeight, axDPI, ayDPI, aRotationAngle,
                          aAntiAliasing, aForPrinting);
}

void TkvExProPDFDocument::RenderToStream(TStream& aEMFPlusStream, int32_t aPageNum,
                                         double aWidth, double aHeight, double axDPI,
                                         double ayDPI, int32_t aRotationAngle,
                                         bool aAntiAliasing, bool aForPrinting) {
  if (!FIsLoaded || !FPDDoc) return;
  vellumo::RenderToMetafile(*FPDDoc, aEMFPlusStream, aPageNum,
                            uint32_t(std::max(0.0, std::nearbyint(aWidth))),
                            uint32_t(std::max(0.0, std::nearbyint(aHeight))), axDPI, ayDPI,
                            aRotationAngle, aAntiAliasing, aForPrinting);
}

void TkvExProPDFDocument::RenderMetafileToDC(TCanvas& aDC, TStream& aEMFPlusStream, int32_t aLeft,
                                             int32_t aTop, int32_t aWidth, int32_t aHeight,
                                             int32_t aRotationAngle) {
  RenderImageToDC(aEMFPlusStream, aDC, aLeft, aTop, uint32_t(std::max(aWidth, 0)),
                  uint32_t(std::max(aHeight, 0)), aRotationAngle);
}

void TkvExProPDFDocument::SaveAsImage(const std::string& aPageRange, TkvImageType aImagetype,
                                      const std::string& aLocation,
                                      const std::string& aFileNamePrefix,
                                      const TkvImageProperties* aImageProperties) {
  const TkvImageProperties Defaults;
  const TkvImageProperties& Props = aImageProperties ? *aImageProperties : Defaults;
  TkvPageNumbers Pages;
  ParsePageRange(aPageRange, GetPageCount(), Pages);
  if (!FIsLoaded || !FPDDoc) return;
  const std::string Location =
      aLocation.empty() ? std::filesystem::current_path().string() : aLocation;
  const std::string Base = ImageBaseName(GetFileName());
  const std::string Ext = Extension(aImagetype);
  bool Continue = true, Skip = false;
  std::unique_ptr<TJPEGImage> Jpeg;
  std::unique_ptr<TkvTiffProcessor> Tiff;
  if (aImagetype == itJPEG) Jpeg = std::make_unique<TJPEGImage>();
  if (aImagetype == itSinglePageTIFF || aImagetype == itMultiPageTIFF) {
    Tiff = std::make_unique<TkvTiffProcessor>();
    Tiff->InitialiseTiff();
  }
  const int32_t AskedX = Props.GetxDPI(), AskedY = Props.GetyDPI();
  // Frames written into the multi-page TIFF: a page left out takes no frame.
  int32_t Frames = 0;
  for (size_t I = 0; I < Pages.size(); ++I) {
    const int32_t P = Pages[I];
    const std::string N = std::to_string(P);
    int32_t XDPI = AskedX, YDPI = AskedY;
    if (OnPageImageFallback && aImagetype != itEMF && XDPI > 0 && YDPI > 0) {
      // Both resolutions come down in the same proportion, so the picture keeps the
      // page's shape.
      const int32_t Top = std::max(XDPI, YDPI), Fit = GetFittingDPI(P, Top);
      if (Fit > 0 && Fit < Top) {
        XDPI = std::max<int32_t>(1, int32_t(int64_t(XDPI) * Fit / Top));
        YDPI = std::max<int32_t>(1, int32_t(int64_t(YDPI) * Fit / Top));
      }
    }
    std::string Name;
    if (aImagetype == itMultiPageTIFF)
      Name = !aFileNamePrefix.empty() ? aFileNamePrefix + ".tiff"
             : !Base.empty()          ? Base + ".tiff"
                                      : "TEMP.tiff";
    else
      Name = !aFileNamePrefix.empty() ? aFileNamePrefix + "_" + N + Ext
             : !Base.empty()          ? Base + "_Page_" + N + Ext
                                      : "Page_" + N + Ext;
    // The page picture: a metafile, or the page drawn band by band as its file is written.
    std::unique_ptr<TMemoryStream> Emf;
    std::unique_ptr<TPageBands> Bands;
    std::unique_ptr<TPageRows> Rows;
    const TPrepare Prepare = [&Props](TBitmap& B) { ApplyFormat(B, Props); };
    if (aImagetype == itEMF) {
      Emf = GetMetaFile(P, XDPI, YDPI, 0);
      if (Emf->GetSize() == 0) {
        if (!OnPageImageFallback) NoPicture(P);
        OnPageImageFallback(P, 0, "the page could not be drawn");
        continue;
      }
      Emf->SetPosition(0);
    } else {
      int32_t W = 0, H = 0;
      bool Drawn = XDPI > 0 && YDPI > 0 &&
                   PictureSize(*FPDDoc, GetPageSize(P, muPoints), P, XDPI, YDPI, 0, W, H);
      if (Drawn) {
        // The first band the file needs is drawn now, so a page that cannot be drawn makes
        // no file: the last band for a BMP (its rows run bottom-up), else the first.
        Bands = std::make_unique<TPageBands>(*FPDDoc, P, XDPI, YDPI, W, H);
        if (aImagetype == itBitmap) {
          Drawn = Bands->Draw(Bands->Count() - 1);
        } else {
          Rows = std::make_unique<TPageRows>(*Bands, Prepare, XDPI, YDPI);
          Drawn = Rows->Start();
        }
      }
      if (!Drawn) {
        if (!OnPageImageFallback) NoPicture(P);
        const TkvPageSize S = GetPageSize(P, muPoints);
        const bool PastCap =
            std::nearbyint(S.Width * XDPI / 72.0) * std::nearbyint(S.Height * YDPI / 72.0) >
            double(kMaxPagePixels);
        OnPageImageFallback(P, 0,
                            PastCap ? "the page is too large to draw at any resolution"
                                    : "the page could not be drawn");
        continue;
      }
      if (XDPI != AskedX || YDPI != AskedY) OnPageImageFallback(P, std::max(XDPI, YDPI), "");
      if (Jpeg) {
        Jpeg->SetPixelFormat(Props.GetJPEGpixelformat());
        Jpeg->SetScale(Props.GetJPEGScale());
        if (Props.GetJPEGCompressionQuality() != 0)
          Jpeg->SetCompressionQuality(Props.GetJPEGCompressionQuality());
        Jpeg->SetSmoothing(Props.GetJPEGSmoothing());
      }
    }
    if (OnSaving) {
      OnSaving(this, Name, Continue, Skip);
      if (!Continue) break;  // files already written stay; an open TIFF is completed below
    }
    const std::string Path = Location + "/" + Name;
    switch (aImagetype) {
      case itBitmap:
        WriteFile(Path, [&](TStream& F) { WriteBmpBands(*Bands, Prepare, F, YDPI); });
        break;
      case itJPEG:
        WriteFile(Path, [&](TStream& F) { Jpeg->SaveRowsToStream(Rows->Rows(), F); });
        break;
      case itEMF:
        Emf->SaveToFile(Path);
        break;
      case itSinglePageTIFF:
        Tiff->CreateSinglePageTiff(Rows->Rows(), Path);
        break;
      case itMultiPageTIFF:
        Tiff->CreateMultiPageTiff(Rows->Rows(), Path, Frames++, P);
        break;
    }
  }
  if (Tiff) Tiff->SaveMultiPageTiff();
}

void TkvExProPDFDocument::SaveImageAsStream(
    const std::string& aPageRange, std::vector<std::unique_ptr<TMemoryStream>>& aOutputStreamList,
    TkvImageType aImagetype, const TkvImageProperties* aImageProperties) {
  const TkvImageProperties Defaults;
  const TkvImageProperties& Props = aImageProperties ? *aImageProperties : Defaults;
  TkvPageNumbers Pages;
  ParsePageRange(aPageRange, GetPageCount(), Pages);
  if (!FIsLoaded || !FPDDoc) return;
  const int32_t XDPI = Props.GetxDPI(), YDPI = Props.GetyDPI();
  TkvTiffProcessor Tiff;
  Tiff.InitialiseTiff();
  TJPEGImage Jpeg;
  TMemoryStream* Multi = nullptr;
  if (aImagetype == itMultiPageTIFF) {
    aOutputStreamList.push_back(std::make_unique<TMemoryStream>());
    Multi = aOutputStreamList.back().get();
  }
  for (size_t I = 0; I < Pages.size(); ++I) {
    const int32_t P = Pages[I];
    if (aImagetype == itEMF) {
      // Metafiles in streams are always made at 1200 dots per inch.
      std::unique_ptr<TMemoryStream> Emf = GetMetaFile(P, 1200, 1200, 0);
      if (Emf->GetSize() == 0) NoPicture(P);
      aOutputStreamList.push_back(std::move(Emf));
      continue;
    }
    int32_t W = 0, H = 0;
    if (XDPI <= 0 || YDPI <= 0 ||
        !PictureSize(*FPDDoc, GetPageSize(P, muPoints), P, XDPI, YDPI, 0, W, H))
      NoPicture(P);
    TPageBands Bands(*FPDDoc, P, XDPI, YDPI, W, H);
    // Bitmaps and JPEG take the pixel format of the properties, a single TIFF 24 bits, the
    // pages of a multi-page TIFF the drawn colours.
    TPrepare Prepare;
    if (aImagetype == itBitmap || aImagetype == itJPEG)
      Prepare = [&Props](TBitmap& B) { ApplyFormat(B, Props); };
    else if (aImagetype == itSinglePageTIFF)
      Prepare = [](TBitmap& B) { B.SetPixelFormat(pf24bit); };
    if (aImagetype == itBitmap) {
      if (!Bands.Draw(Bands.Count() - 1)) NoPicture(P);
      auto Out = std::make_unique<TMemoryStream>();
      WriteBmpBands(Bands, Prepare, *Out, YDPI);
      Out->SetPosition(0);
      aOutputStreamList.push_back(std::move(Out));
      continue;
    }
    TPageRows Rows(Bands, Prepare, XDPI, YDPI);
    if (!Rows.Start()) NoPicture(P);
    if (Multi) {
      Tiff.CreateMultiPageTiff(Rows.Rows(), *Multi, int32_t(I), P);
      continue;
    }
    auto Out = std::make_unique<TMemoryStream>();
    if (aImagetype == itJPEG) {
      Jpeg.SetPixelFormat(Props.GetJPEGpixelformat());
      Jpeg.SetScale(Props.GetJPEGScale());
      if (Props.GetJPEGCompressionQuality() != 0)
        Jpeg.SetCompressionQuality(Props.GetJPEGCompressionQuality());
      Jpeg.SetSmoothing(Props.GetJPEGSmoothing());
      Jpeg.SaveRowsToStream(Rows.Rows(), *Out);
    } else {  // itSinglePageTIFF, without pixel format or monochrome
      Tiff.CreateSinglePageTiff(Rows.Rows(), *Out);
    }
    Out->SetPosition(0);
    aOutputStreamList.push_back(std::move(Out));
  }
  if (Multi) {
    Tiff.SaveMultiPageTiff();
    Multi->SetPosition(0);
  }
}

}  // namespace vellumo
