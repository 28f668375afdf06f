// TkvPageManager of the framework's document viewer: where every page of a framework
// document lies in one vertical strip at the current zoom and rotation, which pages are
// near enough to the view to get a page control (and its bitmap), the zoom values of the
// zoom modes, the zoom steps, and the mapping between page points and displayed points.
//
// No window code: the manager keeps the scroll state in two TControlScrollBar objects and
// creates page controls through a factory, so that every rule runs in tests without a
// window system. The Qt viewer mirrors the bars and supplies the page widgets.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "convert/core/framework/kvmClasses.h"
#include "convert/viewer/core/kvScrollBar.h"
#include "convert/viewer/core/kvViewerClasses.h"
#include "pdf/components/viewer/core/kvPageStrip.h"

namespace vellumo::kvconv {

struct TkvControlBounds {
  int32_t Left = 0, Top = 0, Width = 0, Height = 0;
  bool operator==(const TkvControlBounds&) const = default;
};

// A page control: the window side derives from it. It is told its bounds and rotation and
// marks its bitmap for redrawing when either changes.
class TkvPageControl {
 public:
  explicit TkvPageControl(int32_t Page) : FConnectedPage(Page) {}
  virtual ~TkvPageControl() = default;
  int32_t ConnectedPage() const { return FConnectedPage; }
  const TkvControlBounds& Bounds() const { return FBounds; }
  TkvRotationAngle RotationAngle() const { return FRotationAngle; }
  void SetBounds(const TkvControlBounds& B);
  void SetRotationAngle(TkvRotationAngle A);
  bool NeedsRedraw() const { return FRedraw; }
  void ClearRedraw() { FRedraw = false; }

 protected:
  // The window side moves its widget (and says so to the plug-ins).
  virtual void BoundsChanged() {}
  virtual void RotationChanged() {}

 private:
  int32_t FConnectedPage;
  TkvControlBounds FBounds;
  TkvRotationAngle FRotationAngle = ra0;
  bool FRedraw = true;
};

bool IsQuarterTurn(TkvRotationAngle A);
// ra0 -> raCW90 -> raCW180 -> raCW270 -> ra0; raACW270 -> raACW180 -> raACW90 -> ra0.
TkvRotationAngle RotatedClockwise(TkvRotationAngle A);
// ra0 -> raACW90 -> raACW180 -> raACW270 -> ra0; raCW270 -> raCW180 -> raCW90 -> ra0.
TkvRotationAngle RotatedCounterClockwise(TkvRotationAngle A);
// Degrees a page is drawn turned by (clockwise positive, anticlockwise negative).
int32_t RotationDegrees(TkvRotationAngle A);

// The page strip with the document's pages (TkvPageProperties, the zoom steps and limits
// are the strip's, shared with the PDF viewer).
class TkvPageManager : public TkvPageStrip {
 public:
  TkvPageManager();
  ~TkvPageManager();
  TkvPageManager(const TkvPageManager&) = delete;
  TkvPageManager& operator=(const TkvPageManager&) = delete;

  // ---- the viewer's side
  TkvRenderingOptions Rendering;
  int32_t ScreenDPI = 96;
  TControlScrollBar HorzScrollBar{sbHorizontal};
  TControlScrollBar VertScrollBar{sbVertical};
  // The whole control's size (fit zooms) and its client area (what is in view).
  void SetViewerSize(int32_t W, int32_t H) { FViewerW = W, FViewerH = H; }
  void SetClientSize(int32_t W, int32_t H);
  int32_t ClientWidth() const { return FClientW; }
  int32_t ClientHeight() const { return FClientH; }

  // Makes the control of a page (positioned by the manager afterwards).
  std::function<std::unique_ptr<TkvPageControl>(int32_t Page)> CreatePageControl;
  // Queues a notification to the plug-ins (Page: the page control it is about, or null).
  std::function<void(TkvViewerNotification Code, TkvPageControl* Page)> PostToPlugins;
  std::function<void()> OnZoomChanged;
  std::function<void()> OnPageChanged;
  // The viewer's SetPageNumber (the page manager made another page current).
  std::function<void(int32_t Page)> SetViewerPageNumber;
  // The ranges or positions changed: the widget mirrors the bars.
  std::function<void()> OnScrollStateChanged;

