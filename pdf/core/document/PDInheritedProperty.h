// The attributes that pages inherit from one Pages node of the page tree.
#pragma once

#include <cstdint>
#include <memory>

#include "pdf/core/objects/PDDictionary.h"
#include "pdf/core/objects/PDElement.h"

namespace vellumo {

// Answers for its own node only; the chain to the root is reached through
// ParentElement (the property of the parent node, nullptr for the root).
class TkvPDInheritedProperty : public TkvPDElement {
 public:
  TkvPDInheritedProperty(TkvPDDocIntf* AParentDoc, TkvPDInheritedProperty* AParentElement,
                         TkvPDBaseObject* AInheritedObj)
      : TkvPDElement(AInheritedObj, AParentDoc, AParentElement) {}

  TkvPDInheritedProperty* GetParentProperty() const {
    return static_cast<TkvPDInheritedProperty*>(FParentElement);
  }
  // The node's entry Key resolved; nullptr when absent or the node is no
  // dictionary.
  TkvPDBaseObject* GetEntry(const char* Key) const;
  // The node's entry Key as stored (an indirect reference stays one).
  TkvPDBaseObject* GetEntryRefObj(const char* Key) const;
  TkvPDBaseObject* GetResource() const { return GetEntry("Resources"); }
  TkvPDBaseObject* GetMediaBox() const { return GetEntry("MediaBox"); }
  TkvPDBaseObject* GetCropBox() const { return GetEntry("CropBox"); }
  // The node's Rotate when it is an integer; the last value found otherwise
  // (0 when never found).
  int32_t GetRotate();
  TkvPDBaseObject* GetFormFieldType() const { return GetEntry("FT"); }
  TkvPDBaseObject* GetFormFieldFlag() const { return GetEntry("Ff"); }
  TkvPDBaseObject* GetFormFieldValue() const { return GetEntry("V"); }
  TkvPDBaseObject* GetFormFieldDefaultValue() const { return GetEntry("DV"); }
  TkvPDBaseObject* GetFormFiledName() const { return GetEntry("T"); }

  // The nearest of this node and its ancestors that holds Key, as stored;
  // nullptr when none does. Walks at most a bounded number of levels.
  TkvPDBaseObject* FindInherited(const char* Key, bool SkipRoot) const;

 private:
  int32_t FRotate = 0;
};

}  // namespace vellumo
