// TQLControlData: a document that lives in a window. It paints the window through an
// off-screen bitmap (so a half-painted document is never seen) and keeps the keyboard focus
// that may sit on an item of the document. Painting the document itself (PaintTo) and the
// line layout behind it (Format_, DocumentWidth, DocumentHeight) belong to the formatted
// document; Format_ breaks the lines for the window's width (FormatLines), and until
// painting is in, the other members the viewer calls are declared here.
#pragma once

#include <cstdint>
#include <string>

#include "platform/graphics/Canvas.h"
#include "richtext/layout/format/QLFormattedData.h"
#include "richtext/model/styles/QLStyleDrawing.h"

namespace vellumo::rtf {

class TQLBackground;

enum TQLTabNavigationType : uint8_t { qltnNone, qltnTab, qltnCtrlTab };

class TQLControlData : public TCustomQLFormattedData {
 public:
  TQLControlData();

  // ---- the formatted document's members the viewer uses
  // Lays the document out for the window's width less the margins; true when lines were
  // rebuilt. A resize that keeps the width rebuilds nothing.
  virtual bool Format_(bool OnlyResized, bool ForceFormat, bool NoScroll, int32_t depth,
                       TCanvas& Canvas, bool OnlyTail, bool NoCaching, bool Reformatting,
                       bool CallOnFormat, bool AbsRotation);
  // Paints the draw items that meet ClipRect onto Canvas, in window coordinates (window =
  // document - (GetHOffs, GetVOffs)); only the draw items near ClipRect are visited.
  virtual void PaintTo(TCanvas& Canvas, const TRect& ClipRect);
  // The scroll position: the document point shown at the window's top-left corner.
  virtual int32_t GetHOffs() { return 0; }
  virtual int32_t GetVOffs() { return 0; }
  // The colour behind the document (filled before PaintTo).
  virtual TColor GetColor() { return clWindow; }
  virtual TCanvas* GetCanvas() { return nullptr; }
  virtual int32_t GetLeftMargin() { return 0; }
  virtual int32_t GetRightMargin() { return 0; }
  virtual int32_t GetTopMargin() { return 0; }
  virtual int32_t GetBottomMargin() { return 0; }
  virtual int32_t GetWidth() { return 0; }
  // Whether text lines take the font's external leading (the gap between lines its designer
  // asks for) above their ascent, as a word processor's single spacing does.
  virtual bool UseExternalLeading() { return false; }
  virtual void SetDocumentAreaSize(int32_t /*Width*/, int32_t /*Height*/, bool /*UpdateH*/,
                                   bool /*AllowEvents*/) {}
  virtual void AdjustVScrollUnits() {}
  void ClearTemporal() override;
  void Clear() override;

  // ---- window painting and focus
  // Paints the part of the document inside Canvas's clip rectangle through an off-screen
  // bitmap. A failure while painting shows "Error:" and its message instead, never a
  // half-painted document.
  virtual void PaintBuffered(TCanvas& Canvas);
  // The focus rectangle of the focused item (none in a viewer that only shows documents).
  void DrawFocusedRect(TCanvas& Canvas);
  void ResetTopLevelFocus() {
    TopLevelFocusedItemNo = -1;
    TopLevelFocusedQLData = nullptr;
  }

  // The drawing services painting goes through, made for the document's style sheet on
  // first use; hosts assign their events. Null without a style sheet.
  TQLStyleDrawing* StyleDrawing();

  int32_t TopLevelFocusedItemNo = -1;
  TCustomQLData* TopLevelFocusedQLData = nullptr;
  TQLTabNavigationType TabNavigation = qltnTab;

 protected:
  std::unique_ptr<TQLStyleDrawing> FStyleDrawing;
  // The document background for Rect (window coordinates): the colour, then the background
  // picture when there is one.
  virtual void DrawBackground(TCanvas& Canvas, const TRect& Rect);
  // The picture behind the document, or null.
  virtual TQLBackground* GetBackground() { return nullptr; }
};

}  // namespace vellumo::rtf
