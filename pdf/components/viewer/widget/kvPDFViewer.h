// TkvPDFViewer: the PDF viewer control, a Qt scroll area over the page manager of
// viewer/core. It shows the pages of a document component in one column; each page's
// metafile (rendered at 100 %, taken from the disk cache, or delivered by the background
// thread) is played through the platform canvas into a picture of the page's size on
// screen, which Qt shows. Zoom and rotation re-play the metafile, never re-render it.
//
// The viewer registers itself with its document as a linked control: a load shows the
// new document (when Active), a save without reload or the document's end hides it.
#pragma once

#include <QAbstractScrollArea>
#include <QCursor>
#include <QTimer>
#include <functional>
#include <memory>
#include <string>

#include "pdf/components/kvPDFDoc.h"
#include "pdf/components/viewer/core/kvPageManager.h"
#include "pdf/components/viewer/core/kvPageSupply.h"
#include "pdf/components/viewer/core/kvRegions.h"
#include "pdf/components/viewer/core/kvViewMetafile.h"

class QMenu;
class QPainter;

namespace vellumo {

class TkvPDFViewer;
class TkvFormWidgets;
class TkvPDFPrinter;
class TkvPDFormField;

// The page cache settings of a viewer (the cache itself is one per process).
class TkvCachingOptions {
 public:
  explicit TkvCachingOptions(TkvPDFViewer& Viewer) : FViewer(Viewer) {}
  bool GetEnabled() const { return FEnabled; }
  // Off deletes the cache folder; on (again) starts an empty index.
  void SetEnabled(bool V);
  const std::string& GetFolderPath() const { return FCachePath; }
  // A new base folder: the process's cache is replaced by one there.
  void SetFolderPath(const std::string& V);
  int32_t GetDocumentCount() const { return FCacheDocumentCount; }
  void SetDocumentCount(int32_t V);

 private:
  TkvPDFViewer& FViewer;
  bool FEnabled = true;
  std::string FCachePath;
  int32_t FCacheDocumentCount = 10;
};

class TkvPDFViewer : public QAbstractScrollArea, public TkvLinkedControl {
 public:
  explicit TkvPDFViewer(QWidget* Parent = nullptr);
  ~TkvPDFViewer() override;

  // ---- document
  TkvPDFDocument* GetPDFDocument() const { return FDocument; }
  void SetPDFDocument(TkvPDFDocument* Document);
  bool GetActive() const { return FActive; }
  void SetActive(bool V);
  void Reset() { SetPDFDocument(nullptr); }
  void DocumentMessage(uint32_t Msg, TkvCustomPDFDocument* Sender) override;

  // ---- properties
  int32_t GetBorderWidth() const { return FPages.BorderWidth; }
  void SetBorderWidth(int32_t V);
  double GetZoom() const { return FPages.GetZoom(); }
  void SetZoom(double V);
  TkvStdZoomType GetZoomType() const { return FPages.GetZoomType(); }
  void SetZoomType(TkvStdZoomType T);
  double GetStandardZoomValue(TkvStdZoomType T) const { return FPages.StandardZoomValue(T); }
  TkvRotationAngle GetRotationAngle() const { return FPages.GetRotationAngle(); }
  void SetRotationAngle(TkvRotationAngle A);
  TPageIndex GetCurrentPageIndex() const { return FPages.CurrentPageIndex(); }
  void SetCurrentPageIndex(TPageIndex P) { GoToPage(P, 0, 0); }
  TkvViewerMode GetViewerMode() const { return FViewerMode; }
  // The zoom tool's pointers: a magnifier with a plus (zoom in), or with a minus while
  // Ctrl is held (a click then zooms out).
  static QCursor ZoomCursor(bool Out);
  void SetViewerMode(TkvViewerMode M);
  // Takes effect the next time a document is shown.
  bool GetBackgroundRendering() const { return FSupply.BackgroundRendering; }
  void SetBackgroundRendering(bool V) { FSupply.BackgroundRendering = V; }
  TkvCachingOptions& Caching() { return FCaching; }
  // Form fields get widgets (read when a page's widgets are made); values may be changed.
  bool GetInteractiveForms() const { return FInteractiveForms; }
  void SetInteractiveForms(bool V);
  // Links and file attachments get widgets (off by default).
  bool GetInteractiveAnnots() const { return FInteractiveAnnots; }
  void SetInteractiveAnnots(bool V);
  // The page's images get widgets (select, copy, save) in select mode (off by default).
  bool GetAllowImageCopy() const { return FAllowImageCopy; }
  void SetAllowImageCopy(bool V);
  bool GetAllowFormFilling() const { return FAllowFormFilling; }
  void SetAllowFormFilling(bool V) { FAllowFormFilling = V; }
  // Colours in blue-green-red order.
  uint32_t GetFormHighlightColor() const { return FFormHighlightColor; }
  // Every field widget takes the new colour (none is made again).
  void SetFormHighlightColor(uint32_t V);
  uint32_t GetFormTextColor() const { return FFormTextColor; }
  void SetFormTextColor(uint32_t V);
  // Kept for the application; the viewer does not read it.
  bool HighlightFormFields = false;
  TkvFormWidgets& FormWidgets() { return *FForms; }
  bool IsFirst() const { return GetCurrentPageIndex() == 1; }
  bool IsLast() const { return GetCurrentPageIndex() == FPages.PageCount(); }
  int32_t GetVScrollPos() const { return FPages.VPos(); }
  void SetVScrollPos(int32_t V) { ScrollViewer(V); }
  int32_t GetHScrollPos() const { return FPages.HPos(); }
  void SetHScrollPos(int32_t V);

