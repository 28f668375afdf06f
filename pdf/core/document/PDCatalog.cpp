/*
 * Works on the document's Root dictionary: parts such as the page tree, outline root and metadata
 * are built at first request and kept, while setters change the dictionary and mark it as changed.
 * Name trees are read by one shared walker, which feeds both the destination list and the pairs
 * needed to rewrite a tree. New tree destinations and embedded files wait in pending lists, with
 * their names reserved in sets at once, and are merged into their trees later. Update has to run
 * before a save, because it flushes those lists and then lets the page tree and form write
 * themselves back. Changing destinations drops the cached list and its index by page together.
 */
#include "pdf/core/document/PDCatalog.h"

#include <algorithm>
#include <unordered_set>

#include "pdf/core/document/PDDocInfo.h"
#include "pdf/core/document/PDObjectStore.h"
#include "pdf/core/document/PDOutline.h"
#include "pdf/core/objects/PDArray.h"
#include "pdf/core/objects/PDDocIntf.h"
#include "pdf/core/streams/MemoryStream.h"
#include "pdf/core/streams/PDStream.h"
#include "pdf/core/util/PDBaseExceptions.h"
#include "pdf/page/forms/PDAcroForm.h"

namespace vellumo {

namespace {

// The position of a name is its TkvPDLayoutMode value, so both must stay in the same order:
// lmOneColumn is 2 and picks "OneColumn". The empty first entry stands for lmNone.
constexpr const char* kLayoutNames[] = {"",
                                        "SinglePage",
                                        "OneColumn",
                                        "TwoColumnLeft",
                                        "TwoColumnRight",
                                        "TwoPageLeft",
                                        "TwoPageRight"};
// Indexed by TkvPDPageMode in the same way. The names differ in places from the enumerators:
// pmUseBookmarks is 3 and is written as "UseOutlines".
constexpr const char* kModeNames[] = {"",           "UseNone", "UseThumbs",     "UseOutlines",
                                      "FullScreen", "UseOC",   "UseAttachments"};
// Keys of the AA dictionary, indexed by TkvDocActionTrigger: atAfterDocSave is 2 and gives "DS".
// The last entry belongs to atBeforeDocOpen, which AddAction and RemoveAction both handle before
// they index this table.
constexpr const char* kTriggerKeys[] = {"WC", "WS", "DS", "WP", "DP", ""};
// Name trees deeper than this are damaged or hostile.
constexpr size_t kMaxNameTreeNodes = 1u << 20;

// Calls Leaf with the Names array of every node of the name tree below Top:
// kids first, then the node's own pairs, depth first in order. Every node is
// taken once, so looping Kids end, and at most kMaxNameTreeNodes are taken.
template <typename TLeaf>
void ForEachNameTreeLeaf(TkvPDDictionary* Top, TLeaf&& Leaf) {
  // Top is entered from the start, so a Kids entry that leads back to the root is not walked
  // again.
  std::unordered_set<const TkvPDBaseObject*> Seen{Top};
  struct TFrame {
    TkvPDDictionary* Node;
    int32_t Kid;
  };
  // An explicit stack replaces recursion, so a deeply nested tree cannot exhaust the call stack.
  // Kid in each frame is the index of the next child to take.
  std::vector<TFrame> Stack{{Top, 0}};
  while (!Stack.empty() && Seen.size() < kMaxNameTreeNodes) {
    TFrame& F = Stack.back();
    // Node is copied out of the frame because Leaf runs after pop_back, when F no longer refers to
    // a live element.
    TkvPDDictionary* Node = F.Node;
    TkvPDBaseObject* K = Node->LookUp("Kids");
    auto* Kids = K && K->IsArray() ? static_cast<TkvPDArray*>(K) : nullptr;
    if (Kids && F.Kid < Kids->GetLength()) {
      // Kid is advanced before the push: push_back may move the frames in memory and leave F
      // dangling.
      TkvPDBaseObject* Kid = Kids->Get(F.Kid++);
      if (Kid && Kid->IsDict() && Seen.insert(Kid).second)
        Stack.push_back({static_cast<TkvPDDictionary*>(Kid), 0});
      // Back to the top of the loop: a child just pushed is walked first, and a null, repeated or
      // non-dictionary child is simply passed over.
      continue;
    }
    Stack.pop_back();
    TkvPDBaseObject* N = Node->LookUp("Names");
    if (N && N->IsArray()) Leaf(static_cast<TkvPDArray*>(N));
  }
}

// A name tree key as bytes, whether written as a literal or a hex string.
std::string NameTreeKey(TkvPDString* Key) {
  // Both spellings must give the same bytes, or one name would count as two: <4142> and (AB) both
  // become "AB".
  return Key->IsHexString() ? kvHexToBytes(Key->GetString()) : Key->GetString();
}

// Turns a name object into its position in Names, which callers cast to the matching enum. N is
// deduced from the array, so the search always covers the whole table.
template <size_t N>
int NameIndex(TkvPDBaseObject* O, const char* const (&Names)[N]) {
  // 0 is the "none" value of both enums; a missing entry, one that is not a name and an unknown
  // name all end there.
  if (!O || !O->IsName()) return 0;
  const std::string& V = static_cast<TkvPDName*>(O)->GetValue();
  // Starts at 1 to leave out the empty placeholder. For example, "TwoColumnLeft" is found at 3,
  // which is lmTwoColumnLeft.
  for (size_t I = 1; I < N; ++I)
    if (V == Names[I]) return static_cast<int>(I);
  return 0;
}

}  // namespace

TkvPDCatalog::TkvPDCatalog(TkvPDDocIntf* AParentDoc, TkvPDObjectStore* AStore,
                           TkvPDElement* AParentElement, TkvPDBaseObject* ABaseObject)
    : TkvPDElement(ABaseObject, AParentDoc, AParentElement), FStore(AStore) {}

// Defined here because the header only forward-declares the bookmark and form classes, and
// unique_ptr needs their complete types to delete them.
TkvPDCatalog::~TkvPDCatalog() = default;

// Gives 0 when there is no object store, so a caller that is about to create an object has to
// check FStore first.
uint32_t TkvPDCatalog::NewNumber() { return FStore ? FStore->NewObjectNumber() : 0; }

TkvPDPageTree* TkvPDCatalog::GetPageTree() {
  if (!FPageTree) {
    TkvPDDictionary* Root = GetRoot();
    TkvPDBaseObject* Pages = Root ? Root->LookUp("Pages") : nullptr;
    // A catalog whose Pages names a page (not the root of the tree): the root
    // is found through the Parent entries, and the catalog names it again.
    if (Pages && Pages->IsDict() && static_cast<TkvPDDictionary*>(Pages)->IsDict("Page") &&
        !static_cast<TkvPDDictionary*>(Pages)->LookupRefObj("Kids")) {
      TkvPDBaseObject* Top = nullptr;
      // Begins with the page itself, so Parent entries that form a loop end the climb at the first
      // repeated node. With page 7, parent 5 and grandparent 2, Top ends as object 2.
      std::unordered_set<const TkvPDBaseObject*> Seen{Pages};
      for (TkvPDBaseObject* P = static_cast<TkvPDDictionary*>(Pages)->LookUp("Parent");
           P && P->IsDict() && Seen.insert(P).second;
           P = static_cast<TkvPDDictionary*>(P)->LookUp("Parent"))
        Top = P;
      // Only an indirect object has a number to refer to. When the top node is direct, or no
      // Parent was found, the Pages entry stays as it is.
      if (Top && !Top->IsDirect()) {
        Root->SetKeyValue(
            "Pages", std::make_unique<TkvPDIndirectRef>(Top->GetObjNumber(), Top->GetGenNumber()));
        Root->SetIsChanged(true);
        Pages = Top;
      }
    }
    // The tree is made even when Pages is null, so callers get an object in every case.
    FPageTree = std::make_unique<TkvPDPageTree>(FParentDoc, FStore, this, Pages);
  }
  return FPageTree.get();
}

TkvPDLayoutMode TkvPDCatalog::GetPageLayout() {
  // lmNone also means "not read yet". A catalog without a known layout is therefore looked up
  // again at each call, while a layout once found is served from the field.
  if (FPageLayout == lmNone) {
    if (TkvPDDictionary* Root = GetRoot())
      FPageLayout =
          static_cast<TkvPDLayoutMode>(NameIndex(Root->LookUp("PageLayout"), kLayoutNames));
  }
  return FPageLayout;
}

void TkvPDCatalog::SetPageLayout(TkvPDLayoutMode Value) {
  TkvPDDictionary* Root = GetRoot();
  // The upper bound keeps the index inside kLayoutNames. When the value is refused, the cached
  // layout and the dictionary both keep their old state.
  if (!Root || Value > lmTwoPageRight) return;
  FPageLayout = Value;
  Root->SetKeyValue("PageLayout", std::make_unique<TkvPDName>(kLayoutNames[Value]));
  Root->SetIsChanged(true);
}

TkvPDPageMode TkvPDCatalog::GetPageMode() {
  if (FPageMode == pmNone) {
    if (TkvPDDictionary* Root = GetRoot())
      FPageMode = static_cast<TkvPDPageMode>(NameIndex(Root->LookUp("PageMode"), kModeNames));
  }
  return FPageMode;
}

void TkvPDCatalog::SetPageMode(TkvPDPageMode Value) {
  TkvPDDictionary* Root = GetRoot();
  // Same guard as in SetPageLayout, here for kModeNames.
  if (!Root || Value > pmAttachmentsVisible) return;
  FPageMode = Value;
  Root->SetKeyValue("PageMode", std::make_unique<TkvPDName>(kModeNames[Value]));
  Root->SetIsChanged(true);
}

// A null result means there is no Metadata stream, while an unreadable one gives an empty stream.
// That empty stream is cached too, so the read is not tried again. The pointer stays valid until
// SetXMPMetadata replaces the packet or the catalog goes.
TMemoryStream* TkvPDCatalog::GetMetadata() {
  if (FMetadata) return FMetadata.get();
  TkvPDDictionary* Root = GetRoot();
  TkvPDBaseObject* M = Root ? Root->LookUp("Metadata") : nullptr;
  if (!M || !M->IsStream()) return nullptr;
  // The whole decoded data counts: a Length that disagrees with the data (or
  // that counts encoded bytes) must not cut the packet short.
  std::string Data;
  try {
    Data = static_cast<TkvPDStream*>(M)->ReadAll();
  } catch (const Exception&) {
    // what was read stays out: an unreadable stream gives empty metadata
  }
  FMetadata = std::make_unique<TMemoryStream>(std::vector<uint8_t>(Data.begin(), Data.end()));
  return FMetadata.get();
}

void TkvPDCatalog::SetXMPMetadata(const std::string& Metadata) {
  TkvPDDictionary* Root = GetRoot();
  if (!Root || !FStore) return;
  // One number serves both the stream and the reference below. PDF streams have to be indirect
  // objects, so the stream goes into the store and Root holds only a reference to it.
  const uint32_t N = NewNumber();
  auto D = std::make_unique<TkvPDDictionary>(FParentDoc);
  D->Add("Type", std::make_unique<TkvPDName>("Metadata"));
  D->Add("Subtype", std::make_unique<TkvPDName>("XML"));
  D->Add("Length", std::make_unique<TkvPDInteger>(static_cast<int32_t>(Metadata.size())));
  auto* Mem = new TMemoryStream(std::vector<uint8_t>(Metadata.begin(), Metadata.end()));
  auto* Data = new TkvMemoryStream(Mem, 0, 0, false, true);
  auto S = std::make_unique<TkvPDStream>(Data, std::move(D), N, 0);
  S->SetIsChanged(true);
  FStore->AddToCollection(std::move(S));
  Root->SetKeyValue("Metadata", std::make_unique<TkvPDIndirectRef>(N, 0));
  Root->SetIsChanged(true);
  // The packet read before is stale now: the next read gives the new one.
  FMetadata.reset();
}

void TkvPDCatalog::AddAction(const TkvPDDictionary* AAction, TkvDocActionTrigger ATriggerType) {
  if (!AAction) return;
  TkvPDDictionary* Root = GetRoot();
  // The opening action may be of any type and is copied whole; the JavaScript check below applies
  // to the other triggers only.
  if (ATriggerType == atBeforeDocOpen) {
    if (!Root) return;
    Root->SetKeyValue("OpenAction", kvDeepCopy(AAction, FParentDoc));
    Root->SetIsChanged(true);
    return;
  }
  TkvPDBaseObject* S = AAction->LookUp("S");
  // Checked before Root, so an action of the wrong type throws even when the catalog has no Root
  // dictionary.
  if (!S || !S->IsName("JavaScript")) throw EPDFProcessor("Java Script Action required");
  if (!Root) return;
  // Only S and JS are carried over; any other entry of AAction is left behind. An action without
  // JS is stored with an empty script.
  auto Act = std::make_unique<TkvPDDictionary>(FParentDoc);
  Act->Add("S", std::make_unique<TkvPDName>("JavaScript"));
  TkvPDBaseObject* JS = AAction->LookUp("JS");
  Act->Add("JS", JS ? kvDeepCopy(JS, FParentDoc) : std::make_unique<TkvPDString>("", false));
  const char* Key = kTriggerKeys[ATriggerType];
  TkvPDBaseObject* AA = Root->LookUp("AA");
  if (AA && AA->IsDict()) {
    static_cast<TkvPDDictionary*>(AA)->SetKeyValue(Key, std::move(Act));
    // AA may be an object of its own rather than part of Root, so it needs its own changed mark.
    AA->SetIsChanged(true);
  } else {
    auto NewAA = std::make_unique<TkvPDDictionary>(FParentDoc);
    NewAA->Add(Key, std::move(Act));
    Root->SetKeyValue("AA", std::move(NewAA));
  }
  Root->SetIsChanged(true);
}

void TkvPDCatalog::RemoveAction(TkvDocActionTrigger ATriggerType) {
  TkvPDDictionary* Root = GetRoot();
  if (!Root || ATriggerType == atBeforeDocOpen) return;
  TkvPDBaseObject* AA = Root->LookUp("AA");
  if (!AA || !AA->IsDict()) return;
  // Only the one key goes: the AA dictionary stays in Root even if this leaves it empty.
  static_cast<TkvPDDictionary*>(AA)->Remove(kTriggerKeys[ATriggerType]);
  AA->SetIsChanged(true);
  Root->SetIsChanged(true);
}

void TkvPDCatalog::RemovePerms() {
  TkvPDDictionary* Root = GetRoot();
  if (Root && Root->LookupRefObj("Perms")) Root->Remove("Perms");
}

// A dictionary once found is kept and not looked up again; a missing one is searched for at each
// call.
TkvPDDictionary* TkvPDCatalog::GetAcroForm() {
  // A form made after the first look (a signature field added) is found.
  if (!FAcroFormRead || !FAcroForm) {
    FAcroFormRead = true;
    TkvPDDictionary* Root = GetRoot();
    TkvPDBaseObject* A = Root ? Root->LookUp("AcroForm") : nullptr;
    FAcroForm = A && A->IsDict() ? static_cast<TkvPDDictionary*>(A) : nullptr;
  }
  return FAcroForm;
}

void TkvPDCatalog::WalkNameTree(TkvPDDictionary* Top) {
  // Every pair whose value is a destination array, or a dictionary with one in D.
  ForEachNameTreeLeaf(Top, [&](TkvPDArray* Names) {
    // Names alternates key and value. Testing I + 1 drops a trailing key without a value: five
    // elements give the pairs (0,1) and (2,3).
    for (int32_t I = 0; I + 1 < Names->GetLength(); I += 2) {
      TkvPDBaseObject* Key = Names->Get(I);
      TkvPDBaseObject* Val = Names->Get(I + 1);
      if (!Key || !Key->IsString() || !Val) continue;
      std::string Name = NameTreeKey(static_cast<TkvPDString*>(Key));
      // A destination is either the array itself or a dictionary with D.
      TkvPDBaseObject* Dest = nullptr;
      if (Val->IsArray()) {
        Dest = Val;
      } else if (Val->IsDict()) {
        TkvPDBaseObject* D = static_cast<TkvPDDictionary*>(Val)->LookUp("D");
        if (D && D->IsArray()) Dest = D;
      }
      // Entries with any other value are left out of the list, yet ReadDestNames still counts
      // their names as taken.
      if (Dest) FNamedDestinations.push_back({std::move(Name), Dest, true});
    }
  });
}

// Pending tree entries are written first, since that step clears FDestsRead and so makes the list
// below include them. The returned reference is to the member itself: its elements and their
// positions hold only until destinations are added again.
const std::vector<TkvPDNamedDestination>& TkvPDCatalog::GetNamedDestinations() {
  WritePendingDestinations();
  if (FDestsRead) return FNamedDestinations;
  FDestsRead = true;
  TkvPDDictionary* Root = GetRoot();
  if (!Root) return FNamedDestinations;
  TkvPDBaseObject* Names = Root->LookUp("Names");
  if (Names && Names->IsDict()) {
    TkvPDBaseObject* Dests = static_cast<TkvPDDictionary*>(Names)->LookUp("Dests");
    if (Dests && Dests->IsDict()) WalkNameTree(static_cast<TkvPDDictionary*>(Dests));
  }
  // The older catalog-level /Dests dictionary may stand beside a /Names
  // entry (which may hold only scripts or files): its names are read too,
  // the name tree winning where both give one name.
  TkvPDBaseObject* Dests = Root->LookUp("Dests");
  if (!Dests || !Dests->IsDict()) return FNamedDestinations;
  std::unordered_set<std::string> Known;
  for (const TkvPDNamedDestination& N : FNamedDestinations) Known.insert(N.Name);
  auto* D = static_cast<TkvPDDictionary*>(Dests);
  for (int32_t I = 0; I < D->GetLength(); ++I) {
    // Known holds only the names from the name tree, so a key found there keeps the tree's
    // destination.
    if (Known.count(std::string(D->GetKey(I)))) continue;
    TkvPDBaseObject* V = D->GetValue(I);
    TkvPDBaseObject* Dest = nullptr;
    if (V && V->IsArray()) {
      Dest = V;
    } else if (V && V->IsDict()) {
      TkvPDBaseObject* DA = static_cast<TkvPDDictionary*>(V)->LookUp("D");
      if (DA && DA->IsArray()) Dest = DA;
    }
    if (!Dest) continue;
    // Entries of this dictionary are listed only if the first array element resolves to a
    // dictionary; a page given as a plain number is passed over. Name tree entries are not put to
    // this test.
    TkvPDBaseObject* Page = static_cast<TkvPDArray*>(Dest)->Get(0);
    if (Page && Page->IsDict()) FNamedDestinations.push_back({D->GetKey(I), Dest, false});
  }
  return FNamedDestinations;
}

// Builds an index from page object number to list positions. If entries 0 and 3 point at object
// 12, the index holds {0, 3} under 12. The index is cleared wherever the list is cleared, because
// its positions mean nothing for another list.
const std::vector<size_t>& TkvPDCatalog::GetDestinationsOfPage(uint32_t PageNum) {
  // A lasting empty vector, so that a page without destinations can also be answered by reference.
  static const std::vector<size_t> kNone;
  const auto& All = GetNamedDestinations();
  if (FDestsByPage.empty() && !All.empty()) {
    for (size_t I = 0; I < All.size(); ++I) {
      if (!All[I].Dest || !All[I].Dest->IsArray()) continue;
      // GetRefObj gives the reference as stored, which carries the page's object number; a first
      // element that is not a reference is not indexed.
      TkvPDBaseObject* Page = static_cast<TkvPDArray*>(All[I].Dest)->GetRefObj(0);
      if (Page && Page->IsIndirectRef()) FDestsByPage[Page->GetObjNumber()].push_back(I);
    }
  }
  const auto It = FDestsByPage.find(PageNum);
  return It == FDestsByPage.end() ? kNone : It->second;
}

// Unlike WalkNameTree this takes every value with a string key, whatever its kind, so that
// rewriting a tree keeps entries this class does not interpret. The values still belong to the
// tree and must be cloned before its Names array is replaced.
void TkvPDCatalog::CollectNameTreePairs(
    TkvPDDictionary* Top, std::vector<std::pair<std::string, TkvPDBaseObject*>>& Pairs) {
  ForEachNameTreeLeaf(Top, [&](TkvPDArray* Names) {
    for (int32_t I = 0; I + 1 < Names->GetLength(); I += 2) {
      TkvPDBaseObject* Key = Names->Get(I);
      // Takes the stored reference instead of its target, so the rewritten tree goes on pointing
      // at the same object rather than holding a copy of it.
      TkvPDBaseObject* Val = Names->GetRefObj(I + 1);
      if (!Key || !Key->IsString() || !Val) continue;
      Pairs.emplace_back(NameTreeKey(static_cast<TkvPDString*>(Key)), Val);
    }
  });
}

namespace {

// Accepts a null D, which lets lookups be chained: DictEntry(DictEntry(Root, "Names"), "Dests") is
// null if either level is missing. Streams are refused although they can pass IsDict.
TkvPDDictionary* DictEntry(TkvPDDictionary* D, const char* Key) {
  TkvPDBaseObject* V = D ? D->LookUp(Key) : nullptr;
  return V && V->IsDict() && !V->IsStream() ? static_cast<TkvPDDictionary*>(V) : nullptr;
}


// Writes a name tree as one level: the pairs it had (Old) and the new ones, sorted by their
// bytes as name trees must be; its Kids and Limits go.
void WriteFlatNameTree(TkvPDDocIntf* Doc, TkvPDDictionary* Tree,
                       const std::vector<std::pair<std::string, TkvPDBaseObject*>>& Old,
                       std::vector<std::pair<std::string, TkvPDObjectPtr>>& Pending) {
  std::vector<std::pair<std::string, TkvPDObjectPtr>> All;
  All.reserve(Old.size() + Pending.size());
  // Old points into the array that is replaced below, so its values are cloned while that array
  // still exists.
  for (auto& [Key, Val] : Old) All.emplace_back(Key, Val->Clone());
  for (auto& P : Pending) All.push_back(std::move(P));
  // Pending is the catalog's own list; emptying it keeps a second Update from adding the same
  // entries again.
  Pending.clear();
  // std::string compares as unsigned bytes, so "B" (0x42) comes before "a" (0x61) and bytes from
  // 0x80 up come last. Being stable, the sort leaves equal keys in their earlier order, old
  // entries first.
  std::stable_sort(All.begin(), All.end(),
                   [](const auto& A, const auto& B) { return A.first < B.first; });
  auto Arr = std::make_unique<TkvPDArray>(Doc);
  for (auto& [Key, Val] : All) {
    Arr->Add(std::make_unique<TkvPDString>(Key, false));
    Arr->Add(std::move(Val));
  }
  // If Kids stayed, the walker would visit the old child nodes as well as the new Names array and
  // deliver the old pairs twice.
  Tree->Remove("Kids");
  Tree->Remove("Limits");
  kvSetEntry(Tree, "Names", std::move(Arr));
  Tree->SetIsChanged(true);
}

}  // namespace

void TkvPDCatalog::ReadDestNames() {
  // One read is enough, because AddNamedDestinations enters each name it gives out into the set
  // itself.
  if (FDestNamesRead) return;
  FDestNamesRead = true;
  TkvPDDictionary* Root = GetRoot();
  if (TkvPDDictionary* Tree = DictEntry(DictEntry(Root, "Names"), "Dests")) {
    std::vector<std::pair<std::string, TkvPDBaseObject*>> Pairs;
    CollectNameTreePairs(Tree, Pairs);
    for (auto& P : Pairs) FDestNames.insert(std::move(P.first));
  }
  if (TkvPDDictionary* Dests = DictEntry(Root, "Dests"))
    for (int32_t I = 0; I < Dests->GetLength(); ++I) FDestNames.insert(Dests->GetKey(I));
}

bool TkvPDCatalog::HasDestinationName(const std::string& Name) {
  // Names still waiting in FPendingTreeDests are found too, as they join the set when they are
  // given out.
  ReadDestNames();
  return FDestNames.count(Name) != 0;
}

std::vector<std::string> TkvPDCatalog::AddNamedDestinations(
    std::vector<TkvPDNewDestination>& Dests) {
  std::vector<std::string> Given;
  TkvPDDictionary* Root = GetRoot();
  if (!Root) return Given;
  ReadDestNames();
  for (TkvPDNewDestination& D : Dests) {
    std::string Name = D.Name;
    // The suffix is always added to the original name: with "Intro" and "Intro_1" taken, the
    // result is "Intro_2". Entering the name at once also separates equal names within one batch.
    for (int I = 1; FDestNames.count(Name); ++I) Name = D.Name + "_" + std::to_string(I);
    FDestNames.insert(Name);
    Given.push_back(Name);
    // An entry without a destination still reserves its name and appears in the result, so the
    // result matches Dests position by position.
    if (!D.Dest) continue;
    if (D.InNameTree) {
      // Collected and written into the tree once, before the save: adding
      // names batch by batch must not rewrite the whole tree each time.
      FPendingTreeDests.emplace_back(Name, std::move(D.Dest));
    } else {
      TkvPDDictionary* Dict = DictEntry(Root, "Dests");
      if (!Dict) {
        kvSetEntry(Root, "Dests", std::make_unique<TkvPDDictionary>(FParentDoc));
        // The new dictionary was handed over to Root, so the pointer to work with is looked up
        // again.
        Dict = DictEntry(Root, "Dests");
      }
      kvSetEntry(Dict, Name.c_str(), std::move(D.Dest));
      Dict->SetIsChanged(true);
      // The Dests dictionary has changed, so the list and its page index are built anew at the
      // next request. Tree entries cause the same reset when they are written.
      FDestsRead = false;
      FNamedDestinations.clear();
      FDestsByPage.clear();
    }
  }
  Root->SetIsChanged(true);
  return Given;
}

void TkvPDCatalog::WritePendingDestinations() {
  TkvPDDictionary* Root = GetRoot();
  // Without a Root dictionary the pending entries are kept, not dropped.
  if (FPendingTreeDests.empty() || !Root) return;
  // The tree is written back as one level: the pairs it had and the new
  // ones, sorted by their bytes as name trees must be.
  TkvPDDictionary* Names = DictEntry(Root, "Names");
  if (!Names) {
    kvSetEntry(Root, "Names", std::make_unique<TkvPDDictionary>(FParentDoc));
    Names = DictEntry(Root, "Names");
  }
  TkvPDDictionary* Tree = DictEntry(Names, "Dests");
  if (!Tree) {
    kvSetEntry(Names, "Dests", std::make_unique<TkvPDDictionary>(FParentDoc));
    Tree = DictEntry(Names, "Dests");
  }
  std::vector<std::pair<std::string, TkvPDBaseObject*>> Old;
  CollectNameTreePairs(Tree, Old);
  WriteFlatNameTree(FParentDoc, Tree, Old, FPendingTreeDests);
  // Clearing FDestsRead makes GetNamedDestinations, which calls this first, read the tree that was
  // just written.
  FDestsRead = false;
  FNamedDestinations.clear();
  FDestsByPage.clear();
}

TkvPDBookmark* TkvPDCatalog::GetBookmarkRoot() {
  if (FBookmarkRoot) return FBookmarkRoot.get();
  TkvPDDictionary* Root = GetRoot();
  if (!Root) return nullptr;
  TkvPDDictionary* Outlines = DictEntry(Root, "Outlines");
  if (!Outlines) {
    if (!FStore) return nullptr;
    // The dictionary is made an indirect object because outline items refer back to it through
    // their Parent entries.
    const uint32_t N = FStore->NewObjectNumber();
    auto D = std::make_unique<TkvPDDictionary>(N, 0, FParentDoc);
    D->Add("Type", std::make_unique<TkvPDName>("Outlines"));
    D->SetIsChanged(true);
    // The raw pointer is taken before D is moved; the move passes on ownership but leaves the
    // object at the same address.
    Outlines = D.get();
    FStore->AddToCollection(std::move(D));
    kvSetEntry(Root, "Outlines", std::make_unique<TkvPDIndirectRef>(N, 0));
    Root->SetIsChanged(true);
  }
  FBookmarkRoot =
      std::make_unique<TkvPDBookmark>(FParentDoc, FStore, GetPageTree(), this, Outlines);
  return FBookmarkRoot.get();
}

// Shared by both CreateNewBookmark overloads; T keeps the type of What, so AddNewChild receives a
// destination or an action as such.
template <typename T>
static TkvPDBookmark* FirstBookmark(TkvPDCatalog& C, TkvPDDictionary* Root,
                                    const std::u16string& Title, T* What,
                                    const TkvPDOutlineFlag& Flags) {
  if (!Root) return nullptr;
  TkvPDBaseObject* O = Root->LookUp("Outlines");
  // Tested before GetBookmarkRoot is called, because that call creates a missing Outlines entry
  // and would hide the difference. Once the entry exists, Title, What and Flags are not used.
  if (O && O->IsDict()) return C.GetBookmarkRoot();
  TkvPDBookmark* R = C.GetBookmarkRoot();
  return R ? R->AddNewChild(Title, What, Flags) : nullptr;
}

TkvPDBookmark* TkvPDCatalog::CreateNewBookmark(const std::u16string& Title,
                                               TkvPDDestination* ADestination,
                                               const TkvPDOutlineFlag& AOutlineFlag) {
  return FirstBookmark(*this, GetRoot(), Title, ADestination, AOutlineFlag);
}

TkvPDBookmark* TkvPDCatalog::CreateNewBookmark(const std::u16string& Title, TkvPDAction* AAction,
                                               const TkvPDOutlineFlag& AOutlineFlag) {
  return FirstBookmark(*this, GetRoot(), Title, AAction, AOutlineFlag);
}

namespace {

// Key with " (N)" before its extension (the part from its last dot, when that dot is not
// its first character), as a PDF text string.
std::string NumberedKey(const std::string& Key, int32_t N) {
  // Decoded first so that the dot is searched among characters, not bytes: a text string may use
  // two bytes per character.
  const std::u16string Text = kvDecodeTextString(Key);
  size_t Dot = Text.rfind(u'.');
  // "report.pdf" with 2 becomes "report (2).pdf" and "archive.tar.gz" becomes "archive.tar
  // (2).gz". Without a usable dot the number goes at the end: "README (2)", ".profile (2)".
  if (Dot == std::u16string::npos || Dot == 0) Dot = Text.size();
  std::u16string Number;
  for (char C : " (" + std::to_string(N) + ")") Number += static_cast<char16_t>(C);
  return kvEncodeTextString(Text.substr(0, Dot) + Number + Text.substr(Dot));
}

}  // namespace

std::vector<std::string> TkvPDCatalog::AddEmbeddedFiles(
    std::vector<std::pair<std::string, TkvPDObjectPtr>>& Files) {
  std::vector<std::string> Given;
  TkvPDDictionary* Root = GetRoot();
  if (!Root) return Given;
  // The tree's keys are read only once; names given out later are added to FFileNames below,
  // before the tree itself holds them.
  if (!FFileNamesRead) {
    FFileNamesRead = true;
    if (TkvPDDictionary* Tree = DictEntry(DictEntry(Root, "Names"), "EmbeddedFiles")) {
      std::vector<std::pair<std::string, TkvPDBaseObject*>> Pairs;
      CollectNameTreePairs(Tree, Pairs);
      for (auto& P : Pairs) FFileNames.insert(std::move(P.first));
    }
  }
  for (auto& [Key, File] : Files) {
    std::string Name = Key;
    if (FFileNames.count(Name)) {
      // Numbers already tried for this key are not tried again: many files of one name
      // take linear time.
      int32_t& Next = FFileNameNumbers.try_emplace(Key, 2).first->second;
      // Each try starts from Key, so a third "a.pdf" becomes "a (3).pdf" and not "a (2) (3).pdf".
      // Next refers to the map's value, so the increment is remembered for later calls.
      do Name = NumberedKey(Key, Next++);
      while (FFileNames.count(Name));
    }
    FFileNames.insert(Name);
    Given.push_back(Name);
    // A null File only reserves its name. Otherwise ownership moves from the caller's list to the
    // pending one.
    if (File) FPendingFiles.emplace_back(Name, std::move(File));
  }
  return Given;
}

// Follows the same steps as WritePendingDestinations, but has no list to reset: FFileNames already
// contains the names being written.
void TkvPDCatalog::WritePendingEmbeddedFiles() {
  TkvPDDictionary* Root = GetRoot();
  if (FPendingFiles.empty() || !Root) return;
  TkvPDDictionary* Names = DictEntry(Root, "Names");
  if (!Names) {
    kvSetEntry(Root, "Names", std::make_unique<TkvPDDictionary>(FParentDoc));
    Names = DictEntry(Root, "Names");
    Root->SetIsChanged(true);
  }
  TkvPDDictionary* Tree = DictEntry(Names, "EmbeddedFiles");
  if (!Tree) {
    kvSetEntry(Names, "EmbeddedFiles", std::make_unique<TkvPDDictionary>(FParentDoc));
    Tree = DictEntry(Names, "EmbeddedFiles");
    Names->SetIsChanged(true);
  }
  std::vector<std::pair<std::string, TkvPDBaseObject*>> Old;
  CollectNameTreePairs(Tree, Old);
  WriteFlatNameTree(FParentDoc, Tree, Old, FPendingFiles);
}

void TkvPDCatalog::Update() {
  WritePendingDestinations();
  WritePendingEmbeddedFiles();
  // The page tree and the form are updated only if they exist; one that was never created has no
  // changes to write, and is not created just for the save.
  if (FPageTree) FPageTree->Update();
  if (FForm) FForm->Update();
}

}  // namespace vellumo
