// Multi-part draw items: the draw items of things that may be cut into horizontal slices
// across pages in a printable document (tables, tall pictures and controls). Pagination asks
// such a draw item whether and where it can be split and records which slice starts each
// page; page drawing draws the slice that belongs to a page.
//
// The splitting protocol, as pagination uses it:
// - InitSplit is asked first; false makes the item an ordinary draw item of its height.
// - CanSplitFirst is asked only when the item does not start the page.
// - After SplitAt answers true, the last part is the slice that begins the next page and the
//   one before it is the slice on the current page (the new page records StartPart = number
//   of parts). After SplitAt answers false, the last part is the final slice, on the current
//   page; its Height decides where the content after the item starts.
// - ResetPages must leave no parts (a new run, or the item moving to the next page whole).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/graphics/Canvas.h"
#include "richtext/layout/format/QLDrawLines.h"
#include "richtext/model/routines/QLFuncs.h"

namespace vellumo::rtf {

class TCustomQLData;
class TCustomQLItemInfo;
class TCustomPrintableQLData;
class TQLFootnotePtblQLData;
class TCustomQLFormattedData;
class TQLStoreSubQLData;

// The footnote documents that one page shows, in the order they were met. Not owning: the
// documents belong to the viewer's footnote list.
class TQLFootnoteRefList {
 public:
  int32_t Count() const { return static_cast<int32_t>(FItems.size()); }
  TQLFootnotePtblQLData* operator[](int32_t Index) const { return FItems.at(size_t(Index)); }
  void Add(TQLFootnotePtblQLData* Doc) { FItems.push_back(Doc); }
  void Delete(int32_t Index) { FItems.erase(FItems.begin() + Index); }
  int32_t IndexOf(const TQLFootnotePtblQLData* Doc) const;
  bool Contains(const TQLFootnotePtblQLData* Doc) const { return IndexOf(Doc) >= 0; }
  std::vector<TQLFootnotePtblQLData*>& Items() { return FItems; }

 private:
  std::vector<TQLFootnotePtblQLData*> FItems;
};
// A page's footnote list may not exist yet; the first footnote of a page creates it.
using TQLFootnoteRefListPtr = std::unique_ptr<TQLFootnoteRefList>;

// One slice of a multi-part draw item: its height on its page (device pixels).
class TQLMultiDrawItemPart {
 public:
  explicit TQLMultiDrawItemPart(TQLDrawLineInfo* AOwner) : FOwner(AOwner) {}
  virtual ~TQLMultiDrawItemPart() = default;
  TQLMultiDrawItemPart(const TQLMultiDrawItemPart&) = delete;
  TQLMultiDrawItemPart& operator=(const TQLMultiDrawItemPart&) = delete;

  // Height of the picture drawn for the slice; the slice's own height by default.
  virtual int32_t GetImageHeight() const { return Height; }
  // Where inside the item the slice begins, for soft page-break queries; -1 when unknown.
  virtual int32_t GetSoftPageBreakInfo() const { return -1; }
  virtual bool IsComplexSoftPageBreak(const TQLDrawLineInfo* /*DrawItem*/) const { return false; }
  virtual void AssignSoftPageBreaksToItem(const TQLDrawLineInfo* /*DrawItem*/,
                                          TCustomQLItemInfo* /*Item*/) const {}

  TQLDrawLineInfo* FOwner;
  int32_t Height = 0;
};

// The slices of a multi-part draw item in page order. Owns them.
class TQLMultiDrawItemPartsList {
 public:
  int32_t Count() const { return static_cast<int32_t>(FItems.size()); }
  // Raises EQLListError outside the list.
  TQLMultiDrawItemPart* GetItem(int32_t Index) const;
  TQLMultiDrawItemPart* operator[](int32_t Index) const { return GetItem(Index); }
  void SetItem(int32_t Index, std::unique_ptr<TQLMultiDrawItemPart> Part);
  TQLMultiDrawItemPart* Last() const { return FItems.empty() ? nullptr : FItems.back().get(); }
  TQLMultiDrawItemPart* Add(std::unique_ptr<TQLMultiDrawItemPart> Part);
  void Delete(int32_t Index);
  void Clear() { FItems.clear(); }

 private:
  std::vector<std::unique_ptr<TQLMultiDrawItemPart>> FItems;
};

class TQLMultiDrawItemInfo : public TQLComplexLineHeightDrawLineInfo {
 public:
  bool IsSplittable() const override { return true; }

