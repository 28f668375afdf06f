// The page tree: the catalog's Pages tree as a flat, ordered list of pages,
// kept consistent with the Pages dictionaries while pages are created,
// deleted and moved, and written back as a single level on save. The tree
// makes, owns and hands out the page objects (TkvPDPage); each page is linked
// to the inherited attributes of the Pages node it hangs from.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "pdf/core/document/PDInheritedProperty.h"
#include "pdf/core/objects/PDDictionary.h"
#include "pdf/core/objects/PDElement.h"
#include "pdf/page/PDPage.h"

namespace vellumo {

class TkvPDObjectStore;

// What an insertion of pages from another document should carry along. The
// pages are copied the same way whatever the value; it is accepted and
// passed on.
enum TkvPageInsertFlages : uint8_t { InsertBookmarks, InsertThreads, InsertAll };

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
  // Page Index (1-based); nullptr outside 1..GetCount(). A page given back
  // (ReleasePage) is made anew from its dictionary.
  TkvPDPage* GetPage(int32_t Index);
  // The page object of Index as it is held now: nullptr when it was given
  // back or Index is outside the pages.
  TkvPDPage* GetHeldPage(int32_t Index) const;
  // Whether the page object of Index has been handed out (GetPage,
  // GetPageByIndRef) since it was made.
  bool GetHandedOut(int32_t Index) const;
  // Whether ReleasePage(Index) would free the page object: it is held and
  // neither it nor its dictionary was changed.
  bool CanReleasePage(int32_t Index) const;
  // Frees the page object of Index (the pointer GetPage gave is invalid from
  // then on); false, and nothing freed, unless CanReleasePage. The page keeps
  // its place, reference and inherited attributes.
  bool ReleasePage(int32_t Index);
  TkvPDDictionary* GetPageBaseObject(int32_t PageNumber);
  // The first page whose reference carries APageRef's object number.
  TkvPDPage* GetPageByIndRef(const TkvPDBaseObject* APageRef);
  // A new empty page that becomes page number AfterPage (0 or 1 puts it
  // first, GetCount() + 1 appends it); nullptr for other values.
  TkvPDPage* CreatePage(int32_t AfterPage, double Left, double Top, double Right, double Bottom);
  void DeletePage(int32_t PageNumber);
  void DeletePages(int32_t FirstPage, int32_t LastPage);
  // Page PageToMove becomes page number MoveToAfterPage + 1.
  void MovePage(int32_t MoveToAfterPage, int32_t PageToMove);
  void RenumberPages(int32_t Index);
  // Writes the tree back as one level: the root's Kids lists every page in
  // order and its Count their number. The root is marked changed only where
  // it said otherwise before.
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
  // The page object at 0-based I, made anew when it was given back.
  TkvPDPage* PageAt(size_t I);
  // Whether Root's own Kids array names exactly the pages, in order, and its Count their
  // number.
  bool ListsPagesAsTheyAre(TkvPDDictionary* Root) const;

  TkvPDObjectStore* FStore;
  bool FListBuilt = false;
  // Parallel lists, in page order: the page objects (nullptr while given
  // back), their references, and for each the node it hangs from (nullptr
  // for pages made here) and whether its object was handed out by GetPage or
  // GetPageByIndRef since it was last made.
  struct TPageSlot {
    TkvPDInheritedProperty* Prop = nullptr;
    bool HandedOut = false;
  };
  std::vector<std::unique_ptr<TkvPDPage>> FPages;
  std::vector<std::unique_ptr<TkvPDIndirectRef>> FPageRefs;
  std::vector<TPageSlot> FPageSlots;
  std::vector<std::unique_ptr<TkvPDInheritedProperty>> FProperties;
  int32_t FWalkCounter = 0;
  bool FTreeChanged = false;
};

}  // namespace vellumo
