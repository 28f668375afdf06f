// Documents drawn inside a rectangle of another printable document's pages: footnote bodies,
// side notes and text boxes, and the printable copies of table cells.
//
// Such a document draws the items of a source document (a note's body, a cell), either by
// showing the source's own items (notes: numbers, list markers and fields stay those of the
// source) or by a copy of them (cells, which paginate a copy of their own). It stands at
// (Left + DX, Top + DY) of its parent's page, Width x Height device pixels, and asks its parent
// for everything that belongs to the page rather than to the rectangle: the canvas and its
// resolutions, the colour mode, the printed-item switches and the hyperlink and checkpoint
// listeners. Its own colour (FColor, none for a transparent rectangle) is what lies behind its
// items: a picture printed through a bitmap inside a coloured text box shows the box's colour.
#pragma once

#include <cstdint>

#include "richtext/pages/QLPrintableData.h"

namespace vellumo::rtf {

class TRectPtblQLData : public TCustomMultiPagePtblQLData {
 public:
  // A document of viewer Q drawn on the pages of Parent that draws Source's items: shown as
  // they are (ShareSource) or not (the derived document copies what it needs). WithPages: the
  // document is cut into pages of its own (cells).
  TRectPtblQLData(TCustomQuillet& Q, TCustomQLData* Source, TCustomPrintableQLData& Parent,
                  bool WithPages, bool ShareSource);
  ~TRectPtblQLData() override;

  // ---- the items: the source's own when shared (never freed here)
  bool ShareItems() const override { return FSharesSource; }
  TCustomQLData* GetSourceQLDataForPrinting() const { return FSourceDataForPrinting; }
  TCustomPrintableQLData& ParentPrintData() const { return FParentPrintData; }

  // ---- the rectangle
  TColor GetColor() override { return FColor; }
  // The opacity of FColor (100000: opaque).
  virtual int32_t GetColorOpacity() { return 100000; }
  // Laid out at the rectangle's width without margins.
  int32_t GetLeftMargin() override { return 0; }
  int32_t GetRightMargin() override { return 0; }
  int32_t GetTopMargin() override { return 0; }
  int32_t GetBottomMargin() override { return 0; }
  int32_t GetWidth() override { return Width; }
  int32_t GetPrintableAreaLeft(int32_t /*PageNo*/) override { return Left + DX; }
  int32_t GetPrintableAreaTop(int32_t /*PageNo*/) override { return Top + DY; }
  // The document Y that lands on the rectangle's top: its page's start when it has pages.
  int64_t GetPageOriginY(int32_t PageNo, int32_t GlobalPageNo) override;
  int64_t GetPageOriginY2(int32_t PageNo, int32_t GlobalPageNo) override;
  int32_t GetVOffsInRotatedCell() override { return VOffsInRotatedCell; }

  // ---- what belongs to the page: the parent's (the page root's for the resolutions and
  // the colour mode)
  TCanvas* GetCanvas() override { return FParentPrintData.GetCanvas(); }
  TQLScreenAndDevice GetScreenAndDevice() override { return PageRoot().GetScreenAndDevice(); }
  TQLColorMode GetColorMode() override { return PageRoot().GetColorMode(); }
  bool IgnoresFootnotes() override { return FParentPrintData.IgnoresFootnotes(); }
  bool AllowTransparentDrawing() override { return FParentPrintData.AllowTransparentDrawing(); }
  bool NoMetafiles() override { return PageRoot().NoMetafiles(); }
  void DrawHyperlink(TCustomQLFormattedData& Doc, int32_t ItemNo, const TRect& Box) override {
    FParentPrintData.DrawHyperlink(Doc, ItemNo, Box);
  }
  void DrawCheckpoint(TCustomQLFormattedData& Doc, int32_t ItemNo, int32_t X, int32_t Y) override {
    FParentPrintData.DrawCheckpoint(Doc, ItemNo, X, Y);
  }
  // Page fields show the printout's numbers.
  int32_t GetDispPageNo(int32_t GlobalPageNo) override {
    return FParentPrintData.GetDispPageNo(GlobalPageNo);
  }
  int32_t GetPrintPageCount() override { return FParentPrintData.GetPrintPageCount(); }
  TCustomPrintableQLData& PageRoot() override { return FParentPrintData.PageRoot(); }

  // Fills Box of the page canvas with the rectangle's colour in the page's colour mode, unless
  // the parent draws the background or the rectangle has no colour.
  void DrawOwnBackground(TCanvas& Canvas, const TRect& Box);

  int32_t Left = 0, Top = 0, DX = 0, DY = 0;  // position (plus offset) on the parent's page
  int32_t Width = 0, Height = 1;              // size, device pixels
  int32_t VOffsInRotatedCell = 0;             // vertical offset inside a turned cell
  bool Transparent = false;                   // draws over the parent's background
  bool ParentDrawsBack = false;               // the rectangle's background is drawn for it
  TColor FColor = clNone;                     // background colour; none: see-through

 private:
  TCustomQLData* FSourceDataForPrinting;
  TCustomPrintableQLData& FParentPrintData;
  bool FSharesSource;
};

}  // namespace vellumo::rtf
