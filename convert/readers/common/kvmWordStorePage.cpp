#include "convert/readers/common/kvmWordStorePage.h"

#include <algorithm>
#include <iterator>
#include <memory>

#include "convert/core/framework/kvImageHandler.h"
#include "convert/core/framework/kvmCanvas.h"
#include "platform/codecs/JPEGWhole.h"
#include "platform/codecs/PictureLoader.h"
#include "platform/graphics/Canvas.h"
#include "platform/graphics/Graphics.h"
#include "platform/metafile/MetafileCanvas.h"

namespace vellumo::kvconv {

TkvDecodedPictures::TkvDecodedPictures() = default;
TkvDecodedPictures::~TkvDecodedPictures() = default;

void TkvDecodedPictures::Clear() {
  FBitmaps.clear();
  FBytes = 0;
}

namespace {

// Premultiplies the straight alpha of a 32-bit bitmap in place; false (the bitmap left as
// it is) when every pixel is opaque.
bool PremultiplyAlpha(TBitmap& B) {
  if (B.GetPixelFormat() != pf32bit) return false;
  const int W = B.GetWidth(), H = B.GetHeight();
  bool Any = false;
  for (int Y = 0; Y < H && !Any; ++Y) {
    const uint8_t* P = B.ScanLine(Y);
    for (int X = 0; X < W; ++X)
      if (P[4 * X + 3] != 255) {
        Any = true;
        break;
      }
  }
  if (!Any) return false;
  for (int Y = 0; Y < H; ++Y) {
    uint8_t* P = B.ScanLine(Y);
    for (int X = 0; X < W; ++X, P += 4)
      for (int C = 0; C < 3; ++C) P[C] = uint8_t((P[C] * P[3] + 127) / 255);
  }
  return true;
}

}  // namespace

TBitmap* TkvDecodedPictures::Find(const std::string& ABytes, bool* AHasAlpha) {
  auto It = FBitmaps.find(ABytes);
  if (It == FBitmaps.end()) {
    TPicture Picture;
    Picture.Bitmap = std::make_unique<TBitmap>();
    try {
      TMemoryStream S;
      S.WriteBuffer(ABytes.data(), static_cast<int64_t>(ABytes.size()));
      S.SetPosition(0);
      LoadPictureToBitmap(S, *Picture.Bitmap);
      Picture.HasAlpha = PremultiplyAlpha(*Picture.Bitmap);
    } catch (const Exception&) {
      Picture.Bitmap.reset();  // no picture: remembered as such
    }
    const TBitmap* B = Picture.Bitmap.get();
    const size_t Size = ABytes.size() + (B ? size_t(std::max(B->GetWidth(), 0)) *
                                                 size_t(std::max(B->GetHeight(), 0)) * 4
                                           : 0);
    if (FBytes + Size > kMaxBytes) Clear();
    FBytes += Size;
    It = FBitmaps.emplace(ABytes, std::move(Picture)).first;
  }
  if (AHasAlpha) *AHasAlpha = It->second.HasAlpha;
  return It->second.Bitmap.get();
}

namespace {

// Records a JPEG whole into a page metafile, so that the PDF it becomes carries the
// picture's own bytes instead of its pixels coded again. Only a picture that needs no
// change to be shown: well formed, upright (no EXIF turn), in grey or RGB. False leaves
// the picture to be decoded.
bool RecordJPEGWhole(const std::string& ABytes, const TRect& ARect, TCanvas& ACanvas) {
  auto* Recorder = dynamic_cast<TMetafileCanvas*>(&ACanvas);
  if (!Recorder || ARect.Width() <= 0 || ARect.Height() <= 0) return false;
  const auto* Data = reinterpret_cast<const uint8_t*>(ABytes.data());
  codecs::TJPEGInfo Info;
  if (!codecs::JPEGPassesWhole(Data, ABytes.size(), Info)) return false;
  Recorder->StretchDrawCompressed(ARect, Data, ABytes.size(), Info.Width, Info.Height,
                                  4 /* BI_JPEG */);
  return true;
}

// Draws a picture of a page onto ACanvas, a raster picture through the document's cache;
// false for a metafile, which the framework canvas plays. A stream that cannot be read draws
// nothing.
bool DrawCachedPicture(TStream* AStream, const TRect& ARect, TCanvas& ACanvas,
                       TkvDecodedPictures& APictures) {
  if (!AStream) return true;
  std::string Bytes;
  try {
    const int64_t Size = AStream->GetSize();
    if (Size <= 0) return true;
    Bytes.resize(static_cast<size_t>(Size));
    AStream->SetPosition(0);
    AStream->ReadBuffer(Bytes.data(), Size);
  } catch (const Exception&) {
    return true;
  }
  const TImageFileFormat Format =
      DetectImageFileFormat(reinterpret_cast<const uint8_t*>(Bytes.data()), Bytes.size());
  if (Format == iffEMF || Format == iffWMF) return false;
  if (Format == iffJPEG && RecordJPEGWhole(Bytes, ARect, ACanvas)) return true;
  bool HasAlpha = false;
  TBitmap* B = APictures.Find(Bytes, &HasAlpha);
  if (!B) return true;
  // A picture with transparent pixels composes over what the page has below it (cell or
  // paragraph shading, text, other pictures): blended through its own alpha.
  if (HasAlpha && ARect.Width() > 0 && ARect.Height() > 0 &&
      ACanvas.AlphaBlend(ARect.Left, ARect.Top, ARect.Width(), ARect.Height(), *B, 0, 0,
                         B->GetWidth(), B->GetHeight(), 255, AC_SRC_ALPHA))
    return true;
  ACanvas.StretchDraw(ARect, *B);
  return true;
}

// The framework canvas over a platform canvas, its raster pictures decoded through the
// document's cache; metafiles are played as the framework canvas plays them.
class TCachedPicturesCanvas : public TkvVCLCanvas {
 public:
  TCachedPicturesCanvas(TCanvas& ACanvas, TkvDecodedPictures& APictures)
      : TkvVCLCanvas(ACanvas), FPictures(APictures) {}
  void DrawImage(TStream* AStream, const TRect& ARect) override {
    if (!DrawCachedPicture(AStream, ARect, Canvas(), FPictures))
      TkvVCLCanvas::DrawImage(AStream, ARect);
  }

