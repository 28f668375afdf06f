#include "richtext/layout/format/QLFormattedData.h"

#include "richtext/model/items/QLMarker.h"
#include "richtext/model/styles/QLStyle.h"

namespace vellumo::rtf {

namespace {

void WriteInts(TStream& Stream, std::initializer_list<int32_t> Values) {
  for (int32_t V : Values) {
    const auto U = static_cast<uint32_t>(V);
    const uint8_t B[4] = {static_cast<uint8_t>(U), static_cast<uint8_t>(U >> 8),
                          static_cast<uint8_t>(U >> 16), static_cast<uint8_t>(U >> 24)};
    Stream.WriteBuffer(B, 4);
  }
}

int32_t ReadInt(TStream& Stream) {
  uint8_t B[4];
  if (Stream.Read(B, 4) != 4)
    throw EQLDrawLinesError("Corrupt saved formatting (DLines): the stream ends early");
  return static_cast<int32_t>(static_cast<uint32_t>(B[0]) | (static_cast<uint32_t>(B[1]) << 8) |
                              (static_cast<uint32_t>(B[2]) << 16) |
                              (static_cast<uint32_t>(B[3]) << 24));
}

}  // namespace

TCustomQLFormattedData::TCustomQLFormattedData() = default;

TCustomQLFormattedData::~TCustomQLFormattedData() { DrawItems.Clear(); }

void TCustomQLFormattedData::ClearTemporal() {
  DrawItems.Clear();
  if (!ShareItems())
    for (int32_t i = 0; i < ItemCount(); ++i) GetItem(i)->DrawItemNo = -1;
  FSelStartNo = FSelEndNo = -1;
  FSelStartOffs = FSelEndOffs = 0;
  LastDIMovedAbove = LastJumpDIDowned = FClickedDrawItemNo = -1;
  LastJumpDIMovedAboveFirst = LastJumpDIMovedAboveLast = -1;
}

void TCustomQLFormattedData::Clear() {
  ClearTemporal();
  TCustomQLData::Clear();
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
  if (Item.GetBoolValue(qlbpFloating)) return std::make_unique<TQLFloatingDrawLineInfo>();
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
  WriteInts(Stream, {LastItemFormatted, DocumentWidth, DocumentHeight, TextWidth});
  DrawItems.SaveToStream(Stream, Items());
}

void TCustomQLFormattedData::LoadFormattingFromStream(TStream& Stream) {
  ClearTemporal();
  ResetFormatting();
  const int32_t ALastItemFormatted = ReadInt(Stream);
  const int32_t ADocumentWidth = ReadInt(Stream);
  const int32_t ADocumentHeight = ReadInt(Stream);
  const int32_t ATextWidth = ReadInt(Stream);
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
