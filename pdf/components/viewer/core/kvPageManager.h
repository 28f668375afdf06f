// TkvPageManager: where every page of the viewer lies. Pages are stacked in one column at
// the current zoom and rotation; only the pages in view and a few around them have a
// page surface (the page's metafile and its painted picture); scroll positions turn into
// the current page and back; zoom types and zoom steps; page <-> surface coordinates.
//
// No window code here: the manager keeps the scroll state (ranges, positions, client
// size) itself and the viewer widget mirrors it into its scroll bars, so that every rule
// can be run and tested without a window system. Window thread only.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "pdf/components/kvPDFDoc.h"
#include "pdf/components/viewer/core/kvPageStrip.h"
#include "pdf/components/viewer/core/kvViewerTypes.h"
#include "platform/graphics/Canvas.h"
#include "platform/graphics/Graphics.h"
#include "platform/rtl/Classes.h"

namespace vellumo {

struct TIntRect {
  int32_t Left = 0, Top = 0, Width = 0, Height = 0;
  bool operator==(const TIntRect&) const = default;
};

// One page kept near the view: its metafile (rendered at 100 % and screen resolution,
// played at any zoom and rotation) and the picture last played from it.
class TkvPageSurface {
 public:
  explicit TkvPageSurface(TPageIndex Page) : FConnectedPage(Page) {}
  TPageIndex ConnectedPage() const { return FConnectedPage; }
  const TIntRect& Bounds() const { return FBounds; }
  // Marks the picture for a new play when the bounds change.
  void SetBounds(const TIntRect& R);
  TkvRotationAngle GetRotationAngle() const { return FRotationAngle; }
  void SetRotationAngle(TkvRotationAngle A);
  // The page's metafile; null until rendered, taken from the cache or delivered.
  TMemoryStream* PageEMF() const { return FPageEMF.get(); }
  void SetPageEMF(std::unique_ptr<TMemoryStream> S);
  bool RenderFailed() const { return FRenderFailed; }
  void SetRenderFailed() { FRenderFailed = true; }
  // The page's content changed: its metafile goes and a page that failed is tried again.
  void DropPage() {
    SetPageEMF(nullptr);
    FRenderFailed = false;
  }
  // The page played at the surface's size (null until painted; dropped on changes).
  TBitmap* Picture();
  void MarkRedraw() { FRedraw = true; }

 private:
  TPageIndex FConnectedPage;
  TIntRect FBounds;
  TkvRotationAngle FRotationAngle = ra0;
  std::unique_ptr<TMemoryStream> FPageEMF;
  std::unique_ptr<TBitmap> FPicture;
  bool FRedraw = true;
  bool FRenderFailed = false;
};

class TkvPageManager : public TkvPageStrip {
 public:
  explicit TkvPageManager(TkvPDFDocument* Document = nullptr);
  ~TkvPageManager();

  // ---- settings
  void SetDocument(TkvPDFDocument* Document) { FDocument = Document; }
  TkvPDFDocument* GetDocument() const { return FDocument; }
  double LayoutDPI = 96;  // the viewer's layout resolution
  double ScreenDPI = 96;  // the kit's pixels per inch

  // ---- the view: client size and scroll state (mirrored by the widget)
  void SetClientSize(int32_t W, int32_t H);
  int32_t ClientWidth() const { return FClientW; }
  int32_t ClientHeight() const { return FClientH; }
  int32_t HRange() const { return FHRange; }
  int32_t VRange() const { return FVRange; }
  int32_t HPos() const { return FHPos; }
  int32_t VPos() const { return FVPos; }
  // Brought into 0 .. range - client extent.
  void SetHPos(int32_t V);
  void SetVPos(int32_t V);

  // ---- document shown
  bool Showing() const;
  void ShowDocument();
  void HideDocument();
  int32_t PageCount() const { return static_cast<int32_t>(FPageProps.size()); }
  const TkvPageProperties& Page(TPageIndex P) const { return FPageProps[size_t(P - 1)]; }