  // ---- splitting protocol (see the top of this file); the base never splits
  virtual bool InitSplit(const TQLScreenAndDevice& /*SaD*/, bool /*IgnorePageBreaks*/) {
    return false;
  }
  // Whether a first slice can stand in the Y pixels left below the item's top.
  virtual bool CanSplitFirst(int32_t /*Y*/, const TQLScreenAndDevice& /*SaD*/, bool /*FirstOnPage*/,
                             bool /*PageHasFootnotes*/, bool /*FootnotesChangeHeight*/,
                             bool /*IgnorePageBreaks*/) {
    return false;
  }
  // Cuts the slice for the current page, where Y pixels are left below the point at which
  // the item continues; true when the item goes on to another page. The slice's footnotes
  // join FootnoteQLDataList and, with FootnotesChangeHeight, reduce MaxHeight.
  virtual bool SplitAt(int32_t /*Y*/, const TQLScreenAndDevice& /*SaD*/, bool /*FirstOnPage*/,
                       TQLFootnoteRefListPtr& /*FootnoteQLDataList*/, int32_t& /*MaxHeight*/,
                       bool /*FootnotesChangeHeight*/, bool /*IgnorePageBreaks*/) {
    return false;
  }

  // ---- pages and footnotes
  // Forgets every part. Descendants take their footnotes out of the list again and add the
  // height they release to ReleasedHeightAfterFootnotes.
  virtual void ResetPages(TQLFootnoteRefListPtr& FootnoteQLDataList,
                          int32_t& ReleasedHeightAfterFootnotes, bool FootnotesChangeHeight);
  virtual void UnformatLastPage(TQLFootnoteRefListPtr& /*FootnoteQLDataList*/,
                                int32_t& /*ReleasedHeightAfterFootnotes*/,
                                bool /*FootnotesChangeHeight*/) {}
  // The item fits on a page whole: all its footnotes go to the page.
  virtual void AddAllFootnotes(TQLFootnoteRefListPtr& /*FootnoteQLDataList*/, int32_t& /*Height*/,
                               bool /*FootnotesChangeHeight*/) {}
  virtual void DecHeightByFootnotes(int32_t& /*Height*/, bool& /*ThisPageHasFootnotes*/) {}
  virtual void RemoveAllFootnotes(TQLFootnoteRefListPtr& /*FootnoteQLDataList*/,
                                  int32_t& /*Height*/, bool /*FootnotesChangeHeight*/) {}

  // ---- nested documents (table cells)
  // In which part (0-based) a position of a nested document lies, and on which local page of
  // which printable document. The base has no nested documents: PartNo -1, no document.
  virtual bool GetPartNo(TCustomQLData* QLData, int32_t ItemNo, int32_t OffsInItem, int32_t& PartNo,
                         int32_t& LocalPageNo, int32_t& LocalPageCount,
                         TCustomPrintableQLData*& PtQLData);
  virtual bool GetSubDocCoords(TQLStoreSubQLData* /*Location*/, int32_t /*Part*/,
                               TRect& /*InnerCoords*/, TRect& /*OuterCoords*/, TPoint& /*Origin*/) {
    return false;
  }
  // The nested document SubDoc (a cell's content, or its printable copy) on part Part (-1: the
  // item unsplit), relative to the item's top-left corner: its box, the area inside its
  // padding, the document whose draw items are printed there and the point of that document
  // that lands on the area's corner. False when the part does not show it.
  virtual bool GetNestedDocCoords(TCustomQLData* /*SubDoc*/, int32_t /*Part*/, TRect& /*Inner*/,
                                  TRect& /*Outer*/, TCustomQLFormattedData*& /*Printed*/,
                                  TPoint& /*Origin*/) {
    return false;
  }
  virtual int32_t GetLocalPageNoFor(TQLStoreSubQLData* /*Location*/, int32_t /*Part*/) { return 1; }
  virtual TCustomPrintableQLData* GetPrintableQLDataFor(TQLStoreSubQLData* /*Location*/) {
    return nullptr;
  }

  // ---- drawing
  // Draws slice Part (-1: the item unsplit) with the item's top-left corner at (X, Y) of
  // Canvas, for draw item DItemNo of QLData on page PageNo. False: the item draws as an
  // ordinary draw item.
  virtual bool PrintPart(TCanvas& /*Canvas*/, int32_t /*X*/, int32_t /*Y*/, int32_t /*Part*/,
                         TCustomPrintableQLData& /*QLData*/, int32_t /*DItemNo*/,
                         int32_t /*PageNo*/, bool /*ForMetafile*/) {
    return false;
  }

  TQLMultiDrawItemPartsList FPartsList;
};

// The draw item as a multi-part draw item, or null.
inline TQLMultiDrawItemInfo* QLAsMultiDrawItem(TQLDrawLineInfo* D) {
  return D && D->IsSplittable() ? static_cast<TQLMultiDrawItemInfo*>(D) : nullptr;
}

}  // namespace vellumo::rtf
