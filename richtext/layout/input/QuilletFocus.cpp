// The viewer's place in its form's tab order: the controls inserted into its document, with
// the viewer itself between them so that Tab moves through the document's own focusable
// items between two controls.
#include <algorithm>
#include <vector>

#include "richtext/layout/viewer/Quillet.h"
#include "richtext/model/items/QLNonTextItems.h"
#include "richtext/model/items/QLWindowControl.h"

namespace vellumo::rtf {

namespace {

// A windowed control and its windowed children, depth first.
void AddControlTree(const TQLWindowControl& Control, std::vector<const void*>& List) {
  if (Control.Kind == qlckGraphic) return;  // no window: never in a tab order
  List.push_back(&Control);
  for (const auto& Child : Control.Children)
    if (Child) AddControlTree(*Child, List);
}

// The controls of D's control items and of its items' sub-documents, in document order.
// Tops collects the item controls themselves (the viewer's direct children).
void AddDocumentControls(TCustomQLData& D, std::vector<const void*>& List,
                         std::vector<const void*>& Tops) {
  for (int32_t i = 0; i < D.ItemCount(); ++i) {
    TCustomQLItemInfo* Item = D.GetItem(i);
    if (auto* C = dynamic_cast<TQLControlItemInfo*>(Item); C && C->Control) {
      if (C->Control->Kind != qlckGraphic) Tops.push_back(C->Control);
      AddControlTree(*C->Control, List);
    }
    for (TCustomQLData* Sub = Item->GetSubQLData(nullptr); Sub; Sub = Item->GetSubQLData(Sub))
      AddDocumentControls(*Sub, List, Tops);
  }
}

}  // namespace

void TCustomQuillet::GetTabOrderList(std::vector<const void*>& List) {
  std::vector<const void*> Tops;
  AddDocumentControls(*QLData, List, Tops);
  if (QLData->TabNavigation == qltnNone) return;
  std::sort(Tops.begin(), Tops.end());
  const void* Self = this;
  for (size_t i = List.size(); i-- > 2;)
    if (std::binary_search(Tops.begin(), Tops.end(), List[i]))
      List.insert(List.begin() + static_cast<std::ptrdiff_t>(i), Self);
  if (List.size() > 1) List.push_back(Self);
}

}  // namespace vellumo::rtf
