// The viewer's tools and regions: what presses, drags and releases on pages do in each
// viewer mode (hand, select, snapshot, zoom, highlight), the regions they make, the
// search marker, and how regions and the rubber band are painted over the pages.
#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>

#include "pdf/components/viewer/widget/kvPDFViewer.h"

namespace vellumo {

namespace {

// A colour number in blue-green-red order as a Qt colour.
QColor ColorOf(uint32_t C) { return QColor(C & 0xFF, (C >> 8) & 0xFF, (C >> 16) & 0xFF); }

// Fills the shape without an outline and leaves its pen and brush set on the painter, so a caller
// that needs the old ones has to save the painter first, as PaintRegions does.
void FillShape(QPainter& P, const QRect& R, TkvRegionShape Shape, const QColor& C) {
  P.setPen(Qt::NoPen);
  P.setBrush(C);
  switch (Shape) {
    case rshEllipse:
      P.drawEllipse(R);
      break;
    case rshRoundRect:
      // With Qt::RelativeSize the radii are percentages of half the width and half the height: a
      // 200 x 80 rectangle gets corners of 25 x 10 pixels.
      P.drawRoundedRect(R, 25, 25, Qt::RelativeSize);
      break;
    default:
      P.drawRect(R);
      break;
  }
}

// A QRect built from a width ends at Left + Width - 1: Left 10 and Width 5 cover pixels 10 to 14,
// which is what contains() tests for pages and regions.
QRect ToQRect(const TIntRect& R) { return QRect(R.Left, R.Top, R.Width, R.Height); }

}  // namespace

// ---------------------------------------------------------------- regions

int32_t TkvPDFViewer::HighlightRegion(const TRect& ARegion, TPageIndex APageIndex,
                                      const std::string& AHint, uint32_t AHighlightColor,
                                      bool AInteractive, void* AAssociatedObj, bool ATransparent) {
  // The page number is not checked here. A region whose page has no surface is kept, but
  // PaintRegions and RegionAt pass over it until there is one. Shape keeps the region type's
  // default, since HighlightRegionShape is read only for regions drawn with the mouse.
  auto R = std::make_unique<TkvHighlightedRegion>();
  R->PageIndex = APageIndex;
  R->ActualBoundsRect = ARegion;
  R->Hint = AHint;
  R->HighlightColor = AHighlightColor;
  R->Interactive = AInteractive;
  R->AssociatedObj = AAssociatedObj;
  R->Transparent = ATransparent;
  FHighlightedRegions.push_back(std::move(R));
  viewport()->update();
  // The first region gets 0. The place holds until ClearHighlightRegions; regions drawn in
  // highlight mode are appended to the same list and so take numbers too.
  return static_cast<int32_t>(FHighlightedRegions.size() - 1);
}

// There is one search marker, held outside both region lists: a new call moves it, and RegionAt
// does not find it, so presses go through it to the page.
void TkvPDFViewer::InternalHighlightRegion(const TRect& ARegion, TPageIndex APageIndex,
                                           bool AGotoRegion) {
  FShowSearchRegion = true;
  ClearSelectedRegions();
  FSearchMarker.ActualBoundsRect = ARegion;
  FSearchMarker.PageIndex = APageIndex;
  // The colour is copied at this moment; a later change of SearchHighlightColor shows only with
  // the next call.
  FSearchMarker.HighlightColor = SearchHighlightColor;
  const TRect N = kvNormalizedRect(ARegion);
  FPages.SetSearchAnchor(APageIndex, {N.Left, N.Top});
  if (AGotoRegion) GoToPage(APageIndex, ARegion.Top, ARegion.Left);
  viewport()->update();
}

void TkvPDFViewer::ClearHighlightRegions() {
  // FRegionCapture points into one of the two lists without owning the region. It has to be
  // dropped before the list destroys its regions, or the next move or release would use a deleted
  // one. A captured selected region is left alone.
  if (FRegionCapture && dynamic_cast<TkvHighlightedRegion*>(FRegionCapture))
    FRegionCapture = nullptr;
  FHighlightedRegions.clear();
  viewport()->update();
}

void TkvPDFViewer::ClearSelectedRegions() {
  if (FRegionCapture && dynamic_cast<TkvSelectedRegion*>(FRegionCapture)) FRegionCapture = nullptr;
  FSelectedRegions.clear();
  viewport()->update();
}

void TkvPDFViewer::ClearInternalHighlightRegions() {
  // Only the flag goes down; FSearchMarker keeps its rectangle and page.
  FShowSearchRegion = false;
  FPages.ClearSearchAnchor();
  viewport()->update();
}

// Also ends a rubber band in progress, so the coming release makes no region. The search marker
// stays.
void TkvPDFViewer::ClearAllRegions() {
  FMarqueeDrawOn = false;
  ClearHighlightRegions();
  ClearSelectedRegions();
}

// ---------------------------------------------------------------- mouse

TPageIndex TkvPDFViewer::PageAt(QPoint P) const {
  if (!FPages.Showing()) return 0;
  for (const auto& S : FPages.Surfaces())
    if (ToQRect(S->Bounds()).contains(P)) return S->ConnectedPage();
  return 0;
}

QPoint TkvPDFViewer::ToSurface(QPoint P, TPageIndex Page) const {
  const TkvPageSurface* S = FPages.GetSurface(Page);
  if (!S) return P;
  // A surface at (40, 100) turns viewport point (60, 130) into (20, 30). During a drag the point
  // may lie off the page, giving negative values or values beyond its size.
  return P - QPoint(S->Bounds().Left, S->Bounds().Top);
}

void TkvPDFViewer::DoMouseActivity(Qt::KeyboardModifiers Shift, TPageIndex Page) {
  // The range test also drops the 0 that PageAt gives outside the pages.
  if (!OnMouseActivity || Page < 1 || Page > FPages.PageCount()) return;
  const TPoint O = FPages.ViewToPage({FMouseOrigin.x(), FMouseOrigin.y()}, Page);
  const TPoint D = FPages.ViewToPage({FMouseDest.x(), FMouseDest.y()}, Page);
  // Both points are converted before the subtraction, so the extent is in page pixels at whatever
  // zoom or rotation. Its direction is lost: a press at X 200 dragged to 150 reports X 200 and
  // width 50.
  OnMouseActivity(this, Shift, FMouseActivity, Page, O.X, O.Y, std::abs(D.X - O.X),
                  std::abs(D.Y - O.Y));
}

TkvRegion* TkvPDFViewer::RegionAt(QPoint P, QRect* Shown) const {
  // The shown rectangle is worked out anew from page coordinates for each test, so it follows
  // zoom, rotation and scrolling. Shown is written only on a hit.
  auto Hit = [&](TkvRegion& R) {
    const TkvPageSurface* S = FPages.GetSurface(R.PageIndex);
    if (!S) return false;
    const QRect Q = ToQRect(kvPageRectToView(FPages, R.PageIndex, R.ActualBoundsRect))
                        .translated(S->Bounds().Left, S->Bounds().Top);
    if (!Q.contains(P)) return false;
    if (Shown) *Shown = Q;
    return true;
  };
  // Regions made later lie above earlier ones; selections above highlights.
  for (auto It = FSelectedRegions.rbegin(); It != FSelectedRegions.rend(); ++It)
    if (Hit(**It)) return It->get();
  for (auto It = FHighlightedRegions.rbegin(); It != FHighlightedRegions.rend(); ++It)
    if (Hit(**It)) return It->get();
  return nullptr;
}

// Presses, moves and releases on a region go to the region (from the press until the
// release), as they would to a control laid over the page.
bool TkvPDFViewer::RegionMouse(QMouseEvent* Event, TkvViewerMouseActivity A) {
  const QPoint Pos = Event->position().toPoint();
  QRect Shown;
  TkvRegion* R = nullptr;
  if (A == vmaButtonDown) {
    R = RegionAt(Pos, &Shown);
    // A press that misses stores null, which ends any earlier capture.
    FRegionCapture = R;
  } else if (FRegionCapture) {
    R = FRegionCapture;
    // The page may have moved since the press, so the rectangle is computed again instead of being
    // remembered.
    if (const TkvPageSurface* S = FPages.GetSurface(R->PageIndex))
      Shown = ToQRect(kvPageRectToView(FPages, R->PageIndex, R->ActualBoundsRect))
                  .translated(S->Bounds().Left, S->Bounds().Top);
    // The capture ends before the handler runs; R still carries the region for this last report.
    if (A == vmaButtonUp) FRegionCapture = nullptr;
  } else if (!(Event->buttons() & Qt::LeftButton) && !FMarqueeDrawOn) {
    // Plain hovering only: a drag begun on the page must not be taken over by regions it passes.
    R = RegionAt(Pos, &Shown);
  }
  if (!R) return false;
  if (OnRegionMouseActivity) {
    const QPoint On = Pos - Shown.topLeft();
    OnRegionMouseActivity(this, Event->modifiers(), A, R->PageIndex, On.x(), On.y(), R,
                          R->AssociatedObj);
  }
  // A hit uses up the event even when no handler is set.
  return true;
}

void TkvPDFViewer::mousePressEvent(QMouseEvent* Event) {
  setFocus();
  if (FViewerMode == vmNonInteractive) return;
  if (RegionMouse(Event, vmaButtonDown)) return;
  const QPoint Pos = Event->position().toPoint();
  FDragOrigin = Pos;
  // Dragging starts before the page is looked up, so the hand tool also scrolls from the space
  // around the pages.
  if (FViewerMode == vmHand && Event->button() == Qt::LeftButton) {
    FDragging = true;
    UpdateCursor();
  }
  const TPageIndex Page = PageAt(Pos);
  if (!Page) {
    // Outside the pages: the selections and the search marker go.
    ClearSelectedRegions();
    ClearInternalHighlightRegions();
    return;
  }
  // The gesture belongs to this page until the release, even when the pointer leaves it.
  FMousePage = Page;
  FMouseActivity = vmaButtonDown;
  FMouseOrigin = FMouseDest = ToSurface(Pos, Page);
  ClearInternalHighlightRegions();
  FPrevLeft = Event->button() == Qt::LeftButton;
  // Ctrl keeps the earlier selections, so several can be collected.
  if (!(Event->modifiers() & Qt::ControlModifier) && FViewerMode != vmHighlight)
    ClearSelectedRegions();
  // Any button starts the band; for snapshots FinishMarquee checks FPrevLeft afterwards.
  if (FViewerMode == vmSelect || FViewerMode == vmSnapshot || FViewerMode == vmHighlight)
    FMarqueeDrawOn = true;
  DoMouseActivity(Event->modifiers(), Page);
}

void TkvPDFViewer::mouseMoveEvent(QMouseEvent* Event) {
  if (RegionMouse(Event, vmaMoving)) return;
  const QPoint Pos = Event->position().toPoint();
  const bool Held = Event->buttons() != Qt::NoButton;
  if (FViewerMode != vmNonInteractive) {
    if (Held && FMarqueeDrawOn) {
      FMouseDest = ToSurface(Pos, FMousePage);
      FMouseActivity = vmaSelecting;
      viewport()->update();
      DoMouseActivity(Event->modifiers(), FMousePage);
      return;
    }
    if (Held && FDragging) {
      const QPoint D = Pos - FDragOrigin;
      // Moves of up to 2 pixels are held back, not lost: FDragOrigin stays, so 2 pixels and then 1
      // more scroll by 3.
      if (std::abs(D.x()) > 2 || std::abs(D.y()) > 2) {
        FDragOrigin = Pos;
        // Subtracting makes the page follow the pointer: dragging 10 pixels down lowers the
        // vertical position by 10.
        FPages.SetHPos(FPages.HPos() - D.x());
        ScrollViewer(FPages.VPos() - D.y());
      }
      FMouseActivity = vmaSelecting;
    } else if (!Held) {
      FMouseActivity = vmaMoving;
    }
  }
  const TPageIndex Page = Held && FMousePage ? FMousePage : PageAt(Pos);
  if (!Page) return;
  FMouseDest = ToSurface(Pos, Page);
  // While hovering both points are the same, so the reported extent is 0.
  if (!Held) FMouseOrigin = FMouseDest;
  DoMouseActivity(Event->modifiers(), Page);
}

void TkvPDFViewer::mouseReleaseEvent(QMouseEvent* Event) {
  // The press on a region returned before any drag or band was begun, so there is nothing else to
  // end here.
  if (FRegionCapture && RegionMouse(Event, vmaButtonUp)) return;
  const QPoint Pos = Event->position().toPoint();
  const TPageIndex Page = FMousePage ? FMousePage : PageAt(Pos);
  FMouseActivity = vmaButtonUp;
  DoMouseActivity(Event->modifiers(), Page);
  FDragging = false;
  if (FViewerMode == vmNonInteractive) {
    FMousePage = 0;
    return;
  }
  if (FViewerMode == vmZoom && Event->button() == Qt::LeftButton) {
    if (Event->modifiers() & Qt::ControlModifier)
      ZoomOut();
    else
      ZoomIn();
    if (OnZoomChange) OnZoomChange(this, GetZoom());
  }
  UpdateCursor();
  if (FMarqueeDrawOn && FMousePage) {
    FMouseDest = ToSurface(Pos, FMousePage);
    FinishMarquee(Event->modifiers());
  }
  FMarqueeDrawOn = false;
  FMousePage = 0;
  viewport()->update();
}

void TkvPDFViewer::FinishMarquee(Qt::KeyboardModifiers Shift) {
  FMarqueeDrawOn = false;
  const TPageIndex Page = FMousePage;
  DoMouseActivity(Shift, Page);
  // A click without movement makes no region. The snapshot branch does not ask for movement and
  // passes on two equal points.
  const bool Moved = FMouseOrigin != FMouseDest;
  const TPoint O{FMouseOrigin.x(), FMouseOrigin.y()}, D{FMouseDest.x(), FMouseDest.y()};
  if (FViewerMode == vmHighlight && Moved) {
    auto R = std::make_unique<TkvHighlightedRegion>();
    R->PageIndex = Page;
    // Kept in page coordinates, so the region stays on the same content when the zoom or rotation
    // changes.
    R->ActualBoundsRect = kvViewRectToPage(FPages, Page, O, D);
    R->Shape = HighlightRegionShape;
    R->HighlightColor = HighlightRegionColor;
    R->Transparent = true;
    R->Interactive = false;
    FHighlightedRegions.push_back(std::move(R));
  } else if (FViewerMode == vmSelect && Moved) {
    auto R = std::make_unique<TkvSelectedRegion>();
    R->PageIndex = Page;
    R->ActualBoundsRect = kvViewRectToPage(FPages, Page, O, D);
    R->HighlightColor = SelectedRegionColor;
    R->Transparent = true;
    R->Interactive = true;
    FSelectedRegions.push_back(std::move(R));
    // The handler may change the label; a region shows no label text.
    std::string Label = kvRegionLabel(FSelectedRegions.size());
    // The region is already the last in the list when the handler runs. The rectangle goes from
    // press to release unsorted: a drag from (80, 60) to (20, 10) passes 80, 60, 20, 10.
    if (OnMarqueeSelect) OnMarqueeSelect(this, Shift, {O.X, O.Y, D.X, D.Y}, Label, Page);
  } else if (FViewerMode == vmSnapshot && FPrevLeft) {
    const TRect S = kvSnapshotRect(FPages, Page, O, D);
    bool Handled = false;
    if (BeforeSnapshot) BeforeSnapshot(this, Page, S, Handled);
    if (!Handled) Snapshot(Page, S);
    if (AfterSnapshot) AfterSnapshot(this, Page, S, Handled);
  }
  FMouseActivity = vmaButtonUp;
}

// The snapshot's part of the page on the clipboard. The page is rendered at the
// resolution of page coordinates, so the picture shows exactly the dragged area.
void TkvPDFViewer::Snapshot(TPageIndex Page, const TRect& S) {
  if (!FDocument || !FDocument->GetIsLoaded()) return;
  const int32_t Dpi = std::max(1, static_cast<int32_t>(std::lround(FPages.ScreenDPI)));
  std::unique_ptr<TBitmap> Pic;
  {
    // The lock covers the rendering alone and is released before the clipboard is touched.
    std::unique_lock<std::mutex> L = LockDocument();
    Pic = FDocument->GetBitmap(Page, Dpi, Dpi, 0);
  }
  if (!Pic) return;
  const TIntRect A = kvSnapshotArea(S, Pic->GetWidth(), Pic->GetHeight());
  if (A.Width <= 0 || A.Height <= 0) return;
  // This QImage only borrows the bitmap's memory, so Pic must outlive it; copy() gives the
  // clipboard pixels of its own.
  const QImage Whole(Pic->ScanLine(0), Pic->GetWidth(), Pic->GetHeight(),
                     static_cast<qsizetype>(Pic->BytesPerScanLine()), QImage::Format_RGB32);
  QGuiApplication::clipboard()->setImage(Whole.copy(A.Left, A.Top, A.Width, A.Height));
}

// ---------------------------------------------------------------- painting

void TkvPDFViewer::PaintRegions(QPainter& P) {
  auto Paint = [&](const TkvRegion& R) {
    const TkvPageSurface* S = FPages.GetSurface(R.PageIndex);
    if (!S) return;
    const QRect Q = ToQRect(kvPageRectToView(FPages, R.PageIndex, R.ActualBoundsRect))
                        .translated(S->Bounds().Left, S->Bounds().Top);
    // Transparent regions tint the page (white takes the colour, black text stays).
    P.setCompositionMode(R.Transparent ? QPainter::CompositionMode_Multiply
                                       : QPainter::CompositionMode_SourceOver);
    FillShape(P, Q, R.Shape, ColorOf(R.HighlightColor));
  };
  P.save();
  // Painted in the reverse of RegionAt's search order, so the region on top is also the one that
  // gets the mouse.
  for (const auto& R : FHighlightedRegions) Paint(*R);
  for (const auto& R : FSelectedRegions) Paint(*R);
  if (FShowSearchRegion) Paint(FSearchMarker);
  // Without this reset the band's dotted line would be blended in the mode of the last region.
  P.setCompositionMode(QPainter::CompositionMode_SourceOver);
  // The rubber band being dragged.
  if (FMarqueeDrawOn && FMousePage && FMouseOrigin != FMouseDest) {
    if (const TkvPageSurface* S = FPages.GetSurface(FMousePage)) {
      const QPoint At(S->Bounds().Left, S->Bounds().Top);
      // A drag up or to the left gives a rectangle of negative size, which normalized() puts
      // right.
      const QRect Band = QRect(FMouseOrigin + At, FMouseDest + At).normalized();
      // Highlight mode previews the band in the shape, colour and blending the finished region
      // will have.
      if (FViewerMode == vmHighlight) {
        P.setCompositionMode(QPainter::CompositionMode_Multiply);
        FillShape(P, Band, HighlightRegionShape, ColorOf(HighlightRegionColor));
      } else {
        P.setPen(QPen(Qt::black, 1, Qt::DotLine));
        P.setBrush(Qt::NoBrush);
        P.drawRect(Band);
      }
    }
  }
  P.restore();
}

}  // namespace vellumo
