/*
 * Wraps one inner fixed-layout viewer that is built anew for each load and destroyed on close.
 * Both load calls close what is shown, consult the registry and hand a small loading step to the
 * shared Load. Load wires callbacks and settings before that step runs, then restores the zoom and
 * fills the navigation pane. Zoom requests go down to the inner viewer, and its changes come back
 * through InnerZoomChanged into the stored zoom. FViewer is null until a load creates one, so the
 * forwarding calls test it first.
 */
#include "convert/viewer/widget/kvDocumentViewer.h"

#include <QHBoxLayout>
#include <QSplitter>
#include <QTabWidget>

#include "convert/core/dialogs/kvmPasswordDialog.h"

namespace vellumo::kvconv {

TkvDocumentViewer::TkvDocumentViewer(QWidget* Parent) : QWidget(Parent) {
  resize(450, 300);
  setFocusPolicy(Qt::StrongFocus);
  auto* L = new QHBoxLayout(this);
  L->setContentsMargins(0, 0, 0, 0);
  FSplitter = new QSplitter(Qt::Horizontal, this);
  L->addWidget(FSplitter);
  // The pane enters the splitter before any viewer does; Load appends each new viewer after it.
  FNavigationPane = new TkvDocumentViewerNavigationPane(this, FSplitter);
  FNavigationPane->resize(250, height());
  EnsureDocumentViewersRegistered();
}

TkvDocumentViewer::~TkvDocumentViewer() { FreeViewer(); }

void TkvDocumentViewer::FreeViewer() {
  if (!FViewer) return;
  TkvFixedLayoutDocumentViewer* V = FViewer;
  // The member is cleared before the widget is destroyed, so a callback raised during the
  // teardown, such as InnerZoomChanged, finds no viewer and returns.
  FViewer = nullptr;
  V->hide();
  V->setParent(nullptr);
  delete V;
}

void TkvDocumentViewer::CloseDocument() {
  FIsLoaded = false;
  if (FViewer) FViewer->CloseDocument();
  // The pane's pages would otherwise keep the freed document.
  FNavigationPane->ClearPages();
  FreeViewer();
}

void TkvDocumentViewer::LoadFromFile(const std::string& FileName) {
  if (FIsLoaded) CloseDocument();
  FLoadingCanceled = false;
  if (OnDocumentLoading) OnDocumentLoading();
  Load(DocumentFramework().LookupViewerController(FileName) != nullptr,
       [&] { FViewer->LoadFromFile(FileName); });
}

void TkvDocumentViewer::LoadFromStream(TStream* Stream) {
  // A document shown before is closed first, as for a file: loading over it would leave
  // its pages and the navigation pane's pages on the old document.
  if (FIsLoaded) CloseDocument();
  FLoadingCanceled = false;
  if (OnDocumentLoading) OnDocumentLoading();
  const bool Found = Stream && DocumentFramework().LookupViewerController(Stream) != nullptr;
  Load(Found, [&] {
    // Reached from the component's own controls, not by Tab.
    FViewer->setFocusPolicy(Qt::ClickFocus);
    FViewer->LoadFromStream(Stream);
  });
}

void TkvDocumentViewer::Load(bool Found, const std::function<void()>& LoadInner) {
  if (Found) {
    // A load that threw leaves its viewer behind with FIsLoaded false, so the callers'
    // CloseDocument was skipped and the old viewer has to go here.
    FreeViewer();
    FViewer = new TkvFixedLayoutDocumentViewer(FSplitter);
    FSplitter->addWidget(FViewer);
    // The password callback must be in place before LoadInner, because the document may ask while
    // it loads.
    FViewer->OnNeedPassword = [this](TkvBaseDocumentHandler* S, TkvNeedPasswordEventArgs& A) {
      PasswordNeeded(S, A);
    };
    FViewer->User = FUser;
    FViewer->OnZoomChanged = [this] { InnerZoomChanged(); };
    FViewer->OnPageChanged = [this](const TkvPageChangedEventArgs& A) {
      if (OnPageChanged) OnPageChanged(A);
    };
    FViewer->SetPreferences(&FPreferences);
    FViewer->OnDocItemActivity = OnDocItemActivity;
    FViewer->FieldDataSource = FieldDataSource;
    FViewer->SetFieldLinks(&FFieldLinks);
    // Set before loading, since the inner viewer activates its pages with the zoom type its page
    // manager holds at that moment.
    FViewer->PageManager().SetZoomType(FZoom.GetZoomMode());
    FViewer->show();
    // The shared zoom holds: a custom percentage (any zoom the last viewer made) is the new
    // viewer's too, not the page manager's first 100 % (which the load reports back).
    const TkvZoomMode KeptMode = FZoom.GetZoomMode();
    // Copied to locals because a zoom report during LoadInner overwrites FZoom. With 150 stored as
    // a custom zoom, a reported 100 replaces it, and ZoomTo(150) below brings it back.
    const int32_t KeptPercent = FZoom.StoredPercent();
    LoadInner();
    // Set when the user dismissed the password dialog: the viewer is dropped, FIsLoaded stays
    // false and OnDocumentLoaded is not raised.
    if (FLoadingCanceled) {
      FreeViewer();
      return;
    }
    if (KeptMode == zmCustom) FViewer->ZoomTo(double(KeptPercent));
    // Pages are registered for PDF documents only: for the others the pane stays hidden.
    FNavigationPane->LoadDocument(FViewer->Document());
    FIsLoaded = true;
  }
  if (OnDocumentLoaded) OnDocumentLoaded();
}

void TkvDocumentViewer::PasswordNeeded(TkvBaseDocumentHandler* Sender,
                                       TkvNeedPasswordEventArgs& Args) {
  // A handler takes precedence over the built-in dialog. With neither a handler nor ShowDialog,
  // Args goes back unchanged.
  if (OnNeedPassword) {
    Args.ForceFullPermission = FPreferences.Password.ForceFullPermission;
    OnNeedPassword(Sender, Args);
    FPreferences.Password.ForceFullPermission = Args.ForceFullPermission;
  } else if (FPreferences.Password.ShowDialog) {
    TdlgPassword Dialog(parentWidget() ? parentWidget() : this);
    if (Dialog.Execute()) {
      Args.ForceFullPermission = FPreferences.Password.ForceFullPermission;
      Args.Password = Dialog.FPassword;
      // Zero allowed attempts means no limit.
      if (FPreferences.Password.AllowedAttempts != 0 &&
          Args.AttemptCount >= FPreferences.Password.AllowedAttempts)
        Args.Cancel = true;
    } else {
      Args.Cancel = true;
      FLoadingCanceled = true;
    }
  }
}

void TkvDocumentViewer::InnerZoomChanged() {
  if (!FViewer) return;
  // While the lock is set both ZoomTo overloads do nothing, so storing the reported zoom cannot
  // send it back to the inner viewer.
  FZoomLocked = true;
  FZoom.SetPercent(FViewer->GetZoomPercent());
  FZoom.SetZoomMode(GetStdZoomType());
  FZoomLocked = false;
  if (OnZoomChanged) OnZoomChanged(FZoom);
}

void TkvDocumentViewer::SetPageNumber(int32_t Value) {
  FPageNumber = Value;
  if (FViewer) FViewer->SetPageNumber(Value);
}

void TkvDocumentViewer::SetUser(const std::string& Value) {
  FUser = Value;
  if (FViewer) FViewer->User = Value;
}

int32_t TkvDocumentViewer::GetZoomPercent() {
  return FViewer ? FViewer->GetZoomPercent() : FZoom.StoredPercent();
}

void TkvDocumentViewer::ZoomTo(double Percentage) {
  if (!FZoomLocked && FViewer) FViewer->ZoomTo(Percentage);
}

void TkvDocumentViewer::ZoomTo(TkvZoomMode ZoomType) {
  if (!FZoomLocked && FViewer) FViewer->ZoomTo(ZoomType);
}

double TkvDocumentViewer::GetZoomPercentForZoomMode(TkvZoomMode Mode) const {
  return FViewer ? FViewer->GetZoomPercentForZoomMode(Mode) : 0;
}

std::vector<double> TkvDocumentViewer::GetZoomSteps() const {
  if (FViewer) return FViewer->GetZoomSteps();
  return std::vector<double>(std::begin(kZoomSteps), std::end(kZoomSteps));
}

}  // namespace vellumo::kvconv
