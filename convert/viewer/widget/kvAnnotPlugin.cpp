#include "convert/viewer/widget/kvAnnotPlugin.h"

#include <QAction>
#include <QMenu>
#include <cmath>

#include "convert/core/framework/kvmPDFDocument.h"
#include "pdf/page/annots/PDAnnot.h"
#include "pdf/page/annots/PDAnnotKinds.h"

namespace vellumo::kvconv {

namespace {

TkvmViewerPlugin* CreateAnnotPlugin(TkvBaseDocument* Document, TkvFixedLayoutDocumentViewer* Viewer) {
  return dynamic_cast<TkvmPDFDocument*>(Document) ? new TkvmPDFAnotViewerPlugin(Document, Viewer)
                                                  : nullptr;
}

const TkvViewerPluginClass kAnnotPluginClass{{"TkvmPDFAnotViewerPlugin"}, &CreateAnnotPlugin};

bool CommentingAllowed(TkvFixedLayoutDocumentViewer* V) {
  return V && V->Preferences().AllowedOperations.Contains(voCommenting);
}

}  // namespace

void TkvmPDFAnotViewerPlugin::Notify(TkvViewerNotification Code, QWidget* Page, int64_t) {
  if (Code != vnPageCreated || !Page || !CommentingAllowed(FViewer)) return;
  auto* P = dynamic_cast<TkvViewerPage*>(Page);
  if (!P || !FMenuAdded.insert(P).second) return;
  QObject::connect(P, &QObject::destroyed, this, [this](QObject* O) { FMenuAdded.erase(O); });
  P->setContextMenuPolicy(Qt::CustomContextMenu);
  QPointer<TkvViewerPage> Guarded(P);
  QObject::connect(P, &QWidget::customContextMenuRequested, this, [this, Guarded](const QPoint& At) {
    if (!Guarded) return;
    QMenu Menu(Guarded);
    QAction* Add = Menu.addAction("Add a note");
    if (Menu.exec(Guarded->mapToGlobal(At)) == Add && Guarded) AddNote(Guarded, At);
  });
}

TkvPDAnnot* TkvmPDFAnotViewerPlugin::AddNote(TkvViewerPage* Page, QPoint At) {
  if (!Page || !FViewer || !CommentingAllowed(FViewer)) return nullptr;
  auto* Doc = dynamic_cast<TkvmPDFDocument*>(FDocument);
  auto* PdfPage = Doc ? dynamic_cast<TkvmPDFPage*>(Doc->GetPage(Page->ConnectedPage())) : nullptr;
  if (!PdfPage) return nullptr;
  // The square's corner back on the page (pixels at 96 per inch), then in points.
  const TPoint Corner =
      FViewer->PageManager().DisplayToPage(TPoint{At.x(), At.y()}, Page->ConnectedPage());
  const double L = std::round(Corner.X * 72.0 / 96.0), T = std::round(Corner.Y * 72.0 / 96.0);
  TkvPDTextAnnot Note;
  Note.GetRect()->SetValues(L, T, L + 18, T + 18);
  Note.SetTitle(FViewer->User);
  TkvPDAnnot* Written = PdfPage->InsertAnnotation(Note);
  if (Written) FViewer->PostToPlugins(vnAnnotationsChanged, nullptr);
  return Written;
}

void RegisterAnnotPlugin(TkvStaveloFramework& R) {
  R.RegisterViewerPlugin(&TkvmPDFDocument::ClassInfo, &kAnnotPluginClass);
}

}  // namespace vellumo::kvconv
