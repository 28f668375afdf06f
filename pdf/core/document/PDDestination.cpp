/*
 * Turns a destination array into a page, a fit kind and up to four operands, and writes such an
 * array back. The getters of a wrapping object read the array when first asked and keep what they
 * found, while ReadArray fills the same fields in one go from an array it doesn't keep. GetRect
 * depends on GetDisplayOptions, because the fit kind decides which array element is which edge.
 * kvMakeDestArray goes the other way through the same getters, so it serves wrapped and
 * hand-filled destinations alike.
 */
#include "pdf/core/document/PDDestination.h"

#include "pdf/core/document/PDPageTree.h"
#include "pdf/core/objects/PDArray.h"

namespace vellumo {

namespace {
// Indexed by the value of TkvPageDisplayOptions, so the order must follow the enum; a new kind
// also needs the bound 9 in both functions below raised.
const char* const kFitNames[] = {"", "XYZ", "Fit", "FitH", "FitV", "FitR", "FitB", "FitBH", "FitBV"};
}  // namespace

const char* kvFitName(TkvPageDisplayOptions Option) {
  const auto I = static_cast<unsigned>(Option);
  return I < 9 ? kFitNames[I] : "";
}

TkvPageDisplayOptions kvFitOption(const std::string& Name) {
  for (unsigned I = 1; I < 9; ++I)
    if (Name == kFitNames[I]) return static_cast<TkvPageDisplayOptions>(I);
  return TkvPageDisplayOptions::None;
}

TkvPDDestination::TkvPDDestination(TkvPDDocIntf* AParentDoc, TkvPDPageTree* ATree,
                                   TkvPDElement* AParentElement, TkvPDBaseObject* ABaseObject)
    : TkvPDElement(ABaseObject, AParentDoc, AParentElement), FTree(ATree) {}

TkvPDDestination::TkvPDDestination(TkvPDPage* APage, TkvPageDisplayOptions AOption,
                                   const TkvPDRect* ARect)
    : FPage(APage), FPageRead(true), FDisplayOption(AOption) {
  if (ARect) {
    FRect = TkvPDRect(ARect->GetLeft(), ARect->GetTop(), ARect->GetRight(), ARect->GetBottom());
    FIsRectSet = true;
  }
}

TkvPDPage* TkvPDDestination::GetPage() {
  if (!FPageRead && FBaseObject && FBaseObject->IsArray()) {
    // Set before the lookup, so that a page that can't be found is not searched for again.
    FPageRead = true;
    TkvPDBaseObject* E = static_cast<TkvPDArray*>(FBaseObject)->GetRefObj(0);
    if (E && FTree && E->IsIndirectRef()) FPage = FTree->GetPageByIndRef(E);
  }
  return FPage;
}

TkvPageDisplayOptions TkvPDDestination::GetDisplayOptions() {
  // None doubles as "not read yet", so an array with an unknown fit name is looked at again on
  // each call.
  if (FDisplayOption == TkvPageDisplayOptions::None && FBaseObject && FBaseObject->IsArray()) {
    TkvPDBaseObject* N = static_cast<TkvPDArray*>(FBaseObject)->Get(1);
    if (N && N->IsName()) FDisplayOption = kvFitOption(static_cast<TkvPDName*>(N)->GetValue());
  }
  return FDisplayOption;
}

TkvPDRect& TkvPDDestination::GetRect() {
  if (!FBaseObject || FIsRectSet || !FBaseObject->IsArray()) return FRect;
  const auto* A = static_cast<const TkvPDArray*>(FBaseObject);
  const auto Opt = GetDisplayOptions();
  double L = 0, T = 0, R = 0, B = 0;
  auto Op = [A](int I) { return kvNumberOf(A->Get(I)); };
  switch (Opt) {
    // The zoom travels in the Right edge, as this kind has no right side of its own.
    case TkvPageDisplayOptions::FitZoom: L = Op(2); T = Op(3); R = Op(4); break;
    case TkvPageDisplayOptions::FitRect: L = Op(2); B = Op(3); R = Op(4); T = Op(5); break;
    case TkvPageDisplayOptions::FitHeight:
    case TkvPageDisplayOptions::FitBoundingBoxHeight: T = Op(2); break;
    case TkvPageDisplayOptions::FitWidth:
    case TkvPageDisplayOptions::FitBoundingBoxWidth: L = Op(2); break;
    default: break;
  }
  FRect = TkvPDRect(L, T, R, B);
  FIsRectSet = true;
  return FRect;
}

void TkvPDDestination::ReadArray(const TkvPDArray* A, bool PageIsNumber) {
  if (!A) return;
  TkvPDBaseObject* E = A->GetRefObj(0);
  FPage = (!PageIsNumber && FTree && E && E->IsIndirectRef()) ? FTree->GetPageByIndRef(E) : nullptr;
  FPageRead = true;
  TkvPDBaseObject* N = A->Get(1);
  FDisplayOption = N && N->IsName() ? kvFitOption(static_cast<TkvPDName*>(N)->GetValue())
                                    : TkvPageDisplayOptions::None;
  // Read the operands from the array without keeping it.
  TkvPDBaseObject* Saved = FBaseObject;
  // GetRect reads through FBaseObject, so the array stands in there for one call and the old
  // pointer comes back afterwards. FIsRectSet must be cleared first, or GetRect would return the
  // former operands.
  FBaseObject = const_cast<TkvPDArray*>(A);
  FIsRectSet = false;
  GetRect();
  FBaseObject = Saved;
}

std::unique_ptr<TkvPDArray> kvMakeDestArray(TkvPDDestination& ADest, uint32_t PageRef,
                                            double ConvertHeight, bool BottomFirst,
                                            int32_t PageNumber, TkvPDDocIntf* ADoc) {
  auto A = std::make_unique<TkvPDArray>(ADoc);
  if (PageNumber >= 0)
    A->Add(std::make_unique<TkvPDInteger>(PageNumber));
  else if (PageRef)
    A->Add(std::make_unique<TkvPDIndirectRef>(PageRef, 0));
  else
    A->Add(std::make_unique<TkvPDNull>());
  const auto Opt = ADest.GetDisplayOptions();
  // Without a fit kind the array ends after its page element.
  if (Opt == TkvPageDisplayOptions::None) return A;
  // A local copy: converting must never change the caller's rectangle, or a
  // second write would flip it back.
  TkvPDRect R = ADest.GetRect().Clone();
  if (ConvertHeight > 0) {
    // With ConvertHeight 792 a Top of 100 becomes 692. Bottom is turned as well, though only
    // FitRect writes it.
    R.SetTop(ConvertHeight - R.GetTop());
    R.SetBottom(ConvertHeight - R.GetBottom());
  }
  A->Add(std::make_unique<TkvPDName>(kvFitName(Opt)));
  auto Num = [&A](double V) { A->Add(std::make_unique<TkvPDReal>(V)); };
  switch (Opt) {
    case TkvPageDisplayOptions::FitZoom: Num(R.GetLeft()); Num(R.GetTop()); Num(R.GetRight()); break;
    case TkvPageDisplayOptions::FitRect:
      Num(R.GetLeft());
      Num(BottomFirst ? R.GetBottom() : R.GetTop());
      Num(R.GetRight());
      Num(BottomFirst ? R.GetTop() : R.GetBottom());
      break;
    case TkvPageDisplayOptions::FitHeight:
    case TkvPageDisplayOptions::FitBoundingBoxHeight: Num(R.GetTop()); break;
    case TkvPageDisplayOptions::FitWidth:
    case TkvPageDisplayOptions::FitBoundingBoxWidth: Num(R.GetLeft()); break;
    default: break;
  }
  return A;
}

}  // namespace vellumo
