// The annotation plug-in of the document viewer for PDF documents. Every page control gets
// one transparent widget over each annotation shown on its page (links, pop-ups, form
// fields and replies excepted): a hover frame, a note window with author, date and the
// editable text, drag (Shift: resize), "Reply", and for file attachments a double click that
// saves the embedded file into a folder of its own and opens it only after the user agrees.
// Every page control offers "Add a note". Each change is announced with 48972.
#pragma once

#include <QFrame>
#include <QImage>
#include <QPoint>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <map>
#include <set>
#include <string>

#include "convert/viewer/widget/kvFixedLayoutViewer.h"

class QLabel;
class QTextEdit;

namespace vellumo {
class TkvPDAnnot;
}

namespace vellumo::kvconv {

class TkvmPDFAnotViewerPlugin;
class TkvmViewerAnnotWidget;
class TkvmPDFPage;

// The note window of one annotation: title bar with author and date, a close button, and
// the annotation's text, which is written back to the annotation as it is typed.
class TkvPopupWindow : public QFrame {
 public:
  TkvPopupWindow(TkvmViewerAnnotWidget* AOwner, QWidget* Parent);
  void ShowFor(TkvPDAnnot* Annot);
  // The text from the annotation, unless the change came from this window.
  void Refresh();
  QLabel* Title() const { return FTitle; }
  QLabel* Date() const { return FDate; }
  QTextEdit* Notes() const { return FNotes; }
  TkvmPDFAnotViewerPlugin* FPlugin = nullptr;

 protected:
  void mousePressEvent(QMouseEvent* E) override;
  void mouseMoveEvent(QMouseEvent* E) override;
  void mouseReleaseEvent(QMouseEvent* E) override;

 private:
  void NotesChanged();
  TkvPDAnnot* FAnnot = nullptr;
  bool FLockContentChange = false;
  bool FLockFill = false;
  bool FMouseDown = false;
  QPoint FDeltaPoint;
  QLabel* FTitle;
  QLabel* FDate;
  QTextEdit* FNotes;
};

// The widget over one annotation of a page control.
class TkvmViewerAnnotWidget : public QWidget {
 public:
  TkvmViewerAnnotWidget(TkvmPDFAnotViewerPlugin* Plugin, TkvViewerPage* Page, TkvPDAnnot* Annot);
  TkvPDAnnot* Annot() const { return FAnnotObj; }
  TkvViewerPage* Page() const { return FPage; }
  TkvPopupWindow* Popup() const { return FPopup; }
  // Opens (making it on first use) this annotation's note window and makes it the current one.
  void ShowPopup();
  bool Framed() const { return FFramed; }
  // The page's own drawing shows this annotation (it prints and is not hidden), so the
  // widget does not paint its appearance again.
  bool PageShowsAppearance() const;
  // The normal appearance, drawn on first use and kept (null when there is none).
  const QImage& Appearance();

 protected:
  void paintEvent(QPaintEvent*) override;
  void enterEvent(QEnterEvent*) override;
  void leaveEvent(QEvent*) override;
  void mousePressEvent(QMouseEvent* E) override;
  void mouseMoveEvent(QMouseEvent* E) override;
  void mouseReleaseEvent(QMouseEvent* E) override;
  void mouseDoubleClickEvent(QMouseEvent* E) override;
  virtual void MouseDblClick() {}
  // Text markup, links, free text and attachments open no note window.
  virtual bool OpensPopup() const;

  TkvmPDFAnotViewerPlugin* FPlugin;
  TkvPDAnnot* FAnnotObj;

 private:
  void EndDrag();
  TkvViewerPage* FPage;
  TkvPopupWindow* FPopup = nullptr;
  QPoint FDeltaPoint;
  bool FMouseDown = false;
  bool FMoved = false;
  bool FFramed = false;
  bool FAppearanceDrawn = false;
  QImage FAppearance;
};

// The widget over a file attachment: a double click saves and (after confirmation) opens it.
class TkvmFileAttachmentAnnotWidget : public TkvmViewerAnnotWidget {
 public:
  using TkvmViewerAnnotWidget::TkvmViewerAnnotWidget;

