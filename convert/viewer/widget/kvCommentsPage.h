// The "Comments" page of the navigation pane for PDF documents: the document's annotations
// (links and pop-ups left out) as panels with author, page, date and editable contents,
// replies nested under the comment they answer, a search that filters the list, and
// "Reply". Its companion plug-in refreshes it when the viewer announces that annotations
// changed (48972).
#pragma once

#include <QFrame>
#include <map>
#include <string>
#include <vector>

#include "convert/viewer/widget/kvFixedLayoutViewer.h"
#include "convert/viewer/widget/kvNavigationPane.h"

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QScrollArea;
class QVBoxLayout;

namespace vellumo {
class TkvPDAnnot;
}

namespace vellumo::kvconv {

class TkvmPDFAnnotViewerPanePage;

// One listed annotation; its replies are items inside it, below its contents.
class TkvPDFAnnotListItem : public QFrame {
 public:
  TkvPDFAnnotListItem(TkvmPDFAnnotViewerPanePage* Page, TkvPDFAnnotListItem* ParentItem,
                      int32_t PageNumber, QWidget* Owner);
  // Shows the annotation's author, date and contents (read again on every call).
  void SetAnnot(TkvPDAnnot* Value);
  TkvPDAnnot* Annot() const { return FAnnot; }
  TkvPDFAnnotListItem* ParentItem() const { return FParent; }
  const std::vector<TkvPDFAnnotListItem*>& Replies() const { return FChildAnnots; }
  int32_t PageNumber() const { return FPageNumber; }
  bool Selected() const { return FSelected; }
  QString Title() const;
  QString DateAndPage() const;
  QPlainTextEdit* Contents() const { return FContents; }
  // Whether the item matches the search text (an empty text matches everything).
  bool Match(const QString& Text) const;
  // Grows the item and its ancestors by the height of a reply.
  void Grow(int By);
  // Adds a reply to the annotation on its page, written by the viewer's user.
  void Reply();
  void SetHighlighted(bool Value);
  QVBoxLayout* ReplyLayout() const { return FReplies; }

 protected:
  void mousePressEvent(QMouseEvent* E) override;
  void contextMenuEvent(QContextMenuEvent* E) override;
  bool eventFilter(QObject* O, QEvent* E) override;

 private:
  TkvmPDFAnnotViewerPanePage* FPanePage;
  TkvPDFAnnotListItem* FParent;
  int32_t FPageNumber;
  TkvPDAnnot* FAnnot = nullptr;
  bool FSelected = false;
  bool FIsResizeHandled = false;
  QLabel* FTitle;
  QLabel* FDateAndPage;
  QPlainTextEdit* FContents;
  QVBoxLayout* FReplies;
  std::vector<TkvPDFAnnotListItem*> FChildAnnots;
  friend class TkvmPDFAnnotViewerPanePage;
};

class TkvmPDFAnnotViewerPanePage : public TkvBaseNavigationPanePage {
 public:
  TkvmPDFAnnotViewerPanePage(QWidget* Parent, TkvmPDFDocument* Document, TkvDocumentViewer* Viewer);
  ~TkvmPDFAnnotViewerPanePage() override;
  // True unless some page has an annotation other than a form field's widget.
  bool IsEmpty() const override;
  // Lists the annotations not listed yet and reads the listed ones again.
  void Activate() override;
  // Shows the page's tab (and the pane) unless the pane is never shown, then Activate.
  void Refresh() override;
  // Announces a change of the annotations to the viewer's plug-ins (not while a refresh
  // that such an announcement caused runs).
  void NotifyViewer(TkvViewerNotification Msg);
  // Shows the items that match Text and the comments above a matching reply.
  void Search(const QString& Text);
  void Select(TkvPDFAnnotListItem* Item);
  TkvPDFAnnotListItem* SelectedItem() const { return FSelected; }
  QLineEdit* SearchEdit() const { return FSearchEdit; }
  // The listed items, keyed by annotation name and object number.
  const std::map<std::string, TkvPDFAnnotListItem*>& Items() const { return FControls; }
  TkvDocumentViewer* Viewer() const { return FViewer; }
  TkvmPDFDocument* Document() const { return FPDFDocument; }
  // Set while a refresh that the plug-in started runs.
  bool FLockMessageProcessing = false;

 private:
  struct TFound {
    TkvPDAnnot* Annot;
    int32_t Page;
  };
  TkvPDFAnnotListItem* Add(TkvPDAnnot* Annot, int32_t Page,
                           const std::map<uint32_t, TFound>& ByObject, int Depth);
  static std::string KeyOf(TkvPDAnnot* Annot);

  QScrollArea* FInnerContainer;
  QWidget* FList;
  QVBoxLayout* FListLayout;
  QLineEdit* FSearchEdit;
  std::map<std::string, TkvPDFAnnotListItem*> FControls;
  TkvmPDFDocument* FPDFDocument;
  TkvDocumentViewer* FViewer;
  QPointer<TkvFixedLayoutDocumentViewer> FActualViewer;
  TkvPDFAnnotListItem* FSelected = nullptr;
};

// Refreshes the comments page of the viewer's navigation pane when 48972 arrives.
class TkvmPDFAnnotPanePageViewerPlugin : public TkvmViewerPlugin {
 public:
  using TkvmViewerPlugin::TkvmViewerPlugin;
  void Notify(TkvViewerNotification Code, QWidget* Page, int64_t Param) override;
};

// Registers the comments page and its plug-in for the PDF document class.
void RegisterCommentsPage(TkvStaveloFramework& R);

}  // namespace vellumo::kvconv
