// TkvPDBookmark: one outline item (bookmark) and, for the root, the
// document's Outlines dictionary. The tree is mirrored in memory as it is
// visited: an item loads its children (the /First../Next chain) the first
// time they are asked for. Every dictionary is wrapped once in the whole
// tree, so a /Next or /First loop in a damaged file ends instead of
// repeating. Adding and deleting items writes the links (/First, /Last,
// /Next, /Prev, /Parent) at once and keeps /Count right along the ancestors.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "pdf/core/document/PDAction.h"
#include "pdf/core/document/PDColorValue.h"
#include "pdf/core/document/PDDestination.h"
#include "pdf/core/objects/PDDictionary.h"
#include "pdf/core/objects/PDElement.h"

namespace vellumo {

class TkvPDCatalog;
class TkvPDObjectStore;
class TkvPDPageTree;

struct TkvPDOutlineFlag {
  bool Italic = false;
  bool Bold = false;
  bool Underline = false;
  bool StrikeOut = false;
};

enum TkvOutlineTraversalDepth : uint8_t { otdSiblingsOnly, otdChildrenOnly, otdFullSubtree };

// What every item of one tree shares: the document's services and the set
// of dictionaries already wrapped.
struct TkvPDOutlineContext {
  TkvPDDocIntf* Doc = nullptr;
  TkvPDObjectStore* Store = nullptr;
  TkvPDPageTree* Tree = nullptr;
  TkvPDCatalog* Catalog = nullptr;
  std::unordered_set<const TkvPDBaseObject*> Seen;
};

class TkvPDBookmark : public TkvPDElement {
 public:
  // The root over the Outlines dictionary (not owned). Store makes new items
  // (nullptr: nothing can be added); Tree finds destination pages; Catalog
  // resolves named destinations (both may be nullptr).
  TkvPDBookmark(TkvPDDocIntf* ADoc, TkvPDObjectStore* AStore, TkvPDPageTree* ATree,
                TkvPDCatalog* ACatalog, TkvPDDictionary* AOutlines);
  ~TkvPDBookmark() override;

  TkvPDDictionary* GetDict() const { return static_cast<TkvPDDictionary*>(FBaseObject); }
  int32_t GetLevel() const { return FLevel; }
  int32_t GetBookmarkIndex() const { return FIndex; }
  bool IsSame(const TkvPDBookmark* B) const;

  std::u16string GetTitle();
  void SetTitle(const std::u16string& Value);
  // /Count as an integer, else the last value read (0 at first).
  int32_t GetCount();
  TkvPDOutlineFlag GetFlags();
  void SetFlags(const TkvPDOutlineFlag& Value);
  bool GetColor(TkvPDColorValue& Color);
  void SetColor(const TkvPDColorValue& Color);
  TkvPDAction* GetAction();
  // Replaces /A and removes /Dest; the item takes over AAction.
  void SetAction(std::unique_ptr<TkvPDAction> AAction);
  // Replaces /A and removes /Dest with a new action dictionary written from AAction, as
  // new items write theirs; the caller keeps AAction (the item reads its action anew).
  void WriteAction(TkvPDAction& AAction);
  // Removes /A; raises ExBadAction when it was present but no dictionary.
  void RemoveAction();
  TkvPDDestination* GetDestination();
  // Destinations of bookmarks are in the page's own coordinates, as files hold them (y up,
  // from the page's bottom): one read from the file and one given here alike.
  // Writes /Dest (rectangle as it is), removes /A; takes over ADestination.
  void SetDestination(std::unique_ptr<TkvPDDestination> ADestination);

  TkvPDBookmark* GetParent() const { return FParent; }
  TkvPDBookmark* GetFirstChild();
  TkvPDBookmark* GetLastChild();
  TkvPDBookmark* GetNext();
  TkvPDBookmark* GetPrev();
  TkvPDBookmark* GetChild(int32_t AIndex);
  int32_t GetChildCount();
  bool HasChildren() { return GetFirstChild() != nullptr; }
  // Depth-first search by title, letter case ignored.
  TkvPDBookmark* GetByTitle(const std::u16string& Name, TkvOutlineTraversalDepth MaxDepth);

  // New items (nullptr without a store, or for siblings of the root).
  // ADestination is written as it is (page coordinates, y up); the caller's
  // object is not changed. A go-to action's destination is written as the
  // action writer writes it (kvMakeActionDictionary with ConvertToPDF).
  TkvPDBookmark* AddNewChild(const std::u16string& Title, TkvPDDestination* ADestination,
                             const TkvPDOutlineFlag& Flags);
  TkvPDBookmark* AddNewChild(const std::u16string& Title, TkvPDAction* AAction,
                             const TkvPDOutlineFlag& Flags);
  TkvPDBookmark* AddNewNext(const std::u16string& Title, TkvPDDestination* ADestination,
                            const TkvPDOutlineFlag& Flags);
  TkvPDBookmark* AddNewNext(const std::u16string& Title, TkvPDAction* AAction,
                            const TkvPDOutlineFlag& Flags);
  TkvPDBookmark* AddNewPrev(const std::u16string& Title, TkvPDDestination* ADestination,
                            const TkvPDOutlineFlag& Flags);
  TkvPDBookmark* AddNewPrev(const std::u16string& Title, TkvPDAction* AAction,
                            const TkvPDOutlineFlag& Flags);
  // Unlinks an item; its dictionary stays in the document unlinked.
  bool DeleteChild(int32_t AIndex);
  bool DeleteNext();
  bool DeletePrev();
  // Links an unlinked item dictionary (with its subtree) as the last child;
  // used to move an item after DeleteChild. Returns its wrapper.
  TkvPDBookmark* AddChild(TkvPDDictionary* ItemDict);

 private:
  TkvPDBookmark(TkvPDOutlineContext* ACtx, TkvPDBookmark* AParent, TkvPDDictionary* ADict,
                int32_t AIndex);
  void LoadChildren();
  enum class Where { Child, Next, Prev };
  TkvPDBookmark* CreateItem(Where W, const std::u16string& Title, TkvPDDestination* ADest,
                            TkvPDAction* AAction, const TkvPDOutlineFlag& Flags);
  void Unlink(int32_t Index);
  void Reindex(size_t From);
  // Adds Delta visible items below this item and carries the change upwards
  // while the items are open.
  void AdjustCount(int32_t Delta);
  // What an item adds to the visible count of its parent: itself and, when
  // open, its visible descendants.
  int32_t VisibleWeight();
  void SetRef(TkvPDDictionary* D, const char* Key, const TkvPDDictionary* Target);

  std::unique_ptr<TkvPDOutlineContext> FOwnedCtx;
  TkvPDOutlineContext* FCtx;
  TkvPDBookmark* FParent = nullptr;
  std::unique_ptr<TkvPDAction> FAction;
  std::unique_ptr<TkvPDDestination> FDestination;
  int32_t FCount = 0;
  TkvPDColorValue FColor;
  std::u16string FTitle;
  bool FTitleRead = false;
  int32_t FLevel = 0;
  int32_t FIndex = 0;
  bool FChildrenLoaded = false;
  std::vector<std::unique_ptr<TkvPDBookmark>> FBookmarkList;
};

}  // namespace vellumo
