/*
 * Presents the outline dictionaries of a document as a tree of bookmark items and edits both in
 * step. The root item owns a context that all items share: the document, its object store, the
 * page tree, the catalog and the set of dictionaries that already have an item. Children are built
 * from the First and Next links on first use and then kept in a list in which each item knows its
 * index. An edit changes the links in the dictionaries first, then the list and its indices, and
 * last the Count entries up the tree. Creating an item needs an object store.
 */
#include "pdf/core/document/PDOutline.h"

#include <cwctype>

#include "pdf/core/document/PDCatalog.h"
#include "pdf/core/document/PDDocInfo.h"
#include "pdf/core/document/PDFileReference.h"
#include "pdf/core/document/PDObjectStore.h"
#include "pdf/core/document/PDPageTree.h"
#include "pdf/core/util/PDModelException.h"
#include "pdf/core/util/kvMethods.h"

namespace vellumo {

namespace {

// The depth a search may descend; deeper outlines are not followed.
constexpr int kMaxSearchDepth = 256;

TkvPDDictionary* DictOf(TkvPDBaseObject* O) {
  return O && O->IsDict() ? static_cast<TkvPDDictionary*>(O) : nullptr;
}

// Folds one UTF-16 unit at a time with the C library, so the result depends on the current locale
// and the halves of a surrogate pair are folded separately.
char16_t Fold(char16_t C) {
  return static_cast<char16_t>(std::towlower(static_cast<wint_t>(C)));
}

bool SameText(const std::u16string& A, const std::u16string& B) {
  // Folding maps one unit to one unit, so texts of different length can never match.
  if (A.size() != B.size()) return false;
  for (size_t I = 0; I < A.size(); ++I)
    if (Fold(A[I]) != Fold(B[I])) return false;
  return true;
}

}  // namespace

TkvPDBookmark::TkvPDBookmark(TkvPDDocIntf* ADoc, TkvPDObjectStore* AStore, TkvPDPageTree* ATree,
                             TkvPDCatalog* ACatalog, TkvPDDictionary* AOutlines)
    : TkvPDElement(AOutlines, ADoc, nullptr), FOwnedCtx(std::make_unique<TkvPDOutlineContext>()) {
  FCtx = FOwnedCtx.get();
  FCtx->Doc = ADoc;
  FCtx->Store = AStore;
  FCtx->Tree = ATree;
  FCtx->Catalog = ACatalog;
  // The root is marked too, so that a First or Next link leading back to it ends the chain in
  // LoadChildren.
  if (AOutlines) FCtx->Seen.insert(AOutlines);
}

TkvPDBookmark::TkvPDBookmark(TkvPDOutlineContext* ACtx, TkvPDBookmark* AParent,
                             TkvPDDictionary* ADict, int32_t AIndex)
    : TkvPDElement(ADict, ACtx->Doc, AParent), FCtx(ACtx), FParent(AParent),
      FLevel(AParent ? AParent->FLevel + 1 : 0), FIndex(AIndex) {
  // The mark lasts as long as the item and keeps a second item from being made for the same
  // dictionary.
  FCtx->Seen.insert(ADict);
}

TkvPDBookmark::~TkvPDBookmark() {
  // The children go first, while the context still exists: their destructors take their marks out
  // of Seen, and for the root that context is a member of this very object.
  FBookmarkList.clear();
  // With the mark gone, a dictionary whose item was deleted can be linked in again through
  // AddChild.
  if (FParent && FBaseObject) FCtx->Seen.erase(FBaseObject);
}

// Compares object and generation numbers, not pointers, so two separate items for the same
// indirect object are the same.
bool TkvPDBookmark::IsSame(const TkvPDBookmark* B) const {
  return B && FBaseObject && B->FBaseObject &&
         FBaseObject->GetObjNumber() == B->FBaseObject->GetObjNumber() &&
         FBaseObject->GetGenNumber() == B->FBaseObject->GetGenNumber();
}

std::u16string TkvPDBookmark::GetTitle() {
  if (!FTitleRead && GetDict()) {
    bool Found = false;
    std::string Bytes = kvStringEntry(GetDict(), "Title", &Found);
    if (Found) {
      FTitle = kvDecodeTextString(Bytes);
      // Set only when a title was found; while the entry is missing, each call looks for it again.
      FTitleRead = true;
    }
  }
  return FTitle;
}

void TkvPDBookmark::SetTitle(const std::u16string& Value) {
  if (auto* D = GetDict())
    kvSetEntry(D, "Title", std::make_unique<TkvPDString>(WideToUTF16BEHex(Value), true));
  // The field takes the text as given, so GetTitle need not decode the hex string just written.
  FTitle = Value;
  FTitleRead = true;
}

int32_t TkvPDBookmark::GetCount() {
  if (auto* D = GetDict()) {
    TkvPDBaseObject* C = D->LookUp("Count");
    // Positive for an open item, negative for a closed one. Without an integer entry the last
    // known value stays, which is why AdjustCount resets FCount when it removes the entry.
    if (C && C->IsInteger()) FCount = static_cast<int32_t>(static_cast<TkvPDInteger*>(C)->GetValue());
  }
  return FCount;
}

TkvPDOutlineFlag TkvPDBookmark::GetFlags() {
  TkvPDOutlineFlag R;
  if (auto* D = GetDict()) {
    TkvPDBaseObject* F = D->LookUp("F");
    if (F && F->IsInteger()) {
      const int64_t V = static_cast<TkvPDInteger*>(F)->GetValue();
      // Bit 1 is italic and bit 2 bold, so an F of 3 gives both.
      R.Italic = (V & 1) != 0;
      R.Bold = (V & 2) != 0;
    }
  }
  return R;
}

void TkvPDBookmark::SetFlags(const TkvPDOutlineFlag& Value) {
  if (auto* D = GetDict())
    kvSetEntry(D, "F", std::make_unique<TkvPDInteger>((Value.Italic ? 1 : 0) + (Value.Bold ? 2 : 0)));
}

// Returns false, with the last colour held by the item, when there is no C array. A short array
// changes only the components it has: with two entries, Value[0] and Value[1] are replaced and the
// others stay.
bool TkvPDBookmark::GetColor(TkvPDColorValue& Color) {
  auto* D = GetDict();
  TkvPDBaseObject* C = D ? D->LookUp("C") : nullptr;
  if (!C || !C->IsArray()) {
    Color = FColor;
    return false;
  }
  auto* A = static_cast<TkvPDArray*>(C);
  // The record holds four values; further entries are ignored.
  for (int32_t I = 0; I < A->GetLength() && I < 4; ++I) FColor.Value[I] = kvNumberOf(A->Get(I));
  if (A->GetLength() > 0) FColor.ColorSpace = DeviceRGB;
  Color = FColor;
  return true;
}

void TkvPDBookmark::SetColor(const TkvPDColorValue& Color) {
  if (auto* D = GetDict()) {
    auto A = std::make_unique<TkvPDArray>(FCtx->Doc);
    for (int I = 0; I < 3; ++I) A->Add(std::make_unique<TkvPDReal>(Color.Value[I]));
    kvSetEntry(D, "C", std::move(A));
  }
  FColor = Color;
}

TkvPDAction* TkvPDBookmark::GetAction() {
  // The action is made once and kept. If none results, the next call tries again.
  if (!FAction)
    if (auto* D = GetDict())
      FAction = TkvPDAction::MakeAction(FCtx->Doc, FCtx->Tree, this, D->LookUp("A"));
  return FAction.get();
}

// Takes ownership of AAction; null just clears the item's target. Without a store the action is
// kept in memory but no A entry is written.
void TkvPDBookmark::SetAction(std::unique_ptr<TkvPDAction> AAction) {
  FAction = std::move(AAction);
  // GetDestination returns its cached object before it looks at the dictionary, so the cache must
  // be dropped together with the Dest entry.
  FDestination.reset();
  auto* D = GetDict();
  if (!D) return;
  D->Remove("A");
  D->Remove("Dest");
  if (FAction && FCtx->Store) {
    const uint32_t N = kvMakeActionDictionary(*FAction, FCtx->Doc, FCtx->Store, true);
    D->Add("A", std::make_unique<TkvPDIndirectRef>(N, 0));
  }
}

// Writes an action that stays the caller's. The cached one is dropped, so the next GetAction
// builds a new object from the entry written here.
void TkvPDBookmark::WriteAction(TkvPDAction& AAction) {
  auto* D = GetDict();
  if (!D) return;
  FAction.reset();
  FDestination.reset();
  D->Remove("A");
  D->Remove("Dest");
  if (FCtx->Store) {
    const uint32_t N = kvMakeActionDictionary(AAction, FCtx->Doc, FCtx->Store, true);
    D->Add("A", std::make_unique<TkvPDIndirectRef>(N, 0));
  }
}

void TkvPDBookmark::RemoveAction() {
  auto* D = GetDict();
  if (!D) return;
  TkvPDBaseObject* A = D->LookUp("A");
  // The kind of entry is checked before the removal but reported after it, so the entry and the
  // cached action are gone even when this throws.
  const bool Bad = A && !A->IsDict();
  D->Remove("A");
  FAction.reset();
  if (Bad) throw ExBadAction();
}

// Resolves the Dest entry on first use and caches the result: an array directly, a name or a
// string through the catalog's named destinations. A failed lookup is not cached and is repeated
// on the next call.
TkvPDDestination* TkvPDBookmark::GetDestination() {
  if (FDestination) return FDestination.get();
  auto* D = GetDict();
  TkvPDBaseObject* V = D ? D->LookUp("Dest") : nullptr;
  if (!V) return nullptr;
  // A named destination: a string (the Names tree) or, in older files, a
  // name (the catalog's Dests dictionary). The catalog lists both.
  auto Named = [this](const std::string& Name) {
    if (!FCtx->Catalog) return;
    for (const auto& ND : FCtx->Catalog->GetNamedDestinations()) {
      if (ND.Name != Name) continue;
      TkvPDBaseObject* Arr = ND.Dest;
      // A named destination may be a dictionary holding the array under /D.
      if (Arr && Arr->IsDict()) Arr = static_cast<TkvPDDictionary*>(Arr)->LookUp("D");
      if (Arr && Arr->IsArray())
        FDestination = std::make_unique<TkvPDDestination>(FCtx->Doc, FCtx->Tree, this, Arr);
      // The first destination with the name decides, even if it holds no array.
      break;
    }
  };
  if (V->IsArray()) {
    FDestination = std::make_unique<TkvPDDestination>(FCtx->Doc, FCtx->Tree, this, V);
  } else if (V->IsName()) {
    Named(static_cast<TkvPDName*>(V)->GetValue());
    if (!FDestination) {
      // No such named destination: the name may still say how to fit the view.
      FDestination = std::make_unique<TkvPDDestination>();
      FDestination->SetDisplayOptions(kvFitOption(static_cast<TkvPDName*>(V)->GetValue()));
      FDestination->SetRectValues(0, 0, 0, 0);
    }
  } else if (V->IsString()) {
    // Read through kvStringEntry so that a hex string is decoded before the names are compared. A
    // string that matches nothing gives nullptr; it has no fallback like the one for names.
    Named(kvStringEntry(D, "Dest"));
  }
  return FDestination.get();
}

// Takes ownership of ADestination. Null only drops the two cached objects and leaves the
// dictionary as it is, so a later GetDestination reads the old Dest entry again.
void TkvPDBookmark::SetDestination(std::unique_ptr<TkvPDDestination> ADestination) {
  FDestination = std::move(ADestination);
  FAction.reset();
  auto* D = GetDict();
  if (!D || !FDestination) return;
  TkvPDPage* P = FDestination->GetPage();
  kvSetEntry(D, "Dest",
             kvMakeDestArray(*FDestination, P ? P->GetDict()->GetObjNumber() : 0, 0.0, true, -1,
                             FCtx->Doc));
  // An item leads to its target through either Dest or A, so writing the one removes the other.
  D->Remove("A");
}

void TkvPDBookmark::LoadChildren() {
  if (FChildrenLoaded) return;
  // Set before the dictionary is checked, so the links are followed at most once per item.
  FChildrenLoaded = true;
  auto* D = GetDict();
  if (!D) return;
  // Siblings in /Next order; a dictionary already in the tree ends the chain.
  TkvPDDictionary* C = DictOf(D->LookUp("First"));
  // The constructor marks C in Seen, which ends looping chains: if First is X, X's Next is Y and
  // Y's Next is X again, two items are made and the walk stops at the second X.
  while (C && !FCtx->Seen.count(C)) {
    FBookmarkList.push_back(std::unique_ptr<TkvPDBookmark>(
        new TkvPDBookmark(FCtx, this, C, static_cast<int32_t>(FBookmarkList.size()))));
    C = DictOf(C->LookUp("Next"));
  }
}

TkvPDBookmark* TkvPDBookmark::GetFirstChild() {
  LoadChildren();
  return FBookmarkList.empty() ? nullptr : FBookmarkList.front().get();
}

TkvPDBookmark* TkvPDBookmark::GetLastChild() {
  LoadChildren();
  return FBookmarkList.empty() ? nullptr : FBookmarkList.back().get();
}

TkvPDBookmark* TkvPDBookmark::GetChild(int32_t AIndex) {
  LoadChildren();
  // GetNext and GetPrev rely on this check: the first item asks for index -1, the last for one
  // past the end, and both get nullptr.
  if (AIndex < 0 || AIndex >= static_cast<int32_t>(FBookmarkList.size())) return nullptr;
  return FBookmarkList[AIndex].get();
}

int32_t TkvPDBookmark::GetChildCount() {
  LoadChildren();
  return static_cast<int32_t>(FBookmarkList.size());
}

// Siblings are found by index in the parent's list, so FIndex has to be renumbered after each
// insertion or removal. The root has no parent and thus no siblings.
TkvPDBookmark* TkvPDBookmark::GetNext() { return FParent ? FParent->GetChild(FIndex + 1) : nullptr; }

TkvPDBookmark* TkvPDBookmark::GetPrev() { return FParent ? FParent->GetChild(FIndex - 1) : nullptr; }

// Returns the first item whose title matches regardless of case, or nullptr. The search takes in
// this item and the siblings after it, not those before it; MaxDepth says how far it goes below
// them.
TkvPDBookmark* TkvPDBookmark::GetByTitle(const std::u16string& Name,
                                         TkvOutlineTraversalDepth MaxDepth) {
  // Depth-first, iterative: an explicit stack of items still to visit.
  std::vector<TkvPDBookmark*> Stack{this};
  const int32_t StartLevel = FLevel;
  while (!Stack.empty()) {
    TkvPDBookmark* B = Stack.back();
    Stack.pop_back();
    if (SameText(B->GetTitle(), Name)) return B;
    // The sibling is pushed before the child so that the child is popped first. With A holding A1
    // and followed by B, the order is A, A1, B.
    if (TkvPDBookmark* N = B->GetNext()) Stack.push_back(N);
    // For otdChildrenOnly just the items on the starting level are opened, so their children are
    // compared but not their grandchildren. With a value that is neither of the two named here,
    // nothing is opened.
    const bool Descend = MaxDepth == otdFullSubtree
                             ? B->FLevel - StartLevel < kMaxSearchDepth
                             : MaxDepth == otdChildrenOnly && B->FLevel <= StartLevel;
    if (Descend)
      if (TkvPDBookmark* C = B->GetFirstChild()) Stack.push_back(C);
  }
  return nullptr;
}

void TkvPDBookmark::SetRef(TkvPDDictionary* D, const char* Key, const TkvPDDictionary* Target) {
  // The reference is made from the object number with generation 0, so Target must be an indirect
  // object; AddChild refuses direct dictionaries for this reason.
  kvSetEntry(D, Key, std::make_unique<TkvPDIndirectRef>(Target->GetObjNumber(), 0));
}

// The number of lines the item adds to an open parent: itself plus its visible descendants. A
// Count of 3 gives 4; a Count of -3, a closed item, gives 1.
int32_t TkvPDBookmark::VisibleWeight() {
  const int32_t C = GetCount();
  return 1 + (C > 0 ? C : 0);
}

// Called on the item whose children changed, with the change in visible lines. It climbs through
// open items to the root: with Counts of 2 here and 5 in the root, a Delta of 1 gives 3 and 6. The
// first closed item ends the climb.
void TkvPDBookmark::AdjustCount(int32_t Delta) {
  TkvPDBookmark* B = this;
  int Guard = 0;
  while (B && Delta != 0 && Guard++ < kMaxSearchDepth) {
    auto* D = B->GetDict();
    if (!D) return;
    const int32_t C = B->GetCount();
    if (!B->FParent) {
      // The root counts every visible item.
      kvSetEntry(D, "Count", std::make_unique<TkvPDInteger>(C + Delta));
      return;
    }
    if (C > 0) {
      kvSetEntry(D, "Count", std::make_unique<TkvPDInteger>(C + Delta));
      B = B->FParent;
    } else {
      // A closed item: its negative count grows or shrinks; nothing above changes.
      const int32_t NewC = C - Delta;
      if (NewC == 0) D->Remove("Count");
      else kvSetEntry(D, "Count", std::make_unique<TkvPDInteger>(NewC));
      // Once the entry is removed, GetCount falls back on FCount, which must not keep the old
      // number.
      B->FCount = NewC;
      return;
    }
  }
}

// Renumbers from From on; the items before it have not moved.
void TkvPDBookmark::Reindex(size_t From) {
  for (size_t I = From; I < FBookmarkList.size(); ++I)
    FBookmarkList[I]->FIndex = static_cast<int32_t>(I);
}

// Makes a new outline item as the last child of this one, or right after or before it, and returns
// it; the parent's list owns it. Returns nullptr without a store or a dictionary, and for Next and
// Prev on the root, which has no parent. ADest and AAction stay the caller's.
TkvPDBookmark* TkvPDBookmark::CreateItem(Where W, const std::u16string& Title,
                                         TkvPDDestination* ADest, TkvPDAction* AAction,
                                         const TkvPDOutlineFlag& Flags) {
  TkvPDBookmark* Parent = W == Where::Child ? this : FParent;
  if (!FCtx->Store || !Parent || !Parent->GetDict() || !GetDict()) return nullptr;
  // The list must be complete before the new links are written; loaded afterwards, it would
  // already include the new dictionary, and the insertion below would add it a second time.
  Parent->LoadChildren();
  const uint32_t N = FCtx->Store->NewObjectNumber();
  auto Owned = std::make_unique<TkvPDDictionary>(N, 0, FCtx->Doc);
  TkvPDDictionary* New = Owned.get();
  New->SetIsChanged(true);
  // The store now owns the dictionary; New stays usable because moving the pointer does not move
  // the object.
  FCtx->Store->AddToCollection(std::move(Owned));
  TkvPDDictionary* PD = Parent->GetDict();
  New->Add("Parent", std::make_unique<TkvPDIndirectRef>(PD->GetObjNumber(), 0));
  New->Add("Title", std::make_unique<TkvPDString>(WideToUTF16BEHex(Title), true));
  size_t Pos = 0;
  if (W == Where::Child) {
    Pos = Parent->FBookmarkList.size();
    if (TkvPDBookmark* Last = GetLastChild()) {
      SetRef(New, "Prev", Last->GetDict());
      SetRef(Last->GetDict(), "Next", New);
    } else {
      SetRef(PD, "First", New);
    }
    SetRef(PD, "Last", New);
  } else if (W == Where::Next) {
    // The new item takes the slot after this one: next to an item at index 0 it gets index 1, and
    // the old index 1 becomes 2.
    Pos = FIndex + 1;
    if (TkvPDBookmark* Nx = GetNext()) {
      SetRef(Nx->GetDict(), "Prev", New);
      SetRef(New, "Next", Nx->GetDict());
    } else {
      SetRef(PD, "Last", New);
    }
    SetRef(New, "Prev", GetDict());
    SetRef(GetDict(), "Next", New);
  } else {
    // The new item takes this item's own slot, and Reindex later moves this one up by one.
    Pos = FIndex;
    if (TkvPDBookmark* Pv = GetPrev()) {
      SetRef(Pv->GetDict(), "Next", New);
      SetRef(New, "Prev", Pv->GetDict());
    } else {
      SetRef(PD, "First", New);
    }
    SetRef(New, "Next", GetDict());
    SetRef(GetDict(), "Prev", New);
  }
  TkvPDColorValue Col;
  // Called for its effect on FColor, which it refreshes from this item's C entry. The new item
  // thus gets the colour of the item it was created from.
  GetColor(Col);
  auto C = std::make_unique<TkvPDArray>(FCtx->Doc);
  for (int I = 0; I < 3; ++I) C->Add(std::make_unique<TkvPDReal>(FColor.Value[I]));
  New->Add("C", std::move(C));
  New->Add("F", std::make_unique<TkvPDInteger>((Flags.Italic ? 1 : 0) + (Flags.Bold ? 2 : 0)));
  // A destination comes before an action, and one with the display option None is not written.
  if (ADest && ADest->GetDisplayOptions() != TkvPageDisplayOptions::None) {
    TkvPDPage* P = ADest->GetPage();
    New->Add("Dest", kvMakeDestArray(*ADest, P ? P->GetDict()->GetObjNumber() : 0, 0.0, true,
                                     -1, FCtx->Doc));
  } else if (AAction) {
    const uint32_t A = kvMakeActionDictionary(*AAction, FCtx->Doc, FCtx->Store, true);
    New->Add("A", std::make_unique<TkvPDIndirectRef>(A, 0));
  }
  auto Item = std::unique_ptr<TkvPDBookmark>(
      new TkvPDBookmark(FCtx, Parent, New, static_cast<int32_t>(Pos)));
  TkvPDBookmark* R = Item.get();
  Parent->FBookmarkList.insert(Parent->FBookmarkList.begin() + Pos, std::move(Item));
  Parent->Reindex(Pos);
  // A new item has no children, so it adds exactly one line.
  Parent->AdjustCount(1);
  return R;
}

// A null destination gives an item without a target. A literal nullptr fits this overload and the
// action one alike, so the caller has to give the pointer a type.
TkvPDBookmark* TkvPDBookmark::AddNewChild(const std::u16string& Title,
                                          TkvPDDestination* ADestination,
                                          const TkvPDOutlineFlag& Flags) {
  return CreateItem(Where::Child, Title, ADestination, nullptr, Flags);
}
TkvPDBookmark* TkvPDBookmark::AddNewChild(const std::u16string& Title, TkvPDAction* AAction,
                                          const TkvPDOutlineFlag& Flags) {
  return CreateItem(Where::Child, Title, nullptr, AAction, Flags);
}
TkvPDBookmark* TkvPDBookmark::AddNewNext(const std::u16string& Title,
                                         TkvPDDestination* ADestination,
                                         const TkvPDOutlineFlag& Flags) {
  return CreateItem(Where::Next, Title, ADestination, nullptr, Flags);
}
TkvPDBookmark* TkvPDBookmark::AddNewPrev(const std::u16string& Title,
                                         TkvPDDestination* ADestination,
                                         const TkvPDOutlineFlag& Flags) {
  return CreateItem(Where::Prev, Title, ADestination, nullptr, Flags);
}
TkvPDBookmark* TkvPDBookmark::AddNewNext(const std::u16string& Title, TkvPDAction* AAction,
                                         const TkvPDOutlineFlag& Flags) {
  return CreateItem(Where::Next, Title, nullptr, AAction, Flags);
}
TkvPDBookmark* TkvPDBookmark::AddNewPrev(const std::u16string& Title, TkvPDAction* AAction,
                                         const TkvPDOutlineFlag& Flags) {
  return CreateItem(Where::Prev, Title, nullptr, AAction, Flags);
}

// Called on the parent with an index the caller has checked. Closes the gap in the sibling links,
// or moves First or Last when the item stood at an end, then destroys the item object and those
// below it; pointers to them are invalid afterwards.
void TkvPDBookmark::Unlink(int32_t Index) {
  TkvPDBookmark* Item = FBookmarkList[Index].get();
  TkvPDDictionary* PD = GetDict();
  TkvPDBookmark* Prev = Index > 0 ? FBookmarkList[Index - 1].get() : nullptr;
  TkvPDBookmark* Next =
      Index + 1 < static_cast<int32_t>(FBookmarkList.size()) ? FBookmarkList[Index + 1].get() : nullptr;
  if (Prev && Next) {
    SetRef(Prev->GetDict(), "Next", Next->GetDict());
    SetRef(Next->GetDict(), "Prev", Prev->GetDict());
  } else if (Prev) {
    Prev->GetDict()->Remove("Next");
    SetRef(PD, "Last", Prev->GetDict());
  } else if (Next) {
    Next->GetDict()->Remove("Prev");
    SetRef(PD, "First", Next->GetDict());
  } else {
    PD->Remove("First");
    PD->Remove("Last");
  }
  // Taken now because the erase below destroys Item. Removing an item with Count 2 from an open
  // parent with Count 5 leaves 5 - 3 = 2.
  const int32_t Weight = Item->VisibleWeight();
  // The unlinked dictionary keeps no links into the tree.
  Item->GetDict()->Remove("Next");
  Item->GetDict()->Remove("Prev");
  FBookmarkList.erase(FBookmarkList.begin() + Index);
  Reindex(Index);
  AdjustCount(-Weight);
}

bool TkvPDBookmark::DeleteChild(int32_t AIndex) {
  // GetChild both loads the list and checks the range, neither of which Unlink does.
  if (!GetChild(AIndex) || !GetDict()) return false;
  Unlink(AIndex);
  return true;
}

bool TkvPDBookmark::DeleteNext() {
  if (!FParent || !GetNext()) return false;
  FParent->Unlink(FIndex + 1);
  return true;
}

bool TkvPDBookmark::DeletePrev() {
  if (!FParent || FIndex == 0 || !GetPrev()) return false;
  // This item moves down one place, and the Reindex in Unlink lowers its FIndex to match.
  FParent->Unlink(FIndex - 1);
  return true;
}

// Links an existing dictionary in as the last child, along with whatever hangs below it. Returns
// nullptr if the dictionary is direct or already has an item in this tree.
TkvPDBookmark* TkvPDBookmark::AddChild(TkvPDDictionary* ItemDict) {
  auto* PD = GetDict();
  if (!PD || !ItemDict || ItemDict->IsDirect() || FCtx->Seen.count(ItemDict)) return nullptr;
  // Refuse an ancestor of this item: linking it here would make a loop.
  for (TkvPDBookmark* A = this; A; A = A->FParent)
    if (A->GetDict() == ItemDict) return nullptr;
  // Loaded before linking for the same reason as in CreateItem: the chain must not yet contain
  // ItemDict.
  LoadChildren();
  // Its old sibling links would otherwise carry the chain on into the place it came from.
  ItemDict->Remove("Next");
  ItemDict->Remove("Prev");
  if (TkvPDBookmark* Last = GetLastChild()) {
    SetRef(Last->GetDict(), "Next", ItemDict);
    SetRef(ItemDict, "Prev", Last->GetDict());
  } else {
    SetRef(PD, "First", ItemDict);
  }
  SetRef(PD, "Last", ItemDict);
  SetRef(ItemDict, "Parent", PD);
  const auto Pos = static_cast<int32_t>(FBookmarkList.size());
  FBookmarkList.push_back(
      std::unique_ptr<TkvPDBookmark>(new TkvPDBookmark(FCtx, this, ItemDict, Pos)));
  TkvPDBookmark* R = FBookmarkList.back().get();
  // An open subtree counts in full: an item with Count 4 adds 5 lines.
  AdjustCount(R->VisibleWeight());
  return R;
}

}  // namespace vellumo
