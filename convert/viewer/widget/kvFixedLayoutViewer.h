// TkvFixedLayoutDocumentViewer: the framework's one viewer control, a Qt scroll area that
// shows the pages of a framework document stacked vertically. The layout, zoom, rotation
// and scroll numbers are the page manager's (core/kvDocPageManager.h); this control
// mirrors the manager's bars into Qt's, gives it page widgets (TkvViewerPage, one bitmap
// each, drawn through the platform canvas while painting), routes the wheel, the hand
// dragging and the keys, shows the page tool tip while the thumb is dragged, and queues
// notifications to its plug-ins.
#pragma once

#include <QAbstractScrollArea>
#include <QImage>
#include <QPointer>
#include <QTimer>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "convert/core/framework/kvmClasses.h"
#include "convert/core/framework/kvmDocumentFramework.h"
#include "convert/viewer/core/kvDocPageManager.h"
#include "convert/viewer/core/kvFieldDataLink.h"
#include "convert/viewer/core/kvViewerClasses.h"

class QLabel;

namespace vellumo::kvconv {

class TkvFixedLayoutDocumentViewer;

// A plug-in of the viewer. Notifications arrive queued (after the operation that raised
// them has finished); Page is null when the notification is about the viewer, and becomes
// null by itself when the page widget is destroyed before the notification arrives.
class TkvmViewerPlugin : public QObject {
 public:
  TkvmViewerPlugin(TkvBaseDocument* ADocument, TkvFixedLayoutDocumentViewer* AViewer)
      : FDocument(ADocument), FViewer(AViewer) {}
  virtual void Notify(TkvViewerNotification Code, QWidget* Page, int64_t Param) = 0;

 protected:
  TkvBaseDocument* FDocument;
  TkvFixedLayoutDocumentViewer* FViewer;
};

// A plug-in class as the registry holds it: its name and how a viewer makes one for the
// document it shows.
struct TkvViewerPluginClass : TkvmViewerPluginClassInfo {
  TkvmViewerPlugin* (*Create)(TkvBaseDocument* ADocument, TkvFixedLayoutDocumentViewer* AViewer);
};

// The control of one page near the view: the page drawn once into a bitmap at the widget's
// size and rotation, repainted from it until either changes.
class TkvViewerPage : public QWidget {
 public:
  TkvViewerPage(TkvFixedLayoutDocumentViewer* Viewer, int32_t Page);
  int32_t ConnectedPage() const { return FConnectedPage; }
  // How often this widget drew its page (tests and the bench).
  int32_t RenderCount() const { return FRenderCount; }
  void MarkRedraw() { FRedraw = true; }
  TkvRotationAngle FRotationAngle = ra0;

 protected:
  void paintEvent(QPaintEvent*) override;
  void wheelEvent(QWheelEvent* E) override;
  void mousePressEvent(QMouseEvent* E) override;
  void mouseMoveEvent(QMouseEvent* E) override;
  void mouseReleaseEvent(QMouseEvent* E) override;
  void keyPressEvent(QKeyEvent* E) override;
  void keyReleaseEvent(QKeyEvent* E) override;
  bool focusNextPrevChild(bool) override { return false; }  // Tab belongs to the page

 private:
  TkvFixedLayoutDocumentViewer* FViewer;
  int32_t FConnectedPage;
  QImage FBitmap;
  bool FRedraw = true;
  int32_t FRenderCount = 0;
};

class TkvFixedLayoutDocumentViewer : public QAbstractScrollArea, public IkvDocumentViewer {
 public:
  explicit TkvFixedLayoutDocumentViewer(QWidget* Parent = nullptr);
  ~TkvFixedLayoutDocumentViewer() override;

  // ---- documents
  // Loads through the registry's document class for the path; errors of the document's
  // loading pass to the caller (the document stays, not shown).
  void LoadFromFile(const std::string& FileName);
  void LoadFromStream(TStream* Stream);
  // Takes a document already loaded.
  void LoadFromDocumentObject(std::unique_ptr<TkvBaseDocument> Document);
  void CloseDocument();
  TkvBaseDocument* Document() const { return FDocument.get(); }
  bool Active() const { return FActive; }
  void SetActive(bool Value);
  bool SaveToFile(const std::string& FileName);

  // ---- pages
  int32_t GetPageCount() const;
  int32_t GetPageNumber() const { return FPageManager.CurrentPage(); }
  void SetPageNumber(int32_t Value);
  void FirstPage() { GoToPage(1, 0, 0); }
  void LastPage() { GoToPage(GetPageCount(), 0, 0); }
  void NextPage() { GoToPage(GetPageNumber() + 1, 0, 0); }
  void PreviousPage() { GoToPage(GetPageNumber() - 1, 0, 0); }
  void GoToPage(int32_t Page, int32_t ATop, int32_t ALeft);
  bool IsFirst() const { return GetPageNumber() == 1; }
  bool IsLast() const { return GetPageNumber() == GetPageCount(); }
  void GotoHScrollPos(int32_t Position);
  void GotoVScrollPos(int32_t Position);
  void SetVScrollPos(int32_t Value);
  void ScrollHBy(int32_t Delta) { GotoHScrollPos(FPageManager.HorzScrollBar.Position() + Delta); }
  void ScrollVBy(int32_t Delta) { GotoVScrollPos(FPageManager.VertScrollBar.Position() + Delta); }