  // ---- operations
  TPageIndex GoToPage(TPageIndex Page, int32_t ATop, int32_t ALeft);
  int32_t GetScrollPosFromPage(TPageIndex Page) const;
  TPoint GetTransformedPoint(TPoint P, TPageIndex Page) const { return FPages.PageToView(P, Page); }
  bool ZoomIn();
  bool ZoomOut();
  TkvRotationAngle RotateClockwise90();
  TkvRotationAngle RotateAntiClockwise90();
  void First();
  void Last();
  void Next();
  void Prior();
  void ScrollDown(int32_t V) { ScrollViewer(FPages.VPos() + V); }
  void ScrollUp(int32_t V) { ScrollViewer(FPages.VPos() - V); }
  void ScrollRight(int32_t V) { SetHScrollPos(FPages.HPos() + V); }
  void ScrollLeft(int32_t V) { SetHScrollPos(FPages.HPos() - V); }
  // Marks every page for a new play and repaints.
  void Update();
  // Prints the document on the selected (else the default) printer: pages fitted to the
  // paper, turned to lie along it, with the view's rotation (at render time only). With a
  // printer given its settings are used. Printed tells whether every page was sent.
  void PrintDoc(bool AShowPrintDialog);
  void PrintDoc(TkvPDFPrinter& APrinter);
  // Prints what the view shows (the visible parts of the pages in view, unrotated, turned
  // by the printer as the view is) on one sheet per copy; without a printer on the
  // default printer, fitted to the paper.
  void PrintCurrentView(TkvPDFPrinter* APrinter);
  // A new metafile of what the view shows (null when nothing is shown).
  std::unique_ptr<TMetafile> GetCurrentViewMetafile();
  bool Printed = false;
  // The text shown beside the vertical thumb while it is dragged.
  QString ScrollHintText(int32_t TrackingPos) const;
  // A new default popup menu (tools, reset, rotate, zoom, print, export).
  QMenu* DefaultPopup();

  // ---- form-field focus and highlight (fields on pages that have a surface)
  // Focuses the text field of that full name (nothing for an empty or unknown name).
  void FocusFormField(const std::string& AQualifiedName);
  // Focuses the document's field number AIndex (1-based), when it is a text field.
  void FocusFormField(int32_t AIndex);
  void HighlightFormField(const std::string& AQualifiedName, uint32_t AHighlightColor);
  void HighlightFormField(int32_t AIndex, uint32_t AHighlightColor);
  void ClearFormFieldHighlight();

