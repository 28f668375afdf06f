/*
 * Reads and edits a PDF bookmark tree through wrapper nodes that mirror the kit's bookmarks, with
 * wrappers for the actions a bookmark can carry. Each node builds its child list on first use, and
 * sibling steps are lookups in the parent's list, so kit bookmarks and wrapper lists must change
 * together. Additions check the target, call the kit, then put a wrapper at the matching place.
 * Bookmark destinations are turned between top-based and bottom-based heights on the way in and
 * out. Action wrappers either own a kit action or view one that belongs to someone else.
 */
#include "pdf/components/kvPDFOutline.h"

#include <algorithm>
#include <climits>

#include "pdf/core/document/PDAction.h"
#include "pdf/core/document/PDDocument.h"
#include "pdf/core/document/PDOutline.h"
#include "pdf/core/objects/PDArray.h"
#include "pdf/core/objects/PDDictionary.h"
#include "pdf/page/PDPage.h"

namespace vellumo {

namespace {

// Must stay the exact inverse of TypeOf below, or a destination written with one kind would read
// back as another.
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
  // Reached only by a value outside the enumeration, which is then treated as fitting the whole
  // page.
  return TkvPageDisplayOptions::FitAll;
}

// Zero means "no page" to the callers here: they use it both for a missing destination and for a
// destination whose page cannot be found.
int32_t PageOf(TkvPDDestination* D) {
  if (!D) return 0;
  TkvPDPage* P = D->GetPage();
  return P ? P->GetPageNum() : 0;
}

// A bookmark's destination counts Top (and a rectangle's Bottom) from the page's top here,
// as the component's other rectangles do; the kit and the file count them from the page's
// bottom (y up). Both directions turn only the values the kind uses.
bool UsesVertical(TkvPDFDestinationType T) {
  return T == dtXYZ || T == dtFitH || T == dtFitBH || T == dtFitR;
}
// The flip is its own inverse, so the same call serves reading and writing. On a page 792 high,
// Top 100 becomes 692, and a second call gives 100 again; for dtFitR a Bottom of 300 becomes 492
// as well.
void FlipVertical(TkvPDFDestination& D, double PageHeight) {
  if (!UsesVertical(D.DestinationType)) return;
  D.Top = PageHeight - D.Top;
  if (D.DestinationType == dtFitR) D.Bottom = PageHeight - D.Bottom;
}
// Flips a copy, so the caller's destination keeps its top-based values and can be used again.
// Gives null when the document has no page of that number, because the flip needs the page's
// height.
std::unique_ptr<TkvPDDestination> MakeOutlineDestination(TkvPDDocument& Doc,
                                                         const TkvPDFDestination& Dest) {
  TkvPDPage* Page = Doc.GetPage(Dest.PageNo);
  if (!Page) return nullptr;
  TkvPDFDestination D = Dest;
  FlipVertical(D, kvPageHeight(Page));
  return kvMakePageDestination(Doc, D);
}

}  // namespace

// Passes the rectangle on as it stands, with no flip, so callers must already have bottom-based
// values. MakeOutlineDestination does the flip first for bookmarks.
std::unique_ptr<TkvPDDestination> kvMakePageDestination(TkvPDDocument& ADoc,
                                                        const TkvPDFDestination& Dest) {
  TkvPDPage* Page = ADoc.GetPage(Dest.PageNo);
  if (!Page) return nullptr;
  TkvPDRect R(Dest.Left, Dest.Top, Dest.Right, Dest.Bottom);
  return std::make_unique<TkvPDDestination>(Page, OptionOf(Dest.DestinationType), &R);
}

