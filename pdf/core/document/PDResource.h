// TkvPDResource: the resource dictionary of a page, a form XObject, an
// appearance or a Pages node, at the dictionary level: the entries of each
// kind, their counts, new resource names and adding an entry. The kit
// objects built from the entries (fonts, XObjects, colour spaces, graphics
// states, patterns) come with their own layers and hook in here.
#pragma once

#include <cstdint>
#include <string>

#include "pdf/core/objects/PDDictionary.h"
#include "pdf/core/objects/PDElement.h"

namespace vellumo {

enum TkvPDResourceType : uint8_t {
  resExtGState,
  resColorSpace,
  resPattern,
  resShading,
  resXObject,
  resFont,
  resProcSet,
  resProperties
};

// The dictionary key of a kind ("ExtGState", ...).
const char* kvResourceKey(TkvPDResourceType Type);

class TkvPDResource : public TkvPDElement {
 public:
  TkvPDResource(TkvPDDocIntf* AParentDoc, TkvPDElement* AParentElement,
                TkvPDBaseObject* ABaseObject)
      : TkvPDElement(ABaseObject, AParentDoc, AParentElement) {}

  TkvPDDictionary* GetDict() const {
    return FBaseObject && FBaseObject->IsDict() ? static_cast<TkvPDDictionary*>(FBaseObject)
                                                : nullptr;
  }
  // The sub-dictionary of a kind, or nullptr.
  TkvPDDictionary* GetKindDict(TkvPDResourceType Type) const;
  // The entry Name of a kind (resolved), or nullptr.
  TkvPDBaseObject* LookUp(TkvPDResourceType Type, const std::string& Name) const;
  int32_t Count(TkvPDResourceType Type) const;
  int32_t FontCount() const { return Count(resFont); }
  int32_t XObjectCount() const { return Count(resXObject); }
  int32_t GStateCount() const { return Count(resExtGState); }
  int32_t ColorSpaceCount() const { return Count(resColorSpace); }
  // Sets Name in the kind's sub-dictionary (made when missing) to a
  // reference to the indirect object Obj.
  void AddEntry(TkvPDResourceType Type, const std::string& Name, const TkvPDBaseObject* Obj);

  // The kind's prefix ("PPGS", "PPCS", "PPPtrn", "PPShd", "PPXbj", "PPFnt",
  // "PPProS", "PPProp") and a number from the kit's generator, 0 to
  // 2147483646; a name the dictionary already holds is drawn again.
  std::string GetResourceName(TkvPDResourceType Type);
  // Seeds the generator behind GetResourceName (tests).
  static void SeedResourceNames(uint32_t Seed);
};

}  // namespace vellumo