  // ---- zoom and rotation
  double GetZoom() const { return FPageManager.Zoom(); }
  void SetZoom(double Value) { FPageManager.SetZoom(Value); }
  int32_t GetZoomPercent() override;
  void ZoomTo(double Percentage) override { FPageManager.SetZoom(Percentage); }
  void ZoomTo(TkvZoomMode ZoomType) override { FPageManager.SetZoomType(ZoomType); }
  TkvZoomMode GetStdZoomType() const { return FPageManager.ZoomType(); }
  double GetZoomPercentForZoomMode(TkvZoomMode Mode) const;
  std::vector<double> GetZoomSteps() const { return FPageManager.GetZoomSteps(); }
  bool ZoomIn(int32_t Step = 1);
  bool ZoomOut(int32_t Step = 1);
  void ZoomInRect(const TRect& R);
  void ZoomOutRect(const TRect& R);
  TkvRotationAngle RotationAngle() const { return FPageManager.RotationAngle(); }
  void Rotate(TkvRotationAngle Angle) { FPageManager.SetRotationAngle(Angle); }
  void RotateClockwise() { Rotate(RotatedClockwise(RotationAngle())); }
  void RotateCounterClockwise() { Rotate(RotatedCounterClockwise(RotationAngle())); }
  void SetBorderWidth(int32_t Value);
  int32_t BorderWidth() const { return FPageManager.BorderWidth; }

  // ---- shared settings (borrowed from the component when it gives them)
  void SetPreferences(TkvViewerPreferences* P);
  TkvViewerPreferences& Preferences() { return *FPreferences; }
  std::string User;
  // Form fields bound to data: the data source new links connect to, and the links by
  // form-field name (borrowed from the component when it gives them).
  TkvDataSource* FieldDataSource = nullptr;
  void SetFieldLinks(TkvFieldLinks* L) { FFieldLinks = L ? L : &FOwnFieldLinks; }
  TkvFieldDataLink* FieldMapping(const std::string& FieldName) {
    return FFieldLinks->FieldMapping(FieldName, FieldDataSource);
  }

  // ---- events
  std::function<void(const TkvPageChangedEventArgs&)> OnPageChanged;
  std::function<void()> OnZoomChanged;
  TkvNeedPasswordEvent OnNeedPassword;
  // A widget over a document item was entered, left, clicked or changed its item's value.
  std::function<void(QObject* Sender, const TkvDocItemActivityEventArgs& Args)> OnDocItemActivity;

  // ---- plug-ins and the page tool tip
  void AddPlugin(std::unique_ptr<TkvmViewerPlugin> P) { FPlugins.push_back(std::move(P)); }
  const std::vector<std::unique_ptr<TkvmViewerPlugin>>& Plugins() const { return FPlugins; }
  // Queues Code to every plug-in, in their order.
  void PostToPlugins(TkvViewerNotification Code, QWidget* Page, int64_t Param = 0);
  // The text shown beside the thumb while it is dragged: "Page: " and the page there.
  QString GetScrollHintText() const;
  QLabel* ScrollToolTip() const { return FToolTip; }
  QTimer& ToolTipTimer() { return FToolTipTimer; }
  void SetScrollClock(TkvStepClock* C);

  // ---- what page widgets, tests and the bench reach
  TkvPageManager& PageManager() { return FPageManager; }
  const TkvPageManager& PageManager() const { return FPageManager; }
  std::vector<TkvViewerPage*> PageWidgets() const;
  // Wheel and mouse handling shared with the page widgets (points in viewport pixels).
  void HandleWheel(QWheelEvent* E, QPoint ViewportPos);
  void HandleMousePress(QMouseEvent* E, QPoint ViewportPos);
  void HandleMouseMove(QMouseEvent* E, QPoint ViewportPos);
  void HandleMouseRelease(QMouseEvent* E);
  void PageKeyUp(QKeyEvent* E, TkvViewerPage* Page);

 protected:
  void resizeEvent(QResizeEvent* E) override;
  void scrollContentsBy(int, int) override {}
  void wheelEvent(QWheelEvent* E) override;
  void mousePressEvent(QMouseEvent* E) override;
  void mouseMoveEvent(QMouseEvent* E) override;
  void mouseReleaseEvent(QMouseEvent* E) override;
  void keyPressEvent(QKeyEvent* E) override;

 private:
  void SyncScrollBars();
  void BarAction(bool Vertical, int Action);
  void BarMoved(bool Vertical, int Value);
  void ShowToolTip();
  void HideToolTip();
  void CreatePlugins();
  void RaiseZoomChanged();

  TkvPageManager FPageManager;
  std::unique_ptr<TkvBaseDocument> FDocument;
  std::vector<std::unique_ptr<TkvmViewerPlugin>> FPlugins;
  std::unique_ptr<TkvViewerPreferences> FOwnPreferences;
  TkvViewerPreferences* FPreferences;
  TkvFieldLinks FOwnFieldLinks;
  TkvFieldLinks* FFieldLinks = &FOwnFieldLinks;
  bool FActive = false;
  bool FSyncing = false;
  QLabel* FToolTip = nullptr;
  QTimer FToolTipTimer;
  // Hand dragging.
  bool FDragging = false;
  QPoint FMouseOrigin, FMouseDest;
};

// Registers the viewer class under its extensions and "*" (once per process).
void RegisterDocumentViewers(TkvStaveloFramework& R);
void EnsureDocumentViewersRegistered();

}  // namespace vellumo::kvconv
