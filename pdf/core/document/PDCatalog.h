// The catalog: the wrapper of the document's Root dictionary that hands out
// the page tree, reads and writes the catalog's simple entries (PageLayout,
// PageMode, OpenAction, AA, Metadata, Perms) and the named destinations, and
// asks its parts to write their changes back before a save.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "pdf/core/document/PDPageTree.h"
#include "pdf/core/objects/PDDictionary.h"
#include "pdf/core/objects/PDElement.h"
#include "platform/rtl/Classes.h"

namespace vellumo {

class TkvPDObjectStore;

enum TkvPDLayoutMode : uint8_t {
  lmNone,
  lmSinglePage,
  lmOneColumn,
  lmTwoColumnLeft,
  lmTwoColumnRight,
  lmTwoPageLeft,
  lmTwoPageRight
};

enum TkvPDPageMode : uint8_t {
  pmNone,
  pmUseNone,
  pmUseThumbs,
  pmUseBookmarks,
  pmFullScreen,
  pmOCVisible,
  pmAttachmentsVisible
};

enum TkvDocActionTrigger {
  atBeforeDocClose,
  atBeforeDocSave,
  atAfterDocSave,
  atBeforeDocPrint,
  atAfterDocPrint,
  atBeforeDocOpen
};

// One named destination: the name's bytes and its destination array (owned
// by the document).
struct TkvPDNamedDestination {
  std::string Name;
  TkvPDBaseObject* Dest;
};

class TkvPDCatalog : public TkvPDElement {
 public:
  // AStore makes the catalog's new indirect objects (may be nullptr: nothing
  // new is made then).
  TkvPDCatalog(TkvPDDocIntf* AParentDoc, TkvPDObjectStore* AStore, TkvPDElement* AParentElement,
               TkvPDBaseObject* ABaseObject);
  ~TkvPDCatalog() override;

  TkvPDDictionary* GetRoot() const {
    return FBaseObject && FBaseObject->IsDict() ? static_cast<TkvPDDictionary*>(FBaseObject)
                                                : nullptr;
  }
  // Made on first use over the Pages entry.
  TkvPDPageTree* GetPageTree();

  TkvPDLayoutMode GetPageLayout();
  void SetPageLayout(TkvPDLayoutMode Value);
  TkvPDPageMode GetPageMode();
  void SetPageMode(TkvPDPageMode Value);

  // The bytes of the Metadata stream, decoded and read to the end of its
  // data; nullptr without a Metadata stream. Kept by the catalog.
  TMemoryStream* GetMetadata();
  // A new metadata stream (Type Metadata, Subtype XML, no filter) holding
  // Metadata; the catalog's Metadata entry refers to it.
  void SetXMPMetadata(const std::string& Metadata);

  // A document-level action. AAction is the action dictionary (cloned). For
  // atBeforeDocOpen it becomes OpenAction; any other trigger needs a
  // JavaScript action (else EPDFProcessor "Java Script Action required") and
  // stores {S JavaScript, JS script} under the trigger's key of AA.
  void AddAction(const TkvPDDictionary* AAction, TkvDocActionTrigger ATriggerType);
  // Removes the trigger's AA entry (nothing for atBeforeDocOpen).
  void RemoveAction(TkvDocActionTrigger ATriggerType);
  void RemovePerms();
  // The AcroForm dictionary, looked up once (nullptr when absent).
  TkvPDDictionary* GetAcroForm();

  // The named destinations of the Names/Dests name tree, else of the Dests
  // dictionary; made once.
  const std::vector<TkvPDNamedDestination>& GetNamedDestinations();

  // Writes the parts back before a save: the page tree (flat) and its pages.
  void Update() override;

 private:
  void WalkNameTree(TkvPDDictionary* Node);
  uint32_t NewNumber();

  TkvPDObjectStore* FStore;
  std::unique_ptr<TkvPDPageTree> FPageTree;
  TkvPDLayoutMode FPageLayout = lmNone;
  TkvPDPageMode FPageMode = pmNone;
  std::unique_ptr<TMemoryStream> FMetadata;
  bool FAcroFormRead = false;
  TkvPDDictionary* FAcroForm = nullptr;
  bool FDestsRead = false;
  std::vector<TkvPDNamedDestination> FNamedDestinations;
};

}  // namespace vellumo
