// TkvPDResourceObjects: the kit objects built from one resource dictionary
// (fonts, XObjects, colour spaces, ExtGStates, patterns and shadings), each
// made on first lookup and owned here. The interpreter finds every name of a
// content stream through one of these; a form's own resources get one of
// their own, owned by the form's entry here.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "pdf/core/document/PDResource.h"
#include "pdf/page/device/PDFontIntf.h"

namespace vellumo {

class TkvPDFontIntf;
class TkvPDXObject;
class TkvPDColorSpace;
class TkvPDGState;
class TkvPDPattern;

class TkvPDResourceObjects : public TkvPDResource {
 public:
  // ABaseObject: the resource dictionary (may be nullptr: every lookup fails).
  TkvPDResourceObjects(TkvPDDocIntf* AParentDoc, TkvPDElement* AParentElement,
                       TkvPDBaseObject* ABaseObject);
  ~TkvPDResourceObjects() override;

  // The font under Tag, made by AFactory (the device's; nullptr: the built-in
  // simple font) at the first lookup.
  TkvPDFontIntf* LookUpFont(const std::string& Tag, TkvPDFontFactory AFactory);
  // A form without /Resources is given these resources.
  TkvPDXObject* LookUpXObject(const std::string& Tag);
  TkvPDColorSpace* LookUpColorSpace(const std::string& Name);
  TkvPDGState* LookUpGState(const std::string& Tag);
  // A pattern of the Pattern dictionary (ptTiling asks there) or a shading of
  // the Shading dictionary (ptShading).
  TkvPDPattern* LookUpPattern(const std::string& Name, int APatternType);
  // The resource objects of a form's (or pattern's, Type 3 font's) own
  // resource dictionary, made once per dictionary and owned here.
  TkvPDResourceObjects* GetChildResources(TkvPDBaseObject* ADict);

 private:
  template <class T>
  using TCache = std::map<std::string, std::unique_ptr<T>>;
  TCache<TkvPDFontIntf> FFonts;
  TCache<TkvPDXObject> FXObjects;
  TCache<TkvPDColorSpace> FColorSpaces;
  TCache<TkvPDGState> FGStates;
  TCache<TkvPDPattern> FPatterns;
  TCache<TkvPDPattern> FShadings;
  std::map<const TkvPDBaseObject*, std::unique_ptr<TkvPDResourceObjects>> FChildren;
};

}  // namespace vellumo