// Has to run before a go-to action is handed to the kit: the wrapper holds page, kind and
// rectangle in its own fields, and this turns them into the kit action's destination. True also
// covers actions with nothing to resolve; false means only that the page does not exist.
bool kvResolveGoToDestination(TkvPDDocument& ADoc, TkvPDFAction& Action) {
  auto* G = dynamic_cast<TkvPDFGoToAction*>(&Action);
  // The remote action derives from the go-to action, so the first cast accepts it too. It must be
  // let through here, since its page number belongs to another file and must not be looked up in
  // this document.
  if (!G || dynamic_cast<TkvPDFGoToRAction*>(&Action) || !Action.GetAction()) return true;
  // A go-to action names a page of this document; its rectangle is in points.
  TkvPDFDestination Dest(G->GetPageNo(), G->DestinationType);
  Dest.Left = G->Left;
  Dest.Top = G->Top;
  Dest.Right = G->Right;
  Dest.Bottom = G->Bottom;
  auto D = kvMakePageDestination(ADoc, Dest);
  if (!D) return false;
  Action.GetAction()->SetDestination(std::move(D));
  return true;
}

// ---------------------------------------------------------------- actions

TkvPDFAction::TkvPDFAction(std::unique_ptr<TkvPDAction> A) : FAction(std::move(A)) {}
TkvPDFAction::~TkvPDFAction() = default;

// The view does not own AView, which must stay alive for as long as the view is used.
std::unique_ptr<TkvPDFAction> TkvPDFAction::MakeView(TkvPDAction* AView) {
  std::unique_ptr<TkvPDFAction> R(new TkvPDFAction(nullptr));
  R->FView = AView;
  return R;
}

// Frees an action the wrapper owned before taking the view, so pointers to that earlier action are
// dead after the call.
void TkvPDFAction::Wrap(TkvPDAction* AView) {
  FAction.reset();
  FView = AView;
}

// Gives ownership away but keeps the wrapper usable as a view of the same action, valid while the
// new owner keeps it. A second call returns null and leaves that view in place.
std::unique_ptr<TkvPDAction> TkvPDFAction::ReleaseAction() {
  // Must come before the move, which empties FAction. The test keeps an existing view from being
  // overwritten with null.
  if (FAction) FView = FAction.get();
  return std::move(FAction);
}

TkvPDFURIAction::TkvPDFURIAction(const std::string& AURI)
    : TkvPDFAction(std::make_unique<TkvPDURIAction>(AURI)) {}
// A view may stand over an action of another kind (a link's launch action read
// through its URI view): the kind's members then read empty and write nothing.
std::string TkvPDFURIAction::GetURI() const {
  auto* A = dynamic_cast<TkvPDURIAction*>(GetAction());
  return A ? A->GetURI() : std::string();
}
void TkvPDFURIAction::SetURI(const std::string& V) {
  if (auto* A = dynamic_cast<TkvPDURIAction*>(GetAction())) A->SetURI(V);
}

TkvPDFGoToAction::TkvPDFGoToAction() : TkvPDFAction(std::make_unique<TkvPDGoToAction>()) {}
// Page and kind are only stored in the wrapper here; the kit action gets no destination until
// kvResolveGoToDestination runs.
TkvPDFGoToAction::TkvPDFGoToAction(int32_t APageNo, TkvPDFDestinationType AType)
    : TkvPDFAction(std::make_unique<TkvPDGoToAction>()), DestinationType(AType), FPageNo(APageNo) {}

namespace {
// The kit action the kinds below own from their constructors (kept by a new owner
// after ReleaseAction, so the wrapper reads it through GetAction).
TkvPDGoToRemoteAction* Remote(TkvPDAction* A) { return static_cast<TkvPDGoToRemoteAction*>(A); }
// Unchecked cast, as in Remote: the wrapped action must really be of this kind.
// TkvPDFOutline::GetAction keeps to this by choosing the wrapper from the kit action's type.
TkvPDLaunchAction* Launch(TkvPDAction* A) { return static_cast<TkvPDLaunchAction*>(A); }
}  // namespace

TkvPDFGoToRAction::TkvPDFGoToRAction()
    : TkvPDFGoToAction(std::make_unique<TkvPDGoToRemoteAction>()) {}
