// The page tree: the catalog's Pages tree as a flat, ordered list of pages,
// kept consistent with the Pages dictionaries while pages are created,
// deleted and moved, and written back as a single level on save.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "pdf/core/document/PDInheritedProperty.h"
#include "pdf/core/objects/PDDictionary.h"
#include "pdf/core/objects/PDElement.h"

namespace vellumo {

class TkvPDObjectStore;
class TkvPDPageTree;

// One page of the tree: its dictionary (owned by the document), its number
// and the inherited attributes of the Pages node it hangs from. The page
// layer's page object builds on the same dictionary.
class TkvPDTreePage : public TkvPDElement {
 public:
  TkvPDTreePage(TkvPDDocIntf* AParentDoc, TkvPDPageTree* ATree, TkvPDDictionary* ABaseObject);

  TkvPDDictionary* GetDict() const { return static_cast<TkvPDDictionary*>(FBaseObject); }
  int32_t GetPageNum() const { return FPageNum; }
  void SetPageNum(int32_t Value) { FPageNum = Value; }
  TkvPDInheritedProperty* GetInheritedProperty() const { return FInherited; }
  void SetInheritedProperty(TkvPDInheritedProperty* Value) { FInherited = Value; }

  // The page's own entry Key, else the nearest Pages node's that holds it
  // (resolved); nullptr when none does.
  TkvPDBaseObject* GetAttribute(const char* Key) const;
  // Rotate of the page or its ancestors, 0 when none.
  int32_t GetRotate() const;
  void SetRotate(int32_t Value);
  // Sets the page's own MediaBox to [Left Top Right Bottom] (the order of a
  // PDF rectangle array: Top is the lower y edge).
  void SetMediaBox(double Left, double Top, double Right, double Bottom);

  // Writes the page back for a flat tree: every attribute it inherits from a
  // Pages node below the root becomes its own, and Parent refers to the root.
  void Update() override;

 private:
  int32_t FPageNum = 0;
  TkvPDInheritedProperty* FInherited = nullptr;
};

class TkvPDPageTree : public TkvPDElement {
 public:
  // ABaseObject: the root Pages node (may be nullptr or no dictionary: the
  // tree then has no pages). AStore makes new indirect objects (may be
  // nullptr: creating pages then gives nullptr).
  TkvPDPageTree(TkvPDDocIntf* AParentDoc, TkvPDObjectStore* AStore, TkvPDElement* AParentElement,
                TkvPDBaseObject* ABaseObject);
  ~TkvPDPageTree() override;

  // The number of pages. Once the tree has been read, the pages found count,
  // whatever the root's Count says.
  int32_t GetCount();
  // The root's Count entry as the file gives it (0 without one).
  int32_t GetDeclaredCount() const;
  // Page Index (1-based); nullptr outside 1..GetCount().
  TkvPDTreePage* GetPage(int32_t Index);
  TkvPDDictionary* GetPageBaseObject(int32_t PageNumber);
  // The first page whose reference carries APageRef's object number.
  TkvPDTreePage* GetPageByIndRef(const TkvPDBaseObject* APageRef);
  // A new empty page that becomes page number AfterPage (0 or 1 puts it
  // first, GetCount() + 1 appends it); nullptr for other values.
  TkvPDTreePage* CreatePage(int32_t AfterPage, double Left, double Top, double Right,
                            double Bottom);
  void DeletePage(int32_t PageNumber);
  void DeletePages(int32_t FirstPage, int32_t LastPage);
  // Page PageToMove becomes page number MoveToAfterPage + 1.
  void MovePage(int32_t MoveToAfterPage, int32_t PageToMove);
  void RenumberPages(int32_t Index);
  // Writes the tree back as one level: the root's Kids lists every page in
  // order and its Count their number.
  void Update() override;

  bool GetTreeChanged() const { return FTreeChanged; }
  // The page references, in page order (object numbers as read).
  const std::vector<std::unique_ptr<TkvPDIndirectRef>>& GetPageRefs() { return FPageRefs; }
  TkvPDDictionary* GetRoot() const {
    return FBaseObject && FBaseObject->IsDict() ? static_cast<TkvPDDictionary*>(FBaseObject)
                                                : nullptr;
  }

 private:
  void BuildPageList();
  void AddPage(TkvPDDictionary* Dict, uint32_t Num, uint32_t Gen, TkvPDInheritedProperty* Prop);
  void RemoveAt(int32_t Index);

  TkvPDObjectStore* FStore;
  bool FListBuilt = false;
  std::vector<std::unique_ptr<TkvPDTreePage>> FPages;
  std::vector<std::unique_ptr<TkvPDIndirectRef>> FPageRefs;
  std::vector<std::unique_ptr<TkvPDInheritedProperty>> FProperties;
  int32_t FWalkCounter = 0;
  bool FTreeChanged = false;
};

}  // namespace vellumo
