// The registry of the viewer's widget classes: which kind of widget a form field, an
// annotation or a page element gets. One registry serves the process; the viewer
// registers its own widget classes the first time it is used, and a later registration
// for the same objects wins over an earlier one.
//
// A widget class is a descriptor (its name, the class it derives from, and how it makes
// its control over a page); a form-field or annotation class is the component's wrapper
// class, tested with dynamic_cast so that an object of a derived wrapper class matches
// its base classes too. Window thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <typeinfo>
#include <vector>

class QWidget;

namespace vellumo {

class TkvPDFFormField;
class TkvPDFAnnotation;
class TkvPDFPageElement;
class TkvFormWidgets;
struct TkvFormWidget;

enum TkvWidgetType : uint8_t { wtNone, wtForm, wtAnnot };

struct TkvWidgetClassInfo {
  const char* Name;
  const TkvWidgetClassInfo* Base;  // the class this one derives from, or null
  TkvWidgetType Type;
  // Makes the widget's control over the page (null when it cannot be shown).
  QWidget* (*Make)(TkvFormWidgets& Widgets, TkvFormWidget& W);
  // Whether this class is C or derives from it.
  bool InheritsFrom(const TkvWidgetClassInfo* C) const {
    for (const TkvWidgetClassInfo* I = this; I; I = I->Base)
      if (I == C) return true;
    return false;
  }
};
using TkvWidgetClass = const TkvWidgetClassInfo*;

// A wrapper class of the document component: its name and whether an object is of it.
template <class TBase>
struct TkvElementClassInfo {
  const char* Name;
  bool (*IsInstance)(const TBase& Object);
};
using TkvFormFieldClass = const TkvElementClassInfo<TkvPDFFormField>*;
using TkvAnnotClass = const TkvElementClassInfo<TkvPDFAnnotation>*;

template <class C, class TBase>
const TkvElementClassInfo<TBase>* kvElementClassOf() {
  static const TkvElementClassInfo<TBase> Info{
      typeid(C).name(), [](const TBase& O) { return dynamic_cast<const C*>(&O) != nullptr; }};
  return &Info;
}
// The class descriptor of a form-field wrapper class C (or of an annotation wrapper class).
template <class C>
TkvFormFieldClass kvFormFieldClass() {
  return kvElementClassOf<C, TkvPDFFormField>();
}
template <class C>
TkvAnnotClass kvAnnotClass() {
  return kvElementClassOf<C, TkvPDFAnnotation>();
}

class TkvWidgetManager {
 public:
  // Registering a pair: when the element class is registered and the widget class is
  // not, that entry takes the widget class; in every other case the pair is appended.
  void RegisterAnnotWidget(TkvWidgetClass AWidget, TkvAnnotClass AAnnotClass);
  void RegisterFormWidget(TkvWidgetClass AWidget, TkvFormFieldClass AFormFieldClass);
  // Removes the first pair with that widget class; nothing when there is none.
  void UnRegisterAnnotWidget(TkvWidgetClass Value);
  void UnRegisterFormWidget(TkvWidgetClass Value);
  // Positions in the lists, -1 when absent.
  int32_t LookupAnnotWidget(TkvWidgetClass Value) const;
  int32_t LookupAnnot(TkvAnnotClass Value) const;
  int32_t LookupFormWidget(TkvWidgetClass Value) const;
  int32_t LookupFormField(TkvFormFieldClass Value) const;
  // The widget class of the last entry whose element class the object is of; null when
  // none matches.
  TkvWidgetClass getAnnotWidgetClass(const TkvPDFAnnotation& Annot) const;
  TkvWidgetClass getFormWidgetClass(const TkvPDFFormField& AFormField) const;
  // The form-field class of the last pair whose widget class the widget's class is or
  // derives from; null when none.
  TkvFormFieldClass getFormFieldClass(TkvWidgetClass AWidget) const;

  // Make W's control with the class registered for its form field, annotation or page
  // element (W.Class and W.Control are set); false when no class fits or the control
  // could not be made.
  bool CreateFormWidget(TkvFormWidgets& Owner, TkvFormWidget& W) const;
  bool CreateAnnotWidget(TkvFormWidgets& Owner, TkvFormWidget& W) const;
  bool CreateContentWidget(TkvFormWidgets& Owner, TkvFormWidget& W,
                           const TkvPDFPageElement& Element) const;

  TkvWidgetClass TextWidget = nullptr;   // none in this program
  TkvWidgetClass ImageWidget = nullptr;

 private:
  bool Make(TkvWidgetClass C, TkvFormWidgets& Owner, TkvFormWidget& W) const;

  std::vector<TkvWidgetClass> FFormWidgetList;
  std::vector<TkvFormFieldClass> FFormFieldList;
  std::vector<TkvWidgetClass> FAnnotWidgetList;
  std::vector<TkvAnnotClass> FAnnotList;
};

// The process's widget manager (made on first use).
TkvWidgetManager& kvWidgetManager();
void RegisterViewerImageWidget(TkvWidgetClass AWidget);
void RegisterViewerFormWidget(TkvWidgetClass AWidget, TkvFormFieldClass AFormFieldClass);
void RegisterViewerAnnotWidget(TkvWidgetClass AWidget, TkvAnnotClass AAnnotClass);

}  // namespace vellumo