// Callers count pages from 1, while FPageNo and the kit's PageNum count from 0. SetPageNo(5)
// stores 4 in both, and this gives 5 back.
int32_t TkvPDFGoToRAction::GetPageNo() const { return FPageNo + 1; }
void TkvPDFGoToRAction::SetPageNo(int32_t V) {
  FPageNo = V - 1;
  Remote(GetAction())->PageNum = FPageNo;
}
std::string TkvPDFGoToRAction::GetFileName() const { return Remote(GetAction())->GetFileName(); }
void TkvPDFGoToRAction::SetFileName(const std::string& V) { Remote(GetAction())->SetFileName(V); }
bool TkvPDFGoToRAction::GetOpenInNewWindow() const {
  return Remote(GetAction())->GetOpenInNewWindow();
}
void TkvPDFGoToRAction::SetOpenInNewWindow(bool V) { Remote(GetAction())->SetOpenInNewWindow(V); }

TkvPDFLaunchAction::TkvPDFLaunchAction() : TkvPDFAction(std::make_unique<TkvPDLaunchAction>()) {}
std::string TkvPDFLaunchAction::GetApplicationToLaunch() const {
  return Launch(GetAction())->GetApplicationToLaunch();
}
void TkvPDFLaunchAction::SetApplicationToLaunch(const std::string& V) {
  Launch(GetAction())->SetApplicationToLaunch(V);
}
std::string TkvPDFLaunchAction::GetParameterToApplication() const {
  return Launch(GetAction())->GetApplicationParameter();
}
void TkvPDFLaunchAction::SetParameterToApplication(const std::string& V) {
  Launch(GetAction())->SetApplicationParameter(V);
}
bool TkvPDFLaunchAction::GetOpenInNewWindow() const {
  return Launch(GetAction())->GetOpenInNewWindow();
}
void TkvPDFLaunchAction::SetOpenInNewWindow(bool V) { Launch(GetAction())->SetOpenInNewWindow(V); }
// Every kit kind other than ltPrint reads as atOpen.
TkvLaunchActionKind TkvPDFLaunchAction::GetLaunchActionType() const {
  return Launch(GetAction())->GetLaunchActionType() == ltPrint ? atPrint : atOpen;
}
void TkvPDFLaunchAction::SetLaunchActionType(TkvLaunchActionKind V) {
  if (V == atOpen)
    Launch(GetAction())->SetLaunchActionType(ltOpen);
  else if (V == atPrint)
    Launch(GetAction())->SetLaunchActionType(ltPrint);
}

TkvPDFJavaScriptAction::TkvPDFJavaScriptAction()
    : TkvPDFAction(std::make_unique<TkvPDJavaScriptAction>()) {}
std::string TkvPDFJavaScriptAction::GetJavaScript() const {
  return static_cast<TkvPDJavaScriptAction*>(GetAction())->GetJavaScript();
}
void TkvPDFJavaScriptAction::SetJavaScript(const std::string& V) {
  static_cast<TkvPDJavaScriptAction*>(GetAction())->SetJavaScript(V);
}

// ---------------------------------------------------------------- outline nodes

TkvPDFOutline::TkvPDFOutline(TkvPDDocument* ADoc, TkvPDBookmark* ABookmark, TkvPDFOutline* AParent)
    : FDoc(ADoc), FBookmark(ABookmark), FParent(AParent) {}

TkvPDFOutline::~TkvPDFOutline() = default;

// Fills the list once, on first need. After that the kit's chain is not read again, so bookmarks
// added or deleted later must also be added to or removed from FChildren, as the Adopt and Delete
// methods do.
void TkvPDFOutline::LoadChildren() {
  if (FLoaded) return;
  // Set before the bookmark test, so a node without a bookmark also counts as loaded and keeps an
  // empty list.
  FLoaded = true;
  if (!FBookmark) return;
  // The kit wraps each outline dictionary once, so a looping chain ends.
  for (TkvPDBookmark* B = FBookmark->GetFirstChild(); B; B = B->GetNext())
    FChildren.push_back(std::make_unique<TkvPDFOutline>(FDoc, B, this));
}

