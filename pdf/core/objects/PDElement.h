// The base of every class that wraps a dictionary (catalog, page, annotation,
// resource, action and the others).
#pragma once

#include "pdf/core/objects/PDBaseObject.h"
#include "pdf/core/objects/kvObject.h"

namespace vellumo {

class TkvPDDocIntf;

// A wrapper reads its dictionary's entries lazily and writes its changes back
// in Update. It never owns the wrapped object, its document or its parent.
class TkvPDElement : public TkvObject {
 public:
  TkvPDElement() = default;
  TkvPDElement(TkvPDBaseObject* ABaseObject, TkvPDDocIntf* AParentDoc,
               TkvPDElement* AParentElement = nullptr)
      : FBaseObject(ABaseObject), FParentDoc(AParentDoc), FParentElement(AParentElement) {}

  // Writes the wrapper's fields back into its dictionary.
  virtual void Update() {}

  TkvPDBaseObject* GetBaseObject() const { return FBaseObject; }
  void SetBaseObject(TkvPDBaseObject* Value) { FBaseObject = Value; }
  TkvPDDocIntf* GetParentDoc() const { return FParentDoc; }
  void SetParentDoc(TkvPDDocIntf* Value) { FParentDoc = Value; }
  TkvPDElement* GetParentElement() const { return FParentElement; }
  void SetParentElement(TkvPDElement* Value) { FParentElement = Value; }
  bool GetChanged() const { return FIsChanged; }
  void SetChanged(bool Value) { FIsChanged = Value; }

 protected:
  TkvPDBaseObject* FBaseObject = nullptr;
  TkvPDDocIntf* FParentDoc = nullptr;
  TkvPDElement* FParentElement = nullptr;
  bool FIsChanged = false;
};

}  // namespace vellumo
