/*
 * Lists a PDF document's annotations as a tree of comment items, with each reply nested in the
 * item it answers, and lets the user search, select, edit and answer them. Activate gathers the
 * annotations page by page and passes them to Add, which updates the item already held in
 * FControls or builds a new one. Typed text goes straight into the annotation and is announced
 * through NotifyViewer. The plug-in receives that notification, finds the comments page and
 * refreshes it, with FLockMessageProcessing set meanwhile so that the refresh announces nothing
 * itself.
 */
#include "convert/viewer/widget/kvCommentsPage.h"

#include <QContextMenuEvent>
#include <QDate>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QVBoxLayout>
#include <functional>
#include <typeinfo>

#include "convert/core/framework/kvmPDFDocument.h"
#include "convert/viewer/widget/kvDocumentViewer.h"
#include "convert/viewer/widget/kvPdfPluginFactory.h"
#include "pdf/core/objects/PDDictionary.h"
#include "pdf/core/util/PDDate.h"
#include "pdf/page/annots/PDAnnot.h"
#include "pdf/page/annots/PDAnnotKinds.h"
#include "platform/graphics/Graphics.h"

namespace vellumo::kvconv {

namespace {

// Height in pixels of a new item, and also the amount by which the items above it grow when it is
// added as a reply.
constexpr int kItemHeight = 80;
// A reply chain longer than this (or one that comes back to itself) is cut there: the
// annotation it names is listed as a comment of its own.
constexpr int kMaxReplyDepth = 64;

QColor Colour(TColor C) {
  const TColor R = ColorToRGB(C);
  return QColor(GetRValue(R), GetGValue(R), GetBValue(R));
}

// Sets both palette roles, because a plain frame fills itself from Window while a text editor's
// viewport fills from Base.
void Paint(QWidget* W, QColor C) {
  QPalette P = W->palette();
  P.setColor(QPalette::Window, C);
  P.setColor(QPalette::Base, C);
  W->setPalette(P);
  W->setAutoFillBackground(true);
}

// The length is passed along, so a text containing a zero byte is not cut there.
QString FromPdf(const std::string& S) { return QString::fromUtf8(S.data(), qsizetype(S.size())); }

TkvBaseNavigationPanePage* CreateCommentsPage(QWidget* Parent, TkvBaseDocument* Document,
                                              TkvDocumentViewer* Viewer) {
  auto* Pdf = dynamic_cast<TkvmPDFDocument*>(Document);
  return Pdf ? new TkvmPDFAnnotViewerPanePage(Parent, Pdf, Viewer) : nullptr;
}

const TkvNavPanePageClass kCommentsPageClass{{"TkvmPDFAnnotViewerPanePage"}, &CreateCommentsPage};
const TkvViewerPluginClass kCommentsPluginClass{
    {"TkvmPDFAnnotPanePageViewerPlugin"}, &CreatePdfViewerPlugin<TkvmPDFAnnotPanePageViewerPlugin>};

// Annotations the page lists: neither links nor pop-ups, and readable.
bool Listed(TkvPDAnnot* A) {
  if (!A || !A->IsValid()) return false;
  const TkvPDAnnotType T = A->GetAnnotType();
  return T != annotLink && T != annotPopup;
}

}  // namespace

// ---------------------------------------------------------------- list item

TkvPDFAnnotListItem::TkvPDFAnnotListItem(TkvmPDFAnnotViewerPanePage* Page,
                                         TkvPDFAnnotListItem* ParentItem, int32_t PageNumber,
                                         QWidget* Owner)
    : QFrame(Owner), FPanePage(Page), FParent(ParentItem), FPageNumber(PageNumber) {
  // A fixed height sets minimum and maximum alike, which is why Grow and SetAnnot can read the
  // current height back with maximumHeight().
  setFixedHeight(kItemHeight);
  setFrameShape(ParentItem ? QFrame::NoFrame : QFrame::StyledPanel);
  auto* L = new QVBoxLayout(this);
  L->setContentsMargins(ParentItem ? 2 : 1, 1, 0, 1);
  L->setSpacing(1);
  FTitle = new QLabel(this);
  QFont Bold = FTitle->font();
  Bold.setBold(true);
  FTitle->setFont(Bold);
  FDateAndPage = new QLabel(this);
  FContents = new QPlainTextEdit(this);
  FContents->setFrameShape(QFrame::NoFrame);
  QFont Small = FContents->font();
  Small.setPointSize(7);
  FContents->setFont(Small);
  L->addWidget(FTitle);
  L->addWidget(FDateAndPage);
  L->addWidget(FContents, 1);
  FReplies = new QVBoxLayout;
  FReplies->setContentsMargins(0, 0, 0, 0);
  FReplies->setSpacing(0);
  L->addLayout(FReplies);
  // The labels and the editor's viewport get mouse presses before the item does; through the
  // filter a click on them selects the item too.
  for (QWidget* W : {static_cast<QWidget*>(FTitle), static_cast<QWidget*>(FDateAndPage),
                     static_cast<QWidget*>(FContents->viewport())})
    W->installEventFilter(this);
  SetHighlighted(false);
  // Until SetAnnot has run there is no annotation to write to, so the handler then does nothing.
  QObject::connect(FContents, &QPlainTextEdit::textChanged, this, [this] {
    if (!FAnnot) return;
    FAnnot->SetContents(FContents->toPlainText().toStdString());
    FPanePage->NotifyViewer(vnAnnotationsChanged);
  });
  // The parent needs both entries: FChildAnnots is what searching and highlighting walk, FReplies
  // is what places the item on screen.
  if (ParentItem) {
    ParentItem->FChildAnnots.push_back(this);
    ParentItem->FReplies->addWidget(this);
  }
}

// Runs again for the same annotation at each refresh, so it must give the same result when
// repeated. The "> " of a reply is removed before it is put back: "> Ann" becomes "Ann" and then
// "> Ann" again, not "> > Ann". With an empty author the previous title stays.
void TkvPDFAnnotListItem::SetAnnot(TkvPDAnnot* Value) {
  FAnnot = Value;
  QString Title = FTitle->text();
  if (FParent && Title.startsWith("> ")) Title = Title.mid(2);
  const QString Author = FromPdf(Value->GetTitle()).trimmed();
  if (!Author.isEmpty()) Title = Author;
  FTitle->setText(FParent ? "> " + Title : Title);
  // A reply added below a highlighted comment joins the highlight, as Select coloured the family
  // before this item existed.
  if (FParent && FParent->FSelected) SetHighlighted(true);
  // A missing date or a year of 0 leaves the label as it was.
  if (TkvPDDate* D = Value->GetDate(); D && D->GetYear() != 0) {
    const QLocale Locale = QLocale::system();
    const QDate Day(D->GetYear(), D->GetMonth(), D->GetDay());
    const QTime Time(D->GetHour(), D->GetMinutes(), D->GetSeconds());
    FDateAndPage->setText("Page " + QString::number(FPageNumber) + "  " +
                          Locale.toString(Day, QLocale::ShortFormat) + " " +
                          Locale.toString(Time, QLocale::LongFormat));
  }
  const QString Text = FromPdf(Value->GetContents());
  // Setting equal text again would reset the cursor and the undo history, which matters when the
  // refresh was caused by typing in this very editor.
  if (FContents->toPlainText() != Text) {
    // Read, not typed: the annotation is not written back.
    const QSignalBlocker Quiet(FContents);
    FContents->setPlainText(Text);
  }
  // An item without text is made 5 pixels lower, 80 to 75, at its first filling only. Without the
  // flag it would shrink by another 5 at each refresh.
  if (!FIsResizeHandled) {
    FIsResizeHandled = true;
    if (Text.trimmed().isEmpty()) setFixedHeight(maximumHeight() - 5);
  }
}

QString TkvPDFAnnotListItem::Title() const { return FTitle->text(); }
QString TkvPDFAnnotListItem::DateAndPage() const { return FDateAndPage->text(); }

// Makes room for a nested reply in this item and in all items around it. With texts present, a
// first reply takes a comment from 80 to 160; a reply to that reply takes the reply from 80 to 160
// and the comment from 160 to 240.
void TkvPDFAnnotListItem::Grow(int By) {
  for (TkvPDFAnnotListItem* I = this; I; I = I->FParent) I->setFixedHeight(I->maximumHeight() + By);
}

// Ignores case, and an empty search text matches everything. Besides the visible texts it looks in
// the annotation's name and in the type name from typeid, whose spelling depends on the compiler.
bool TkvPDFAnnotListItem::Match(const QString& Text) const {
  if (Text.isEmpty()) return true;
  const QString T = Text.toLower();
  if (FTitle->text().toLower().contains(T) || FContents->toPlainText().toLower().contains(T) ||
      FDateAndPage->text().toLower().contains(T))
    return true;
  if (!FAnnot) return false;
  return FromPdf(FAnnot->GetName()).toLower().contains(T) ||
         QString(typeid(*FAnnot).name()).toLower().contains(T);
}

void TkvPDFAnnotListItem::SetHighlighted(bool Value) {
  FSelected = Value;
  Paint(this, Colour(Value ? clInfoBk : clInactiveBorder));
  Paint(FContents, Value ? QColor(Qt::white) : Colour(clInactiveBorder));
}

// Puts a text annotation with the same rectangle on the same page, linked to this one, and signed
// with the viewer's user or with nothing when there is no viewer. The refresh has to follow the
// insertion, since it is what finds the new annotation and lists it.
void TkvPDFAnnotListItem::Reply() {
  if (!FAnnot) return;
  auto* Page = dynamic_cast<TkvmPDFPage*>(FPanePage->Document()->GetPage(FPageNumber));
  if (!Page) return;
  TkvPDTextAnnot Answer;
  TkvPDRect* R = FAnnot->GetRect();
  Answer.GetRect()->SetValues(R->GetLeft(), R->GetTop(), R->GetRight(), R->GetBottom());
  TkvDocumentViewer* V = FPanePage->Viewer();
  Answer.SetTitle(V && V->Viewer() ? V->Viewer()->User : std::string());
  Page->InsertAnnotation(Answer, FAnnot);
  FPanePage->NotifyViewer(vnAnnotationsChanged);
  FPanePage->Refresh();
}

void TkvPDFAnnotListItem::mousePressEvent(QMouseEvent* E) {
  FPanePage->Select(this);
  QFrame::mousePressEvent(E);
}

// The base class returns false, so the press still reaches the label or the editor and the caret
// can be placed.
bool TkvPDFAnnotListItem::eventFilter(QObject* O, QEvent* E) {
  if (E->type() == QEvent::MouseButtonPress) FPanePage->Select(this);
  return QFrame::eventFilter(O, E);
}

void TkvPDFAnnotListItem::contextMenuEvent(QContextMenuEvent* E) {
  FPanePage->Select(this);
  QMenu Menu(this);
  QFont F = Menu.font();
  F.setPointSize(12);
  Menu.setFont(F);
  QAction* Answer = Menu.addAction("Reply");
  // Closing the menu without a choice returns null, which never equals Answer.
  if (Menu.exec(E->globalPos()) == Answer) Reply();
}

// ---------------------------------------------------------------- page

TkvmPDFAnnotViewerPanePage::TkvmPDFAnnotViewerPanePage(QWidget* Parent, TkvmPDFDocument* Document,
                                                       TkvDocumentViewer* Viewer)
    : TkvBaseNavigationPanePage(Parent),
      FPDFDocument(Document),
      FViewer(Viewer),
      FActualViewer(Viewer ? Viewer->Viewer() : nullptr) {
  Caption = "Comments";
  auto* L = new QVBoxLayout(this);
  L->setContentsMargins(2, 2, 2, 2);
  L->setSpacing(0);
  FSearchEdit = new QLineEdit(this);
  FSearchEdit->setPlaceholderText("Search Comments..");
  QFont F = FSearchEdit->font();
  F.setPointSize(9);
  FSearchEdit->setFont(F);
  FSearchEdit->setFixedHeight(26);
  L->addWidget(FSearchEdit);
  FInnerContainer = new QScrollArea(this);
  FInnerContainer->setFrameShape(QFrame::NoFrame);
  FInnerContainer->setWidgetResizable(true);
  FList = new QWidget;
  Paint(FList, QColor(0xC0, 0xC0, 0xC0));
  FListLayout = new QVBoxLayout(FList);
  FListLayout->setContentsMargins(1, 1, 0, 1);
  FListLayout->setSpacing(1);
  // The stretch stays the last entry and keeps the items at the top; Add therefore inserts before
  // it.
  FListLayout->addStretch(1);
  FInnerContainer->setWidget(FList);
  L->addWidget(FInnerContainer, 1);
  QObject::connect(FSearchEdit, &QLineEdit::textChanged, this,
                   [this](const QString& T) { Search(T.trimmed()); });
}

TkvmPDFAnnotViewerPanePage::~TkvmPDFAnnotViewerPanePage() { FSelected = nullptr; }

// Stops at the first annotation that is not a form field. A document that is absent or not loaded
// counts as empty.
bool TkvmPDFAnnotViewerPanePage::IsEmpty() const {
  if (!FPDFDocument || !FPDFDocument->IsLoaded()) return true;
  const int32_t N = FPDFDocument->GetPageCount();
  for (int32_t P = 1; P <= N; ++P)
    if (auto* Page = dynamic_cast<TkvmPDFPage*>(FPDFDocument->GetPage(P)))
      for (TkvPDAnnot* A : Page->GetAnnots())
        if (A && A->GetAnnotType() != annotWidget) return false;
  return true;
}

// The name followed by the object number, 0 without a dictionary: "note" with object 12 gives
// "note12". Add recognises a listed annotation by this key, so it has to stay the same between
// refreshes.
std::string TkvmPDFAnnotViewerPanePage::KeyOf(TkvPDAnnot* Annot) {
  const TkvPDDictionary* D = Annot->GetDict();
  return Annot->GetName() + std::to_string(D ? D->GetObjNumber() : 0);
}

// Works in two passes, because a reply may come before the comment it answers or stand on another
// page; the index must be complete before the first Add.
void TkvmPDFAnnotViewerPanePage::Activate() {
  if (!FPDFDocument || !FPDFDocument->IsLoaded()) return;
  // Every listed annotation of the document by its object number, so that a reply finds
  // the comment it answers on any page.
  std::map<uint32_t, TFound> ByObject;
  std::vector<TFound> Order;
  const int32_t N = FPDFDocument->GetPageCount();
  for (int32_t P = 1; P <= N; ++P) {
    auto* Page = dynamic_cast<TkvmPDFPage*>(FPDFDocument->GetPage(P));
    if (!Page) continue;
    for (TkvPDAnnot* A : Page->GetAnnots()) {
      if (!Listed(A)) continue;
      Order.push_back({A, P});
      // Number 0 identifies no object, so such an annotation is listed but cannot be found as the
      // target of a reply.
      if (const TkvPDDictionary* D = A->GetDict(); D && D->GetObjNumber() != 0)
        ByObject.emplace(D->GetObjNumber(), TFound{A, P});
    }
  }
  for (const TFound& F : Order) Add(F.Annot, F.Page, ByObject, 0);
}

// Returns the item for Annot, making the item of the comment it answers first. If a reply on page
// 1 answers a comment on page 3, the comment's item is made during the reply's call, and the later
// call for the comment finds it by its key.
TkvPDFAnnotListItem* TkvmPDFAnnotViewerPanePage::Add(TkvPDAnnot* Annot, int32_t Page,
                                                     const std::map<uint32_t, TFound>& ByObject,
                                                     int Depth) {
  const std::string Key = KeyOf(Annot);
  if (auto It = FControls.find(Key); It != FControls.end()) {
    It->second->SetAnnot(It->second->Annot());
    return It->second;
  }
  TkvPDFAnnotListItem* Owner = nullptr;
  // The limit also ends loops. If A and B answer each other, the calls alternate until A at depth
  // 64 becomes a top-level item; B at 63 is placed inside it, and the calls above find both
  // already listed.
  if (Depth < kMaxReplyDepth)
    if (const TkvPDBaseObject* Target = Annot->GetDict()->LookUp("IRT")) {
      auto It = ByObject.find(Target->GetObjNumber());
      // A target that is not in the index, or the annotation itself, gives no owner, and the item
      // goes to the top level.
      if (It != ByObject.end() && It->second.Annot != Annot)
        Owner = Add(It->second.Annot, It->second.Page, ByObject, Depth + 1);
    }
  // The comment answered may have been listed by this call's own chain meanwhile.
  if (auto It = FControls.find(Key); It != FControls.end()) return It->second;
  TkvPDFAnnotListItem* Item;
  if (Owner) {
    Owner->Grow(kItemHeight);
    Item = new TkvPDFAnnotListItem(this, Owner, Page, Owner);
  } else {
    Item = new TkvPDFAnnotListItem(this, nullptr, Page, FList);
    FListLayout->insertWidget(FListLayout->count() - 1, Item);
  }
  Item->SetAnnot(Annot);
  FControls[Key] = Item;
  return Item;
}

// The pane is asked to show this page only when there is something to list, but the items are
// brought up to date either way.
void TkvmPDFAnnotViewerPanePage::Refresh() {
  TkvDocumentViewerNavigationPane* Pane = FViewer ? FViewer->NavigationPane() : nullptr;
  if (Pane && !IsEmpty()) Pane->ShowPage(this);
  Activate();
}

void TkvmPDFAnnotViewerPanePage::NotifyViewer(TkvViewerNotification Msg) {
  if (!FLockMessageProcessing && FActualViewer) FActualViewer->PostToPlugins(Msg, nullptr);
}

// Visits replies before their comment, since a comment has to stay visible when only a reply
// matches; hiding it would hide the reply inside it.
void TkvmPDFAnnotViewerPanePage::Search(const QString& Text) {
  std::function<bool(TkvPDFAnnotListItem*)> Apply = [&](TkvPDFAnnotListItem* I) {
    bool Reply = false;
    // Apply(R) stands first on purpose: with the operands swapped, the replies after the first
    // match would be skipped and keep their old visibility.
    for (TkvPDFAnnotListItem* R : I->Replies()) Reply = Apply(R) || Reply;
    const bool Shown = I->Match(Text) || Reply;
    I->setVisible(Shown);
    return Shown;
  };
  for (const auto& [Key, Item] : FControls)
    if (!Item->ParentItem()) Apply(Item);
}

void TkvmPDFAnnotViewerPanePage::Select(TkvPDFAnnotListItem* Item) {
  // The item, the comments above it and its replies at every depth.
  auto Family = [](TkvPDFAnnotListItem* I, bool On) {
    for (TkvPDFAnnotListItem* A = I->ParentItem(); A; A = A->ParentItem()) A->SetHighlighted(On);
    std::function<void(TkvPDFAnnotListItem*)> Down = [&](TkvPDFAnnotListItem* X) {
      X->SetHighlighted(On);
      for (TkvPDFAnnotListItem* R : X->Replies()) Down(R);
    };
    Down(I);
  };
  // The old family is cleared before the new one is coloured, because the two can share comments;
  // the other way round, those would lose their highlight. Passing null just clears.
  if (FSelected && FSelected != Item) Family(FSelected, false);
  FSelected = Item;
  if (Item) Family(Item, true);
}

// ---------------------------------------------------------------- plug-in

void TkvmPDFAnnotPanePageViewerPlugin::Notify(TkvViewerNotification Code, QWidget*, int64_t) {
  if (Code != vnAnnotationsChanged || !FViewer) return;
  TkvDocumentViewer* Component = nullptr;
  // The viewer component is looked for among the parents at each notification; without one there
  // is no pane to refresh.
  for (QWidget* W = FViewer->parentWidget(); W && !Component; W = W->parentWidget())
    Component = dynamic_cast<TkvDocumentViewer*>(W);
  if (!Component) return;
  for (TkvBaseNavigationPanePage* P : Component->NavigationPane()->EnabledPages())
    if (auto* Comments = dynamic_cast<TkvmPDFAnnotViewerPanePage*>(P)) {
      // While this is set, NotifyViewer posts nothing, so a refresh cannot trigger the next one.
      Comments->FLockMessageProcessing = true;
      Comments->Refresh();
      Comments->FLockMessageProcessing = false;
      return;
    }
}

// Both are registered for the same document class: the page shows the comments, and the plug-in
// keeps it in step with changes made elsewhere in the viewer.
void RegisterCommentsPage(TkvStaveloFramework& R) {
  R.RegisterNavPanePage(&TkvmPDFDocument::ClassInfo, &kCommentsPageClass);
  R.RegisterViewerPlugin(&TkvmPDFDocument::ClassInfo, &kCommentsPluginClass);
}

}  // namespace vellumo::kvconv
