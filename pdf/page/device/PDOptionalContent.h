// What a document's optional content (layers) hides when pages are drawn: the default
// configuration of the catalog's /OCProperties (/D: /BaseState, /ON, /OFF) decides which
// groups are off; content marked with an off group, or with a membership dictionary whose
// groups, policy (/P) or visibility expression (/VE) make it invisible, is left out.
// Drawing devices ask it through TkvPDExportDevice::GetOptionalContent; text extraction and
// search see every layer.
#pragma once

#include <cstdint>
#include <unordered_map>
#include <unordered_set>

namespace vellumo {

class TkvPDBaseObject;
class TkvPDDocIntf;

class TkvPDOptionalContent {
 public:
  // Reads the default configuration of Doc's catalog; a document without one (or whose
  // catalog cannot be read) hides nothing.
  explicit TkvPDOptionalContent(TkvPDDocIntf* Doc);

  // Whether content marked with OC (an /OC value: a group or membership dictionary, or an
  // indirect reference to one) is hidden. Anything else hides nothing.
  bool IsHidden(TkvPDBaseObject* OC) const;
  // Whether the document has optional content at all.
  bool HasOptionalContent() const { return FPresent; }

 private:
  // Group, membership dictionary or expression operand Ref (as stored) is visible.
  bool Visible(TkvPDBaseObject* Ref, int Depth) const;
  bool GroupOn(TkvPDBaseObject* Ref) const;
  bool ExpressionVisible(TkvPDBaseObject* VE, int Depth) const;

  TkvPDDocIntf* FDoc;
  bool FPresent = false;
  bool FBaseOff = false;
  // Object numbers of the groups that /ON and /OFF name.
  std::unordered_set<uint32_t> FOn, FOff;
  // The answers given so far, by object number, and the operands the answer under way may
  // still look at.
  mutable std::unordered_map<uint32_t, bool> FHidden;
  mutable int FBudget = 0;
};

}  // namespace vellumo
