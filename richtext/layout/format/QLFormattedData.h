// The formatted form of a rich-text document: the document's items broken into lines of draw
// items for a width, in device pixels of the format canvas. The viewer's document, table
// cells, headers, footers, notes and page data derive from it.
#pragma once

#include <memory>

#include "richtext/layout/format/QLDrawLines.h"
#include "richtext/model/documents/QLData.h"

namespace vellumo::rtf {

class TCustomQLFormattedData : public TCustomQLData {
 public:
  TCustomQLFormattedData();
  ~TCustomQLFormattedData() override;

  // Frees the draw items and forgets them in the items.
  virtual void ClearTemporal();
  void Clear() override;

  // The draw-item class for a piece of Item in paragraph style ParaNo: floating items get the
  // floating kind, at-least/exact line heights the complex kind, other line spacing the
  // simple kind, justified or distributed paragraphs and list markers the justify kind.
  std::unique_ptr<TQLDrawLineInfo> NewStandardDrawLineInfo(const TCustomQLItemInfo& Item,
                                                           int32_t ParaNo);

  // The formatted state without formatting again: Int32 LastItemFormatted, DocumentWidth,
  // DocumentHeight, TextWidth, then the draw-item list. A corrupt stream raises
  // EQLDrawLinesError and leaves the document unformatted (no draw items, widths -1).
  void SaveFormattingToStream(TStream& Stream);
  virtual void LoadFormattingFromStream(TStream& Stream);
  bool IsFormatted() const { return TextWidth >= 0; }

  int32_t nJmps = 0;
  int32_t LastItemFormatted = -1;
  int32_t LastJumpDIMovedAboveFirst = -1, LastJumpDIMovedAboveLast = -1;
  int32_t LastDIMovedAbove = -1;
  int32_t LastJumpDIDowned = -1;
  bool AlreadyFormatted = false;
  int32_t FClickedDrawItemNo = -1;
  int32_t DocumentWidth = -1;
  int32_t DocumentHeight = 0;
  int32_t TextWidth = -1;
  int32_t FocusedItemNo = -1;
  TQLDrawLines DrawItems;
  int32_t FSelStartNo = -1, FSelEndNo = -1;
  int32_t FSelStartOffs = 0, FSelEndOffs = 0;

 private:
  void ResetFormatting();
};

}  // namespace vellumo::rtf