 protected:
  void MouseDblClick() override;
  bool OpensPopup() const override { return false; }
};

class TkvmPDFAnotViewerPlugin : public TkvmViewerPlugin {
 public:
  TkvmPDFAnotViewerPlugin(TkvBaseDocument* ADocument, TkvFixedLayoutDocumentViewer* AViewer);
  ~TkvmPDFAnotViewerPlugin() override;
  // 48970: the page control's widgets (and "Add a note" in its menu); 48967 and 48968: the
  // widgets placed again; 48972: the current note window refreshed.
  void Notify(TkvViewerNotification Code, QWidget* Page, int64_t Param) override;
  // A note whose 18 x 18 pixel square has its top left at At (the page control's
  // pixels), mapped back to the page: (L, T, L + 18, T + 18) points with L and T the
  // square's corner at 72 per inch. Nothing when commenting is not allowed. The note, or
  // nullptr.
  TkvPDAnnot* AddNote(TkvViewerPage* Page, QPoint At);
  // A reply from the viewer's user with Text to Annot on Page's document page; nullptr when
  // commenting is not allowed.
  TkvPDAnnot* Reply(TkvViewerPage* Page, TkvPDAnnot* Annot, const std::string& Text);
  // Writes the attachment's embedded file into the attachment folder under its base name
  // ("_CopyN" added where taken; nothing is overwritten) and hands the path to OnOpen only
  // when OnConfirmOpen agrees. The path written, "" when nothing was.
  std::string OpenAttachment(TkvPDAnnot* Annot);
  // The folder attachments are saved in: the one set, else a folder of the user's own made
  // on first use and removed with the plug-in.
  const std::string& AttachmentFolder();
  void SetAttachmentFolder(const std::string& Folder) { FAttachmentFolder = Folder; }
  // Asked before an attachment is opened (default: a question box); false opens nothing.
  std::function<bool(const std::string& Path)> OnConfirmOpen;
  // Opens a saved attachment (default: the desktop's handler for its type).
  std::function<void(const std::string& Path)> OnOpen;

  // The widget bounds of Annot on Page: its rectangle in points taken to the control's pixels.
  QRect AnnotBounds(TkvViewerPage* Page, TkvPDAnnot* Annot) const;
  // A moved or resized widget: its bounds mapped back and stored as the rectangle in points.
  void StoreBounds(TkvmViewerAnnotWidget* W);
  // The page control draws its page again, annotations included.
  void RedrawPage(TkvViewerPage* Page);
  // Sends 48972 through the viewer unless the plug-in is handling it itself.
  void NotifyViewer();
  bool LockMessageProcessing() const { return FLockMessageProcessing; }
  bool CommentingAllowed() const;
  TkvFixedLayoutDocumentViewer* Viewer() const { return FViewer; }
  const std::vector<QPointer<TkvmViewerAnnotWidget>>& Widgets() const { return FControls; }
  TkvPopupWindow* CurrentPopup() const { return FCurrentPopup; }
  void SetCurrentPopup(TkvPopupWindow* P) { FCurrentPopup = P; }

 private:
  void CreateWidgets(TkvViewerPage* Page);
  void Reposition();
  // Widgets die with their page control; the list and map keep guarded pointers.
  std::vector<QPointer<TkvmViewerAnnotWidget>> FControls;
  std::map<TkvPDAnnot*, QPointer<TkvmViewerAnnotWidget>> FAnnotsMap;
  QPointer<TkvPopupWindow> FCurrentPopup;
  bool FLockMessageProcessing = false;
  // The page controls given the menu item (each once).
  std::set<QObject*> FMenuAdded;
  std::string FAttachmentFolder;
  std::string FPrivateFolder;
};

// The opacity an annotation's appearance is painted with on screen: 100/255 for a
// highlight, so the text under it shows, else 1.
double AppearanceOpacity(TkvPDAnnot* A);

// The document page a page control shows, when the document is a PDF document.
TkvmPDFPage* DocumentPage(TkvBaseDocument* Doc, TkvViewerPage* Page);
// The quarter turn (0, 90, 180 or 270 degrees clockwise) a PDF page's own rotation shows it
// with; 0 without a page.
int32_t PageTurn(TkvmPDFPage* Page);
// A point of the unturned page (pixels at 96 per inch from its top-left corner) where the
// turned page shows it, or (Back) the other way.
TPoint TurnOnPage(TkvmPDFPage* Page, TPoint At, bool Back);
// An annotation's rectangle in points taken to the page control's pixels (the page's own
// rotation, zoom, resolution and the view's rotation applied); empty without a viewer,
// page or rectangle.
QRect AnnotDisplayBounds(TkvFixedLayoutDocumentViewer* Viewer, TkvViewerPage* Page,
                         TkvPDAnnot* Annot);

// Registers the plug-in for the PDF document class.
void RegisterAnnotPlugin(TkvStaveloFramework& R);

}  // namespace vellumo::kvconv
