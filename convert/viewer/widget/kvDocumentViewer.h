// TkvDocumentViewer: the component that shows any document the framework reads. For every
// load it creates the viewer the registry names for the file (the fixed-layout viewer) as
// a child filling its area, hands it the shared settings, and forwards navigation, zoom,
// rotation and saving to it. A navigation pane on the left lists the pages registered for
// the document's class; it is emptied when the document closes.
#pragma once

#include <QWidget>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "convert/viewer/widget/kvFixedLayoutViewer.h"
#include "convert/viewer/widget/kvNavigationPane.h"

class QSplitter;

namespace vellumo::kvconv {

class TkvDocumentViewer : public QWidget, public IkvDocumentViewer {
 public:
  explicit TkvDocumentViewer(QWidget* Parent = nullptr);
  ~TkvDocumentViewer() override;

  // Errors of the document's loading pass to the caller; the inner viewer made so far stays
  // until the next load or CloseDocument.
  void LoadFromFile(const std::string& FileName);
  // As LoadFromFile, with the viewer and document class told by the stream's leading
  // bytes; the document is read from the stream's start. The stream stays the caller's and
  // must live while its document is shown (a PDF reads its pages from it). A stream whose
  // format nothing is registered for (or none) leaves the component empty and raises only
  // OnDocumentLoaded.
  void LoadFromStream(TStream* Stream);
  void CloseDocument();
  bool IsDocumentLoaded() const { return FIsLoaded; }
  TkvFixedLayoutDocumentViewer* Viewer() const { return FViewer; }
  TkvDocumentViewerNavigationPane* NavigationPane() const { return FNavigationPane; }

  int32_t GetPageCount() const { return FViewer ? FViewer->GetPageCount() : 1; }
  int32_t GetPageNumber() const { return FViewer ? FViewer->GetPageNumber() : 1; }
  void SetPageNumber(int32_t Value);
  void GoToPage(int32_t Page, int32_t ATop = 0, int32_t ALeft = 0) {
    if (FViewer) FViewer->GoToPage(Page, ATop, ALeft);
  }
  void SetUser(const std::string& Value);

  // ---- zoom
  TkvZoom& Zoom() { return FZoom; }
  int32_t GetZoomPercent() override;
  void ZoomTo(double Percentage) override;
  void ZoomTo(TkvZoomMode ZoomType) override;
  TkvZoomMode GetStdZoomType() const { return FZoom.GetZoomMode(); }
  double GetZoomPercentForZoomMode(TkvZoomMode Mode) const;
  std::vector<double> GetZoomSteps() const;
  TkvViewerPreferences& Preferences() { return FPreferences; }

  std::function<void(const TkvPageChangedEventArgs&)> OnPageChanged;
  std::function<void(TkvZoom&)> OnZoomChanged;
  TkvNeedPasswordEvent OnNeedPassword;
  std::function<void()> OnDocumentLoading, OnDocumentLoaded;
  // Passed on to every inner viewer (see TkvFixedLayoutDocumentViewer).
  std::function<void(QObject* Sender, const TkvDocItemActivityEventArgs& Args)> OnDocItemActivity;
  TkvDataSource* FieldDataSource = nullptr;
  // The component's links by form-field name, which its inner viewers use.
  TkvFieldDataLink* FieldMapping(const std::string& FieldName) {
    return FFieldLinks.FieldMapping(FieldName, FieldDataSource);
  }

 private:
  void PasswordNeeded(TkvBaseDocumentHandler* Sender, TkvNeedPasswordEventArgs& Args);
  void InnerZoomChanged();
  void FreeViewer();
  // The steps both loads share: Found tells whether a viewer is registered for the input,
  // LoadInner loads the new inner viewer.
  void Load(bool Found, const std::function<void()>& LoadInner);

  bool FIsLoaded = false;
  bool FLoadingCanceled = false;
  bool FZoomLocked = false;
  TkvViewerPreferences FPreferences;
  TkvFieldLinks FFieldLinks;
  TkvZoom FZoom{this};
  int32_t FPageNumber = 1;
  std::string FUser;
  QSplitter* FSplitter = nullptr;
  TkvDocumentViewerNavigationPane* FNavigationPane = nullptr;
  TkvFixedLayoutDocumentViewer* FViewer = nullptr;
};

}  // namespace vellumo::kvconv
