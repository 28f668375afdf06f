// Page rendering and page images of the document component. Two roads lead from a
// page to a picture:
// - direct: the rasteriser draws straight onto a bitmap's graphics (GetBitmap and every
//   bitmap, JPEG and TIFF output of SaveAsImage and SaveImageAsStream);
// - recorded: the page is recorded as an EMF+ metafile (GetMetaFile, EMF output,
//   RenderToStream) and, for canvases (RenderToDC, RenderToCanvas, RenderMetafileToDC),
//   played onto them.
#include "pdf/components/kvPageImages.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <filesystem>

#include "pdf/components/kvPDDocRender.h"
#include "pdf/components/kvPDFDoc.h"
#include "pdf/core/document/PDDocument.h"
#include "pdf/render/TiffProcessor.h"
#include "pdf/render/raster/PDRenderPage.h"
#include "platform/graphics/GdiPlus.h"

namespace vellumo {

namespace {

// Largest page picture made: 2^28 pixels (1 GiB at 32 bits per pixel). A page that
// would need more at the asked resolution is an error, not an allocation failure.
constexpr int64_t kMaxPagePixels = int64_t(1) << 28;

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

}  // namespace

void kvWriteBmpWithResolution(TBitmap& Bitmap, TStream& Out, int32_t Dpi) {
  TMemoryStream M;
  Bitmap.SaveToStream(M);
  // Pixels per metre at offsets 38 and 42 of the file (the information header's
  // resolution fields), little-endian 32-bit.
  const int64_t P = std::llround(double(std::max(Dpi, 0)) * 39.370079) + 1;
  const uint32_t V = P > 0x7FFFFFFF ? 0x7FFFFFFFu : uint32_t(P);
  if (M.GetSize() >= 46) {
    for (int Off : {38, 42})
      for (int I = 0; I < 4; ++I) M.Memory()[Off + I] = uint8_t(V >> (8 * I));
  }
  Out.WriteBuffer(M.Memory(), M.GetSize());
}

std::unique_ptr<TBitmap> TkvExProPDFDocument::GetBitmap(int32_t aPageNumber, int32_t axDPI,
                                                        int32_t ayDPI, int32_t aRotationAngle) {
  try {
    if (!FIsLoaded || !FPDDoc || axDPI <= 0 || ayDPI <= 0) return nullptr;
    if (aPageNumber < 1 || aPageNumber > FPDDoc->PageCount()) return nullptr;
    int32_t R = 0;
    if (!kvRightAngle(aRotationAngle, R)) return nullptr;
    int32_t W = 0, H = 0;
    if (!kvPagePixelSize(*FPDDoc, aPageNumber, axDPI, ayDPI, R, W, H)) return nullptr;
    // The picture is the page size at the resolutions, rounded to whole pixels.
    const TkvPageSize S = GetPageSize(aPageNumber, muPoints);
    if (S.Width > 0 && S.Height > 0) {
      const bool Quarter = R == 90 || R == 270;
      const double PW = Quarter ? S.Height : S.Width, PH = Quarter ? S.Width : S.Height;
      const double RW = std::nearbyint(PW * axDPI / 72.0), RH = std::nearbyint(PH * ayDPI / 72.0);
      if (RW >= 1 && RH >= 1 && RW * RH <= double(kMaxPagePixels)) {
        W = int32_t(RW);
        H = int32_t(RH);
      }
    }
    if (W <= 0 || H <= 0 || int64_t(W) * H > kMaxPagePixels) return nullptr;
    auto B = std::make_unique<TBitmap>(W, H, pf32bit);
    TGPGraphics G(*B);
    TkvRenderOptions O;
    O.Rotate = R;
    O.FontListSource = &GetSystemFontList;
    // Page images are made for printing: every annotation that prints is drawn, so filled
    // form fields and stamps come out with the page.
    O.RenderAnnots = true;
    if (!kvRenderPageToGraphics(*FPDDoc, aPageNumber, axDPI, ayDPI, G, O)) return nullptr;
    return B;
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
    // The page picture.
    std::unique_ptr<TBitmap> Bitmap;
    std::unique_ptr<TMemoryStream> Emf;
    if (aImagetype == itEMF) {
      Emf = GetMetaFile(P, XDPI, YDPI, 0);
      if (Emf->GetSize() == 0) {
        if (!OnPageImageFallback) NoPicture(P);
        OnPageImageFallback(P, 0, "the page could not be drawn");
        continue;
      }
      Emf->SetPosition(0);
    } else {
      Bitmap = GetBitmap(P, XDPI, YDPI, 0);
      if (!Bitmap) {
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
      ApplyFormat(*Bitmap, Props);
      if (Jpeg) {
        Jpeg->SetPixelFormat(Props.GetJPEGpixelformat());
        Jpeg->SetScale(Props.GetJPEGScale());
        if (Props.GetJPEGCompressionQuality() != 0)
          Jpeg->SetCompressionQuality(Props.GetJPEGCompressionQuality());
        Jpeg->SetSmoothing(Props.GetJPEGSmoothing());
        Jpeg->Assign(*Bitmap, XDPI, YDPI);
        Bitmap.reset();
      }
    }
    if (OnSaving) {
      OnSaving(this, Name, Continue, Skip);
      if (!Continue) break;  // files already written stay; an open TIFF is completed below
    }
    const std::string Path = Location + "/" + Name;
    switch (aImagetype) {
      case itBitmap: {
        TFileStream F(Path, fmCreate);
        kvWriteBmpWithResolution(*Bitmap, F, YDPI);
        break;
      }
      case itJPEG:
        Jpeg->SaveToFile(Path);
        break;
      case itEMF:
        Emf->SaveToFile(Path);
        break;
      case itSinglePageTIFF:
        Tiff->CreateSinglePageTiff(*Bitmap, Path, XDPI, YDPI);
        break;
      case itMultiPageTIFF:
        Tiff->CreateMultiPageTiff(*Bitmap, Path, Frames++, P, XDPI, YDPI);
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
    std::unique_ptr<TBitmap> B = GetBitmap(P, XDPI, YDPI, 0);
    if (!B) NoPicture(P);
    if (aImagetype == itBitmap || aImagetype == itJPEG) ApplyFormat(*B, Props);
    if (Multi) {
      Tiff.CreateMultiPageTiff(*B, *Multi, int32_t(I), P, XDPI, YDPI);
      continue;
    }
    auto Out = std::make_unique<TMemoryStream>();
    switch (aImagetype) {
      case itBitmap:
        kvWriteBmpWithResolution(*B, *Out, YDPI);
        break;
      case itJPEG:
        Jpeg.SetPixelFormat(Props.GetJPEGpixelformat());
        Jpeg.SetScale(Props.GetJPEGScale());
        if (Props.GetJPEGCompressionQuality() != 0)
          Jpeg.SetCompressionQuality(Props.GetJPEGCompressionQuality());
        Jpeg.SetSmoothing(Props.GetJPEGSmoothing());
        Jpeg.Assign(*B, XDPI, YDPI);
        Jpeg.SaveToStream(*Out);
        break;
      default:  // itSinglePageTIFF, without pixel format or monochrome
        B->SetPixelFormat(pf24bit);
        Tiff.CreateSinglePageTiff(*B, *Out, XDPI, YDPI);
        break;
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