  // ---- regions (rectangles in page coordinates: pixels at the screen resolution, 100 %,
  // unrotated). Highlights one and returns its place in HighlightedRegions.
  int32_t HighlightRegion(const TRect& ARegion, TPageIndex APageIndex, const std::string& AHint,
                          uint32_t AHighlightColor, bool AInteractive, void* AAssociatedObj,
                          bool ATransparent);
  // Shows the search marker over the rectangle (and scrolls there when asked).
  void InternalHighlightRegion(const TRect& ARegion, TPageIndex APageIndex, bool AGotoRegion);
  void ClearHighlightRegions();
  void ClearSelectedRegions();
  void ClearInternalHighlightRegions();
  void ClearAllRegions();
  const TkvSelectedRegionList& SelectedRegions() const { return FSelectedRegions; }
  int32_t SelectedRegionsCount() const { return static_cast<int32_t>(FSelectedRegions.size()); }
  // A rectangle on a page's surface in page coordinates, corner by corner.
  TRect GetOriginalRect(const TRect& TransformedRect, TPageIndex PageNum) const;
  const TkvHighlightedRegionList& HighlightedRegions() const { return FHighlightedRegions; }
  bool SearchRegionShown() const { return FShowSearchRegion; }
  // The hint of the region shown under a viewport point ("" for none or no hint).
  QString RegionHintAt(QPoint P) const;
  const TkvHighlightedRegion& SearchRegion() const { return FSearchMarker; }
  // Colours in blue-green-red order.
  uint32_t SelectedRegionColor = 0xF0CAA6;
  uint32_t HighlightRegionColor = 0x00FFFF;
  uint32_t SearchHighlightColor = 0x808080;
  TkvRegionShape HighlightRegionShape = rshRectangle;
  // What the pointer did last (press, release, move, drag).
  TkvViewerMouseActivity GetMouseActivity() const { return FMouseActivity; }

  // ---- the document from the window thread. While background rendering runs, the
  // rendering thread works on the document: every read or write of it from the window
  // (fields, outline, links, printing) holds this lock, which cuts the page being rendered
  // at its next operator (it is rendered again afterwards). Empty without a rendering
  // thread. Not re-entrant: release it before calling back into the viewer.
  std::unique_lock<std::mutex> LockDocument();

  // ---- what tests and the window read
  TkvPageManager& PageManager() { return FPages; }
  TkvPageSupply& PageSupply() { return FSupply; }
  // Delivers pages the background thread has finished (also run by the event loop).
  void DeliverPages();

  // ---- events
  std::function<void(TkvPDFViewer*, TPageIndex)> OnPageChange;
  std::function<void(TkvPDFViewer*, double)> OnZoomChange;
  std::function<void(TkvPDFViewer*)> OnChange;
  // "Print" of the menus and Ctrl+P; the window answers with its printer.
  std::function<void(TkvPDFViewer*)> OnPrintRequest;
  // "Export to Image": the target file chosen by the window (empty: cancelled).
  std::function<std::string(TkvPDFViewer*)> OnChooseExportFile;
  // Presses, moves and releases on pages: the press point and the dragged extent in page
  // coordinates.
  std::function<void(TkvPDFViewer*, Qt::KeyboardModifiers, TkvViewerMouseActivity, TPageIndex,
                     int32_t X, int32_t Y, int32_t SelectionWidth, int32_t SelectionHeight)>
      OnMouseActivity;
  // A region was selected: its rectangle on the page's surface and its label text.
  std::function<void(TkvPDFViewer*, Qt::KeyboardModifiers, const TRect& RegionRect,
                     std::string& LabelText, TPageIndex)>
      OnMarqueeSelect;
  // Presses, moves and releases on a region: the position on the region as shown.
  std::function<void(TkvPDFViewer*, Qt::KeyboardModifiers, TkvViewerMouseActivity, TPageIndex,
                     int32_t X, int32_t Y, TkvRegion*, void* AssociatedObj)>
      OnRegionMouseActivity;
  // Around a snapshot (left, top, width, height in page coordinates); setting UserHandled
  // before it keeps the picture off the clipboard.
  std::function<void(TkvPDFViewer*, TPageIndex, const TRect&, bool& UserHandled)> BeforeSnapshot;
  std::function<void(TkvPDFViewer*, TPageIndex, const TRect&, bool& UserHandled)> AfterSnapshot;
  // A field's value was changed through its widget.
  std::function<void(TkvPDFViewer*, TkvPDFormField*)> OnFormFieldValueChanged;
  // The pointer entered, left or pressed on a field's widget (X, Y: screen position).
  std::function<void(TkvPDFViewer*, Qt::KeyboardModifiers, TkvFormMouseActivity, TPageIndex,
                     int32_t X, int32_t Y, TkvPDFormField*)>
      OnFormMouseActivity;
  // After a page was painted: the painter set to the page's surface (origin at its
  // top-left corner, clipped to it).
  std::function<void(TkvPDFViewer*, QPainter&, TPageIndex)> OnPagePaint;
  // A scroll bar is about to move (by a line, a page or its thumb; Action is the
  // QAbstractSlider action): the handler may change the position it moves to.
  std::function<void(TkvPDFViewer*, int Action, int32_t& Pos)> OnHScroll;
  std::function<void(TkvPDFViewer*, int Action, int32_t& Pos)> OnVScroll;
  // A field's widget took the input focus.
  std::function<void(TkvPDFViewer*, TkvPDFormField*)> OnFormFieldFocus;

