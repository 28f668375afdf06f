/*
 * Turns a metafile into pixels by playing it, clones it, and registers its file extensions.
 */
#include "platform/metafile/MetafileGraphic.h"

#include <mutex>

#include "platform/graphics/Canvas.h"
#include "platform/metafile/MetafilePlayer.h"

namespace vellumo {

void TMetafileGraphic::AssignTo(TBitmap& Dest) const {
  // A size of 0 x 40 becomes 1 x 40.
  int w = std::max(1, GetWidth()), h = std::max(1, GetHeight());
  TBitmap bmp(w, h, pf24bit);
  bmp.Canvas().FillColorRect(Rect(0, 0, w, h), clWhite);
  PlayMetafile(Metafile, bmp.Canvas(), Rect(0, 0, w, h));
  Dest.Assign(bmp);
}

std::unique_ptr<TGraphic> TMetafileGraphic::Clone() const {
  auto copy = std::make_unique<TMetafileGraphic>();
  copy->Metafile.Assign(Metafile);
  // Without these bytes a clone could not be written back as the original WMF.
  copy->WmfBytes = WmfBytes;
  return copy;
}

void RegisterMetafileGraphic() {
  // Concurrent callers wait; if registration throws, the next call tries again.
  static std::once_flag once;
  std::call_once(once, [] {
    RegisterGraphicClass("TMetafile", {"emf", "wmf"},
                         [] { return std::make_unique<TMetafileGraphic>(); });
  });
}

}  // namespace vellumo