  // ---- activation
  // Lays out the document's pages (the viewer is active with a loaded document).
  void Activate(TkvBaseDocument* Document, TkvZoomMode ZoomMode);
  // Removes the page controls; both ranges 0.
  void Deactivate();
  bool Active() const { return FDocument != nullptr; }
  TkvBaseDocument* Document() const { return FDocument; }
  void Relayout();
  // The control was resized (keeps the current page in view, refits a fit zoom).
  void Resized(int32_t ViewerW, int32_t ViewerH, int32_t ClientW, int32_t ClientH);

  // ---- zoom and rotation
  double Zoom() const { return FZoom; }
  void SetZoom(double Value);
  TkvZoomMode ZoomType() const { return FZoomType; }
  void SetZoomType(TkvZoomMode Value);
  double StandardZoomValue(TkvZoomMode Mode) const;
  TkvRotationAngle RotationAngle() const { return FRotationAngle; }
  void SetRotationAngle(TkvRotationAngle Value);
  bool SizingLocked() const { return FSizingLocked; }
  // One zoom step in or out: false (and nothing done) at the limit.
  bool ZoomInStep();
  bool ZoomOutStep();
  // The zoom steps offered, with the fit values that match no step, ascending.
  std::vector<double> GetZoomSteps() const;

  // ---- pages and scrolling
  int32_t PageCount() const { return int32_t(FPageProps.size()); }
  const TkvPageProperties& Page(int32_t P) const { return FPageProps[size_t(P - 1)]; }
  int32_t CurrentPage() const { return FCurrentPageIndex; }
  int32_t GoToPage(int32_t APageIndex, int32_t ATop, int32_t ALeft);
  void ScrollViewer(int32_t AScrollPos, int32_t APageCacheCount);
  int32_t PageScrollPos(int32_t APage) const;
  int32_t PageAtPosition(int32_t Pos) const;
  int32_t TotalHeight() const { return ContentHeight(); }
  int32_t TotalWidth() const { return ContentWidth(); }

  // ---- points: page pixels (96 per inch, unrotated, 100 %) <-> control pixels
  TPoint PageToDisplay(TPoint P, int32_t APage) const;
  TPoint DisplayToPage(TPoint P, int32_t APage) const;

  // ---- page controls
  const std::vector<std::unique_ptr<TkvPageControl>>& CachedPages() const { return FCachedPages; }
  TkvPageControl* ControlOf(int32_t APage) const;
  int32_t FirstPageIndex() const { return FFirstPageIndex; }
  int32_t LastPageIndex() const { return FLastPageIndex; }

 private:
  void BuildPageProps();
  void ScalePageProps();
  bool ZoomStep(bool In);
  double Scale() const;
  void SetRanges();
  void UpdateVisibleWindow(int32_t Pos, int32_t N);
  void SyncControls();
  void PositionControl(TkvPageControl& C) const;
  void PositionAll();
  void ClearControls();
  int32_t ClampPage(int32_t P) const;
  double DisplayScaleX() const;
  double DisplayScaleY() const;
  void RaiseZoomChanged();
  void RaisePageChanged();
  void Post(TkvViewerNotification Code);

  TkvBaseDocument* FDocument = nullptr;
  std::vector<std::unique_ptr<TkvPageControl>> FCachedPages;  // ascending, contiguous
  int32_t FCurrentPageIndex = 1, FFirstPageIndex = 0, FLastPageIndex = -1;
  TkvRotationAngle FRotationAngle = ra0;
  bool FSizingLocked = false;
  double FZoom = 100;
  TkvZoomMode FZoomType = zmFitWidth;
  bool FZoomTypeLocked = false;
  int32_t FViewerW = 450, FViewerH = 300, FClientW = 450, FClientH = 300;
};

}  // namespace vellumo::kvconv