// The returned node belongs to this one and dies with it or when it is deleted from the list.
TkvPDFOutline* TkvPDFOutline::GetChild() {
  LoadChildren();
  return FChildren.empty() ? nullptr : FChildren.front().get();
}

TkvPDFOutline* TkvPDFOutline::GetLastChild() {
  LoadChildren();
  return FChildren.empty() ? nullptr : FChildren.back().get();
}

// Linear search by address; -1 for a node without a parent. The parent's list needs no loading
// here, because child wrappers are made only while that list is being filled or extended.
int32_t TkvPDFOutline::IndexInParent() const {
  if (!FParent) return -1;
  for (size_t I = 0; I < FParent->FChildren.size(); ++I)
    if (FParent->FChildren[I].get() == this) return static_cast<int32_t>(I);
  return -1;
}

TkvPDFOutline* TkvPDFOutline::GetNext() {
  const int32_t I = IndexInParent();
  // The index test comes first: with -1 there may be no parent to read. In a list of three, index
  // 2 gives 3 >= 3 and so no next node.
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

// The bookmark's own destination wins; the go-to action is consulted only when that names no page.
// Zero means neither leads to a page of this document.
int32_t TkvPDFOutline::GetPageNo() const {
  if (!FBookmark) return 0;
  if (int32_t P = PageOf(FBookmark->GetDestination())) return P;
  TkvPDAction* A = FBookmark->GetAction();
  return A && A->GetActionType() == actionGoTo ? PageOf(A->GetDestination()) : 0;
}

namespace {
// The caller supplies the kind to report when the kit has no display option, because the fallback
// differs between direct destinations and those held by an action.
TkvPDFDestinationType TypeOf(TkvPageDisplayOptions O, TkvPDFDestinationType None) {
  switch (O) {
    case TkvPageDisplayOptions::FitZoom: return dtXYZ;
    case TkvPageDisplayOptions::FitAll: return dtFit;
    case TkvPageDisplayOptions::FitHeight: return dtFitH;
    case TkvPageDisplayOptions::FitWidth: return dtFitV;
    case TkvPageDisplayOptions::FitRect: return dtFitR;
    case TkvPageDisplayOptions::FitBoundingBox: return dtFitB;
    case TkvPageDisplayOptions::FitBoundingBoxHeight: return dtFitBH;
    case TkvPageDisplayOptions::FitBoundingBoxWidth: return dtFitBV;
    case TkvPageDisplayOptions::None: break;
  }
  return None;
}
}  // namespace

// Follows the same precedence as GetPageNo, so the two agree on the page. The result is empty when
// no page is found.
std::optional<TkvPDFDestination> TkvPDFOutline::GetDestination() const {
  if (!FBookmark) return std::nullopt;
  TkvPDDestination* D = FBookmark->GetDestination();
  TkvPDFDestinationType None = dtFit;
  // A destination that exists but has no page also falls through to the action. The fallback kind
  // changes with the source: dtFit for a direct destination, dtXYZ for one from an action.
  if (!PageOf(D)) {
    TkvPDAction* A = FBookmark->GetAction();
    D = A && A->GetActionType() == actionGoTo ? A->GetDestination() : nullptr;
    None = dtXYZ;
  }
  const int32_t Page = PageOf(D);
  // This also guards the reads of D below, since PageOf gives 0 for a null pointer.
  if (!Page) return std::nullopt;
  TkvPDFDestination R(Page, TypeOf(D->GetDisplayOptions(), None));
  const TkvPDRect& Rect = D->GetRect();
  R.Left = Rect.GetLeft();
  R.Top = Rect.GetTop();
  R.Right = Rect.GetRight();
  R.Bottom = Rect.GetBottom();
  // Done last, as the flip needs both the kind and the copied rectangle; it returns the values to
  // the top-based form that AddChild and Modify take.
  FlipVertical(R, kvPageHeight(D->GetPage()));
  return R;
}

namespace {
TkvPDOutlineFlag FlagsOf(const TkvBookmarkAttribute& Attr) {
  TkvPDOutlineFlag Flags;
  Flags.Bold = Attr.FontStyles & fsBold;
  Flags.Italic = Attr.FontStyles & fsItalic;
  Flags.Underline = Attr.FontStyles & fsUnderline;
  Flags.StrikeOut = Attr.FontStyles & fsStrikeOut;
  return Flags;
}
}  // namespace

namespace {
// The colour holds red in its lowest byte, then green, then blue, each scaled from 0..255 to 0..1.
// For example 0xFF8000 gives red 0, green 128/255 (about 0.5) and blue 1.
TkvPDColorValue ColorOf(const TkvBookmarkAttribute& Attr) {
  TkvPDColorValue C;
  C.ColorSpace = DeviceRGB;
  C.Value[0] = (Attr.OutlineColor & 0xFF) / 255.0;
  C.Value[1] = ((Attr.OutlineColor >> 8) & 0xFF) / 255.0;
  C.Value[2] = ((Attr.OutlineColor >> 16) & 0xFF) / 255.0;
  return C;
}
}  // namespace

// Wraps a bookmark the kit has just appended as the last child. A null B, meaning the kit added
// nothing, leaves the list alone.
TkvPDFOutline* TkvPDFOutline::Adopt(TkvPDBookmark* B, const TkvBookmarkAttribute& Attr) {
  if (!B) return nullptr;
  B->SetColor(ColorOf(Attr));
  // If the list was not loaded yet, this call already picks up the new bookmark, since the kit
  // added it beforehand.
  LoadChildren();
  // Without the comparison with the last entry, a bookmark just found by LoadChildren would get a
  // second wrapper.
  if (FChildren.empty() || FChildren.back()->FBookmark != B)
    FChildren.push_back(std::make_unique<TkvPDFOutline>(FDoc, B, this));
  return FChildren.back().get();
}

// Works on the document's top-level node as well as on inner ones, as it needs no parent. The
// destination made here is still owned by this function and is freed on return.
TkvPDFOutline* TkvPDFOutline::AddChild(const std::u16string& Title, const TkvPDFDestination& Dest,
                                       const TkvBookmarkAttribute& Attr) {
  if (!FBookmark || !FDoc) return nullptr;
  auto D = MakeOutlineDestination(*FDoc, Dest);
  return Adopt(FBookmark->AddNewChild(Title, D.get(), FlagsOf(Attr)), Attr);
}

TkvPDFOutline* TkvPDFOutline::AddChild(const std::u16string& Title, TkvPDFAction& Action,
                                       const TkvBookmarkAttribute& Attr) {
  if (!FBookmark || !FDoc || !Action.GetAction()) return nullptr;
  // A go-to action naming a page the document lacks stops the addition before the kit's tree is
  // touched.
  if (!kvResolveGoToDestination(*FDoc, Action)) return nullptr;
  return Adopt(FBookmark->AddNewChild(Title, Action.GetAction(), FlagsOf(Attr)), Attr);
}

// Puts the wrapper into the parent's list at the place the kit gave the bookmark. Order matters,
// because GetNext and GetPrev rely on list positions alone.
TkvPDFOutline* TkvPDFOutline::AdoptSibling(TkvPDBookmark* B, const TkvBookmarkAttribute& Attr,
                                           size_t Index) {
  if (!B || !FParent) return nullptr;
  B->SetColor(ColorOf(Attr));
  auto& List = FParent->FChildren;
  Index = std::min(Index, List.size());
  // The list holds pointers, so shifting or growing it moves no node: pointers handed out earlier
  // stay valid.
  List.insert(List.begin() + static_cast<std::ptrdiff_t>(Index),
              std::make_unique<TkvPDFOutline>(FDoc, B, FParent));
  return List[Index].get();
}

TkvPDFOutline* TkvPDFOutline::AddNext(const std::u16string& Title, const TkvPDFDestination& Dest,
                                      const TkvBookmarkAttribute& Attr) {
  // A node without a parent has index -1 and is refused, as it can have no siblings. The index is
  // taken before the insertion and still points at this node when the new one goes in at I + 1.
  const int32_t I = IndexInParent();
  if (!FBookmark || !FDoc || I < 0) return nullptr;
  auto D = MakeOutlineDestination(*FDoc, Dest);
  return AdoptSibling(FBookmark->AddNewNext(Title, D.get(), FlagsOf(Attr)), Attr,
                      static_cast<size_t>(I) + 1);
}

TkvPDFOutline* TkvPDFOutline::AddNext(const std::u16string& Title, TkvPDFAction& Action,
                                      const TkvBookmarkAttribute& Attr) {
  const int32_t I = IndexInParent();
  if (!FBookmark || !FDoc || I < 0 || !Action.GetAction()) return nullptr;
  if (!kvResolveGoToDestination(*FDoc, Action)) return nullptr;
  return AdoptSibling(FBookmark->AddNewNext(Title, Action.GetAction(), FlagsOf(Attr)), Attr,
                      static_cast<size_t>(I) + 1);
}

TkvPDFOutline* TkvPDFOutline::AddPrev(const std::u16string& Title, const TkvPDFDestination& Dest,
                                      const TkvBookmarkAttribute& Attr) {
  const int32_t I = IndexInParent();
  if (!FBookmark || !FDoc || I < 0) return nullptr;
  auto D = MakeOutlineDestination(*FDoc, Dest);
  // Inserting at this node's own index pushes it one place right: a node at index 2 moves to 3 and
  // the new one takes 2.
  return AdoptSibling(FBookmark->AddNewPrev(Title, D.get(), FlagsOf(Attr)), Attr,
                      static_cast<size_t>(I));
}

TkvPDFOutline* TkvPDFOutline::AddPrev(const std::u16string& Title, TkvPDFAction& Action,
                                      const TkvBookmarkAttribute& Attr) {
  const int32_t I = IndexInParent();
  if (!FBookmark || !FDoc || I < 0 || !Action.GetAction()) return nullptr;
  if (!kvResolveGoToDestination(*FDoc, Action)) return nullptr;
  return AdoptSibling(FBookmark->AddNewPrev(Title, Action.GetAction(), FlagsOf(Attr)), Attr,
                      static_cast<size_t>(I));
}

// Shared first step of both Modify overloads. Title, colour and flags are written before the new
// target is looked at, so they change even when the target turns out to be unusable.
bool TkvPDFOutline::ModifyLook(const std::u16string& Title, const TkvBookmarkAttribute& Attr) {
  if (!FBookmark || !FDoc) return false;
  FBookmark->SetTitle(Title);
  FBookmark->SetColor(ColorOf(Attr));
  FBookmark->SetFlags(FlagsOf(Attr));
  return true;
}

void TkvPDFOutline::Modify(const std::u16string& Title, const TkvPDFDestination& Dest,
                           const TkvBookmarkAttribute& Attr) {
  if (!ModifyLook(Title, Attr)) return;
  // With an unknown page the former target stays in place and only the look has changed.
  if (auto D = MakeOutlineDestination(*FDoc, Dest)) {
    // The wrapper of the node's former action would outlive the action.
    FAction.reset();
    FBookmark->SetDestination(std::move(D));
  }
}

void TkvPDFOutline::Modify(const std::u16string& Title, TkvPDFAction& Action,
                           const TkvBookmarkAttribute& Attr) {
  if (!ModifyLook(Title, Attr)) return;
  if (!Action.GetAction() || !kvResolveGoToDestination(*FDoc, Action)) return;
  FAction.reset();
  FBookmark->WriteAction(*Action.GetAction());
}

void TkvPDFOutline::ModifyNext(const std::u16string& Title, const TkvPDFDestination& Dest,
                               const TkvBookmarkAttribute& Attr) {
  // Does nothing when there is no next sibling, and the caller gets no sign of it; ModifyPrev
  // behaves likewise.
  if (TkvPDFOutline* N = GetNext()) N->Modify(Title, Dest, Attr);
}

void TkvPDFOutline::ModifyNext(const std::u16string& Title, TkvPDFAction& Action,
                               const TkvBookmarkAttribute& Attr) {
  if (TkvPDFOutline* N = GetNext()) N->Modify(Title, Action, Attr);
}

void TkvPDFOutline::ModifyPrev(const std::u16string& Title, const TkvPDFDestination& Dest,
                               const TkvBookmarkAttribute& Attr) {
  if (TkvPDFOutline* P = GetPrev()) P->Modify(Title, Dest, Attr);
}

void TkvPDFOutline::ModifyPrev(const std::u16string& Title, TkvPDFAction& Action,
                               const TkvBookmarkAttribute& Attr) {
  if (TkvPDFOutline* P = GetPrev()) P->Modify(Title, Action, Attr);
}

// Builds a wrapper of the matching kind as a view of the bookmark's action and caches it, so
// repeated calls return the same object. The node owns the wrapper, and setting a new target drops
// it. Null means no bookmark, no action or a kind without a wrapper.
TkvPDFAction* TkvPDFOutline::GetAction() {
  if (FAction || !FBookmark) return FAction.get();
  TkvPDAction* A = FBookmark->GetAction();
  if (!A) return nullptr;
  std::unique_ptr<TkvPDFAction> R;
  switch (A->GetActionType()) {
    case actionGoTo: {
      auto G = std::make_unique<TkvPDFGoToAction>();
      // Replaces the empty kit action made by the wrapper's constructor, so that edits reach the
      // bookmark's action.
      G->Wrap(A);
      // Page, kind and rectangle as the node's destination reads them.
      TkvPDDestination* D = A->GetDestination();
      // If the action leads to no page, the wrapper keeps the values it was constructed with.
      if (const int32_t Page = PageOf(D)) {
        TkvPDFDestination Dest(Page, TypeOf(D->GetDisplayOptions(), dtXYZ));
        const TkvPDRect& Rect = D->GetRect();
        Dest.Left = Rect.GetLeft();
        Dest.Top = Rect.GetTop();
        Dest.Right = Rect.GetRight();
        Dest.Bottom = Rect.GetBottom();
        FlipVertical(Dest, kvPageHeight(D->GetPage()));
        G->SetPageNo(Page);
        G->DestinationType = Dest.DestinationType;
        G->Left = Dest.Left;
        G->Top = Dest.Top;
        G->Right = Dest.Right;
        G->Bottom = Dest.Bottom;
      }
      R = std::move(G);
      break;
    }
    case actionGoToR: {
      auto G = std::make_unique<TkvPDFGoToRAction>();
      // Must precede SetPageNo below, which writes through the wrapped action; done later, the
      // page would go to the constructor's action, which Wrap frees.
      G->Wrap(A);
      // The other file's page, 0-based as the file writes it (the first entry of /D).
      auto* Remote = static_cast<TkvPDGoToRemoteAction*>(A);
      // Only an array that starts with an integer supplies the page. With anything else, such as a
      // named destination, PageNum keeps the value it had.
      if (TkvPDDictionary* AD = A->Dict())
        if (TkvPDBaseObject* V = AD->LookUp("D"); V && V->IsArray()) {
          auto* Arr = static_cast<TkvPDArray*>(V);
          if (TkvPDBaseObject* P = Arr->GetLength() > 0 ? Arr->GetRefObj(0) : nullptr;
              P && P->IsInteger()) {
            const int64_t N = static_cast<TkvPDInteger*>(P)->GetValue();
            // The upper bound leaves room for the + 1 below: the largest accepted value,
            // 2147483646, becomes 2147483647 without overflow.
            if (N >= 0 && N < INT32_MAX) Remote->PageNum = static_cast<int32_t>(N);
          }
        }
      // Converts to the setter's count from 1, which it takes back again: an entry of 4 is passed
      // as 5, and both FPageNo and PageNum end up as 4.
      G->SetPageNo(Remote->PageNum + 1);
      if (TkvPDDestination* D = A->GetDestination()) {
        G->DestinationType = TypeOf(D->GetDisplayOptions(), dtXYZ);
        const TkvPDRect& Rect = D->GetRect();
        // Copied without a flip, unlike the go-to case: the rectangle belongs to a page of another
        // file.
        G->Left = Rect.GetLeft();
        G->Top = Rect.GetTop();
        G->Right = Rect.GetRight();
        G->Bottom = Rect.GetBottom();
      }
      R = std::move(G);
      break;
    }
    case actionLaunch:
      R = std::make_unique<TkvPDFLaunchAction>();
      break;
    case actionURI:
      R = std::make_unique<TkvPDFURIAction>();
      break;
    case actionJavaScript:
      R = std::make_unique<TkvPDFJavaScriptAction>();
      break;
    default:
      return nullptr;
  }
  // The two go-to kinds were wrapped in their own cases, where the view was needed early; the
  // remaining kinds are attached here.
  if (A->GetActionType() != actionGoTo && A->GetActionType() != actionGoToR) R->Wrap(A);
  FAction = std::move(R);
  return FAction.get();
}

bool TkvPDFOutline::DeleteChild() {
  // Loading first makes the list hold the child about to go, so the erase removes its wrapper.
  // Loaded afterwards, the list would already lack that child and the erase would drop the wrong
  // one.
  LoadChildren();
  if (!FBookmark || !FBookmark->DeleteChild(0)) return false;
  if (!FChildren.empty()) FChildren.erase(FChildren.begin());
  return true;
}

// The kit deletes first, and the list changes only if that succeeds. Erasing destroys the wrapper
// with its whole subtree, so pointers to those nodes become invalid.
bool TkvPDFOutline::DeleteNext() {
  const int32_t I = IndexInParent();
  if (!FBookmark || I < 0 || !FBookmark->DeleteNext()) return false;
  auto& List = FParent->FChildren;
  if (static_cast<size_t>(I) + 1 < List.size())
    List.erase(List.begin() + static_cast<std::ptrdiff_t>(I) + 1);
  return true;
}

bool TkvPDFOutline::DeletePrev() {
  const int32_t I = IndexInParent();
  // Index 0 has no previous sibling, and -1 means no parent; stopping both here keeps I - 1 within
  // the list.
  if (!FBookmark || I < 1 || !FBookmark->DeletePrev()) return false;
  auto& List = FParent->FChildren;
  List.erase(List.begin() + static_cast<std::ptrdiff_t>(I) - 1);
  return true;
}

// Searches this node, the siblings after it and, as the depth allows, their descendants; earlier
// siblings are not visited. Returns the first exact title match, or null.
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
    // The sibling is pushed before the child, so the child is popped first. With A holding A1 and
    // followed by B, the order is A, A1, B.
    if (TkvPDFOutline* Next = N->GetNext()) Stack.push_back(Next);
    if (AMaxDepth == btdSiblingsOnly) continue;
    TkvPDFOutline* C = N->GetChild();
    if (!C) continue;
    // Limits the search to one level below the start. From a node at level 1, children at level 2
    // are pushed and those at level 3 are not.
    if (AMaxDepth == btdChildrenOnly && C->GetLevel() > StartLevel + 1) continue;
    Stack.push_back(C);
  }
  return nullptr;
}

}  // namespace vellumo
