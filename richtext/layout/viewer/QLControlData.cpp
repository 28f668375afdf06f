#include "richtext/layout/viewer/QLControlData.h"

#include <algorithm>

#include "platform/rtl/CodePages.h"
#include "platform/rtl/SysUtils.h"

namespace vellumo::rtf {

TQLControlData::TQLControlData() = default;

bool TQLControlData::Format_(bool, bool, bool, int32_t depth, TCanvas&, bool, bool, bool, bool,
                             bool) {
  if (depth > 1 || !GetQLStyle()) return false;
  // No lines: the document is as high as its margins and as wide as the window allows.
  DocumentWidth = std::max(GetWidth() - GetLeftMargin() - GetRightMargin(), 0);
  DocumentHeight = GetTopMargin() + GetBottomMargin();
  AdjustVScrollUnits();
  SetDocumentAreaSize(GetLeftMargin() + DocumentWidth + GetRightMargin(), DocumentHeight, true,
                      true);
  return true;
}

void TQLControlData::PaintTo(TCanvas&, const TRect&) {}

void TQLControlData::ClearTemporal() {
  ResetTopLevelFocus();
  TCustomQLFormattedData::ClearTemporal();
}

void TQLControlData::Clear() {
  TCustomQLFormattedData::Clear();
  ResetTopLevelFocus();
  FocusedItemNo = -1;
}

void TQLControlData::DrawBackground(TCanvas& Canvas, const TRect& Rect) {
  Canvas.FillColorRect(Rect, GetColor());
}

void TQLControlData::DrawFocusedRect(TCanvas&) {
  // Only items that take the focus draw a frame; a viewer that shows documents has none
  // focused, since focus moves by Tab and mouse, which the viewer does not handle.
}

void TQLControlData::PaintBuffered(TCanvas& Canvas) {
  if (State.Has(qlstSkipFormatting) || GetAbsoluteRootData()->State.Has(qlstFormattingPart)) return;
  const TRect R = Canvas.ClipRect();
  DrawFocusedRect(Canvas);
  std::string Error;
  bool Failed = false;
  if (!R.IsEmpty()) {
    // One bitmap of exactly the clip rectangle; its origin is moved so that the document
    // paints in window coordinates.
    TBitmap Buffer(R.Width(), R.Height(), pf32bit);
    {
      TCanvas M(Buffer);
      M.SetWindowOrgEx(R.Left, R.Top);
      if (GetQLStyle()) DrawBackground(M, R);
      try {
        PaintTo(M, R);
      } catch (const Exception& E) {
        Failed = true;
        Error = E.Message();
      }
    }
    Canvas.Draw(R.Left, R.Top, Buffer);
  }
  if (Failed) {
    Canvas.Font().SetName("Arial");
    Canvas.Font().SetSize(10);
    Canvas.Font().SetColor(clRed);
    Canvas.Font().SetStyle(0);
    Canvas.Brush().SetColor(clWhite);
    Canvas.Brush().SetStyle(bsSolid);
    Canvas.TextOut(0, 0, u"Error:" + Utf8ToWide(Error));
  }
  DrawFocusedRect(Canvas);
}

}  // namespace vellumo::rtf
