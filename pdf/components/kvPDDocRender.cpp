#include "pdf/components/kvPDDocRender.h"

#include "pdf/core/document/PDDocument.h"
#include "pdf/render/raster/PDRenderPage.h"
#include "platform/graphics/Canvas.h"
#include "platform/metafile/Metafile.h"
#include "platform/metafile/MetafilePlayer.h"

namespace vellumo {

bool kvRightAngle(int32_t Angle, int32_t& Normalized) {
  if (Angle % 90 != 0 || Angle < -270 || Angle > 360) return false;
  Normalized = ((Angle % 360) + 360) % 360;
  return true;
}

const std::map<std::string, std::string>& GetSystemFontList() {
  static const TkvFontNameMap Map = TkvPDImageDevice::InstalledFontNameMap();
  return Map;
}

bool RenderPageToEMF(TkvPDDocument& Doc, TStream& aImage, int32_t PageNum, double hDPI,
                     double vDPI, int32_t Rotate, bool AntiAliasing, bool /*Printing*/,
                     bool UseDualEMFPlus) {
  int32_t R = 0;
  if (!kvRightAngle(Rotate, R)) return false;
  TkvRenderOptions O;
  O.AntiAlias = AntiAliasing;
  O.Rotate = R;
  O.FontList = &GetSystemFontList();
  TMetafile M;
  if (!kvRenderPageToMetafile(Doc, PageNum, hDPI, vDPI, M, UseDualEMFPlus, O)) return false;
  M.SaveToStream(aImage);
  aImage.SetPosition(0);
  return true;
}

namespace {

void FillWhite(TCanvas& C, int32_t L, int32_t T, uint32_t W, uint32_t H) {
  const TColor Old = C.Brush().GetColor();
  const TBrushStyle OldStyle = C.Brush().GetStyle();
  C.Brush().SetColor(clWhite);
  C.Brush().SetStyle(bsSolid);
  C.FillRect(TRect{L, T, L + int32_t(W), T + int32_t(H)});
  C.Brush().SetColor(Old);
  C.Brush().SetStyle(OldStyle);
}

}  // namespace

bool RenderPageToDC(TkvPDDocument& Doc, TCanvas* ACanvas, TStream& AStream, int32_t APageNum,
                    uint32_t AWidth, uint32_t AHeight, double AxDPI, double AyDPI,
                    int32_t ARotationAngle, bool AntiAliasing, bool APrinting) {
  const int64_t Start = AStream.GetPosition();
  if (!RenderPageToEMF(Doc, AStream, APageNum, AxDPI, AyDPI, ARotationAngle, AntiAliasing,
                       APrinting))
    return false;
  if (AStream.GetSize() <= Start) return false;
  AStream.SetPosition(Start);
  if (!ACanvas) return true;
  TMetafile M;
  M.LoadFromStream(AStream);
  AStream.SetPosition(Start);
  FillWhite(*ACanvas, 0, 0, AWidth, AHeight);
  PlayMetafile(M, *ACanvas, TRect{0, 0, int32_t(AWidth), int32_t(AHeight)});
  return true;
}

bool RenderToCanvas(TkvPDDocument& Doc, TCanvas& ACanvas, int32_t APageNum, uint32_t AWidth,
                    uint32_t AHeight, double AxDPI, double AyDPI, int32_t ARotationAngle,
                    bool AntiAliasing, bool APrinting) {
  TMemoryStream S;
  return RenderPageToDC(Doc, &ACanvas, S, APageNum, AWidth, AHeight, AxDPI, AyDPI,
                        ARotationAngle, AntiAliasing, APrinting);
}

bool RenderToMetafile(TkvPDDocument& Doc, TStream& AEMFPlusStream, int32_t APageNum,
                      uint32_t AWidth, uint32_t AHeight, double AxDPI, double AyDPI,
                      int32_t ARotationAngle, bool AntiAliasing, bool APrinting) {
  return RenderPageToDC(Doc, nullptr, AEMFPlusStream, APageNum, AWidth, AHeight, AxDPI, AyDPI,
                        ARotationAngle, AntiAliasing, APrinting);
}

void RenderImageToDC(TStream& AEMFPlusStream, TCanvas& ACanvas, int32_t ALeft, int32_t ATop,
                     uint32_t AWidth, uint32_t AHeight, int32_t ARotationAngle) {
  if (AEMFPlusStream.GetSize() == 0) return;
  int32_t R = 0;
  if (!kvRightAngle(ARotationAngle, R)) return;
  AEMFPlusStream.SetPosition(0);
  TMetafile M;
  M.LoadFromStream(AEMFPlusStream);
  FillWhite(ACanvas, ALeft, ATop, AWidth, AHeight);
  // A quarter turn plays the picture into the rectangle with its sides swapped, turned
  // about the centre so that it fills the area.
  const int32_t W = int32_t(AWidth), H = int32_t(AHeight);
  const bool Swap = R == 90 || R == 270;
  const int32_t PW = Swap ? H : W, PH = Swap ? W : H;
  const int32_t CX2 = 2 * ALeft + W, CY2 = 2 * ATop + H;  // twice the centre
  TRect Dest{(CX2 - PW) / 2, (CY2 - PH) / 2, (CX2 - PW) / 2 + PW, (CY2 - PH) / 2 + PH};
  TPlayOptions O;
  O.Angle = -double(R);  // the player turns anticlockwise
  PlayMetafile(M, ACanvas, Dest, O);
}

}  // namespace vellumo
