/*
 * Measures a page in pixels and draws it through one TkvPDImageDevice, either onto graphics or
 * into a recorded metafile. Both paths meet in Display, which passes the options to the device and
 * runs kvDisplayPage. The bitmap call measures first, sizes its bitmap and then draws as the
 * graphics call does. The metafile calls let the device write to a stream and look at that stream
 * once the device is gone.
 */
#include "pdf/render/raster/PDRenderPage.h"

#include <memory>

#include "pdf/core/document/PDDocument.h"
#include "pdf/core/document/PDRect.h"
#include "pdf/page/PDPage.h"
#include "pdf/page/content/PDContents.h"
#include "pdf/page/device/PDState.h"
#include "pdf/render/raster/PDImageDevInternal.h"
#include "pdf/text/PDFont.h"
#include "platform/graphics/Graphics.h"
#include "platform/metafile/Metafile.h"
#include "platform/rtl/Classes.h"

namespace vellumo {

bool kvPagePixelSize(TkvPDDocument& Doc, int32_t PageNum, double hDPI, double vDPI,
                     int32_t Rotate, int32_t& Width, int32_t& Height) {
  Width = Height = 0;
  TkvPDPage* Page = nullptr;
  try {
    Page = Doc.GetPage(PageNum);
  } catch (...) {
    return false;
  }
  if (!Page) return false;
  int32_t R = 0;
  TkvPDRect* Box = nullptr;
  try {
    // Adding 360 after the first remainder keeps a negative turn in 0..359: a page at 0 with
    // Rotate -90 gives 270, and 270 with 180 gives 90. If the read throws, R stays 0.
    R = ((Page->GetRotate() + Rotate) % 360 + 360) % 360;
  } catch (...) {
  }
  try {
    Box = Page->GetCropbox();
    if (!Box) Box = Page->GetMediabox();
  } catch (...) {
  }
  const TkvPDState S(hDPI, vDPI, R, Box);
  Width = kvPagePixels(S.GetPageWidth());
  Height = kvPagePixels(S.GetPageHeight());
  return true;
}

namespace {

bool Display(TkvPDDocument& Doc, int32_t PageNum, double hDPI, double vDPI, TkvPDImageDevice& Dev,
             const TkvRenderOptions& Options) {
  Dev.SetTransparantBackground(Options.TransparentBackground);
  Dev.SetFontList(Options.FontList);
  Dev.SetFontListSource(Options.FontListSource);
  const bool Ok = kvDisplayPage(Doc, PageNum, &Dev, hDPI, vDPI, Options.Rotate, Options.RenderAnnots);
  // Read after drawing, since the list grows as the page is drawn, and handed over even when the
  // page failed.
  if (Options.Skipped) *Options.Skipped = Dev.GetSkipped();
  return Ok;
}

}  // namespace

bool kvRenderPageToGraphics(TkvPDDocument& Doc, int32_t PageNum, double hDPI, double vDPI,
                            TGPGraphics& Target, const TkvRenderOptions& Options) {
  TkvPDImageDevice Dev(Target, Options.AntiAlias);
  return Display(Doc, PageNum, hDPI, vDPI, Dev, Options);
}

bool kvRenderPageToBitmap(TkvPDDocument& Doc, int32_t PageNum, double hDPI, double vDPI,
                          TBitmap& Bitmap, const TkvRenderOptions& Options) {
  int32_t W = 0, H = 0;
  if (!kvPagePixelSize(Doc, PageNum, hDPI, vDPI, Options.Rotate, W, H)) return false;
  Bitmap.SetPixelFormat(pf32bit);
  // Passing through 0 by 0 makes the next call a real size change, even for a bitmap that was
  // already W by H.
  Bitmap.SetSize(0, 0);
  Bitmap.SetSize(W, H);
  TGPGraphics G(Bitmap);
  return kvRenderPageToGraphics(Doc, PageNum, hDPI, vDPI, G, Options);
}

bool kvRenderPageToMetafile(TkvPDDocument& Doc, int32_t PageNum, double hDPI, double vDPI,
                            TMetafile& Metafile, bool Dual, const TkvRenderOptions& Options) {
  TMemoryStream Stream;
  bool Ok = false;
  {
    TkvPDImageDevice Dev(&Stream, Options.AntiAlias, false, Dual);
    Ok = Display(Doc, PageNum, hDPI, vDPI, Dev, Options);
  }
  // The device's scope has closed, so the recording is finished here. An empty stream counts as
  // failure, and Metafile is then left as it was.
  if (!Ok || Stream.GetSize() == 0) return false;
  Stream.SetPosition(0);
  Metafile.LoadFromStream(Stream);
  return true;
}

bool kvRenderPageToMetafileStream(TkvPDDocument& Doc, int32_t PageNum, double hDPI, double vDPI,
                                  TMemoryStream& Out, bool Dual, const TkvRenderOptions& Options) {
  const int64_t Start = Out.GetPosition();
  const int64_t Size = Out.GetSize();
  bool Ok = false;
  {
    // The recording device writes the metafile's bytes at the stream's position when the
    // page ends.
    TkvPDImageDevice Dev(&Out, Options.AntiAlias, false, Dual);
    Ok = Display(Doc, PageNum, hDPI, vDPI, Dev, Options);
  }
  // An unmoved position means nothing was recorded. Bytes added past the old end are cut off: 300
  // bytes appended to a 1000-byte stream bring it back to 1000. The position goes last because a
  // size change may move it.
  if (!Ok || Out.GetPosition() == Start) {
    Out.SetSize(Size);
    Out.SetPosition(Start);
    return false;
  }
  return true;
}

}  // namespace vellumo
