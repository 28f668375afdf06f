// TkvPDGState: one ExtGState resource dictionary. Only the stroke and fill
// alpha (CA, ca) and the soft mask are read; -1 stands for an absent alpha.
#pragma once

#include <string>

#include "pdf/core/objects/PDElement.h"

namespace vellumo {

class TkvPDGState : public TkvPDElement {
 public:
  TkvPDGState(TkvPDDocIntf* AParentDoc, const std::string& ATag, TkvPDBaseObject* ABaseObject,
              TkvPDElement* AParentElement)
      : TkvPDElement(ABaseObject, AParentDoc, AParentElement), FTag(ATag) {}
  const std::string& GetTag() const { return FTag; }
  long double GetStrokeAlpha();
  long double GetNonStrokeAlpha();
  // The soft-mask dictionary, or nullptr (also for /None).
  TkvPDBaseObject* GetSMask();
  long double GetLineWidth() const { return 0; }
  long double GetLineCapStyle() const { return 0; }

 private:
  long double ReadAlpha(const char* Key, long double& Cache);
  std::string FTag;
  long double FStrokeAlpha = -1;
  long double FNonStrokeAlpha = -1;
  TkvPDBaseObject* FSMask = nullptr;
};

}  // namespace vellumo
