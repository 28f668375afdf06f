// Copying pages between documents: the page dictionary and every object it
// reaches are copied into the target document under new numbers. One copier
// serves one source document and one target document; its map from source
// to target object numbers makes every indirect object (dictionary, stream,
// array or simple value) copied once however many copied pages reach it.
//
// The source document is only read. Pages are never pulled in through
// references: a reference to a page that is not copied is left out (a
// destination or action that names it is dropped, a link left so is dropped
// from its page; an annotation's /P is removed), and one to a page that is copied points at the
// copy, whichever of the two is copied first (references are settled in Finish). Stream data is
// copied as stored (still encoded), so the copy needs nothing of the source once made. Copying
// works through a queue, not recursion over indirect objects, so long chains and loops in a file
// cost neither stack nor repeated work.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "pdf/core/objects/PDArray.h"
#include "pdf/core/objects/PDDictionary.h"
#include "platform/rtl/Classes.h"

namespace vellumo {

class TkvPDObjectStore;
class TkvPDPage;

class TkvPDPageCopier {
 public:
  // ATargetRoot: the target catalog (for /AcroForm; may be nullptr).
  TkvPDPageCopier(TkvPDDocIntf* ASource, TkvPDDocIntf* ATarget, TkvPDObjectStore* ATargetStore,
                  TkvPDDictionary* ATargetRoot);

  // Makes ATarget (an empty page dictionary of the target document, already
  // in its page tree) a copy of the source page: every entry but /Parent and
  // /B, and the boxes, rotation and resources the source page inherits.
  // Widget fields are linked into the target's /AcroForm /Fields with names
  // made unique against the target's fields (letter case ignored).
  void CopyPage(TkvPDPage* ASourcePage, TkvPDDictionary* ATarget);
  // The source catalog: its /AcroForm /Fields tell which field a widget
  // belongs to when the widget lacks /Parent (may be nullptr).
  void SetSourceRoot(TkvPDDictionary* ASourceRoot) { FSourceRoot = ASourceRoot; }
  // The source's file, when copies may leave their stream bytes in it until
  // the target is saved (the target store then keeps it open); nullptr or a
  // store that cannot keep it: copies read their bytes into memory.
  void SetSourceFile(std::shared_ptr<TStream> AFile) { FSourceFile = std::move(AFile); }
  // Settles references to pages: to the copies of copied pages, else the
  // destinations and actions naming them are dropped. Call after the last
  // CopyPage of a batch (again after further pages is fine).
  void Finish();

  // A copy of Source (with what it reaches) in the target document: a new
  // direct object, or a reference to the target copy of an indirect one.
  // nullptr for what is not copied (Pages nodes, tokens, an empty dictionary).
  TkvPDObjectPtr DuplicateObject(const TkvPDBaseObject* Source);

  // Source object number -> target object number.
  const std::unordered_map<uint32_t, uint32_t>& GetMap() const { return FMap; }
  // Names taken by fields in the target (lower case). Copiers of several
  // sources into one target share one set (SetFieldNames).
  std::unordered_set<std::string>& GetFieldNames() { return *FNames; }
  void SetFieldNames(std::unordered_set<std::string>* Shared) {
    FNames = Shared ? Shared : &FFieldNames;
  }
  // Target numbers of the pages copied since the last Finish.
  const std::vector<uint32_t>& GetCopiedPages() const { return FCopiedPages; }
  // Objects copied so far (each indirect object counts once).
  size_t GetCopiedCount() const { return FCopied; }
  // The fields (roots of their ancestry, in the target) that copied pages
  // linked into the target's /AcroForm /Fields since the last call.
  std::vector<TkvPDDictionary*> TakeNewFields() { return std::move(FNewFields); }

 private:
  struct TOwner {
    TkvPDDictionary* Dict = nullptr;
    std::string Key;
  };
  struct TWork {
    const TkvPDBaseObject* Source;
    TkvPDBaseObject* Target;
    TOwner Owner;
  };
  struct TPending {
    TkvPDBaseObject* Container;  // the array or dictionary holding the slot
    int32_t Index;               // array position, or -1 for a dictionary key
    std::string Key;
    uint32_t SourcePage;
    TOwner Owner;
  };

  TkvPDObjectPtr Copy(const TkvPDBaseObject* Source, const TOwner& Owner, int Depth);
  TkvPDObjectPtr CopyRef(uint32_t Num, const TOwner& Owner);
  void FillDict(const TkvPDDictionary* Src, TkvPDDictionary* Dst, const TOwner& Owner, int Depth,
                bool IsPageItself);
  void FillArray(const TkvPDArray* Src, TkvPDArray* Dst, const TOwner& Owner, int Depth);
  void Drain();
  bool IsPage(const TkvPDBaseObject* Obj) const;
  void LinkFields(TkvPDDictionary* PageCopy);
  void ReadSourceFields();
  // Drops the map entries of a source page's annotations and their fields;
  // returns them, to be put back after the copy.
  std::vector<std::pair<uint32_t, uint32_t>> ForgetAnnotations(const TkvPDDictionary* SourcePage);
  void AdoptOrphanWidgets(const TkvPDDictionary* SourcePage);
  std::string UniqueName(const std::string& Name);

  TkvPDDocIntf* FSource;
  TkvPDDocIntf* FTarget;
  TkvPDObjectStore* FStore;
  TkvPDDictionary* FTargetRoot;
  std::unordered_map<uint32_t, uint32_t> FMap;
  std::deque<TWork> FQueue;
  std::vector<TPending> FPending;
  std::unordered_set<std::string> FFieldNames;
  std::unordered_set<std::string>* FNames = &FFieldNames;
  bool FFieldNamesRead = false;
  std::unordered_set<uint32_t> FLinkedFields;
  std::vector<TkvPDDictionary*> FNewFields;
  TkvPDDictionary* FSourceRoot = nullptr;
  bool FSourceFieldsRead = false;
  // Source widget or field number -> the source field whose /Kids list it.
  std::unordered_map<uint32_t, uint32_t> FSourceFieldOf;
  size_t FCopied = 0;
  // Target numbers of the pages copied since the last Finish, whose links it settles.
  std::vector<uint32_t> FCopiedPages;
  std::shared_ptr<TStream> FSourceFile;
  // The target store keeps FSourceFile open (asked at the first copy).
  int FFileHeld = -1;
};

}  // namespace vellumo
