#include "pdf/page/PDPageImport.h"

#include "pdf/core/document/PDCatalog.h"
#include "pdf/core/document/PDFileReference.h"
#include "pdf/core/document/PDObjectStore.h"
#include "pdf/core/document/PDPageTree.h"
#include "pdf/core/objects/PDDocIntf.h"
#include "pdf/core/streams/MemoryStream.h"
#include "pdf/core/streams/PDStream.h"
#include "pdf/core/util/kvMethods.h"
#include "pdf/page/PDPage.h"

namespace vellumo {

namespace {

TkvPDDictionary* DictEntry(TkvPDDictionary* D, const char* Key) {
  TkvPDBaseObject* V = D ? D->LookUp(Key) : nullptr;
  return V && V->IsDict() && !V->IsStream() ? static_cast<TkvPDDictionary*>(V) : nullptr;
}

// The dictionary under Key, made (direct) when missing.
TkvPDDictionary* NeedDict(TkvPDDictionary* D, const char* Key) {
  if (TkvPDDictionary* E = DictEntry(D, Key)) return E;
  kvSetEntry(D, Key, std::make_unique<TkvPDDictionary>(D->GetParentDoc()));
  return DictEntry(D, Key);
}

// The bytes of a string, or the value of a name; Kind tells which (0 none).
std::string NameOrString(const TkvPDBaseObject* V, int& Kind) {
  Kind = 0;
  if (V && V->IsString()) {
    Kind = 1;
    auto* S = static_cast<const TkvPDString*>(V);
    return S->IsHexString() ? kvHexToBytes(S->GetString()) : S->GetString();
  }
  if (V && V->IsName()) {
    Kind = 2;
    return static_cast<const TkvPDName*>(V)->GetValue();
  }
  return {};
}

// A link (/Dest) or GoTo action (/D) that names a destination whose name
// changed in the target follows the new name.
void RenameDestination(TkvPDDictionary* D, const char* Key,
                       const std::unordered_map<std::string, std::string>& Renamed) {
  int Kind = 0;
  const std::string Name = NameOrString(D->LookUp(Key), Kind);
  if (!Kind) return;
  const auto It = Renamed.find(Name);
  if (It == Renamed.end()) return;
  if (Kind == 1)
    kvSetEntry(D, Key, std::make_unique<TkvPDString>(It->second, false));
  else
    kvSetEntry(D, Key, std::make_unique<TkvPDName>(It->second));
}

TkvPDArray* ArrayEntry(TkvPDDictionary* D, const char* Key) {
  TkvPDBaseObject* V = D ? D->LookUp(Key) : nullptr;
  return V && V->IsArray() ? static_cast<TkvPDArray*>(V) : nullptr;
}

// The array under Key, made (direct) when missing or of another kind.
TkvPDArray* NeedArray(TkvPDDictionary* D, const char* Key) {
  if (TkvPDArray* A = ArrayEntry(D, Key)) return A;
  kvSetEntry(D, Key, std::make_unique<TkvPDArray>(D->GetParentDoc()));
  return ArrayEntry(D, Key);
}

// Nesting of optional-content /Order arrays followed at most.
constexpr int kMaxOrderDepth = 32;

// Source's optional-content list (/Order, /RBGroups, /Locked, /ON, /OFF) for
// the target: references through Map (those without a copy are left out),
// labels (strings) kept, nested arrays filtered the same way and left out
// when nothing of them remains but a label. nullptr when nothing is left.
std::unique_ptr<TkvPDArray> MapGroupList(const TkvPDArray* Source,
                                         const std::unordered_map<uint32_t, uint32_t>& Map,
                                         TkvPDDocIntf* Target, int Depth) {
  if (!Source || Depth > kMaxOrderDepth) return nullptr;
  auto R = std::make_unique<TkvPDArray>(Target);
  bool HasGroup = false;
  for (int32_t I = 0; I < Source->GetLength(); ++I) {
    TkvPDBaseObject* V = Source->GetRefObj(I);
    if (!V) continue;
    if (V->IsIndirectRef()) {
      const auto It = Map.find(V->GetObjNumber());
      if (It == Map.end()) continue;
      TkvPDBaseObject* Resolved = Source->Get(I);
      if (Resolved && Resolved->IsArray()) {
        // A nested list held indirectly.
        if (auto Sub = MapGroupList(static_cast<TkvPDArray*>(Resolved), Map, Target, Depth + 1)) {
          R->Add(std::move(Sub));
          HasGroup = true;
        }
        continue;
      }
      R->Add(std::make_unique<TkvPDIndirectRef>(It->second, 0));
      HasGroup = true;
    } else if (V->IsArray()) {
      if (auto Sub = MapGroupList(static_cast<TkvPDArray*>(V), Map, Target, Depth + 1)) {
        R->Add(std::move(Sub));
        HasGroup = true;
      }
    } else if (V->IsString()) {
      R->Add(V->Clone());
    }
  }
  return HasGroup ? std::move(R) : nullptr;
}

}  // namespace

TkvPDPageImporter::TSource& TkvPDPageImporter::SourceFor(const TkvPDDocParts& Source) {
  TSource& S = FSources[{Source.Doc, Source.Serial}];
  if (!S.Copier) {
    S.Copier =
        std::make_unique<TkvPDPageCopier>(Source.Doc, FTarget.Doc, FTarget.Store,
                                          FTarget.Catalog ? FTarget.Catalog->GetRoot() : nullptr);
    S.Copier->SetFieldNames(&FFieldNames);
    S.Copier->SetSourceRoot(Source.Catalog ? Source.Catalog->GetRoot() : nullptr);
    S.Copier->SetSourceFile(Source.File);
  }
  return S;
}

TkvPDPageCopier* TkvPDPageImporter::CopierFor(const TkvPDDocParts& Source) {
  return SourceFor(Source).Copier.get();
}

bool TkvPDPageImporter::InsertPages(int32_t AfterPage, const TkvPDDocParts& Source,
                                    int32_t SourceStartPage, int32_t NumOfPages) {
  if (!Source.Catalog || !FTarget.Catalog || !FTarget.Store) return false;
  TkvPDPageTree* From = Source.Catalog->GetPageTree();
  TkvPDPageTree* To = FTarget.Catalog->GetPageTree();
  if (!From || !To || !To->GetRoot()) return false;
  const int32_t SourceCount = From->GetCount();
  if (SourceStartPage < 1 || NumOfPages < 1 || SourceStartPage > SourceCount ||
      NumOfPages > SourceCount - SourceStartPage + 1)
    return false;
  if (AfterPage < 0) AfterPage = 0;
  if (AfterPage > To->GetCount()) AfterPage = To->GetCount();
  TSource& S = SourceFor(Source);
  // The source pages are taken before any is inserted: when the source is
  // the target itself, insertion moves them to other numbers.
  std::vector<TkvPDPage*> SourcePages;
  SourcePages.reserve(static_cast<size_t>(NumOfPages));
  for (int32_t I = 0; I < NumOfPages; ++I)
    SourcePages.push_back(From->GetPage(SourceStartPage + I));
  std::vector<TkvPDDictionary*> NewPages;
  for (int32_t I = 0; I < NumOfPages; ++I) {
    TkvPDPage* New = To->CreatePage(AfterPage + I + 1, 0, 0, 612, 792);
    if (!SourcePages[I] || !New) return false;
    S.Copier->CopyPage(SourcePages[I], New->GetDict());
    // The new page's boxes were those of the empty page: read them again.
    New->FreeResources();
    NewPages.push_back(New->GetDict());
  }
  CopyFormDefaults(Source, *S.Copier);
  CopyOptionalContent(Source, S);
  CopyNamedDestinations(Source, S, SourcePages, NewPages);
  // A form that asks viewers to build appearances keeps asking in the copy.
  TkvPDDictionary* SrcForm = Source.Catalog->GetAcroForm();
  TkvPDDictionary* Root = FTarget.Catalog->GetRoot();
  if (SrcForm && Root) {
    TkvPDBaseObject* NA = SrcForm->LookUp("NeedAppearances");
    TkvPDBaseObject* Form = Root->LookUp("AcroForm");
    if (NA && NA->IsBoolean()) {
      if (!Form) {
        // A form has a field list, empty when none of the copied pages holds a field.
        auto F = std::make_unique<TkvPDDictionary>(FTarget.Doc);
        F->Add("Fields", std::make_unique<TkvPDArray>(FTarget.Doc));
        F->Add("NeedAppearances", NA->Clone());
        Root->Add("AcroForm", std::move(F));
      } else if (Form->IsDict() && static_cast<TkvPDBoolean*>(NA)->GetValue()) {
        kvSetEntry(static_cast<TkvPDDictionary*>(Form), "NeedAppearances",
                   std::make_unique<TkvPDBoolean>(true));
      }
    }
  }
  return true;
}

void TkvPDPageImporter::CopyOptionalContent(const TkvPDDocParts& Source, TSource& S) {
  // The groups the copied pages use are those the copier reached: they keep
  // the state the source gives them (a layer switched off stays hidden), and
  // their place in the layer list and radio-button sets.
  TkvPDDictionary* SourceRoot = Source.Catalog->GetRoot();
  TkvPDDictionary* TargetRoot = FTarget.Catalog->GetRoot();
  TkvPDDictionary* SourceOC = DictEntry(SourceRoot, "OCProperties");
  TkvPDArray* SourceGroups = ArrayEntry(SourceOC, "OCGs");
  if (!SourceGroups || !TargetRoot || Source.Doc == FTarget.Doc) return;
  const auto& Map = S.Copier->GetMap();
  std::vector<std::pair<uint32_t, uint32_t>> Groups;  // source number, target number
  for (int32_t I = 0; I < SourceGroups->GetLength(); ++I) {
    TkvPDBaseObject* R = SourceGroups->GetRefObj(I);
    if (!R || !R->IsIndirectRef()) continue;
    const auto It = Map.find(R->GetObjNumber());
    if (It != Map.end() && S.CarriedGroups.insert(R->GetObjNumber()).second)
      Groups.emplace_back(R->GetObjNumber(), It->second);
  }
  if (Groups.empty()) return;
  // Only the new groups go across: a later insertion from the same source
  // does not repeat those carried before.
  std::unordered_map<uint32_t, uint32_t> NewMap(Groups.begin(), Groups.end());

  TkvPDDictionary* SourceD = DictEntry(SourceOC, "D");
  const bool TargetHad = DictEntry(TargetRoot, "OCProperties") != nullptr;
  TkvPDDictionary* OC = NeedDict(TargetRoot, "OCProperties");
  TkvPDDictionary* D = NeedDict(OC, "D");
  TkvPDArray* TargetGroups = NeedArray(OC, "OCGs");
  for (const auto& G : Groups) TargetGroups->Add(std::make_unique<TkvPDIndirectRef>(G.second, 0));

  // Each group's state in the source's default configuration.
  auto BaseOff = [](TkvPDDictionary* Config) {
    TkvPDBaseObject* B = Config ? Config->LookUp("BaseState") : nullptr;
    return B && B->IsName("OFF");
  };
  std::unordered_set<uint32_t> On, Off;
  auto Collect = [&](const char* Key, std::unordered_set<uint32_t>& Into) {
    TkvPDArray* A = ArrayEntry(SourceD, Key);
    for (int32_t I = 0; A && I < A->GetLength(); ++I)
      if (TkvPDBaseObject* R = A->GetRefObj(I); R && R->IsIndirectRef())
        Into.insert(R->GetObjNumber());
  };
  Collect("ON", On);
  Collect("OFF", Off);
  const bool SourceBaseOff = BaseOff(SourceD);
  if (!TargetHad && SourceBaseOff) kvSetEntry(D, "BaseState", std::make_unique<TkvPDName>("OFF"));
  const bool TargetBaseOff = BaseOff(D);
  for (const auto& [From, To] : Groups) {
    const bool IsOff = Off.count(From) || (SourceBaseOff && !On.count(From));
    if (IsOff != TargetBaseOff)
      NeedArray(D, IsOff ? "OFF" : "ON")->Add(std::make_unique<TkvPDIndirectRef>(To, 0));
  }
  // The layer list, radio-button sets and locked groups, filtered to the
  // groups carried; appended to the target's own.
  if (auto Order = MapGroupList(ArrayEntry(SourceD, "Order"), NewMap, FTarget.Doc, 0)) {
    TkvPDArray* T = NeedArray(D, "Order");
    for (int32_t I = 0; I < Order->GetLength(); ++I) T->Add(Order->GetRefObj(I)->Clone());
  } else if (TkvPDArray* T = ArrayEntry(D, "Order")) {
    // A target that lists its layers lists the new ones too.
    for (const auto& G : Groups) T->Add(std::make_unique<TkvPDIndirectRef>(G.second, 0));
  }
  for (const char* Key : {"RBGroups", "Locked"}) {
    TkvPDArray* A = ArrayEntry(SourceD, Key);
    if (!A) continue;
    if (std::string(Key) == "RBGroups") {
      for (int32_t I = 0; I < A->GetLength(); ++I) {
        TkvPDBaseObject* Set = A->Get(I);
        if (!Set || !Set->IsArray()) continue;
        auto M = MapGroupList(static_cast<TkvPDArray*>(Set), NewMap, FTarget.Doc, 0);
        if (M) NeedArray(D, Key)->Add(std::move(M));
      }
    } else if (auto M = MapGroupList(A, NewMap, FTarget.Doc, 0)) {
      TkvPDArray* T = NeedArray(D, Key);
      for (int32_t I = 0; I < M->GetLength(); ++I) T->Add(M->GetRefObj(I)->Clone());
    }
  }
  OC->SetIsChanged(true);
  TargetRoot->SetIsChanged(true);
}

void TkvPDPageImporter::CopyFormDefaults(const TkvPDDocParts& Source, TkvPDPageCopier& C) {
  const std::vector<TkvPDDictionary*> Fields = C.TakeNewFields();
  if (Fields.empty()) return;
  TkvPDDictionary* SrcForm = Source.Catalog->GetAcroForm();
  TkvPDDictionary* Form = DictEntry(FTarget.Catalog->GetRoot(), "AcroForm");
  if (!SrcForm || !Form) return;
  // Fonts and encodings the copied fields' appearances name: merged under
  // their names, the target's own entries kept.
  if (TkvPDDictionary* SrcDR = DictEntry(SrcForm, "DR")) {
    for (const char* Kind : {"Font", "Encoding"}) {
      TkvPDDictionary* SrcKind = DictEntry(SrcDR, Kind);
      if (!SrcKind || SrcKind->GetLength() == 0) continue;
      TkvPDDictionary* Kinds = NeedDict(NeedDict(Form, "DR"), Kind);
      for (int32_t I = 0; I < SrcKind->GetLength(); ++I) {
        const std::string Key = SrcKind->GetKey(I);
        if (Kinds->LookupRefObj(Key)) continue;
        if (TkvPDObjectPtr Copy = C.DuplicateObject(SrcKind->GetValueRefObj(I)))
          Kinds->Add(Key, std::move(Copy));
      }
      Kinds->SetIsChanged(true);
    }
  }
  TkvPDBaseObject* SrcDA = SrcForm->LookUp("DA");
  if (!SrcDA || !SrcDA->IsString()) return;
  TkvPDBaseObject* DA = Form->LookUp("DA");
  if (!DA) {
    kvSetEntry(Form, "DA", SrcDA->Clone());
    return;
  }
  int K1 = 0, K2 = 0;
  if (NameOrString(DA, K1) == NameOrString(SrcDA, K2)) return;
  // The target's form speaks another default appearance: the copied fields
  // that relied on their form's keep theirs.
  for (TkvPDDictionary* F : Fields)
    if (!F->LookupRefObj("DA")) kvSetEntry(F, "DA", SrcDA->Clone());
}

void TkvPDPageImporter::CopyNamedDestinations(const TkvPDDocParts& Source, TSource& S,
                                              const std::vector<TkvPDPage*>& SourcePages,
                                              const std::vector<TkvPDDictionary*>& NewPages) {
  std::vector<TkvPDNewDestination> New;
  std::vector<std::string> SourceNames;
  std::unordered_set<std::string> Taken;
  const auto& All = Source.Catalog->GetNamedDestinations();
  for (size_t P = 0; P < SourcePages.size() && P < NewPages.size() && !All.empty(); ++P) {
    TkvPDDictionary* SrcPage = SourcePages[P] ? SourcePages[P]->GetDict() : nullptr;
    if (!SrcPage || SrcPage->IsDirect()) continue;
    for (size_t Index : Source.Catalog->GetDestinationsOfPage(SrcPage->GetObjNumber())) {
      const TkvPDNamedDestination& D = All[Index];
      // A name goes across once, with the first copy of its page.
      if (S.DestNames.count(D.Name) || !Taken.insert(D.Name).second) continue;
      auto* A = static_cast<TkvPDArray*>(D.Dest);
      auto Copy = std::make_unique<TkvPDArray>(FTarget.Doc);
      Copy->Add(std::make_unique<TkvPDIndirectRef>(NewPages[P]->GetObjNumber(), 0));
      for (int32_t I = 1; I < A->GetLength(); ++I) {
        TkvPDObjectPtr E = S.Copier->DuplicateObject(A->GetRefObj(I));
        Copy->Add(E ? std::move(E) : std::make_unique<TkvPDNull>());
      }
      New.push_back({D.Name, std::move(Copy), D.InNameTree});
      SourceNames.push_back(D.Name);
    }
  }
  if (!New.empty()) {
    const std::vector<std::string> Given = FTarget.Catalog->AddNamedDestinations(New);
    for (size_t I = 0; I < Given.size() && I < SourceNames.size(); ++I) {
      S.DestNames[SourceNames[I]] = Given[I];
      if (Given[I] != SourceNames[I]) S.Renamed[SourceNames[I]] = Given[I];
    }
  }
  const auto& Renamed = S.Renamed;
  if (Renamed.empty()) return;
  for (TkvPDDictionary* P : NewPages) {
    TkvPDBaseObject* Annots = P->LookUp("Annots");
    if (!Annots || !Annots->IsArray()) continue;
    auto* AA = static_cast<TkvPDArray*>(Annots);
    for (int32_t I = 0; I < AA->GetLength(); ++I) {
      TkvPDBaseObject* O = AA->Get(I);
      if (!O || !O->IsDict() || O->IsStream()) continue;
      auto* Annot = static_cast<TkvPDDictionary*>(O);
      RenameDestination(Annot, "Dest", Renamed);
      if (TkvPDDictionary* Act = DictEntry(Annot, "A")) {
        TkvPDBaseObject* Kind = Act->LookUp("S");
        if (Kind && Kind->IsName("GoTo")) RenameDestination(Act, "D", Renamed);
      }
    }
  }
}

bool TkvPDPageImporter::MergeDocs(const TkvPDDocParts& Source) {
  if (!Source.Catalog || !FTarget.Catalog) return false;
  TkvPDPageTree* From = Source.Catalog->GetPageTree();
  TkvPDPageTree* To = FTarget.Catalog->GetPageTree();
  if (!From || !To) return false;
  return InsertPages(To->GetCount(), Source, 1, From->GetCount());
}

namespace {
// The name a link leads to (its /Dest, or the /D of its go-to action), when it leads by
// name; Kind 0 when it does not.
std::string LinkDestinationName(TkvPDDictionary* Link, int& Kind) {
  Kind = 0;
  if (TkvPDBaseObject* Dest = Link->LookUp("Dest")) return NameOrString(Dest, Kind);
  TkvPDDictionary* A = DictEntry(Link, "A");
  TkvPDBaseObject* S = A ? A->LookUp("S") : nullptr;
  return S && S->IsName("GoTo") ? NameOrString(A->LookUp("D"), Kind) : std::string();
}
}  // namespace

void TkvPDPageImporter::Finish() {
  for (auto& [Key, S] : FSources) {
    const std::vector<uint32_t> Pages = S.Copier->GetCopiedPages();
    S.Copier->Finish();
    // A copied link that leads by name to a destination the target does not have (its page
    // was not copied, so neither was the name) leads nowhere: it leaves its page.
    if (!FTarget.Catalog || !FTarget.Doc) continue;
    for (uint32_t N : Pages) {
      TkvPDBaseObject* O = FTarget.Doc->GetObject(N);
      if (!O || !O->IsDict() || O->IsStream()) continue;
      kvDropLinks(static_cast<TkvPDDictionary*>(O), [this](TkvPDDictionary* Link) {
        int Kind = 0;
        const std::string Name = LinkDestinationName(Link, Kind);
        return Kind != 0 && !FTarget.Catalog->HasDestinationName(Name);
      });
    }
  }
}

void kvCopyResource(TkvPDPage& AFrom, TkvPDPage& ATo) {
  TkvPDResource* R = AFrom.GetResource();
  if (!R || &AFrom == &ATo) return;
  for (TkvPDResourceType T : {resFont, resExtGState, resColorSpace, resXObject}) {
    TkvPDDictionary* K = R->GetKindDict(T);
    if (!K) continue;
    for (int32_t I = 0; I < K->GetLength(); ++I) {
      TkvPDBaseObject* V = K->GetValueRefObj(I);
      if (!V) continue;
      // A direct entry (an inline graphics state or colour space) goes
      // across as a copy: leaving it out would leave the content naming a
      // resource the page does not have.
      TkvPDBaseObject* Obj = V->IsIndirectRef() ? K->GetValue(I) : V;
      if (Obj) ATo.AddResource(T, K->GetKey(I), Obj);
    }
  }
}

namespace {

// References to the content streams of a page, in order.
std::vector<TkvPDObjectPtr> ContentRefs(TkvPDDictionary* D) {
  std::vector<TkvPDObjectPtr> R;
  TkvPDBaseObject* C = D->LookupRefObj("Contents");
  TkvPDBaseObject* Resolved = D->LookUp("Contents");
  if (C && C->IsIndirectRef() && Resolved && Resolved->IsStream()) {
    R.push_back(C->Clone());
  } else if (Resolved && Resolved->IsArray()) {
    auto* Arr = static_cast<TkvPDArray*>(Resolved);
    for (int32_t I = 0; I < Arr->GetLength(); ++I)
      if (TkvPDBaseObject* E = Arr->GetRefObj(I); E && E->IsIndirectRef()) R.push_back(E->Clone());
  }
  return R;
}

void SetContents(TkvPDDictionary* D, std::vector<TkvPDObjectPtr> Refs) {
  auto A = std::make_unique<TkvPDArray>(D->GetParentDoc());
  for (auto& R : Refs) A->Add(std::move(R));
  kvSetEntry(D, "Contents", std::move(A));
}

// A new content stream holding Text; the reference to it.
TkvPDObjectPtr NewContentStream(const TkvPDDocParts& Doc, const std::string& Text) {
  const uint32_t N = Doc.Store->NewObjectNumber();
  auto Dict = std::make_unique<TkvPDDictionary>(Doc.Doc);
  Dict->Add("Length", std::make_unique<TkvPDInteger>(static_cast<int32_t>(Text.size())));
  auto* M = new TMemoryStream(std::vector<uint8_t>(Text.begin(), Text.end()));
  auto S = std::make_unique<TkvPDStream>(new TkvMemoryStream(M, 0, 0, false, true), std::move(Dict),
                                         N, 0);
  S->SetIsChanged(true);
  Doc.Store->AddToCollection(std::move(S));
  return std::make_unique<TkvPDIndirectRef>(N, 0);
}

struct TBox {
  double L = 0, T = 0, R = 612, B = 792;  // Left, Top (lower y), Right, Bottom (upper y)
};

TBox BoxOf(TkvPDRect* R, const TBox& Otherwise) {
  return R ? TBox{R->GetLeft(), R->GetTop(), R->GetRight(), R->GetBottom()} : Otherwise;
}

std::string N(double V) { return PDFFloatToStr(V); }

// "a b c d e f cm" with the computed numbers formatted for PDF.
std::string Cm(const std::string& A, const std::string& B, const std::string& C,
               const std::string& D, const std::string& E, const std::string& F) {
  return A + " " + B + " " + C + " " + D + " " + E + " " + F + " cm";
}

}  // namespace

void kvStitchPages(const TkvPDDocParts& Doc, int32_t AStitchToPage, int32_t AStitchFromPage) {
  TkvPDPageTree* Tree = Doc.Catalog ? Doc.Catalog->GetPageTree() : nullptr;
  if (!Tree) return;
  const int32_t Count = Tree->GetCount();
  if (AStitchToPage < 1 || AStitchToPage > Count || AStitchFromPage < 1 || AStitchFromPage > Count)
    return;
  TkvPDPage& To = *Tree->GetPage(AStitchToPage);
  TkvPDPage& From = *Tree->GetPage(AStitchFromPage);
  if (!To.GetDict() || !From.GetDict()) return;
  if (To.GetPageWidth() < From.GetPageWidth())
    if (TkvPDRect* M = From.GetMediabox())
      To.SetMediaBox(M->GetLeft(), M->GetTop(), M->GetRight(), M->GetBottom());
  // The source's content streams (shared, not copied) follow the target's.
  std::vector<TkvPDObjectPtr> Result = ContentRefs(To.GetDict());
  for (auto& R : ContentRefs(From.GetDict())) Result.push_back(std::move(R));
  SetContents(To.GetDict(), std::move(Result));
  kvCopyResource(From, To);
}

void kvStitchPagesSideBySide(const TkvPDDocParts& Doc, int32_t AStitchToPage,
                             int32_t AStitchFromPage) {
  TkvPDPageTree* Tree = Doc.Catalog ? Doc.Catalog->GetPageTree() : nullptr;
  if (!Tree || !Doc.Store) return;
  const int32_t Count = Tree->GetCount();
  if (AStitchToPage < 1 || AStitchToPage > Count || AStitchFromPage < 1 || AStitchFromPage > Count)
    return;
  TkvPDPage& To = *Tree->GetPage(AStitchToPage);
  TkvPDPage& From = *Tree->GetPage(AStitchFromPage);
  TkvPDDictionary* ToDict = To.GetDict();
  if (!ToDict || !From.GetDict()) return;

  // The boxes as they were before the call. A page without a media box has
  // the common 612 x 792; where a crop box is read on a page that has none,
  // that page's media box stands in.
  const TBox M = BoxOf(To.GetMediabox(), TBox{});
  TkvPDRect* TargetCrop = To.GetCropbox();
  const bool HasTC = TargetCrop != nullptr;
  const TBox C = BoxOf(TargetCrop, M);
  const TBox SM = BoxOf(From.GetMediabox(), TBox{});
  TkvPDRect* SourceCrop = From.GetCropbox();
  const bool HasSC = SourceCrop != nullptr;
  const TBox SC = BoxOf(SourceCrop, SM);
  const int32_t RT = To.GetRotate();
  const int32_t RS = From.GetRotate();
  std::vector<TkvPDObjectPtr> SourceStreams = ContentRefs(From.GetDict());

  // 1. The target grows by the source's width along its own shown width.
  if (RT == 0 || RT == 180) {
    To.SetMediaBox(M.L, M.T, SM.R + M.R, M.B);
    if (HasTC) To.SetCropBox(C.L, C.T, SM.R + C.R, C.B);
  } else {
    To.SetMediaBox(M.L, M.T, M.R, SM.B + M.B);
    if (HasTC) To.SetCropBox(C.L, C.T, C.R, SM.B + C.B);
  }

  // 2. The stream before the target's own content.
  std::string First = "q";
  if (RT == 90)
    First += "\r\n" + Cm("1", "0", "0", "1", N(HasSC ? C.L : M.L), N(HasSC ? C.T : M.T));
  else if (RT == 180 || RT == 270)
    First += "\r\n" + Cm("1", "0", "0", "1", N(SC.R - SC.L), "0");

  // 3. The stream after it: Q and the placement of the source's content.
  std::string Place;
  switch (RT) {
    case 0:
      if (RS == 0 || RS == 270) {
        Place = Cm("1", "0", "0", "1", N(M.R), "0");
      } else if (RS == 90) {
        To.SetMediaBox(M.L, M.T, SM.B + M.R, M.B);
        Place = Cm("0", "-1", "1", "0", N(M.R), N(M.B - SM.T));
        if (HasTC) {
          To.SetCropBox(C.L, C.T, SM.B + C.R, C.B);
          Place = HasSC ? Cm("0", "-1", "1", "0", N(SM.B + C.R - SC.B), N(C.B - SC.T))
                        : Cm("0", "-1", "1", "0", N(C.R), N(C.B - SM.T));
        }
      } else if (RS == 180) {
        if (HasTC) {
          Place = Cm("-1", "0", "0", "-1", N(SC.R + C.R), N(C.T + C.B));
          To.SetCropBox(C.L, C.T, SC.R + C.R - SC.L, C.B);
        } else {
          Place = Cm("-1", "0", "0", "-1", N(SM.R + M.R), N(M.T + M.B));
        }
      }
      break;
    case 90:
      if (RS == 90)
        Place = Cm("1", "0", "0", "1", "0", N(SM.B));
      else if (RS == 0 || RS == 180 || RS == 270)
        Place = Cm("1", "0", "0", "1", N(M.R - SM.R), "0");
      break;
    case 180:
      if (RS == 0) {
        if (HasTC) {
          To.SetCropBox(C.L, C.T, SC.R + C.R - SC.L, C.B);
          Place = Cm("-1", "0", "0", "-1", N(C.B - C.T), N(C.T + C.B));
        } else {
          Place = Cm("-1", "0", "0", "-1", N(M.B - M.T), N(M.T + M.B));
        }
      } else if (RS == 90) {
        Place = HasTC ? Cm("0", "1", "-1", "0", N(C.R), N(C.T - SM.T))
                      : Cm("0", "1", "-1", "0", N(M.R), N(M.T - SM.T));
      } else if (RS == 180) {
        if (HasTC) {
          To.SetCropBox(C.L, C.T, SC.R + C.R - SC.L, C.B);
          Place = Cm("1", "0", "0", "1", "0", "0");
        } else {
          Place = Cm("1", "0", "0", "1", N(M.R), "0");
        }
      } else if (RS == 270) {
        Place = Cm("1", "0", "0", "1", N(M.R), "0");
      }
      break;
    case 270:
      if (RS == 0 || RS == 90 || RS == 180 || RS == 270)
        Place = Cm("1", "0", "0", "1", N(M.R - SM.R), "0");
      break;
    default:
      break;
  }
  const std::string Second = Place.empty() ? "Q" : "Q\r\n" + Place;

  // 4. q, the target's streams, Q with the placement, the source's streams.
  std::vector<TkvPDObjectPtr> Streams;
  Streams.push_back(NewContentStream(Doc, First));
  for (auto& R : ContentRefs(ToDict)) Streams.push_back(std::move(R));
  Streams.push_back(NewContentStream(Doc, Second));
  for (auto& R : SourceStreams) Streams.push_back(std::move(R));
  SetContents(ToDict, std::move(Streams));
  // 5. What the source's content names.
  kvCopyResource(From, To);
}

}  // namespace vellumo
