// Pictures cut across printed pages. A picture that allows it (a minimum slice height above 0)
// prints through a multi-part draw item: pagination cuts it into horizontal slices, each on its
// own page and each at least the minimum height, and drawing a page shows its slice's rows of
// the picture. Slices are measured in picture rows (screen pixels); pagination speaks device
// pixels.
#pragma once

#include <cstdint>

#include "richtext/pages/QLMultiDrawItem.h"

namespace vellumo::rtf {

class TQLGraphicItemInfo;
class TCustomPrintableQLData;

// One slice of a picture: its first row and its number of rows, screen pixels.
class TQLImagePrintPart : public TQLMultiDrawItemPart {
 public:
  using TQLMultiDrawItemPart::TQLMultiDrawItemPart;
  int32_t GetImageHeight() const override { return ImgHeight; }
  int32_t GetSoftPageBreakInfo() const override { return ImgTop; }

  int32_t ImgTop = 0;
  int32_t ImgHeight = 0;
};

class TQLMultiImagePrintInfo : public TQLMultiDrawItemInfo {
 public:
  TQLMultiImagePrintInfo(TQLGraphicItemInfo& AItem, TCustomPrintableQLData& QLData)
      : FItem(AItem), FQLData(QLData) {}

  // Whether Item, a picture of Data, prints through this draw item: it allows slices, and its
  // stated height, if any, is its own (a stretched picture is never cut).
  static bool CanPrintInParts(TQLGraphicItemInfo& Item, TCustomPrintableQLData& Data);

  // One slice holding the whole picture.
  bool InitSplit(const TQLScreenAndDevice& SaD, bool IgnorePageBreaks) override;
  // Whether a first slice of at least the minimum height can stand in Y device pixels and
  // leave at least the minimum for later pages; or the whole picture fits there.
  bool CanSplitFirst(int32_t Y, const TQLScreenAndDevice& SaD, bool FirstOnPage,
                     bool PageHasFootnotes, bool FootnotesChangeHeight,
                     bool IgnorePageBreaks) override;
  // Cuts the last slice to fill Y device pixels; true when a slice for the next page remains.
  // A rest below the minimum moves the cut up so that the next slice has the minimum: no row
  // is left below the page. Raises EQuilletError "Internal printing error" without slices.
  bool SplitAt(int32_t Y, const TQLScreenAndDevice& SaD, bool FirstOnPage,
               TQLFootnoteRefListPtr& FootnoteQLDataList, int32_t& MaxHeight,
               bool FootnotesChangeHeight, bool IgnorePageBreaks) override;
  // Draws the rows of slice Part with the slice's top-left corner at (X, Y); false for no
  // slice (the picture draws whole as any picture).
  bool PrintPart(TCanvas& Canvas, int32_t X, int32_t Y, int32_t Part,
                 TCustomPrintableQLData& QLData, int32_t DItemNo, int32_t PageNo,
                 bool ForMetafile) override;

  TQLImagePrintPart* ImagePart(int32_t Index) const {
    return static_cast<TQLImagePrintPart*>(FPartsList[Index]);
  }

 private:
  int32_t MinHeight() const;
  // Rows of the picture (screen pixels).
  int32_t ImageRows() const;

  TQLGraphicItemInfo& FItem;
  TCustomPrintableQLData& FQLData;
};

}  // namespace vellumo::rtf
