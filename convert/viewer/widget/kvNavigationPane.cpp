/*
 * Builds the viewer's side pane from the page classes registered for a document, and supplies the
 * bookmark tree as one such page. A load clears the old tabs, lets each page class create its page
 * on a sheet of its own, and fills the pages that are not empty. The lists of enabled and visible
 * pages hold plain pointers into those sheets, so they are reset together with the tabs. The
 * visibility rule runs after each load, after a page is shown and after a mode change. A click on
 * a bookmark leads from the tree item back to its outline node and on to the document viewer.
 */
#include "convert/viewer/widget/kvNavigationPane.h"

#include <QHeaderView>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <set>
#include <utility>

#include "convert/core/framework/kvmPDFDocument.h"
#include "convert/viewer/widget/kvCommentsPage.h"
#include "convert/viewer/widget/kvDocumentViewer.h"

namespace vellumo::kvconv {

namespace {

TkvBaseNavigationPanePage* CreateBookmarkPage(QWidget* Parent, TkvBaseDocument* Document,
                                              TkvDocumentViewer* Viewer) {
  // The cast gives null for a document of another class; CreatePage then drops the sheet and adds
  // no tab.
  auto* Pdf = dynamic_cast<TkvmPDFDocument*>(Document);
  return Pdf ? new TkvPDFBookMarkPage(Parent, Pdf, Viewer) : nullptr;
}

// Registered by address and cast back to this type in LoadDocument, hence an object that lives as
// long as the program.
const TkvNavPanePageClass kBookmarkPageClass{{"TkvPDFBookMarkPage"}, &CreateBookmarkPage};

}  // namespace

// ---------------------------------------------------------------- pane

TkvDocumentViewerNavigationPane::TkvDocumentViewerNavigationPane(TkvDocumentViewer* Owner,
                                                                 QWidget* Parent)
    : QTabWidget(Parent), FDocumentViewer(Owner) {
  setTabPosition(QTabWidget::West);
  setDocumentMode(true);  // flat: the page fills the tab area without a frame
  QPalette P = palette();
  P.setColor(QPalette::Window, Qt::white);
  setPalette(P);
  hide();
}

void TkvDocumentViewerNavigationPane::ClearPages() {
  hide();
  // Emptied before the widgets are deleted, so neither list is left with dangling pointers.
  FEnabledPages.clear();
  FVisiblePages.clear();
  while (count() > 0) {
    QWidget* W = widget(0);
    // removeTab only detaches the sheet, so it is deleted here, and the page goes with it as its
    // child.
    removeTab(0);
    delete W;
  }
  FDocument = nullptr;
}

void TkvDocumentViewerNavigationPane::LoadDocument(TkvBaseDocument* Document) {
  ClearPages();
  FDocument = Document;
  if (Document)
    for (TkvNavigationPanePageClass C : DocumentFramework().LookupNavPanepage(*Document))
      // The viewer library registers only its own page classes.
      CreatePage(*static_cast<const TkvNavPanePageClass*>(C));
  ApplyVisibility();
}

void TkvDocumentViewerNavigationPane::CreatePage(const TkvNavPanePageClass& PageClass) {
  auto* Sheet = new QWidget;
  TkvBaseNavigationPanePage* Page = PageClass.Create(Sheet, FDocument, FDocumentViewer);
  if (!Page) {
    delete Sheet;
    return;
  }
  auto* L = new QVBoxLayout(Sheet);
  L->setContentsMargins(0, 0, 0, 0);
  L->addWidget(Page);
  const int Index = addTab(Sheet, Page->Caption);
  if (Page->IsEmpty()) {
    // The page still joins FEnabledPages below, so ShowPage can reveal its tab later.
    setTabVisible(Index, false);
  } else {
    FVisiblePages.push_back(Page);
    Page->Activate();
  }
  FEnabledPages.push_back(Page);
}

void TkvDocumentViewerNavigationPane::ShowPage(TkvBaseNavigationPanePage* Page) {
  if (std::find(FEnabledPages.begin(), FEnabledPages.end(), Page) == FEnabledPages.end()) return;
  // The tab holds the sheet, not Page itself, so the tab is found by ancestry. The page is not
  // activated here.
  for (int I = 0; I < count(); ++I)
    if (widget(I)->isAncestorOf(Page)) setTabVisible(I, true);
  if (std::find(FVisiblePages.begin(), FVisiblePages.end(), Page) == FVisiblePages.end())
    FVisiblePages.push_back(Page);
  ApplyVisibility();
}

void TkvDocumentViewerNavigationPane::SetVisiblity(TkvNavPaneVisiblity Value) {
  FVisiblity = Value;
  ApplyVisibility();
}

void TkvDocumentViewerNavigationPane::ApplyVisibility() {
  // A hidden tab stays the current one, and its empty sheet would fill the pane while the
  // tab of a visible page sits unselected: the first visible tab is shown instead.
  if (currentIndex() >= 0 && !isTabVisible(currentIndex()))
    for (int I = 0; I < count(); ++I)
      if (isTabVisible(I)) {
        setCurrentIndex(I);
        break;
      }
  // With npvAuto and only empty pages the pane stays hidden; one ShowPage call makes the list
  // non-empty and the pane appears.
  const bool Show = FVisiblity == npvAlways || (FVisiblity == npvAuto && !FVisiblePages.empty());
  setVisible(Show);
}

// ---------------------------------------------------------------- bookmark page

TkvPDFBookMarkPage::TkvPDFBookMarkPage(QWidget* Parent, TkvmPDFDocument* Document,
                                       TkvDocumentViewer* Viewer)
    : TkvBaseNavigationPanePage(Parent), FPDFDocument(Document), FDocumentViewer(Viewer) {
  Caption = "Bookmarks";
  FTreeView = new QTreeWidget(this);
  auto* L = new QVBoxLayout(this);
  L->setContentsMargins(0, 0, 0, 0);
  L->addWidget(FTreeView);
  FTreeView->setHeaderHidden(true);
  FTreeView->setFont(QFont("Arial", 10));
  FTreeView->setFrameShape(QFrame::NoFrame);
  FTreeView->setMouseTracking(true);  // hot tracking
  FTreeView->setEditTriggers(QAbstractItemView::NoEditTriggers);
  QObject::connect(FTreeView, &QTreeWidget::itemClicked, this,
                   [this](QTreeWidgetItem* Item, int) { JumpTo(Item); });
}

bool TkvPDFBookMarkPage::IsEmpty() const {
  TkvPDFOutline* Root = FPDFDocument ? FPDFDocument->GetBookmarkRoot() : nullptr;
  return !Root || !Root->GetFirstChild();
}

void TkvPDFBookMarkPage::LoadBookmarks() {
  FTreeView->clear();
  TkvPDFOutline* Root =
      FPDFDocument && FPDFDocument->IsLoaded() ? FPDFDocument->GetBookmarkRoot() : nullptr;
  if (!Root) return;
  // Breadth of each list walked by its next links, depth by a list of lists to do: no
  // recursion, so that a deep outline cannot exhaust the stack.
  std::set<TkvPDFOutline*> Seen;
  // A null parent marks the top-level list, whose items go directly into the tree.
  std::vector<std::pair<TkvPDFOutline*, QTreeWidgetItem*>> Lists{{Root->GetFirstChild(), nullptr}};
  int Items = 0;
  while (!Lists.empty() && Items < kMaxBookmarks) {
    // Copied out, since pop_back destroys the entry and the push_back below may move the vector's
    // storage.
    auto [Node, Parent] = Lists.back();
    Lists.pop_back();
    // The limit is tested before the insert. For A, B and a link back to A, the second insert of A
    // fails and the list ends after two items.
    for (; Node && Items < kMaxBookmarks && Seen.insert(Node).second; Node = Node->GetNext()) {
      auto* Item = Parent ? new QTreeWidgetItem(Parent) : new QTreeWidgetItem(FTreeView);
      Item->setText(0, QString::fromStdU16String(Node->GetTitle()));
      // The item keeps the node's bare address, which JumpTo casts back; it is usable only while
      // the document keeps its outline.
      Item->setData(0, Qt::UserRole, QVariant::fromValue(reinterpret_cast<quintptr>(Node)));
      ++Items;
      // Child lists wait until this list is done; the stored item keeps them under the right
      // parent whatever order they are taken in.
      if (TkvPDFOutline* Child = Node->GetFirstChild()) Lists.push_back({Child, Item});
    }
  }
}

void TkvPDFBookMarkPage::JumpTo(QTreeWidgetItem* Item) {
  if (!FDocumentViewer || !FPDFDocument || !FPDFDocument->IsLoaded() || !Item) return;
  auto* Node = reinterpret_cast<TkvPDFOutline*>(Item->data(0, Qt::UserRole).value<quintptr>());
  TkvPageDestination D;
  // A bookmark without a destination does nothing. GoToPage takes Y before X.
  if (Node && Node->GetDestination(D)) FDocumentViewer->GoToPage(D.PageNumber, D.Y, D.X);
}

void RegisterNavigationPanePages(TkvStaveloFramework& R) {
  // Bookmarks first, then comments, as the registry lists them.
  R.RegisterNavPanePage(&TkvmPDFDocument::ClassInfo, &kBookmarkPageClass);
  RegisterCommentsPage(R);
}

}  // namespace vellumo::kvconv