  // ---- layout and zoom
  double GetZoom() const { return FZoom; }
  void SetZoom(double X);
  TkvStdZoomType GetZoomType() const { return FZoomType; }
  void SetZoomType(TkvStdZoomType T);
  double StandardZoomValue(TkvStdZoomType T) const;
  bool ZoomIn();
  bool ZoomOut();
  TkvRotationAngle GetRotationAngle() const { return FRotationAngle; }
  void SetRotationAngle(TkvRotationAngle A);
  TkvRotationAngle RotateClockwise90();
  TkvRotationAngle RotateAntiClockwise90();
  void Relayout();
  // After the client area changed size.
  void Resized(int32_t W, int32_t H);

  // ---- pages and scrolling
  TPageIndex CurrentPageIndex() const { return FCurrentPageIndex; }
  void SetCurrentPageIndex(TPageIndex P) { GoToPage(P, 0, 0); }
  TPageIndex GoToPage(TPageIndex Page, int32_t ATop, int32_t ALeft);
  void ScrollViewer(int32_t AScrollPos, int32_t APageCacheCount);
  int32_t ScrollPosFromPage(TPageIndex Page) const;
  TPageIndex PageIndexFromScrollPos(int32_t S) const;
  TPageIndex ClampPageIndex(TPageIndex P) const;

  // ---- coordinates (page: pixels at 96 per inch, 100 %, unrotated)
  TPoint PageToView(TPoint P, TPageIndex Page) const;
  TPoint ViewToPage(TPoint P, TPageIndex Page) const;

  // ---- the search marker: while one is shown, a zoom keeps its top-left corner (page
  // coordinates of its page) at the top-left of the view instead of the view's place.
  void SetSearchAnchor(TPageIndex Page, TPoint TopLeft) {
    FAnchorPage = Page;
    FAnchor = TopLeft;
  }
  void ClearSearchAnchor() { FAnchorPage = 0; }
  TPageIndex SearchAnchorPage() const { return FAnchorPage; }

  // ---- surfaces
  const std::vector<std::unique_ptr<TkvPageSurface>>& Surfaces() const { return FSurfaces; }
  TkvPageSurface* GetSurface(TPageIndex Page) const;
  // The pages whose surface lies (partly) in the client area, in page order.
  std::vector<TPageIndex> PagesInView() const;
  TPageIndex FirstKeptPage() const { return FFirstPageIndex; }
  TPageIndex LastKeptPage() const { return FLastPageIndex; }

  // ---- events
  std::function<void(TPageIndex)> OnPageChange;
  std::function<void(double)> OnZoomChange;
  std::function<void()> OnChange;
  // The set of surfaces or their places changed (repaint, new pages to render).
  std::function<void()> OnSurfacesChanged;
  // A surface is about to be freed.
  std::function<void(TkvPageSurface&)> OnSurfaceDestroyed;

 private:
  void BuildPageProps();
  void ScalePageProps();
  bool ZoomStep(bool In);
  void UpdateRanges();
  void UpdateVisibleRange(int32_t S, int32_t N);
  TPageIndex LastVisiblePage(int32_t S, int32_t N) const;
  void SyncSurfaces(TPageIndex First, TPageIndex Last);
  void PlaceSurface(TkvPageSurface& S);
  void ClearSurfaces();
  void SetCurrent(TPageIndex P);
  void ZoomChanged();

  TkvPDFDocument* FDocument;
  bool FShowing = false;
  std::vector<std::unique_ptr<TkvPageSurface>> FSurfaces;  // page order
  TPageIndex FCurrentPageIndex = 1;
  TPageIndex FFirstPageIndex = 0, FLastPageIndex = -1;
  TkvRotationAngle FRotationAngle = ra0;
  bool FSizingLocked = false;
  double FZoom = 100;
  TkvStdZoomType FZoomType = sztFitWidth;
  bool FZoomTypeLocked = false;
  int32_t FClientW = 450, FClientH = 300;
  int32_t FHRange = 0, FVRange = 0, FHPos = 0, FVPos = 0;
  TPageIndex FAnchorPage = 0;
  TPoint FAnchor{0, 0};
};

}  // namespace vellumo
