/*
 * Keeps two registries, one for form fields and one for annotations, each as a pair of parallel
 * vectors in which the widget class at an index belongs to the element class at the same index.
 * The templates in the unnamed namespace do the list work for both, and the members only choose
 * the vectors. To create a widget, the object's last matching class is looked up and handed to
 * Make, which fills W. Registration has to come before creation, since an object without a
 * matching class gets no control.
 */
#include "pdf/components/viewer/widget/kvWidgetManager.h"

#include <QWidget>
#include <algorithm>

#include "pdf/components/kvPDFAnnotations.h"
#include "pdf/components/kvPDFFormFields.h"
#include "pdf/components/viewer/widget/kvFormWidget.h"
#include "pdf/core/util/kvPDFClasses.h"

namespace vellumo {

namespace {

// Gives the first index, so a widget class registered for several element classes is found at its
// earliest pair.
template <class T>
int32_t PositionOf(const std::vector<T>& L, T Value) {
  const auto It = std::find(L.begin(), L.end(), Value);
  return It == L.end() ? -1 : int32_t(It - L.begin());
}

template <class TElem>
void RegisterPair(std::vector<TkvWidgetClass>& Widgets, std::vector<TElem>& Elements,
                  TkvWidgetClass W, TElem C) {
  // Pairs with a null half are dropped, which lets LastMatch call IsInstance on each entry without
  // a check.
  if (!W || !C) return;
  const int32_t A = PositionOf(Widgets, W), E = PositionOf(Elements, C);
  // Replacing in place keeps the entry's rank in LastMatch. With (W1, E1), (W2, E2) registered,
  // adding (W3, E1) gives (W3, E1), (W2, E2), while adding (W2, E1) appends a third pair.
  if (E >= 0 && A < 0) {
    Widgets[size_t(E)] = W;
    return;
  }
  Widgets.push_back(W);
  Elements.push_back(C);
}

template <class TElem>
void UnRegisterPair(std::vector<TkvWidgetClass>& Widgets, std::vector<TElem>& Elements,
                    TkvWidgetClass W) {
  const int32_t A = PositionOf(Widgets, W);
  if (A < 0) return;
  // Both vectors lose the same index; erasing from one alone would shift the later pairs out of
  // step.
  Widgets.erase(Widgets.begin() + A);
  Elements.erase(Elements.begin() + A);
}

template <class TElem, class TObj>
TkvWidgetClass LastMatch(const std::vector<TkvWidgetClass>& Widgets,
                         const std::vector<TElem>& Elements, const TObj& O) {
  TkvWidgetClass R = nullptr;
  // There is no early exit, so the latest match wins. A derived wrapper class has to be registered
  // after its base class, or the base entry, which matches too, takes its objects.
  for (size_t I = 0; I < Elements.size(); ++I)
    if (Elements[I]->IsInstance(O)) R = Widgets[I];
  return R;
}

}  // namespace

void TkvWidgetManager::RegisterAnnotWidget(TkvWidgetClass AWidget, TkvAnnotClass AAnnotClass) {
  RegisterPair(FAnnotWidgetList, FAnnotList, AWidget, AAnnotClass);
}
void TkvWidgetManager::RegisterFormWidget(TkvWidgetClass AWidget,
                                          TkvFormFieldClass AFormFieldClass) {
  RegisterPair(FFormWidgetList, FFormFieldList, AWidget, AFormFieldClass);
}
void TkvWidgetManager::UnRegisterAnnotWidget(TkvWidgetClass Value) {
  UnRegisterPair(FAnnotWidgetList, FAnnotList, Value);
}
void TkvWidgetManager::UnRegisterFormWidget(TkvWidgetClass Value) {
  UnRegisterPair(FFormWidgetList, FFormFieldList, Value);
}
int32_t TkvWidgetManager::LookupAnnotWidget(TkvWidgetClass Value) const {
  return PositionOf(FAnnotWidgetList, Value);
}
int32_t TkvWidgetManager::LookupAnnot(TkvAnnotClass Value) const {
  return PositionOf(FAnnotList, Value);
}
int32_t TkvWidgetManager::LookupFormWidget(TkvWidgetClass Value) const {
  return PositionOf(FFormWidgetList, Value);
}
int32_t TkvWidgetManager::LookupFormField(TkvFormFieldClass Value) const {
  return PositionOf(FFormFieldList, Value);
}

TkvWidgetClass TkvWidgetManager::getAnnotWidgetClass(const TkvPDFAnnotation& Annot) const {
  return LastMatch(FAnnotWidgetList, FAnnotList, Annot);
}
TkvWidgetClass TkvWidgetManager::getFormWidgetClass(const TkvPDFFormField& AFormField) const {
  return LastMatch(FFormWidgetList, FFormFieldList, AFormField);
}
TkvFormFieldClass TkvWidgetManager::getFormFieldClass(TkvWidgetClass AWidget) const {
  TkvFormFieldClass R = nullptr;
  for (size_t I = 0; AWidget && I < FFormWidgetList.size(); ++I)
    if (AWidget->InheritsFrom(FFormWidgetList[I])) R = FFormFieldList[I];
  return R;
}

bool TkvWidgetManager::Make(TkvWidgetClass C, TkvFormWidgets& Owner, TkvFormWidget& W) const {
  if (!C || !C->Make) return false;
  // Set before the call so that the maker can read it through W; it stays set when the maker
  // returns null.
  W.Class = C;
  W.Control = C->Make(Owner, W);
  return W.Control != nullptr;
}

bool TkvWidgetManager::CreateFormWidget(TkvFormWidgets& Owner, TkvFormWidget& W) const {
  return W.FormField && Make(getFormWidgetClass(*W.FormField), Owner, W);
}
bool TkvWidgetManager::CreateAnnotWidget(TkvFormWidgets& Owner, TkvFormWidget& W) const {
  return W.Annotation && Make(getAnnotWidgetClass(*W.Annotation), Owner, W);
}
bool TkvWidgetManager::CreateContentWidget(TkvFormWidgets& Owner, TkvFormWidget& W,
                                           const TkvPDFPageElement& Element) const {
  switch (Element.GetElementType()) {
    case etText:
      // An unset TextWidget or ImageWidget is null, which Make answers with false.
      return Make(TextWidget, Owner, W);
    case etImage:
      return Make(ImageWidget, Owner, W);
    default:
      return false;
  }
}

// Being local to the function, the registry is built by the first call, even one made during
// static initialisation.
TkvWidgetManager& kvWidgetManager() {
  // Freed when the program ends.
  static TkvWidgetManager Manager;
  return Manager;
}
// Images have a single slot, not a list: a new class replaces the old one, and null turns image
// widgets off.
void RegisterViewerImageWidget(TkvWidgetClass AWidget) { kvWidgetManager().ImageWidget = AWidget; }
void RegisterViewerFormWidget(TkvWidgetClass AWidget, TkvFormFieldClass AFormFieldClass) {
  kvWidgetManager().RegisterFormWidget(AWidget, AFormFieldClass);
}
void RegisterViewerAnnotWidget(TkvWidgetClass AWidget, TkvAnnotClass AAnnotClass) {
  kvWidgetManager().RegisterAnnotWidget(AWidget, AAnnotClass);
}

}  // namespace vellumo
