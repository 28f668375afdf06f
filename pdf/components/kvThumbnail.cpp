// Page thumbnails: any picture becomes the page's thumbnail image, as 8-bit RGB samples.
#include <string>

#include "pdf/components/kvCstPDFDoc.h"
#include "pdf/page/PDPage.h"
#include "platform/graphics/Graphic.h"

namespace vellumo {

namespace {

// The picture as rows of 8-bit R, G, B samples, top row first. Pictures with transparency
// are put on white, as a viewer shows a thumbnail on a white page.
std::string RGBSamplesOf(const TGraphic& Image, int32_t& Width, int32_t& Height) {
  TBitmap B;
  Image.AssignTo(B);
  if (B.GetPixelFormat() != pf32bit) B.SetPixelFormat(pf32bit);
  Width = B.GetWidth();
  Height = B.GetHeight();
  std::string S;
  S.reserve(static_cast<size_t>(Width) * static_cast<size_t>(Height) * 3);
  const bool Alpha = Image.GetTransparent();
  for (int32_t Y = 0; Y < Height; ++Y) {
    const uint8_t* Row = B.ScanLine(Y);
    for (int32_t X = 0; X < Width; ++X) {
      // 32-bit rows hold blue, green, red, alpha (straight).
      const uint8_t* P = Row + 4 * X;
      const uint32_t A = Alpha ? P[3] : 255;
      for (int C = 2; C >= 0; --C)
        S.push_back(static_cast<char>((P[C] * A + 255 * (255 - A) + 127) / 255));
    }
  }
  return S;
}

void CheckPicture(const TGraphic* Image) {
  if (!Image || Image->Empty() || Image->GetWidth() <= 0 || Image->GetHeight() <= 0)
    throw EUnsupportedImageError("Empty picture for a thumbnail");
}

}  // namespace

void TkvCustomPDFDocument::AddThumbnail(int32_t Page, const TGraphic& Image) {
  if (!FPDDoc) return;
  TkvPDPage* P = PageChecked(Page, 1);
  CheckPicture(&Image);
  int32_t W = 0, H = 0;
  const std::string S = RGBSamplesOf(Image, W, H);
  if (P) P->AddThumbnail(S, W, H);
}

void TkvCustomPDFDocument::AddThumbnail(const std::vector<const TGraphic*>& Images) {
  if (!FPDDoc) return;
  for (size_t I = 0; I < Images.size(); ++I) {
    PageChecked(static_cast<int32_t>(I) + 1, 1);
    CheckPicture(Images[I]);
  }
  for (size_t I = 0; I < Images.size(); ++I) AddThumbnail(static_cast<int32_t>(I) + 1, *Images[I]);
}

}  // namespace vellumo
