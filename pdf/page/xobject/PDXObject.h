// External objects: the base TkvPDXObject with its factory, form XObjects
// (TkvPDForm) with their group attributes (TkvPDGroup), the empty PostScript
// XObject, and TkvPDAppearanceStream, which finds an annotation's normal
// appearance as a form. Image XObjects are TkvPDImage (PDImage.h).
#pragma once

#include <memory>
#include <string>

#include "pdf/core/document/PDRect.h"
#include "pdf/core/objects/PDElement.h"
#include "pdf/page/graphics/PDColorSpace.h"
#include "pdf/page/graphics/PDMatrix.h"

namespace vellumo {

enum TkvXObjectType { xtImage, xtForm, xtPostScript };

class TkvPDXObject : public TkvPDElement {
 public:
  TkvPDXObject(TkvPDDocIntf* AParentDoc, TkvPDElement* AResourceElement,
               TkvPDBaseObject* ABaseObject)
      : TkvPDElement(ABaseObject, AParentDoc, AResourceElement) {}

  // The XObject for a stream (or dictionary) by its /Subtype: Image, Form or
  // PS; nullptr otherwise. A stream without /Subtype becomes a form only when
  // AResourceElement is an appearance stream.
  static std::unique_ptr<TkvPDXObject> MakeXObject(TkvPDDocIntf* AParentDoc,
                                                   TkvPDElement* AResourceElement,
                                                   TkvPDBaseObject* AXObjectDict,
                                                   const std::string& ATagName);

  virtual bool IsImage() const { return false; }
  virtual bool IsForm() const { return false; }
  virtual bool IsPostScript() const { return false; }
  bool IsName(const std::string& TagName) const { return FTagName == TagName; }
  TkvXObjectType GetSubType() const { return FSubType; }
  void SetSubType(TkvXObjectType V) { FSubType = V; }
  const std::string& GetTagName() const { return FTagName; }

 protected:
  TkvXObjectType FSubType = xtForm;
  std::string FTagName;
};

enum TGrouptype { transparency, none };

class TkvPDGroup : public TkvPDElement {
 public:
  TkvPDGroup(TkvPDDocIntf* AParentDoc, TkvPDElement* AResourceElement, TkvPDBaseObject* ABase);
  TGrouptype GetGroupSubtype();
  TkvPDColorSpace* GetGroupColorSpace() const { return nullptr; }
  bool GetIsIsolatedGroup() const { return FIsIsolatedGroup; }
  bool GetIsKnockoutGroup() const { return FIsKnockoutGroup; }

 private:
  TGrouptype FGroupSubtype = none;
  bool FIsIsolatedGroup = false;
  bool FIsKnockoutGroup = false;
};

class TkvPDForm : public TkvPDXObject {
 public:
  TkvPDForm(TkvPDDocIntf* AParentDoc, TkvPDElement* AResourceElement, TkvPDBaseObject* ABase);
  ~TkvPDForm() override;
  bool IsForm() const override { return true; }
  int32_t GetFormType();
  TkvPDRect* GetBBox();
  // The form matrix, or nullptr when the form has none.
  TkvPDMatrix* GetMatrix();
  // The form's resources (a resource element over its /Resources), or the
  // resources set from outside for a form without its own.
  TkvPDElement* GetResources();
  void SetResources(TkvPDElement* Value);
  TkvPDGroup* GetGroup();

 private:
  int32_t FFormType = -1;
  bool FFormTypeRead = false;
  std::unique_ptr<TkvPDRect> FBBox;
  std::unique_ptr<TkvPDMatrix> FMatrix;
  bool FMatrixRead = false;
  TkvPDElement* FResources = nullptr;
  std::unique_ptr<TkvPDElement> FOwnResources;
  bool FResourcesInherited = false;
  std::unique_ptr<TkvPDGroup> FGroup;
};

class TkvPDPostScript : public TkvPDXObject {
 public:
  TkvPDPostScript(TkvPDDocIntf* AParentDoc, TkvPDElement* AResource, TkvPDBaseObject* ABase)
      : TkvPDXObject(AParentDoc, AResource, ABase) {}
};

class TkvPDAppearanceStream : public TkvPDElement {
 public:
  // annotBaseObject: the annotation's dictionary; Value: the appearance state
  // to show (empty: the annotation's /AS).
  TkvPDAppearanceStream(TkvPDDocIntf* aParentDoc, TkvPDBaseObject* annotBaseObject,
                        const std::string& Value, bool NeedAppearances = false)
      : TkvPDElement(annotBaseObject, aParentDoc), FValue(Value),
        FNeedAppearances(NeedAppearances) {}
  // The annotation's /Rect with Left and Right in order (written back).
  TkvPDRect* GetDestRect();
  // The normal appearance as a form, or nullptr.
  TkvPDXObject* GetFormXObject();

 private:
  TkvPDXObject* FindIn(TkvPDBaseObject* Dict);
  std::unique_ptr<TkvPDRect> FDestRect;
  std::unique_ptr<TkvPDXObject> FXObject;
  std::string FValue;
  bool FNeedAppearances;
};

}  // namespace vellumo
