/*
 * Lays the pages of a document out as one vertical strip, tracks zoom, rotation, scroll position
 * and current page, and keeps picture surfaces for the pages in and near the window. A change of
 * zoom, rotation or window size notes where the view stood, recomputes what depends on it,
 * restores the position and ends in ScrollViewer. That picks the current page first and then the
 * range of surfaces, which SyncSurfaces creates, drops and places. Surfaces draw their metafile
 * only when Picture is asked for. FSizingLocked is set during a relayout and holds back
 * OnSurfacesChanged and nested resizing.
 */
#include "pdf/components/viewer/core/kvPageManager.h"

#include <algorithm>
#include <cmath>

#include "pdf/components/kvPDDocRender.h"

namespace vellumo {

namespace {

// Round to the nearest whole number, halves to even.
int32_t RoundI(double V) { return static_cast<int32_t>(std::nearbyint(V)); }

// Two decimals, halves away from zero.
double Round2(double V) { return std::round(V * 100.0) / 100.0; }

// Resets a flag at the end of a scope whatever happens.
struct TLock {
  bool& F;
  explicit TLock(bool& Flag) : F(Flag) { F = true; }
  // The flag goes to false, not to its earlier value, so an inner TLock on the same flag would end
  // the outer one's hold.
  ~TLock() { F = false; }
};

}  // namespace

// The strip's rotation rules take the angles in the enum's order.
static_assert(ra0 == TkvPageStrip::kRot0 && raCW90 == TkvPageStrip::kRotCW90 &&
              raCW180 == TkvPageStrip::kRotCW180 && raCW270 == TkvPageStrip::kRotCW270 &&
              raACW90 == TkvPageStrip::kRotACW90 && raACW180 == TkvPageStrip::kRotACW180 &&
              raACW270 == TkvPageStrip::kRotACW270);

bool kvIsQuarterTurn(TkvRotationAngle A) { return TkvPageStrip::IsQuarterTurn(A); }

// ---------------------------------------------------------------- surface

void TkvPageSurface::SetBounds(const TIntRect& R) {
  if (R == FBounds) return;
  // Scrolling changes only Left and Top, so the picture is kept; a new size needs a new rendering.
  if (R.Width != FBounds.Width || R.Height != FBounds.Height) FRedraw = true;
  FBounds = R;
}

void TkvPageSurface::SetRotationAngle(TkvRotationAngle A) {
  if (A != FRotationAngle) FRedraw = true;
  FRotationAngle = A;
}

// Takes ownership of the stream. A null stream makes Picture return null.
void TkvPageSurface::SetPageEMF(std::unique_ptr<TMemoryStream> S) {
  FPageEMF = std::move(S);
  FRedraw = true;
}

TBitmap* TkvPageSurface::Picture() {
  if (FRedraw) {
    // Cleared before the attempt, so a page that fails to render is not tried again on every call,
    // but only after its size, angle or metafile changes. The returned bitmap stays owned by the
    // surface.
    FRedraw = false;
    FPicture.reset();
    if (!FPageEMF || FPageEMF->GetSize() == 0 || FBounds.Width <= 0 || FBounds.Height <= 0)
      return nullptr;
    // Bounded: a page side never exceeds 32767 pixels (zoom limit), but a picture is
    // only ever made for what a screen can show.
    if (int64_t(FBounds.Width) * FBounds.Height > (int64_t(1) << 26)) return nullptr;
    try {
      auto B = std::make_unique<TBitmap>(FBounds.Width, FBounds.Height, pf32bit);
      // The same stream is played again for each new size or angle, so it has to be rewound.
      FPageEMF->SetPosition(0);
      RenderImageToDC(*FPageEMF, B->Canvas(), 0, 0, uint32_t(FBounds.Width),
                      uint32_t(FBounds.Height), kvRotationDegrees(FRotationAngle));
      FPicture = std::move(B);
    } catch (const std::exception&) {
      FPicture.reset();
    }
  }
  return FPicture.get();
}

// ---------------------------------------------------------------- manager

TkvPageManager::TkvPageManager(TkvPDFDocument* Document) : FDocument(Document) {}

// OnSurfaceDestroyed may still be called from here, so whatever its handler uses must outlive the
// manager.
TkvPageManager::~TkvPageManager() { ClearSurfaces(); }

bool TkvPageManager::Showing() const { return FShowing && FDocument && FDocument->GetIsLoaded(); }

void TkvPageManager::SetClientSize(int32_t W, int32_t H) {
  FClientW = std::max(0, W);
  FClientH = std::max(0, H);
  SetHPos(FHPos);
  SetVPos(FVPos);
}

void TkvPageManager::SetHPos(int32_t V) {
  // The inner max keeps the upper bound from going below 0, which std::clamp requires: content 800
  // wide in a window of 1000 can only stand at 0.
  FHPos = std::clamp(V, 0, std::max(0, FHRange - FClientW));
}

void TkvPageManager::SetVPos(int32_t V) {
  FVPos = std::clamp(V, 0, std::max(0, FVRange - FClientH));
}

void TkvPageManager::UpdateRanges() {
  FVRange = ContentHeight();
  FHRange = ContentWidth();
  SetHPos(FHPos);
  SetVPos(FVPos);
}

void TkvPageManager::ShowDocument() {
  ClearSurfaces();
  FShowing = FDocument && FDocument->GetIsLoaded();
  if (!FShowing) return;
  BuildPageProps();
  // The index may come from a GoToPage made while nothing was shown, or from the document shown
  // before, so it can lie beyond this page count.
  FCurrentPageIndex = ClampPageIndex(FCurrentPageIndex);
  {
    TLock L(FSizingLocked);
    UpdateRanges();
    SetVPos(ScrollPosFromPage(FCurrentPageIndex));
    const double Old = FZoom;
    if (FZoomType == sztFitPage || FZoomType == sztFitWidth) SetZoomType(FZoomType);
    // With an equal zoom SetZoom may have returned before making any surfaces, so they are made
    // and the zoom is reported here.
    if (FZoom == Old) {
      UpdateVisibleRange(ScrollPosFromPage(FCurrentPageIndex), 5);
      ZoomChanged();
    }
    if (OnPageChange) OnPageChange(FCurrentPageIndex);
    if (OnChange) OnChange();
  }
  // Called after the lock has ended, because SyncSurfaces keeps quiet while it is held.
  if (OnSurfacesChanged) OnSurfacesChanged();
}

void TkvPageManager::HideDocument() {
  ClearSurfaces();
  // FCurrentPageIndex is left alone, so a later ShowDocument returns to that page if it exists.
  FShowing = false;
  FPageProps.clear();
  FVRange = FHRange = FVPos = FHPos = 0;
  if (OnSurfacesChanged) OnSurfacesChanged();
}

void TkvPageManager::BuildPageProps() {
  FPageProps.clear();
  const int32_t N = FDocument ? FDocument->GetPageCount() : 0;
  FPageProps.resize(size_t(std::max(0, N)));
  for (int32_t P = 1; P <= N; ++P) {
    const TkvPageSize S = FDocument->GetPageSize(P, muInches);
    // Sizes are kept in pixels at 96 per inch: 8.5 x 11 inches become 816 x 1056. Pages count from
    // 1, the vector from 0.
    FPageProps[size_t(P - 1)].ActualWidth = S.Width * 96;
    FPageProps[size_t(P - 1)].ActualHeight = S.Height * 96;
  }
  ScalePageProps();
}

void TkvPageManager::ScalePageProps() {
  // At a LayoutDPI of 144 and a zoom of 50 the factor is 1.5 * 0.5 = 0.75.
  LayPages(LayoutDPI / 96.0 * FZoom / 100.0, kvIsQuarterTurn(FRotationAngle));
}

double TkvPageManager::StandardZoomValue(TkvStdZoomType T) const {
  if (!Showing() || T == sztCustom) return FZoom;
  if (T == sztActualSize) return 100;
  const double K = LayoutDPI / 96.0;
  const double AW = FClientW - 2.0 * BorderWidth, AH = FClientH - 2.0 * BorderWidth;
  // Fitting goes by the document's largest width and height, so one zoom serves all its pages.
  // With LayoutDPI 96, BorderWidth 10, a window 1000 wide and a widest page of 816, fit width is
  // 980 / 816 * 100, about 120.1.
  double MW = FActualMaxPageWidth, MH = FActualMaxPageHeight;
  if (kvIsQuarterTurn(FRotationAngle)) std::swap(MW, MH);
  if (MW <= 0 || MH <= 0) return FZoom;
  const double FitW = AW / (K * MW) * 100, FitH = AH / (K * MH) * 100;
  return T == sztFitWidth ? FitW : std::min(FitH, FitW);
}

void TkvPageManager::SetZoom(double X) {
  // Setting a zoom directly ends any fit mode, even when the value stays the same; SetZoomType
  // sets the lock to keep its type.
  if (!FZoomTypeLocked) FZoomType = sztCustom;
  if (X == FZoom) return;
  // The earlier value is restored rather than false, since ShowDocument comes through here with
  // the lock already held.
  const bool WasLocked = FSizingLocked;
  FSizingLocked = true;
  struct TRestore {
    bool& F;
    bool V;
    ~TRestore() { F = V; }
  } Restore{FSizingLocked, WasLocked};
  const double Old = FZoom;
  FZoom = Round2(std::min(std::max(X, kMinZoom), kMaxZoom));
  if (!Showing()) return;
  // Both positions must be read before ScalePageProps moves the pages. The horizontal one is kept
  // as a whole percentage of the range: 150 of 1000 is 15, which gives 300 in a new range of 2000.
  const int32_t Offset = ScrollPosFromPage(FCurrentPageIndex) - FVPos;
  const int32_t Percent = FHRange > 0 ? RoundI(double(FHPos) / FHRange * 100) : 0;
  FZoom = ZoomWithinPageLimit(Old, FZoom);
  ScalePageProps();
  UpdateRanges();
  if (FAnchorPage >= 1 && FAnchorPage <= PageCount()) {
    // The search marker's corner on its own page (the page the marker was shown on,
    // which need not be the current one), at the new zoom.
    const TPoint Target = PageToView(FAnchor, FAnchorPage);
    SetVPos(ScrollPosFromPage(FAnchorPage) + Target.Y - BorderWidth);
    SetHPos(Target.X);
  } else {
    const TPoint Target{RoundI(FHRange / 100.0 * Percent), -Offset};
    SetVPos(ScrollPosFromPage(FCurrentPageIndex) + Target.Y - BorderWidth);
    SetHPos(Target.X);
  }
  ScrollViewer(FVPos, 1);
  ZoomChanged();
}

void TkvPageManager::ZoomChanged() {
  if (OnZoomChange) OnZoomChange(FZoom);
  if (OnChange) OnChange();
}

void TkvPageManager::SetZoomType(TkvStdZoomType T) {
  // The type is stored even with nothing showing; ShowDocument then applies the two fit types.
  FZoomType = T;
  if (!Showing()) return;
  FZoomTypeLocked = true;
  struct TRestore {
    bool& F;
    ~TRestore() { F = false; }
  } Restore{FZoomTypeLocked};
  SetZoom(StandardZoomValue(T));
}

bool TkvPageManager::ZoomIn() { return ZoomStep(true); }

bool TkvPageManager::ZoomOut() { return ZoomStep(false); }

bool TkvPageManager::ZoomStep(bool In) {
  if (In ? FZoom >= kMaxZoom : !(FZoom > kMinZoom)) return false;
  double Step = 0;
  // When the step lands on a standard zoom its type is set, not just its number, so a fit chosen
  // this way is fitted again on the next resize.
  switch (ZoomStepTarget(FZoom, In, StandardZoomValue(sztActualSize),
                         StandardZoomValue(sztFitWidth), StandardZoomValue(sztFitPage), Step)) {
    case zstActualSize:
      SetZoomType(sztActualSize);
      break;
    case zstFitWidth:
      SetZoomType(sztFitWidth);
      break;
    case zstFitPage:
      SetZoomType(sztFitPage);
      break;
    case zstStep:
      SetZoom(Step);
      break;
  }
  return true;
}

void TkvPageManager::SetRotationAngle(TkvRotationAngle A) {
  if (A == FRotationAngle) return;
  FRotationAngle = A;
  Relayout();
}

TkvRotationAngle TkvPageManager::RotateClockwise90() {
  SetRotationAngle(RotatedClockwise(FRotationAngle));
  return FRotationAngle;
}

TkvRotationAngle TkvPageManager::RotateAntiClockwise90() {
  SetRotationAngle(RotatedCounterClockwise(FRotationAngle));
  return FRotationAngle;
}

void TkvPageManager::Relayout() {
  if (!Showing()) return;
  if (FZoomType == sztFitPage || FZoomType == sztFitWidth) {
    // The zoom may stay the same while the layout (rotation, border) changed.
    const double Before = FZoom;
    SetZoomType(FZoomType);
    // A changed zoom means SetZoom has already laid out the pages and surfaces.
    if (FZoom != Before) return;
  }
  TLock L(FSizingLocked);
  const int32_t A = ScrollPosFromPage(FCurrentPageIndex), P = FVPos;
  ScalePageProps();
  UpdateRanges();
  // Keeps the distance from the top of the current page: top 1000 and position 1150 become 1550
  // when the top moves to 1400.
  SetVPos(ScrollPosFromPage(FCurrentPageIndex) + P - A);
  ScrollViewer(FVPos, 1);
}

void TkvPageManager::Resized(int32_t W, int32_t H) {
  if (FPageProps.empty()) {
    SetClientSize(W, H);
    return;
  }
  // Read before SetClientSize, which may clamp FVPos to the new window.
  const int32_t A = ScrollPosFromPage(FCurrentPageIndex), P = FVPos;
  SetClientSize(W, H);
  // A resize raised by a handler in the middle of a relayout only stores the size; the relayout in
  // progress carries on with it.
  if (FSizingLocked) return;
  if (FZoomType == sztFitPage || FZoomType == sztFitWidth) SetZoomType(FZoomType);
  ScrollViewer(P + ScrollPosFromPage(FCurrentPageIndex) - A, 1);
}

int32_t TkvPageManager::ScrollPosFromPage(TPageIndex Page) const {
  if (Page < 1 || Page > PageCount()) return 0;
  return PageTop(size_t(Page - 1));
}

TPageIndex TkvPageManager::ClampPageIndex(TPageIndex P) const {
  // The order of min and max matters: with no pages the result is 1, not 0.
  return std::max(1, std::min(P, PageCount()));
}

TPageIndex TkvPageManager::PageIndexFromScrollPos(int32_t S) const {
  const int32_t N = PageCount();
  if (N == 0) return 1;
  // Bottom edges grow with the page number: a binary search finds the first page whose
  // bottom lies below S.
  auto It =
      std::upper_bound(FPageProps.begin(), FPageProps.end(), double(S),
                       [](double V, const TkvPageProperties& P) { return V < P.Top + P.Height; });
  TPageIndex I = static_cast<TPageIndex>(It - FPageProps.begin()) + 1;
  I = std::min(std::max(1, I), N);
  const TkvPageProperties& P = FPageProps[size_t(I - 1)];
  const int32_t G = RoundI(P.Top + P.Height - S);
  const int32_t Rest = FClientH - G - BorderWidth;
  if (S > P.Top && I < N && G < Rest) return I + 1;
  return I;
}

void TkvPageManager::SetCurrent(TPageIndex P) {
  if (P == FCurrentPageIndex) return;
  FCurrentPageIndex = P;
  if (OnPageChange) OnPageChange(P);
  if (OnChange) OnChange();
}

void TkvPageManager::ScrollViewer(int32_t AScrollPos, int32_t APageCacheCount) {
  if (!Showing()) return;
  // The current page has to be set first, since the range of surfaces is counted from it.
  SetCurrent(PageIndexFromScrollPos(AScrollPos));
  UpdateVisibleRange(AScrollPos, APageCacheCount);
}

TPageIndex TkvPageManager::LastVisiblePage(int32_t S, int32_t N) const {
  const int32_t Count = PageCount();
  TPageIndex C = FCurrentPageIndex;
  // X is the distance from the window's top to the top of page C, and the loop moves it down page
  // by page until one ends below the window. Window 900, border 10, pages 400 high, the second
  // page's top at 320: its end gives 730, the third's 1140, so C stops at 3 and N = 1 returns 4.
  double X;
  if (C < Count) {
    if (S > FPageProps[size_t(C - 1)].Top) {
      X = FPageProps[size_t(C)].Top - S;
      ++C;
    } else {
      X = FPageProps[size_t(C - 1)].Top - S;
    }
  } else {
    // On the last page the value of X makes no difference: with N not negative, the result is
    // Count either way.
    X = S;
  }
  while (C <= Count) {
    X += FPageProps[size_t(C - 1)].Height + BorderWidth;
    if (X <= FClientH)
      ++C;
    else
      break;
  }
  return std::min(Count, C + N);
}

void TkvPageManager::UpdateVisibleRange(int32_t S, int32_t N) {
  // N + 1 pages are kept before the current one: page 5 with N = 1 starts at 3.
  const TPageIndex First = std::max(1, FCurrentPageIndex - N - 1);
  const TPageIndex Last = LastVisiblePage(S, N);
  // Must come before SyncSurfaces, which places the surfaces relative to FVPos.
  if (S != FVPos) SetVPos(S);
  SyncSurfaces(First, Last);
}

void TkvPageManager::SyncSurfaces(TPageIndex First, TPageIndex Last) {
  // Drop the surfaces outside the range, keep the others with their pictures.
  std::vector<std::unique_ptr<TkvPageSurface>> Kept;
  for (auto& S : FSurfaces) {
    if (S->ConnectedPage() >= First && S->ConnectedPage() <= Last) {
      Kept.push_back(std::move(S));
    } else {
      // Kept surfaces may already have been moved out of FSurfaces at this point, so a handler
      // should use only the surface it is given.
      if (OnSurfaceDestroyed) OnSurfaceDestroyed(*S);
    }
  }
  std::vector<std::unique_ptr<TkvPageSurface>> All;
  All.reserve(size_t(std::max(0, Last - First + 1)));
  size_t K = 0;
  for (TPageIndex P = First; P <= Last; ++P) {
    // Works because surfaces are held in page order without gaps. Going from pages 3-6 to 5-8
    // reuses 5 and 6 and makes 7 and 8.
    if (K < Kept.size() && Kept[K]->ConnectedPage() == P)
      All.push_back(std::move(Kept[K++]));
    else
      All.push_back(std::make_unique<TkvPageSurface>(P));
  }
  FSurfaces = std::move(All);
  FFirstPageIndex = First;
  FLastPageIndex = Last;
  for (auto& S : FSurfaces) PlaceSurface(*S);
  if (OnSurfacesChanged && !FSizingLocked) OnSurfacesChanged();
}

void TkvPageManager::PlaceSurface(TkvPageSurface& S) {
  const TkvPageProperties& P = FPageProps[size_t(S.ConnectedPage() - 1)];
  const int32_t W = RoundI(P.Width), H = RoundI(P.Height);
  const int32_t T = RoundI(P.Top) - FVPos;
  // Centres the page in the strip or in the window, whichever is wider: a page 600 wide in a
  // window of 1000 stands at 200 when FHPos is 0.
  const int32_t L = (std::max(RoundI(FMaxPageWidth) + 2 * BorderWidth, FClientW) - W) / 2 - FHPos;
  S.SetRotationAngle(FRotationAngle);
  S.SetBounds({L, T, W, H});
}

void TkvPageManager::ClearSurfaces() {
  for (auto& S : FSurfaces)
    if (OnSurfaceDestroyed) OnSurfaceDestroyed(*S);
  FSurfaces.clear();
  FFirstPageIndex = 0;
  // First 0 and last -1 form an empty range, so GetSurface finds nothing.
  FLastPageIndex = -1;
  FAnchorPage = 0;  // the search marker goes with the surfaces
}

TkvPageSurface* TkvPageManager::GetSurface(TPageIndex Page) const {
  if (Page < FFirstPageIndex || Page > FLastPageIndex) return nullptr;
  const size_t I = size_t(Page - FFirstPageIndex);
  return I < FSurfaces.size() ? FSurfaces[I].get() : nullptr;
}

std::vector<TPageIndex> TkvPageManager::PagesInView() const {
  std::vector<TPageIndex> R;
  for (const auto& S : FSurfaces) {
    const TIntRect& B = S->Bounds();
    // Surfaces also exist for pages kept ready outside the window; one that merely touches an edge
    // does not count as in view.
    if (B.Top < FClientH && B.Top + B.Height > 0 && B.Left < FClientW && B.Left + B.Width > 0)
      R.push_back(S->ConnectedPage());
  }
  return R;
}

TPageIndex TkvPageManager::GoToPage(TPageIndex Page, int32_t ATop, int32_t ALeft) {
  if (!Showing()) {
    FCurrentPageIndex = Page;
    return Page;
  }
  const TPageIndex P = ClampPageIndex(Page);
  int32_t V = ScrollPosFromPage(P);
  // ALeft matters only because a turned page can map it to the vertical axis; the horizontal
  // scroll position is not changed.
  if (ATop != 0 || ALeft != 0) V += PageToView({ALeft, ATop}, P).Y - BorderWidth;
  SetVPos(V);
  // The target position decides the current page even where the scroll range ends
  // before it (the last pages of a document).
  SetCurrent(PageIndexFromScrollPos(V));
  UpdateVisibleRange(FVPos, 1);
  // When the scroll range stopped the view short of V, the requested page still wins over an
  // earlier one.
  if (FVPos < V && P > FCurrentPageIndex) SetCurrent(P);
  return FCurrentPageIndex;
}

// Displayed pixels per page pixel: the zoom at the layout resolution, the same on both axes.
TPoint TkvPageManager::PageToView(TPoint Pt, TPageIndex Page) const {
  if (Page < 1 || Page > PageCount()) return Pt;
  // With LayoutDPI equal to ScreenDPI, a zoom of 150 gives 1.5.
  const double S = LayoutDPI * FZoom / 100.0 / ScreenDPI;
  const TkvStripPoint D = PageToStrip({double(Pt.X), double(Pt.Y)}, size_t(Page - 1),
                                      kvRotationDegrees(FRotationAngle), S, S);
  return {RoundI(D.X), RoundI(D.Y)};
}

TPoint TkvPageManager::ViewToPage(TPoint Pt, TPageIndex Page) const {
  // A zoom of 0 would give a scale that cannot be undone. As both directions round to whole
  // pixels, a point taken there and back can come out slightly moved.
  if (Page < 1 || Page > PageCount() || !(FZoom > 0)) return Pt;
  const double S = LayoutDPI * FZoom / 100.0 / ScreenDPI;
  const TkvStripPoint D = StripToPage({double(Pt.X), double(Pt.Y)}, size_t(Page - 1),
                                      kvRotationDegrees(FRotationAngle), S, S);
  return {RoundI(D.X), RoundI(D.Y)};
}

}  // namespace vellumo
