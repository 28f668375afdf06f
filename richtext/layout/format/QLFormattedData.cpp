#include "richtext/layout/format/QLFormattedData.h"

#include "richtext/model/items/QLMarker.h"
#include "richtext/model/items/QLPictureItems.h"
#include "richtext/model/styles/QLStyle.h"

namespace vellumo::rtf {

bool QLIsFloatingItem(const TCustomQLItemInfo& Item) {
  if (Item.GetBoolValue(qlbpFloating)) return true;
  const auto* G = dynamic_cast<const TQLGraphicItemInfo*>(&Item);
  return G && (G->VAlign == qlvaLeft || G->VAlign == qlvaRight);
}

TCustomQLFormattedData::TCustomQLFormattedData() = default;

TCustomQLFormattedData::~TCustomQLFormattedData() { DrawItems.Clear(); }

void TCustomQLFormattedData::ClearTemporal() {
  DrawItems.Clear();
  if (!ShareItems())
    for (int32_t i = 0; i < ItemCount(); ++i) GetItem(i)->DrawItemNo = -1;
  FSelStartNo = FSelEndNo = -1;
  FSelStartOffs = FSelEndOffs = 0;
  // The chosen cell and a partially selected item may be freed with the items.
  FChosenQLData = nullptr;
  FChosenItem = nullptr;
  FPartialSelectedItem = nullptr;
  FSelectingInfo.reset();
  LastDIMovedAbove = LastJumpDIDowned = FClickedDrawItemNo = -1;
  LastJumpDIMovedAboveFirst = LastJumpDIMovedAboveLast = -1;
}

void TCustomQLFormattedData::Clear() {
  const bool WasClearing = State.Has(qlstClearing);
  State.Include(qlstClearing);
  try {
    ClearSoftPageBreaks();
    ClearTemporal();
    TCustomQLData::Clear();
  } catch (...) {
    if (!WasClearing) State.Exclude(qlstClearing);
    throw;
  }
  if (!WasClearing) State.Exclude(qlstClearing);
  ResetFormatting();
}

void TCustomQLFormattedData::ResetFormatting() {
  LastItemFormatted = -1;
  DocumentWidth = -1;
  DocumentHeight = 0;
  TextWidth = -1;
}

std::unique_ptr<TQLDrawLineInfo> TCustomQLFormattedData::NewStandardDrawLineInfo(
    const TCustomQLItemInfo& Item, int32_t ParaNo) {
  const TQLStyle* Style = GetQLStyle();
  if (QLIsFloatingItem(Item)) return std::make_unique<TQLFloatingDrawLineInfo>();
  const bool IsMarker = dynamic_cast<const TQLMarkerItemInfo*>(&Item) != nullptr;
  if (Style) {
    const TParaInfo& Para = Style->ParaStyles()[ParaNo];
    if (Para.LineSpacingType == qllsLineHeightAtLeast ||
        Para.LineSpacingType == qllsLineHeightExact)
      return std::make_unique<TQLComplexLineHeightDrawLineInfo>();
    if ((Para.LineSpacingType == qllsPercent && Para.LineSpacing != 100) ||
        (Para.LineSpacingType == qllsSpaceBetween && Para.LineSpacing != 0))
      return std::make_unique<TQLSimpleLineHeightDrawLineInfo>();
    if (Para.Alignment == qlaJustify || Para.Alignment == qlaDistribute)
      return std::make_unique<TQLJustifyDrawLineInfo>();
  }
  if (IsMarker) return std::make_unique<TQLJustifyDrawLineInfo>();
  return std::make_unique<TQLDrawLineInfo>();
}

void TCustomQLFormattedData::SaveFormattingToStream(TStream& Stream) {
  for (int32_t V : {LastItemFormatted, DocumentWidth, DocumentHeight, TextWidth})
    QLWriteFormattingInt(Stream, V);
  DrawItems.SaveToStream(Stream, Items());
}

void TCustomQLFormattedData::LoadFormattingFromStream(TStream& Stream) {
  ClearTemporal();
  ResetFormatting();
  const int32_t ALastItemFormatted = QLReadFormattingInt(Stream);
  const int32_t ADocumentWidth = QLReadFormattingInt(Stream);
  const int32_t ADocumentHeight = QLReadFormattingInt(Stream);
  const int32_t ATextWidth = QLReadFormattingInt(Stream);
  if (ALastItemFormatted < -1 || ALastItemFormatted >= ItemCount())
    throw EQLDrawLinesError("Corrupt saved formatting (DLines): last formatted item " +
                            std::to_string(ALastItemFormatted));
  DrawItems.LoadFromStream(Stream, Items());
  LastItemFormatted = ALastItemFormatted;
  DocumentWidth = ADocumentWidth;
  DocumentHeight = ADocumentHeight;
  TextWidth = ATextWidth;
}

}  // namespace vellumo::rtf
