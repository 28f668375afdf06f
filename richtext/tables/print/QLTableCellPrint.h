// Printable copies of table cells. Each cell of a table being printed gets a small printable
// document holding a copy of the cell's content, formatted for the cell's content width on
// the device, and paginated by the page formatter one page per table part. The table asks it
// only for its next page, whether it is finished, where its content ended, and to take pages
// back; drawing a part draws the copy's page that belongs to it inside the cell's box.
//
// A cell that holds a nested table gets a copy like any other (its tables are copied deep):
// the nested table is a splittable draw item of the copy, so a row taller than a page that
// holds one is cut and continued as any other row, never clipped at the page's end. Tables
// nested kFlatNestingDepth levels deep or more are copied as their cells' paragraphs.
#pragma once

#include <cstdint>
#include <vector>

#include "richtext/pages/QLPrintableData.h"
#include "richtext/pages/QLRectPrintableData.h"
#include "richtext/tables/print/QLTablePrint.h"

namespace vellumo::rtf {

// The copy is a rectangle of its parent's page (the cell's content box while a part is drawn);
// the table draws the cell's colour, so the copy itself has none.
class TCellPtblQLData : public TRectPtblQLData, public TQLTableCellPages {
 public:
  // The nesting level (1: a cell of a table of the printed document) from which a copy
  // holds the content of the tables in its cell as plain paragraphs, cell after cell.
  static constexpr int32_t kFlatNestingDepth = 4;

  // A copy of Cell's content in the printable document Parent (which lends its viewer, canvas
  // and resolutions). Formatted by FormatForWidth.
  TCellPtblQLData(TQLTableCellData& Cell, TCustomPrintableQLData& Parent);

  // Lays the content out for Width device pixels on Canvas; the pages are forgotten.
  void FormatForWidth(int32_t Width, TCanvas& Canvas);

  // ---- TQLTableCellPages
  using TCustomMultiPagePtblQLData::CanPlaceFirstPageHere;
  using TCustomMultiPagePtblQLData::FormatNextPage;
  bool FormatNextPage(int32_t& AMaxHeight) override;
  bool Finished() const override;
  // While a trial page is kept aside the copy answers as one without pages.
  int32_t CurPageNo() const override { return FTrialHeight >= 0 ? 0 : FCurPageNo; }
  int32_t EndAt() const override { return FTrialHeight >= 0 ? 0 : FEndAt; }
  int32_t DocumentHeight() const override { return TCustomQLFormattedData::DocumentHeight; }
  int32_t PageHeight(int32_t PageNo) const override;
  void UnformatLastPage() override;
  void ResetPages() override;
  void TakeBackTrial() override;
  bool TrialPending() const { return FTrialHeight >= 0; }
  bool CanPlaceFirstPageHere(int32_t& Height, bool FirstOnPage) override;
  TCustomPrintableQLData* Printable() override { return this; }
  bool GetPageNo(int32_t ItemNo, int32_t OffsInItem, int32_t& PageNo) override {
    if (TrialPending()) ResetPages();
    return TCustomMultiPagePtblQLData::GetPageNo(ItemNo, OffsInItem, PageNo);
  }
  void DrawPageAt(int32_t PageNo, int32_t X, int32_t Y, TCanvas& Canvas, bool ForMetafile,
                  int32_t GlobalPageNo) override;

  // ---- printable document
  TQLScreenAndDevice GetScreenAndDevice() override { return FParent.GetScreenAndDevice(); }
  TQLColorMode GetColorMode() override { return FParent.GetColorMode(); }
  bool IgnoresFootnotes() override { return true; }
  // The footnote document of a note of this copy: the one of the note it was copied from.
  TQLFootnotePtblQLData* GetFootnoteData(const TCustomQLItemInfo* Footnote) override;
  bool IsLineOrderReversed() override;
  // A cell of a kept-together row is not cut.
  bool KeepTogether() override { return FCell.KeepTogether(); }

  TQLTableCellData& Cell() const { return FCell; }

 protected:
  void SetEndAt(int32_t Value) override { FEndAt = Value; }

 private:
  // Appends Source's items, the tables among them as their cells' items, row by row.
  void AppendFlat(TCustomQLData& Source, int32_t Depth);

  TQLTableCellData& FCell;
  TCustomPrintableQLData& FParent;
  int32_t FDepth = 1;
  // The page formatter's state between pages.
  int32_t FDrawItemNo = 0, FStartAt = 0;
  int64_t FStartY = 0, FY = 0;
  bool FSplitting = false;
  int32_t FCurPageNo = 0, FEndAt = 0;
  // The height of the trial first page kept aside (-1: none), and whether it held all the
  // content.
  int32_t FTrialHeight = -1;
  bool FTrialFinished = false;
  // The height each page was given, to make the pages again when the last is taken back.
  std::vector<int32_t> FHeights;
};

}  // namespace vellumo::rtf
