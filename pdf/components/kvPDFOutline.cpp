#include "pdf/components/kvPDFOutline.h"

#include "pdf/core/document/PDDocument.h"
#include "pdf/core/document/PDOutline.h"
#include "pdf/page/PDPage.h"

namespace vellumo {

namespace {

TkvPageDisplayOptions OptionOf(TkvPDFDestinationType T) {
  switch (T) {
    case dtXYZ:
      return TkvPageDisplayOptions::FitZoom;
    case dtFit:
      return TkvPageDisplayOptions::FitAll;
    case dtFitH:
      return TkvPageDisplayOptions::FitHeight;
    case dtFitV:
      return TkvPageDisplayOptions::FitWidth;
    case dtFitR:
      return TkvPageDisplayOptions::FitRect;
    case dtFitB:
      return TkvPageDisplayOptions::FitBoundingBox;
    case dtFitBH:
      return TkvPageDisplayOptions::FitBoundingBoxHeight;
    case dtFitBV:
      return TkvPageDisplayOptions::FitBoundingBoxWidth;
  }
  return TkvPageDisplayOptions::FitAll;
}

int32_t PageOf(TkvPDDestination* D) {
  if (!D) return 0;
  TkvPDPage* P = D->GetPage();
  return P ? P->GetPageNum() : 0;
}

}  // namespace

std::unique_ptr<TkvPDDestination> kvMakePageDestination(TkvPDDocument& ADoc,
                                                        const TkvPDFDestination& Dest) {
  TkvPDPage* Page = ADoc.GetPage(Dest.PageNo);
  if (!Page) return nullptr;
  TkvPDRect R(Dest.Left, Dest.Top, Dest.Right, Dest.Bottom);
  return std::make_unique<TkvPDDestination>(Page, OptionOf(Dest.DestinationType), &R);
}

TkvPDFOutline::TkvPDFOutline(TkvPDDocument* ADoc, TkvPDBookmark* ABookmark, TkvPDFOutline* AParent)
    : FDoc(ADoc), FBookmark(ABookmark), FParent(AParent) {}

TkvPDFOutline::~TkvPDFOutline() = default;

void TkvPDFOutline::LoadChildren() {
  if (FLoaded) return;
  FLoaded = true;
  if (!FBookmark) return;
  // The kit wraps each outline dictionary once, so a looping chain ends.
  for (TkvPDBookmark* B = FBookmark->GetFirstChild(); B; B = B->GetNext())
    FChildren.push_back(std::make_unique<TkvPDFOutline>(FDoc, B, this));
}

TkvPDFOutline* TkvPDFOutline::GetChild() {
  LoadChildren();
  return FChildren.empty() ? nullptr : FChildren.front().get();
}

TkvPDFOutline* TkvPDFOutline::GetLastChild() {
  LoadChildren();
  return FChildren.empty() ? nullptr : FChildren.back().get();
}

int32_t TkvPDFOutline::IndexInParent() const {
  if (!FParent) return -1;
  for (size_t I = 0; I < FParent->FChildren.size(); ++I)
    if (FParent->FChildren[I].get() == this) return static_cast<int32_t>(I);
  return -1;
}

TkvPDFOutline* TkvPDFOutline::GetNext() {
  const int32_t I = IndexInParent();
  if (I < 0 || I + 1 >= static_cast<int32_t>(FParent->FChildren.size())) return nullptr;
  return FParent->FChildren[static_cast<size_t>(I + 1)].get();
}

TkvPDFOutline* TkvPDFOutline::GetPrev() {
  const int32_t I = IndexInParent();
  return I > 0 ? FParent->FChildren[static_cast<size_t>(I - 1)].get() : nullptr;
}

std::u16string TkvPDFOutline::GetTitle() const { return FBookmark ? FBookmark->GetTitle() : u""; }
int32_t TkvPDFOutline::GetBookmarkIndex() const {
  return FBookmark ? FBookmark->GetBookmarkIndex() : 0;
}
int32_t TkvPDFOutline::GetLevel() const { return FBookmark ? FBookmark->GetLevel() : 0; }

int32_t TkvPDFOutline::GetPageNo() const {
  if (!FBookmark) return 0;
  if (int32_t P = PageOf(FBookmark->GetDestination())) return P;
  TkvPDAction* A = FBookmark->GetAction();
  return A && A->GetActionType() == actionGoTo ? PageOf(A->GetDestination()) : 0;
}

TkvPDFOutline* TkvPDFOutline::AddChild(const std::u16string& Title, const TkvPDFDestination& Dest,
                                       const TkvBookmarkAttribute& Attr) {
  if (!FBookmark || !FDoc) return nullptr;
  auto D = kvMakePageDestination(*FDoc, Dest);
  TkvPDOutlineFlag Flags;
  Flags.Bold = Attr.FontStyles & fsBold;
  Flags.Italic = Attr.FontStyles & fsItalic;
  Flags.Underline = Attr.FontStyles & fsUnderline;
  Flags.StrikeOut = Attr.FontStyles & fsStrikeOut;
  TkvPDBookmark* B = FBookmark->AddNewChild(Title, D.get(), Flags);
  if (!B) return nullptr;
  TkvPDColorValue C;
  C.ColorSpace = DeviceRGB;
  C.Value[0] = (Attr.OutlineColor & 0xFF) / 255.0;
  C.Value[1] = ((Attr.OutlineColor >> 8) & 0xFF) / 255.0;
  C.Value[2] = ((Attr.OutlineColor >> 16) & 0xFF) / 255.0;
  B->SetColor(C);
  LoadChildren();
  if (FChildren.empty() || FChildren.back()->FBookmark != B)
    FChildren.push_back(std::make_unique<TkvPDFOutline>(FDoc, B, this));
  return FChildren.back().get();
}

TkvPDFOutline* TkvPDFOutline::GetByTitle(const std::u16string& ATitle,
                                         TkvBookmarkTraversalType AType,
                                         TkvBookmarkTraversalDepth AMaxDepth) {
  if (AType != bttDepthFirst) return nullptr;
  const int32_t StartLevel = GetLevel();
  // Depth first with an explicit stack: a node, then (as the depth allows)
  // its children, then its next sibling.
  std::vector<TkvPDFOutline*> Stack{this};
  while (!Stack.empty()) {
    TkvPDFOutline* N = Stack.back();
    Stack.pop_back();
    if (N->GetTitle() == ATitle) return N;
    if (TkvPDFOutline* Next = N->GetNext()) Stack.push_back(Next);
    if (AMaxDepth == btdSiblingsOnly) continue;
    TkvPDFOutline* C = N->GetChild();
    if (!C) continue;
    if (AMaxDepth == btdChildrenOnly && C->GetLevel() > StartLevel + 1) continue;
    Stack.push_back(C);
  }
  return nullptr;
}

}  // namespace vellumo