 protected:
  void paintEvent(QPaintEvent* Event) override;
  void resizeEvent(QResizeEvent* Event) override;
  void scrollContentsBy(int Dx, int Dy) override;
  void wheelEvent(QWheelEvent* Event) override;
  void mousePressEvent(QMouseEvent* Event) override;
  void mouseMoveEvent(QMouseEvent* Event) override;
  void mouseReleaseEvent(QMouseEvent* Event) override;
  void keyPressEvent(QKeyEvent* Event) override;
  void keyReleaseEvent(QKeyEvent* Event) override;
  void contextMenuEvent(QContextMenuEvent* Event) override;
  bool viewportEvent(QEvent* Event) override;
  // Tab and Shift+Tab go through the form fields of the pages.
  bool focusNextPrevChild(bool Next) override;

 private:
  void ScrollViewer(int32_t Pos);
  void SyncScrollBars();
  void ShowDocument();
  void HideDocument();
  // Whether the surfaces' pages are drawn with their fields and annotations.
  bool PagesForPrinting() const;
  void UpdateCursor();
  void ExportToImage();
  // The kept page whose surface holds the viewport point (0 for none).
  TPageIndex PageAt(QPoint P) const;
  // A viewport point in the coordinates of the page's surface.
  QPoint ToSurface(QPoint P, TPageIndex Page) const;
  void DoMouseActivity(Qt::KeyboardModifiers Shift, TPageIndex Page);
  // The region shown under the viewport point (the last made first), or none.
  TkvRegion* RegionAt(QPoint P, QRect* Shown) const;
  bool RegionMouse(QMouseEvent* Event, TkvViewerMouseActivity A);
  void FinishMarquee(Qt::KeyboardModifiers Shift);
  void Snapshot(TPageIndex Page, const TRect& S);
  void PaintRegions(QPainter& P);

  TkvPageManager FPages;
  TkvPageSupply FSupply;
  TkvCachingOptions FCaching;
  TkvPDFDocument* FDocument = nullptr;
  TkvFormWidgets* FForms = nullptr;  // a child object of the viewer
  bool FInteractiveForms = true;
  bool FInteractiveAnnots = false;
  bool FAllowImageCopy = false;
  bool FAllowFormFilling = true;
  uint32_t FFormHighlightColor = 0xFFE4DD;
  uint32_t FFormTextColor = 0;
  bool FActive = false;
  TkvViewerMode FViewerMode = vmHand;
  bool FSyncing = false;
  bool FDragging = false;
  bool FCtrlZoom = false;  // Ctrl is held in the zoom tool: the zoom-out pointer
  QPoint FDragOrigin;
  // The mouse gesture on a page: press and current points on the press page's surface.
  TkvViewerMouseActivity FMouseActivity = vmaButtonUp;
  QPoint FMouseOrigin, FMouseDest;
  TPageIndex FMousePage = 0;
  bool FMarqueeDrawOn = false;
  bool FPrevLeft = false;               // the last press was of the left button
  TkvRegion* FRegionCapture = nullptr;  // the region pressed, until the release
  TkvSelectedRegionList FSelectedRegions;
  TkvHighlightedRegionList FHighlightedRegions;
  TkvHighlightedRegion FSearchMarker;
  bool FShowSearchRegion = false;
  QTimer FHintTimer;
};

}  // namespace vellumo