 private:
  TkvDecodedPictures& FPictures;
};

// White, then the page, onto a platform canvas of AWidth x AHeight pixels.
void DrawPage(const TkvWordPageStore& AStore, int32_t AIndex, TCanvas& ACanvas, int32_t AWidth,
              int32_t AHeight, TkvDecodedPictures* APictures) {
  if (!APictures) {
    AStore.DrawPage(AIndex, ACanvas, AWidth, AHeight);
    return;
  }
  ACanvas.FillColorRect(TRect(0, 0, AWidth, AHeight), clWhite);
  TCachedPicturesCanvas Canvas(ACanvas, *APictures);
  AStore.DrawPage(AIndex, &Canvas);
}

}  // namespace

bool DrawStorePageItems(const TkvWordPageStore& AStore, int32_t AIndex, TkvEngineCanvas& ACanvas,
                        int32_t AWidth, int32_t AHeight, TkvDecodedPictures* APictures) {
  if (!APictures) return false;
  ACanvas.Recording().FillColorRect(TRect(0, 0, AWidth, AHeight), clWhite);
  ACanvas.PictureDrawer = [APictures](TStream* AStream, const TRect& ARect, TCanvas& ATarget) {
    return DrawCachedPicture(AStream, ARect, ATarget, *APictures);
  };
  AStore.DrawPage(AIndex, &ACanvas);
  ACanvas.Finish();
  return true;
}

void DrawStorePageTurned(const TkvWordPageStore& AStore, int32_t AIndex, TCanvas& ACanvas,
                         int32_t AWidth, int32_t AHeight, int32_t ARotation,
                         TkvDecodedPictures* APictures) {
  const TkvStoredPage& Page = AStore.Page(AIndex);
  const int32_t W = Page.Width, H = Page.Height;
  // Unturned: played straight onto the canvas, keeping its vectors (a PDF written from the
  // page keeps its text as text). Callers that want another scale set the canvas's transform.
  if (ARotation == 0) {
    DrawPage(AStore, AIndex, ACanvas, AWidth, AHeight, APictures);
    return;
  }
  ACanvas.FillColorRect(TRect(0, 0, AWidth, AHeight), clWhite);
  static const int32_t kTurns[] = {0, 90, 180, 270, -90, -180, -270};
  if (std::find(std::begin(kTurns), std::end(kTurns), ARotation) == std::end(kTurns)) return;
  if (W <= 0 || H <= 0 || AWidth <= 0 || AHeight <= 0) return;
  // The page at its recorded size, its pixels turned (exactly, a quarter at a time), then
  // stretched into the target.
  TBitmap Flat(W, H, pf32bit);
  DrawPage(AStore, AIndex, Flat.Canvas(), W, H, APictures);
  std::unique_ptr<TBitmap> Turned = RotatedBitmap(Flat, ARotation);
  if (Turned) ACanvas.StretchDraw(TRect(0, 0, AWidth, AHeight), *Turned);
}

}  // namespace vellumo::kvconv
