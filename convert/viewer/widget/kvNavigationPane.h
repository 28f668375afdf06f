// The navigation pane left of the document viewer's pages: one tab per page registered for
// the loaded document's class (a PDF's bookmarks), rebuilt on every load and emptied when
// the document closes, so that no page outlives the document it shows.
#pragma once

#include <QString>
#include <QTabWidget>
#include <vector>

#include "convert/core/framework/kvmDocumentFramework.h"

class QTreeWidget;
class QTreeWidgetItem;

namespace vellumo::kvconv {

class TkvDocumentViewer;
class TkvmPDFDocument;

// A page of the navigation pane.
class TkvBaseNavigationPanePage : public QWidget {
 public:
  explicit TkvBaseNavigationPanePage(QWidget* Parent) : QWidget(Parent) {}
  // Shown as the page's tab.
  QString Caption = "Default";
  // An empty page keeps its tab hidden.
  virtual bool IsEmpty() const { return true; }
  // Fills the page (a page that is not empty, as the pane shows it).
  virtual void Activate() = 0;
  virtual void Refresh() {}
};

// A page class as the registry holds it: its name and how the pane makes one for a
// document shown by a document viewer.
struct TkvNavPanePageClass : TkvNavigationPanePageClassInfo {
  TkvBaseNavigationPanePage* (*Create)(QWidget* Parent, TkvBaseDocument* Document,
                                       TkvDocumentViewer* Viewer);
};

class TkvDocumentViewerNavigationPane : public QTabWidget {
 public:
  TkvDocumentViewerNavigationPane(TkvDocumentViewer* Owner, QWidget* Parent);
  // Makes the pages registered for the document's class (empty ones with hidden tabs) and
  // shows the pane by the visibility rule.
  void LoadDocument(TkvBaseDocument* Document);
  // Hides the pane and frees every page.
  void ClearPages();
  const std::vector<TkvBaseNavigationPanePage*>& EnabledPages() const { return FEnabledPages; }
  const std::vector<TkvBaseNavigationPanePage*>& VisiblePages() const { return FVisiblePages; }
  // Shows the tab of Page (one of the pane's pages) and the pane by the visibility rule.
  void ShowPage(TkvBaseNavigationPanePage* Page);
  TkvNavPaneVisiblity GetVisiblity() const { return FVisiblity; }
  void SetVisiblity(TkvNavPaneVisiblity Value);
  TkvBaseDocument* Document() const { return FDocument; }

 private:
  void CreatePage(const TkvNavPanePageClass& PageClass);
  // Shown with npvAlways, or with npvAuto while a page is visible.
  void ApplyVisibility();

  TkvDocumentViewer* FDocumentViewer;
  TkvBaseDocument* FDocument = nullptr;
  std::vector<TkvBaseNavigationPanePage*> FEnabledPages, FVisiblePages;
  TkvNavPaneVisiblity FVisiblity = npvAuto;
};

// The bookmarks (outline) of a PDF as a tree; clicking an item goes to its destination.
class TkvPDFBookMarkPage : public TkvBaseNavigationPanePage {
 public:
  TkvPDFBookMarkPage(QWidget* Parent, TkvmPDFDocument* Document, TkvDocumentViewer* Viewer);
  // True when the document has no outline item.
  bool IsEmpty() const override;
  void Activate() override { LoadBookmarks(); }
  // The tree again from the document's outline: each item once (a damaged outline whose
  // links come back to an item shown before ends that list there), at most
  // kMaxBookmarks items.
  void LoadBookmarks();
  // Goes to the destination of Item's bookmark, when it has one.
  void JumpTo(QTreeWidgetItem* Item);
  QTreeWidget* Tree() const { return FTreeView; }
  static constexpr int kMaxBookmarks = 100000;

 private:
  TkvmPDFDocument* FPDFDocument;
  TkvDocumentViewer* FDocumentViewer;
  QTreeWidget* FTreeView;
};

// Registers the navigation pane's pages for the PDF document class (bookmarks, then
// comments with their plug-in).
void RegisterNavigationPanePages(TkvStaveloFramework& R);

}  // namespace vellumo::kvconv
