// The catalog: the wrapper of the document's Root dictionary that hands out
// the page tree, reads and writes the catalog's simple entries (PageLayout,
// PageMode, OpenAction, AA, Metadata, Perms) and the named destinations, and
// asks its parts to write their changes back before a save.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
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

class TkvPDAction;
class TkvPDAcroForm;
class TkvPDBookmark;
class TkvPDFormField;
class TkvPDXFADocument;
class TkvPDDestination;
struct TkvPDOutlineFlag;

// One named destination: the name's bytes and its destination array (owned
// by the document); InNameTree tells a name of the Names/Dests name tree
// (which links name with a string) from a key of the Dests dictionary (which
// links name with a name object).
struct TkvPDNamedDestination {
  std::string Name;
  TkvPDBaseObject* Dest;
  bool InNameTree = false;
};

// A named destination to add: Dest is the destination (an array, or a
// dictionary with D), taken over by the catalog.
struct TkvPDNewDestination {
  std::string Name;
  TkvPDObjectPtr Dest;
  bool InNameTree = true;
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
  // dictionary; made once (again after AddNamedDestinations, which makes
  // earlier results stale).
  const std::vector<TkvPDNamedDestination>& GetNamedDestinations();
  // Positions in GetNamedDestinations of the destinations whose page (the
  // array's first element) is the object PageNum; built with that list.
  const std::vector<size_t>& GetDestinationsOfPage(uint32_t PageNum);
  // Every name in use as a destination name (name tree keys and Dests keys,
  // whatever their values).
  bool HasDestinationName(const std::string& Name);
  // Adds the destinations under their names: a name already in use (of
  // either kind) is kept for the destination it has, and the new one takes
  // the name with "_1", "_2" ... appended, the first free. Dests keys go
  // into the Dests dictionary at once; name tree entries are written into
  // the tree (as one sorted level) by Update or the next
  // GetNamedDestinations. Both are made when missing. Returns the names
  // given, in order.
  std::vector<std::string> AddNamedDestinations(std::vector<TkvPDNewDestination>& Dests);

  // The outline root over the Outlines dictionary; an empty Outlines
  // dictionary is made when the catalog has none. Owned by the catalog;
  // nullptr without a Root dictionary (or, for a document without Outlines,
  // without an object store).
  TkvPDBookmark* GetBookmarkRoot();
  // The first outline item: when the catalog has an Outlines entry already,
  // nothing is made and the result is GetBookmarkRoot; otherwise an Outlines
  // dictionary is made with one item (Title, the destination or action, the
  // style), which is returned. nullptr without a Root dictionary.
  TkvPDBookmark* CreateNewBookmark(const std::u16string& Title, TkvPDDestination* ADestination,
                                   const TkvPDOutlineFlag& AOutlineFlag);
  TkvPDBookmark* CreateNewBookmark(const std::u16string& Title, TkvPDAction* AAction,
                                   const TkvPDOutlineFlag& AOutlineFlag);

  // The form fields of the AcroForm (made on first use; see PDAcroForm.h).
  TkvPDAcroForm* GetForm();
  // The field object of a field or widget dictionary, or nullptr.
  TkvPDFormField* GetAcroFormField(TkvPDBaseObject* AFormFieldObj);
  // Removes /XFA from the AcroForm dictionary.
  void RemoveXFA();
  // The XFA packets of the AcroForm (made once), or nullptr.
  TkvPDXFADocument* GetPDXFADoc();

  // Adds attached-file entries (/Filespec dictionaries) to the EmbeddedFiles name tree (made when
  // missing). Each key is the bytes of a PDF text string; a key the tree (or
  // an earlier call) holds already gets a distinct one, the text with " (2)",
  // " (3)" ... before its extension. Returns the keys given, in order. The
  // tree is written once, by WritePendingEmbeddedFiles or the next Update.
  std::vector<std::string> AddEmbeddedFiles(
      std::vector<std::pair<std::string, TkvPDObjectPtr>>& Files);
  // Writes the files added since into the tree, as one level sorted by key.
  void WritePendingEmbeddedFiles();

  // After pages were deleted (Pages: the object numbers of their
  // dictionaries; Annots: those of their annotations) nothing the file keeps
  // leads to them any more, so that the writer, which writes what the catalog
  // reaches, leaves them and what only they used out: outline items whose
  // target is gone are unlinked (an item whose children stay keeps its title
  // without a target) and the counts above them follow; named destinations
  // of those pages, links of the remaining pages to them and an open action
  // showing one go; form fields that only had widgets on them leave the
  // form; every other reference to them becomes null (a key holding one is
  // removed). One pass over what the catalog reaches, each object once.
  void ForgetRemovedPages(const std::unordered_set<uint32_t>& Pages,
                          const std::unordered_set<uint32_t>& Annots);

  // Writes the parts back before a save: new named destinations and embedded
  // files, the page tree (flat) and its pages, the XFA packets.
  void Update() override;

 private:
  void WalkNameTree(TkvPDDictionary* Node);
  // Every (key, value as stored) pair of the Dests name tree, Kids first.
  void CollectNameTreePairs(TkvPDDictionary* Top,
                            std::vector<std::pair<std::string, TkvPDBaseObject*>>& Pairs);
  void ReadDestNames();
  void WritePendingDestinations();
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
  std::unordered_map<uint32_t, std::vector<size_t>> FDestsByPage;
  bool FDestNamesRead = false;
  std::unordered_set<std::string> FDestNames;
  std::vector<std::pair<std::string, TkvPDObjectPtr>> FPendingTreeDests;
  bool FFileNamesRead = false;
  std::unordered_set<std::string> FFileNames;
  // Per key asked for twice: the next number to try for it.
  std::unordered_map<std::string, int32_t> FFileNameNumbers;
  std::vector<std::pair<std::string, TkvPDObjectPtr>> FPendingFiles;
  std::unique_ptr<TkvPDBookmark> FBookmarkRoot;
  std::unique_ptr<TkvPDAcroForm> FForm;
};

// Drops from Page's /Annots the link annotations for which Gone is true (a link whose
// target page is not in the document is a box that does nothing); the other annotations
// keep their order in the same array. Returns whether any went.
bool kvDropLinks(TkvPDDictionary* Page, const std::function<bool(TkvPDDictionary*)>& Gone);

}  // namespace vellumo
