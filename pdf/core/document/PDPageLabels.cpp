#include "pdf/core/document/PDPageLabels.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <memory>
#include <unordered_set>
#include <utility>

#include "pdf/core/document/PDFileReference.h"
#include "pdf/core/objects/PDArray.h"
#include "pdf/core/objects/PDDictionary.h"

namespace vellumo {

namespace {

// Number trees nested deeper than this are not followed further down.
constexpr int kMaxNumberTreeDepth = 64;

// The largest start kept: a page's number (start plus an index below 2^31)
// still fits in 64 bits.
constexpr int64_t kMaxStart = INT64_MAX - INT32_MAX;

const TkvPDDictionary* AsDict(const TkvPDBaseObject* O) {
  return O && O->IsDict() && !O->IsStream() ? static_cast<const TkvPDDictionary*>(O) : nullptr;
}

const TkvPDArray* AsArray(const TkvPDBaseObject* O) {
  return O && O->IsArray() ? static_cast<const TkvPDArray*>(O) : nullptr;
}

struct TRange {
  int64_t First;  // index of the range's first page
  TkvPDPageLabel Label;  // Number: the range's /St
};

TkvPDPageLabel LabelOf(const TkvPDDictionary* D) {
  TkvPDPageLabel L;
  L.Labelled = true;
  if (TkvPDBaseObject* S = D->LookUp("S"); S && S->IsName())
    L.Style = static_cast<TkvPDName*>(S)->GetValue();
  if (TkvPDBaseObject* P = D->LookUp("P"); P && P->IsString()) {
    auto* Str = static_cast<TkvPDString*>(P);
    L.HasPrefix = true;
    L.PrefixHex = Str->IsHexString();
    L.Prefix = Str->GetString();
  }
  // A start below 1 (or none, or not a whole number) reads as 1. Starts are
  // 64-bit, as read; only one so large that adding a page index could overflow
  // is held at the largest value that cannot.
  if (TkvPDBaseObject* St = D->LookUp("St"); St && St->IsInteger()) {
    const int64_t V = static_cast<TkvPDInteger*>(St)->GetValue();
    if (V >= 1) L.Number = std::min<int64_t>(V, kMaxStart);
  }
  return L;
}

// The (first page, label) entries of every node of the tree under Top, each
// node once.
std::vector<TRange> ReadRanges(const TkvPDDictionary* Top) {
  std::vector<TRange> R;
  std::unordered_set<const TkvPDBaseObject*> Seen{Top};
  std::vector<std::pair<const TkvPDDictionary*, int>> Stack{{Top, 0}};
  while (!Stack.empty()) {
    const auto [Node, Depth] = Stack.back();
    Stack.pop_back();
    if (const TkvPDArray* Nums = AsArray(Node->LookUp("Nums"))) {
      for (int32_t I = 0; I + 1 < Nums->GetLength(); I += 2) {
        TkvPDBaseObject* Key = Nums->Get(I);
        const TkvPDDictionary* Val = AsDict(Nums->Get(I + 1));
        if (!Key || !Key->IsInteger() || !Val) continue;
        const int64_t First = static_cast<TkvPDInteger*>(Key)->GetValue();
        if (First >= 0) R.push_back({First, LabelOf(Val)});
      }
    }
    const TkvPDArray* Kids = Depth < kMaxNumberTreeDepth ? AsArray(Node->LookUp("Kids")) : nullptr;
    for (int32_t I = 0; Kids && I < Kids->GetLength(); ++I)
      if (const TkvPDDictionary* Kid = AsDict(Kids->Get(I)); Kid && Seen.insert(Kid).second)
        Stack.push_back({Kid, Depth + 1});
  }
  // Entries in page order; of two for one page the first read counts.
  std::stable_sort(R.begin(), R.end(),
                   [](const TRange& A, const TRange& B) { return A.First < B.First; });
  R.erase(std::unique(R.begin(), R.end(),
                      [](const TRange& A, const TRange& B) { return A.First == B.First; }),
          R.end());
  return R;
}

bool SameRange(const TkvPDPageLabel& A, const TkvPDPageLabel& B) {
  return A.Labelled == B.Labelled && A.Style == B.Style && A.HasPrefix == B.HasPrefix &&
         (!A.HasPrefix || (A.PrefixHex == B.PrefixHex && A.Prefix == B.Prefix));
}

}  // namespace

bool kvHasPageLabels(const TkvPDDictionary* Root) {
  return Root && AsDict(Root->LookUp("PageLabels")) != nullptr;
}

std::vector<TkvPDPageLabel> kvReadPageLabels(const TkvPDDictionary* Root, int32_t PageCount) {
  std::vector<TkvPDPageLabel> Labels(static_cast<size_t>(std::max(PageCount, 0)));
  const TkvPDDictionary* Tree = Root ? AsDict(Root->LookUp("PageLabels")) : nullptr;
  if (!Tree) return Labels;
  const std::vector<TRange> Ranges = ReadRanges(Tree);
  size_t Next = 0;
  const TRange* Current = nullptr;
  for (int32_t P = 0; P < PageCount; ++P) {
    while (Next < Ranges.size() && Ranges[Next].First <= P) Current = &Ranges[Next++];
    if (!Current) continue;
    TkvPDPageLabel& L = Labels[static_cast<size_t>(P)];
    L = Current->Label;
    L.Number = Current->Label.Number + (P - Current->First);
  }
  return Labels;
}

void kvWritePageLabels(TkvPDDocIntf* Doc, TkvPDDictionary* Root,
                       const std::vector<TkvPDPageLabel>& Labels) {
  if (!Root) return;
  if (std::none_of(Labels.begin(), Labels.end(),
                   [](const TkvPDPageLabel& L) { return L.Labelled; })) {
    Root->Remove("PageLabels");
    Root->SetIsChanged(true);
    return;
  }
  auto Nums = std::make_unique<TkvPDArray>(Doc);
  TkvPDPageLabel Prev;
  bool AnyBefore = false;
  for (size_t I = 0; I < Labels.size(); ++I) {
    TkvPDPageLabel L = Labels[I];
    if (!L.Labelled) {
      // A page without a label shows its position, in decimal, as a viewer
      // numbers it; the tree starts at the first page, as readers expect.
      L = TkvPDPageLabel{};
      L.Labelled = true;
      L.Style.assign(1, 'D');
      L.Number = static_cast<int64_t>(I) + 1;
    }
    const bool Continues = AnyBefore && SameRange(Prev, L) && L.Number == Prev.Number + 1;
    AnyBefore = true;
    Prev = L;
    if (Continues) continue;
    auto D = std::make_unique<TkvPDDictionary>(Doc);
    if (!L.Style.empty()) D->Add("S", std::make_unique<TkvPDName>(L.Style));
    if (L.HasPrefix) D->Add("P", std::make_unique<TkvPDString>(L.Prefix, L.PrefixHex));
    if (L.Number != 1) {
      // The number as it is, past the 32-bit range too.
      auto St = std::make_unique<TkvPDInteger>(0);
      St->SetValue(std::max<int64_t>(L.Number, 1));
      D->Add("St", std::move(St));
    }
    Nums->Add(std::make_unique<TkvPDInteger>(static_cast<int32_t>(I)));
    Nums->Add(std::move(D));
  }
  if (Nums->GetLength() == 0) {
    Root->Remove("PageLabels");
  } else {
    auto Tree = std::make_unique<TkvPDDictionary>(Doc);
    Tree->Add("Nums", std::move(Nums));
    kvSetEntry(Root, "PageLabels", std::move(Tree));
  }
  Root->SetIsChanged(true);
}

}  // namespace vellumo
