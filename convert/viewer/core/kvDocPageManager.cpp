/*
 * Shows a document as one vertical strip of pages and keeps page controls only for the pages in
 * and near the view. Activation reads the page sizes; zoom and rotation turn them into a laid-out
 * strip, whose totals set the scroll ranges. A scroll position then gives the current page, the
 * window of cached pages and the place of each control. The order matters: lay out, set the
 * ranges, restore the position, then synchronise the controls. FSizingLocked is shared by these
 * paths and stops Resized from laying out again while one of them is at work.
 */
#include "convert/viewer/core/kvDocPageManager.h"

#include <algorithm>
#include <cmath>

#include "platform/rtl/MathUtils.h"

namespace vellumo::kvconv {

namespace {

int32_t RoundI(double V) { return int32_t(RoundHalfEven(V)); }
// Two decimals, halves away from zero.
double Round2(double V) { return std::round(V * 100.0) / 100.0; }

}  // namespace

// The strip's rotation rules take the angles in the enum's order.
static_assert(ra0 == TkvPageStrip::kRot0 && raCW90 == TkvPageStrip::kRotCW90 &&
              raCW180 == TkvPageStrip::kRotCW180 && raCW270 == TkvPageStrip::kRotCW270 &&
              raACW90 == TkvPageStrip::kRotACW90 && raACW180 == TkvPageStrip::kRotACW180 &&
              raACW270 == TkvPageStrip::kRotACW270);

bool IsQuarterTurn(TkvRotationAngle A) { return TkvPageStrip::IsQuarterTurn(A); }

TkvRotationAngle RotatedClockwise(TkvRotationAngle A) {
  return TkvPageStrip::RotatedClockwise(A);
}

TkvRotationAngle RotatedCounterClockwise(TkvRotationAngle A) {
  return TkvPageStrip::RotatedCounterClockwise(A);
}

int32_t RotationDegrees(TkvRotationAngle A) { return TkvPageStrip::RotationDegrees(A); }

// ---------------------------------------------------------------- page control

void TkvPageControl::SetBounds(const TkvControlBounds& B) {
  // Positions are recomputed for the whole cache on each scroll step, so unchanged bounds must end
  // here, before BoundsChanged runs.
  if (B == FBounds) return;
  // The bitmap depends on the size only: a move keeps it.
  if (B.Width != FBounds.Width || B.Height != FBounds.Height) FRedraw = true;
  FBounds = B;
  BoundsChanged();
}

void TkvPageControl::SetRotationAngle(TkvRotationAngle A) {
  if (A == FRotationAngle) return;
  FRotationAngle = A;
  FRedraw = true;
  RotationChanged();
}

// ---------------------------------------------------------------- page manager

TkvPageManager::TkvPageManager() {
  VertScrollBar.Smooth = HorzScrollBar.Smooth = true;
  VertScrollBar.Tracking = HorzScrollBar.Tracking = true;
  // A new position moves the page controls with it.
  auto Moved = [this](int32_t, int32_t) {
    PositionAll();
    if (OnScrollStateChanged) OnScrollStateChanged();
  };
  VertScrollBar.OnPositionChanged = Moved;
  HorzScrollBar.OnPositionChanged = Moved;
}

// Clearing here, not in member destruction, lets the controls go back to front while the rest of
// the manager still exists.
TkvPageManager::~TkvPageManager() { ClearControls(); }

void TkvPageManager::SetClientSize(int32_t W, int32_t H) {
  FClientW = std::max(0, W);
  FClientH = std::max(0, H);
  HorzScrollBar.Update(FClientW);
  VertScrollBar.Update(FClientH);
  if (OnScrollStateChanged) OnScrollStateChanged();
}

// Zoom is a percentage and 96 per inch is the unscaled resolution: at 144 DPI and 50 percent the
// factor is 1.5 * 0.5 = 0.75.
double TkvPageManager::Scale() const { return Rendering.DPIX / 96.0 * (FZoom / 100.0); }

// Without pages this still gives 1, so a caller must rule out an empty strip before it uses the
// result as an index.
int32_t TkvPageManager::ClampPage(int32_t P) const {
  return std::clamp(P, 1, std::max(1, PageCount()));
}

void TkvPageManager::Post(TkvViewerNotification Code) {
  if (PostToPlugins) PostToPlugins(Code, nullptr);
}

void TkvPageManager::RaiseZoomChanged() {
  if (OnZoomChanged) OnZoomChanged();
}

void TkvPageManager::RaisePageChanged() {
  if (OnPageChanged) OnPageChanged();
}

void TkvPageManager::BuildPageProps() {
  FPageProps.clear();
  FActualMaxPageHeight = FActualMaxPageWidth = FMaxPageHeight = FMaxPageWidth = 0;
  const TkvMeasurementUnit Unit = FDocument->GetMeasurementUnit();
  // Asked in pixels at 96 per inch, the unit every page class reports (the Word classes'
  // pages know no other: asked in inches they answer in pixels all the same).
  FDocument->SetMeasurementUnit(muPixels);
  try {
    const int32_t N = FDocument->GetPageCount();
    // A negative count gives an empty list, and the loop below then does not run.
    FPageProps.resize(size_t(std::max(0, N)));
    for (int32_t I = 1; I <= N; ++I) {
      TkvPage* P = FDocument->GetPage(I);
      // A page the document does not deliver keeps its slot with size zero, so that index I - 1
      // still belongs to page I.
      const TkvPageSize S = P ? P->GetPageSize() : TkvPageSize{};
      TkvPageProperties& R = FPageProps[size_t(I - 1)];
      R.ActualHeight = std::max(0.0, S.Height);
      R.ActualWidth = std::max(0.0, S.Width);
    }
  } catch (...) {
    // The document belongs to the caller, so its unit is put back on failure as well as on
    // success.
    FDocument->SetMeasurementUnit(Unit);
    throw;
  }
  FDocument->SetMeasurementUnit(Unit);
  ScalePageProps();
}

// Has to run after a change of zoom or rotation and before SetRanges, which takes its totals from
// the layout made here.
void TkvPageManager::ScalePageProps() { LayPages(Scale(), IsQuarterTurn(FRotationAngle)); }

int32_t TkvPageManager::PageScrollPos(int32_t APage) const {
  if (FPageProps.empty()) return 0;
  return PageTop(size_t(ClampPage(APage) - 1));
}

// The ranges go in before the client sizes, so that Update works on the new strip and not on the
// previous one.
void TkvPageManager::SetRanges() {
  VertScrollBar.SetRange(TotalHeight());
  HorzScrollBar.SetRange(TotalWidth());
  HorzScrollBar.Update(FClientW);
  VertScrollBar.Update(FClientH);
  if (OnScrollStateChanged) OnScrollStateChanged();
}

int32_t TkvPageManager::PageAtPosition(int32_t Pos) const {
  const int32_t N = PageCount();
  if (N == 0) return 1;
  // Bottom edges grow with the page number: the first page whose bottom lies below Pos.
  auto It =
      std::upper_bound(FPageProps.begin(), FPageProps.end(), double(Pos),
                       [](double V, const TkvPageProperties& P) { return V < P.Top + P.Height; });
  // The search yields a zero-based place, or the end when Pos lies below the last page; adding 1
  // and clamping makes it a valid page number in both cases.
  const int32_t C = std::clamp(int32_t(It - FPageProps.begin()) + 1, 1, N);
  const TkvPageProperties& P = Page(C);
  if (Pos <= P.Top || C == N) return C;
  // The candidate is partly scrolled out: the next page is current when it shows more.
  const int32_t L = RoundI(P.Top + P.Height - Pos);
  return L < FClientH - L - BorderWidth ? C + 1 : C;
}

// ---------------------------------------------------------------- activation

void TkvPageManager::Activate(TkvBaseDocument* Document, TkvZoomMode ZoomMode) {
  // The document is borrowed: Deactivate only drops the pointer, so it must outlive the
  // activation.
  FDocument = Document;
  FZoomType = ZoomMode;
  ClearControls();
  BuildPageProps();
  // GoToPage stores a page number unchecked while no document is active; it is brought into range
  // here, once the pages are known.
  FCurrentPageIndex = ClampPage(FCurrentPageIndex);
  FSizingLocked = true;
  try {
    SetRanges();
    VertScrollBar.SetPosition(PageScrollPos(FCurrentPageIndex));
    // Comparing the zoom before and after tells whether SetZoom changed it and so has already
    // built the controls and raised the zoom event.
    const double Old = FZoom;
    if (ZoomMode == zmFitPage || ZoomMode == zmFitWidth || ZoomMode == zmFitHeight)
      SetZoomType(ZoomMode);
    // Any other zoom, or a fit value equal to the present one, still needs its controls.
    if (FZoom == Old) {
      UpdateVisibleWindow(VertScrollBar.Position(), 2);
      RaiseZoomChanged();
    }
    // SetZoom releases the lock when it finishes, so it is taken again before the page-change
    // handler runs.
    FSizingLocked = true;
    RaisePageChanged();
  } catch (...) {
    FSizingLocked = false;
    throw;
  }
  FSizingLocked = false;
}

void TkvPageManager::Deactivate() {
  // The controls go first: the scroll bar changes below can call PositionAll, which then finds an
  // empty list. Current page and zoom are kept for the next activation.
  ClearControls();
  FDocument = nullptr;
  FPageProps.clear();
  FActualMaxPageHeight = FActualMaxPageWidth = FMaxPageHeight = FMaxPageWidth = 0;
  VertScrollBar.SetRange(0);
  HorzScrollBar.SetRange(0);
  HorzScrollBar.Update(FClientW);
  VertScrollBar.Update(FClientH);
  if (OnScrollStateChanged) OnScrollStateChanged();
}

void TkvPageManager::Relayout() {
  if (!Active()) return;
  if (FZoomType == zmFitPage || FZoomType == zmFitWidth || FZoomType == zmFitHeight) {
    const double Old = FZoom;
    SetZoomType(FZoomType);
    // A changed zoom means SetZoom has already laid out the strip with the new rotation.
    if (FZoom != Old) return;
    // The fit value did not change (a square page turned): lay out at the same zoom.
  }
  // The previous state is restored at the end instead of plain false, so a call made under someone
  // else's lock does not release it.
  const bool WasLocked = FSizingLocked;
  FSizingLocked = true;
  // The page's old top and the old position are taken before the layout changes. With top 2000,
  // position 2150 and new top 2600 the view goes to 2600 + 2150 - 2000 = 2750, the same 150 pixels
  // into the page.
  const int32_t A = PageScrollPos(FCurrentPageIndex);
  const int32_t V = VertScrollBar.Position();
  ScalePageProps();
  SetRanges();
  VertScrollBar.SetPosition(PageScrollPos(FCurrentPageIndex) + V - A);
  ScrollViewer(VertScrollBar.Position(), 2);
  PositionAll();
  FSizingLocked = WasLocked;
}

void TkvPageManager::Resized(int32_t ViewerW, int32_t ViewerH, int32_t ClientW, int32_t ClientH) {
  SetViewerSize(ViewerW, ViewerH);
  if (!Active() || FPageProps.empty()) {
    SetClientSize(ClientW, ClientH);
    return;
  }
  // Both values must be read before the client size changes, because the scroll bar update and a
  // new fit zoom can move them.
  const int32_t A = PageScrollPos(FCurrentPageIndex);
  const int32_t V = VertScrollBar.Position();
  SetClientSize(ClientW, ClientH);
  // While another operation holds the lock only the sizes are taken over; that operation does the
  // layout itself.
  if (FSizingLocked) return;
  if (FZoomType == zmFitPage || FZoomType == zmFitWidth || FZoomType == zmFitHeight)
    SetZoomType(FZoomType);
  VertScrollBar.SetPosition(V + PageScrollPos(FCurrentPageIndex) - A);
  ScrollViewer(VertScrollBar.Position(), 2);
  PositionAll();
  Post(vnZoomChanged);
}

// ---------------------------------------------------------------- zoom

double TkvPageManager::StandardZoomValue(TkvZoomMode Mode) const {
  // Returning the present zoom makes a following SetZoom a no-op for these cases.
  if (!Active() || Mode == zmCustom) return FZoom;
  if (Mode == zmActualSize) return 100;
  const double K = Rendering.DPIX / 96.0;
  // The fit is measured on the viewer size, not the client size, less a border on both sides. With
  // a border of 10, a viewer 1040 wide and a page 816 wide at 96 DPI, fit width is 1020 / 816 *
  // 100 = 125.
  const double W = FViewerW - 2.0 * BorderWidth, H = FViewerH - 2.0 * BorderWidth;
  const bool Quarter = IsQuarterTurn(FRotationAngle);
  // The actual sizes are those of the unturned page, so a quarter turn swaps width and height.
  const double PW = (Quarter ? FActualMaxPageHeight : FActualMaxPageWidth) * K;
  const double PH = (Quarter ? FActualMaxPageWidth : FActualMaxPageHeight) * K;
  // A strip whose pages have no extent keeps the present zoom instead of dividing by zero.
  const double FitW = PW > 0 ? W / PW * 100 : FZoom;
  const double FitH = PH > 0 ? H / PH * 100 : FZoom;
  if (Mode == zmFitWidth) return FitW;
  if (Mode == zmFitHeight) return FitH;
  return std::min(FitW, FitH);
}

void TkvPageManager::SetZoomType(TkvZoomMode Value) {
  FZoomType = Value;
  if (!Active()) return;
  // Tells SetZoom that the value comes from a mode; otherwise it would reset FZoomType to zmCustom
  // and later resizes would no longer refit.
  FZoomTypeLocked = true;
  try {
    SetZoom(StandardZoomValue(Value));
  } catch (...) {
    FZoomTypeLocked = false;
    throw;
  }
  FZoomTypeLocked = false;
}

void TkvPageManager::SetZoom(double Value) {
  if (!FZoomTypeLocked) FZoomType = zmCustom;
  // NaN has to be refused here, since clamping would let it through. An equal value changes
  // nothing more, though the mode may already have become custom.
  if (Value == FZoom || std::isnan(Value)) return;
  FSizingLocked = true;
  const double Old = FZoom;
  FZoom = Round2(std::clamp(Value, kMinZoom, kMaxZoom));
  if (!Active()) {
    FSizingLocked = false;
    Post(vnZoomChanged);
    return;
  }
  // Releases the lock and then notifies the plugins on every way out of the rest of the method,
  // exceptions included.
  struct TFinally {
    TkvPageManager* M;
    ~TFinally() {
      M->FSizingLocked = false;
      M->Post(vnZoomChanged);
    }
  } Finally{this};
  // D is the distance from the view's top edge to the current page's top, negative when the page
  // is partly scrolled out. It is carried over in pixels, not scaled with the zoom.
  const int32_t D = PageScrollPos(FCurrentPageIndex) - VertScrollBar.Position();
  const int32_t HRange = HorzScrollBar.Range();
  // The horizontal position is kept as a whole percentage of the range: 300 of 1200 is 25, which
  // becomes 450 when the range grows to 1800.
  const int32_t P = HRange > 0 ? RoundI(double(HorzScrollBar.Position()) / HRange * 100) : 0;
  FZoom = ZoomWithinPageLimit(Old, FZoom);
  ScalePageProps();
  SetRanges();
  VertScrollBar.SetPosition(PageScrollPos(FCurrentPageIndex) - D - BorderWidth);
  HorzScrollBar.SetPosition(RoundI(HorzScrollBar.Range() / 100.0 * P));
  ScrollViewer(VertScrollBar.Position(), 2);
  PositionAll();
  RaiseZoomChanged();
}

void TkvPageManager::SetRotationAngle(TkvRotationAngle Value) {
  if (Value == FRotationAngle) return;
  FRotationAngle = Value;
  Relayout();
}

bool TkvPageManager::ZoomInStep() { return ZoomStep(true); }

bool TkvPageManager::ZoomOutStep() { return ZoomStep(false); }

bool TkvPageManager::ZoomStep(bool In) {
  // False is returned only at the limit in the direction asked for, so a caller can tell that no
  // step is left.
  if (In ? FZoom >= kMaxZoom : FZoom <= kMinZoom) return false;
  double Step = 0;
  // Landing on a standard value selects its mode, so a fit reached by stepping follows later
  // resizes; a plain step leaves the zoom custom.
  switch (ZoomStepTarget(FZoom, In, StandardZoomValue(zmActualSize),
                         StandardZoomValue(zmFitWidth), StandardZoomValue(zmFitPage), Step)) {
    case zstActualSize:
      SetZoomType(zmActualSize);
      break;
    case zstFitWidth:
      SetZoomType(zmFitWidth);
      break;
    case zstFitPage:
      SetZoomType(zmFitPage);
      break;
    case zstStep:
      SetZoom(Step);
      break;
  }
  return true;
}

std::vector<double> TkvPageManager::GetZoomSteps() const {
  const TkvZoomMode Modes[4] = {zmActualSize, zmFitWidth, zmFitHeight, zmFitPage};
  double Std[4];
  // Marks standard values that round to the same whole percentage as a listed step; a fit of 99.7
  // is covered by a step of 100 and is not added again.
  bool Matched[4] = {false, false, false, false};
  for (int I = 0; I < 4; ++I) Std[I] = StandardZoomValue(Modes[I]);
  const double M = std::max(FMaxPageHeight, FMaxPageWidth);
  std::vector<double> R;
  for (double S : kZoomSteps) {
    for (int I = 0; I < 4; ++I)
      if (RoundHalfEven(Std[I]) == RoundHalfEven(S)) Matched[I] = true;
    const double Stored = M > kMaxPagePixels ? kMaxPagePixels * S / M : S;
    R.push_back(Stored);
    if (Stored != S) break;
  }
  for (int I = 0; I < 4; ++I)
    if (!Matched[I]) {
      const double V = double(RoundHalfEven(Std[I]));
      // Two fit values that round alike are offered once.
      if (std::find(R.begin(), R.end(), V) == R.end()) R.push_back(V);
    }
  std::sort(R.begin(), R.end());
  return R;
}

// ---------------------------------------------------------------- pages and scrolling

int32_t TkvPageManager::GoToPage(int32_t APageIndex, int32_t ATop, int32_t ALeft) {
  if (!Active()) {
    FCurrentPageIndex = APageIndex;
    return FCurrentPageIndex;
  }
  const int32_t P = ClampPage(APageIndex);
  int32_t Target = PageScrollPos(P);
  // Only the vertical result is used, so the horizontal scroll bar stays where it is.
  if (ATop != 0 || ALeft != 0) Target += PageToDisplay(TPoint{ALeft, ATop}, P).Y - BorderWidth;
  VertScrollBar.SetPosition(Target);
  ScrollViewer(VertScrollBar.Position(), 2);
  // A last page too short to reach the top of the view is still the one asked for.
  if (FCurrentPageIndex != P && VertScrollBar.Position() == VertScrollBar.CalcRange() &&
      P == PageCount()) {
    FCurrentPageIndex = P;
    if (SetViewerPageNumber) SetViewerPageNumber(P);
    RaisePageChanged();
  }
  return FCurrentPageIndex;
}

void TkvPageManager::ScrollViewer(int32_t AScrollPos, int32_t APageCacheCount) {
  if (!Active()) return;
  const int32_t P = PageAtPosition(AScrollPos);
  // The new number is stored before the callbacks run, so a handler that asks for the current page
  // gets the new one.
  if (P != FCurrentPageIndex) {
    FCurrentPageIndex = P;
    if (SetViewerPageNumber) SetViewerPageNumber(P);
    RaisePageChanged();
  }
  UpdateVisibleWindow(AScrollPos, APageCacheCount);
  // The bar moves last, when the controls for the new position already exist and can be placed by
  // its change handler.
  if (VertScrollBar.Position() != AScrollPos) VertScrollBar.SetPosition(AScrollPos);
}

void TkvPageManager::UpdateVisibleWindow(int32_t Pos, int32_t N) {
  const int32_t Count = PageCount();
  if (Count == 0) {
    ClearControls();
    return;
  }
  // The window reaches N + 1 pages before the current one and N after the last visible one. With N
  // = 2, current page 3 at top 2000, page 4 at 3010, position 2300 and a view 600 high, page 4
  // starts at 710 and is out of view, so the window is pages 1 to 5.
  FFirstPageIndex = std::max(1, FCurrentPageIndex - 1 - N);
  int32_t Last = Count;
  int32_t C = ClampPage(FCurrentPageIndex);
  if (C < Count) {
    if (Pos > Page(C).Top) ++C;
    // X is the top edge of page C relative to the view; the loop moves it down page by page until
    // it passes the bottom edge.
    double X = Page(C).Top - Pos;
    Last = Count;
    for (int32_t I = C; I <= Count; ++I) {
      // A page whose top lies at or below the bottom of the view is not visible.
      if (X >= FClientH && I > ClampPage(FCurrentPageIndex)) {
        Last = I - 1;
        break;
      }
      X += Page(I).Height + BorderWidth;
      if (X > FClientH) {
        Last = I;
        break;
      }
    }
  }
  FLastPageIndex = std::min(Count, Last + N);
  SyncControls();
}

void TkvPageManager::SyncControls() {
  // The list holds consecutive pages in ascending order. It is only trimmed and extended at its
  // ends, which keeps it so; a jump to a distant window empties it and takes the else branch
  // below.
  auto& L = FCachedPages;
  while (!L.empty() && L.front()->ConnectedPage() < FFirstPageIndex) L.erase(L.begin());
  while (!L.empty() && L.back()->ConnectedPage() > FLastPageIndex) L.pop_back();
  auto Make = [this](int32_t P) {
    std::unique_ptr<TkvPageControl> C =
        CreatePageControl ? CreatePageControl(P) : std::make_unique<TkvPageControl>(P);
    PositionControl(*C);
    return C;
  };
  std::vector<TkvPageControl*> Created;
  if (!L.empty()) {
    std::vector<std::unique_ptr<TkvPageControl>> Front;
    for (int32_t P = L.front()->ConnectedPage() - 1; P >= FFirstPageIndex; --P)
      Front.push_back(Make(P));
    // Collected before the controls are moved into the list; moving a unique_ptr leaves the
    // control at its address, so these pointers stay valid.
    for (auto& C : Front) Created.push_back(C.get());
    std::reverse(Front.begin(), Front.end());
    L.insert(L.begin(), std::make_move_iterator(Front.begin()),
             std::make_move_iterator(Front.end()));
    for (int32_t P = L.back()->ConnectedPage() + 1; P <= FLastPageIndex; ++P) {
      L.push_back(Make(P));
      Created.push_back(L.back().get());
    }
  } else {
    for (int32_t P = FFirstPageIndex; P <= FLastPageIndex; ++P) {
      L.push_back(Make(P));
      Created.push_back(L.back().get());
    }
  }
  PositionAll();
  // Plugins hear of new controls only when the list is complete and placed, so they can look up
  // neighbouring pages.
  if (PostToPlugins)
    for (TkvPageControl* C : Created) PostToPlugins(vnPageCreated, C);
}

void TkvPageManager::PositionControl(TkvPageControl& C) const {
  if (C.ConnectedPage() < 1 || C.ConnectedPage() > PageCount()) return;
  const TkvPageProperties& R = Page(C.ConnectedPage());
  // Pages are centred in the wider of view and strip: in a view 1000 wide an 800 wide page starts
  // at 100, while in a wider strip the scroll position shifts it.
  const int32_t W = std::max(FClientW, TotalWidth());
  TkvControlBounds B;
  B.Width = RoundI(R.Width);
  B.Height = RoundI(R.Height);
  B.Left = (W - B.Width) / 2 - HorzScrollBar.Position();
  B.Top = RoundI(R.Top) - VertScrollBar.Position();
  C.SetRotationAngle(FRotationAngle);
  C.SetBounds(B);
}

void TkvPageManager::PositionAll() {
  for (auto& C : FCachedPages) PositionControl(*C);
}

void TkvPageManager::ClearControls() {
  // Freed from the back, one at a time, so that a control's owner sees a consistent list.
  while (!FCachedPages.empty()) FCachedPages.pop_back();
  // First above last marks an empty window.
  FFirstPageIndex = 0;
  FLastPageIndex = -1;
}

TkvPageControl* TkvPageManager::ControlOf(int32_t APage) const {
  for (auto& C : FCachedPages)
    if (C->ConnectedPage() == APage) return C.get();
  return nullptr;
}

// ---------------------------------------------------------------- points

TPoint TkvPageManager::PageToDisplay(TPoint P, int32_t APage) const {
  // Without pages there is nothing to map against, and the point comes back unchanged.
  if (FPageProps.empty()) return P;
  const TkvStripPoint D = PageToStrip({double(P.X), double(P.Y)}, size_t(ClampPage(APage) - 1),
                                      RotationDegrees(FRotationAngle), DisplayScaleX(),
                                      DisplayScaleY());
  return TPoint{RoundI(D.X), RoundI(D.Y)};
}

TPoint TkvPageManager::DisplayToPage(TPoint P, int32_t APage) const {
  if (FPageProps.empty() || FZoom <= 0) return P;
  // The inverse of PageToDisplay with the same angle and scales; both round to whole pixels, so a
  // round trip can be off slightly.
  const TkvStripPoint D = StripToPage({double(P.X), double(P.Y)}, size_t(ClampPage(APage) - 1),
                                      RotationDegrees(FRotationAngle), DisplayScaleX(),
                                      DisplayScaleY());
  return TPoint{RoundI(D.X), RoundI(D.Y)};
}

// Displayed pixels per page pixel along each display axis: the zoom at the rendering's own
// resolution on that axis.
double TkvPageManager::DisplayScaleX() const {
  // A missing screen resolution counts as 96 and the rendering's as at least 1, which keeps the
  // factor finite and positive. Zoom 150 with a 96 DPI screen and rendering at 192 gives 1.5 / 96
  // * 192 = 3.
  return FZoom / 100 / (ScreenDPI > 0 ? ScreenDPI : 96) * std::max(1, Rendering.DPIX);
}

double TkvPageManager::DisplayScaleY() const {
  return FZoom / 100 / (ScreenDPI > 0 ? ScreenDPI : 96) * std::max(1, Rendering.DPIY);
}

}  // namespace vellumo::kvconv
