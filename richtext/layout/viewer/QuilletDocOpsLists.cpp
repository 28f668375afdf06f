// Document operations on the viewer for list markers and sequences, and the rectangles of
// items of any document of the tree in the coordinates of the top document.
#include "richtext/layout/viewer/Quillet.h"
#include "richtext/model/items/QLLabels.h"

namespace vellumo::rtf {

// ---- list markers and sequences

int32_t TCustomQuillet::SetListMarkerInfo(int32_t AItemNo, int32_t AListNo, int32_t AListLevel,
                                          int32_t AStartFrom, int32_t AParaNo, bool AUseStartFrom) {
  return QLData->SetListMarkerInfo(AItemNo, AListNo, AListLevel, AStartFrom, AParaNo,
                                   AUseStartFrom);
}

void TCustomQuillet::RemoveListMarker(int32_t ItemNo) { QLData->RemoveListMarker(ItemNo); }

int32_t TCustomQuillet::GetListMarkerInfo(int32_t AItemNo, int32_t& AListNo, int32_t& AListLevel,
                                          int32_t& AStartFrom, bool& AUseStartFrom) {
  return QLData->GetListMarkerInfo(AItemNo, AListNo, AListLevel, AStartFrom, AUseStartFrom);
}

void TCustomQuillet::RefreshSequences() {
  if (!FStyle) return;
  if (TQLSeqList* Seqs = QLData->GetSeqList(false)) Seqs->RecalcDisplayStrings();
}

// ---- item rectangles: the documents map them

TRect TCustomQuillet::RotateRectFromDocToScreen(TCustomQLFormattedData& Data, const TRect& R) {
  TRect Out = R;
  Data.RotateRectFromDocToScreen(Out);
  return Out;
}

bool TCustomQuillet::GetItemCoordsAbsRoot(TCustomQLFormattedData& Data, int32_t ItemNo,
                                          int32_t Part, bool AllowFloating, TRect& R) {
  return Data.GetItemCoordsAbsRoot(ItemNo, Part, R, AllowFloating);
}

bool TCustomQuillet::GetItemCoordsEx(TCustomQLFormattedData* Data, int32_t ItemNo, int32_t Part,
                                     bool AllowFloating, TRect& R) {
  return GetItemCoordsAbsRoot(Data ? *Data : *QLData, ItemNo, Part, AllowFloating, R);
}

}  // namespace vellumo::rtf
