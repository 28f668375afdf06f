/*
 * Shows a document in a Qt scroll area: the pane lays it out and draws it, Qt widgets stand over
 * its form fields, and mouse, key and timer events become scrolling, selection, link jumps and
 * form submission. Relayout keeps the format width, document size and bars for a key of outer size
 * and options; loading a document resets FLaidOutWidth to force it. Loading runs the pane,
 * Relayout, BuildControls and a repaint, in that order. One index means the same field in the
 * pane's form data, FControls and FControlBoxes.
 */
#include "html/widget/HtmlViewerWidget.h"

#include <chrono>

#include <sys/stat.h>

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QCursor>
#include <QImage>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QStyle>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <algorithm>
#include <map>

namespace vellumo::html {

THtmlViewerWidget::THtmlViewerWidget(QWidget* Parent)
    : QAbstractScrollArea(Parent), FPane(std::make_unique<THtmlPane>()) {
  FPane->SetDefBackground(clWhite);
  FPane->DefFontColor = clBlack;
  verticalScrollBar()->setSingleStep(20);
  viewport()->setMouseTracking(true);
  viewport()->setCursor(Qt::IBeamCursor);
  // The timers are just set up here. A middle press, a drag out of the view, a link under the
  // pointer and a shown animation start them, and their handlers or the release events stop them
  // again.
  FMiddleTimer.setInterval(100);
  connect(&FMiddleTimer, &QTimer::timeout, this, [this] {
    MiddleScrollStep(viewport()->mapFromGlobal(QCursor::pos()).y());
  });
  // The document's submission is reported once the click that caused it has returned.
  FPane->OnFormSubmit = [this](const std::string& Action, const std::string& Target, const std::string& EncType,
                               const std::string& Method, const std::vector<std::string>& Results) {
    // The strings are captured by value, as the pane's references need not outlive this call. With
    // the viewer as context object, Qt drops the queued call if the viewer is destroyed first, and
    // OnFormSubmit is looked up when the call runs, not when it is queued.
    QMetaObject::invokeMethod(
        this,
        [this, Action, Target, EncType, Method, Results] {
          if (OnFormSubmit) OnFormSubmit(Action, Target, EncType, Method, Results);
        },
        Qt::QueuedConnection);
  };
  FDragTimer.setInterval(100);
  connect(&FDragTimer, &QTimer::timeout, this, [this] {
    const QPoint P = viewport()->mapFromGlobal(QCursor::pos());
    DragScrollStep(P.x(), P.y());
  });
  FLinkTimer.setInterval(200);
  connect(&FLinkTimer, &QTimer::timeout, this, [this] { LinkTimerTick(); });
  FGifTimer.setInterval(20);
  // A steady clock never steps back, so a change of the system time does not disturb the frames.
  // Being a replaceable function, it lets a caller supply other times; an empty one makes the
  // ticks do nothing.
  GifClock = [] {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
  };
  connect(&FGifTimer, &QTimer::timeout, this, [this] {
    if (GifClock) GifTimerTick(GifClock());
  });
}

// Advances the animations to NowMs and repaints just the changed boxes that are in view. The
// result tells whether the pane reported a change, which can be true while FLastGifRegion is empty
// because the picture is scrolled out of sight.
bool THtmlViewerWidget::GifTimerTick(int64_t NowMs) {
  std::vector<TRect> Changed;
  FLastGifRegion = QRegion();
  const bool Any = FPane->CheckGifTimes(NowMs, &Changed);
  const QRect View = viewport()->rect();
  const int32_t X0 = HorzPosition(), Y0 = ScrollPosition();
  for (const TRect& R : Changed) {
    // Boxes come in document coordinates. With the view scrolled down to 300, a picture at 320 is
    // repainted at 20; what lies outside the viewport is cut off.
    const QRect Q = QRect(R.Left - X0, R.Top - Y0, R.Width(), R.Height()).intersected(View);
    if (!Q.isEmpty()) FLastGifRegion += Q;
  }
  if (!FLastGifRegion.isEmpty()) viewport()->update(FLastGifRegion);
  CheckGifTimer();
  return Any;
}

// Called after a paint and after a tick, so the timer starts once an animation has been drawn and
// stops when none is shown any more. The isActive tests matter: start() on a running timer would
// begin its interval anew.
void THtmlViewerWidget::CheckGifTimer() {
  const bool Shown = FPane->AnimationShown();
  if (Shown && !FGifTimer.isActive())
    FGifTimer.start();
  else if (!Shown && FGifTimer.isActive())
    FGifTimer.stop();
}

// Mouse moves stop arriving once the pointer has left the viewport, so a poll has to notice it.
// While the pointer is inside, mouseMoveEvent does the work and the tick returns at once; outside,
// the hover look and the covered link are withdrawn and an empty URL is reported.
void THtmlViewerWidget::LinkTimerTick() {
  if (viewport()->rect().contains(viewport()->mapFromGlobal(QCursor::pos()))) return;
  FLinkTimer.stop();
  viewport()->setCursor(Qt::IBeamCursor);
  if (FPane->SetHoverLink(nullptr)) viewport()->update();
  if (!FURL.empty()) {
    FURL.clear();
    FTarget.clear();
    if (OnHotSpotCovered) OnHotSpotCovered(std::string());
  }
}

THtmlViewerWidget::~THtmlViewerWidget() {
  // The controls go first: their signals and events reach this viewer.
  FDroppingControls = true;
  for (QWidget* C : FControls) delete C;
}

int32_t THtmlViewerWidget::ScrollPosition() const { return verticalScrollBar()->value(); }

// Gives the place at the top of the view as a position in the document rather than as pixels, so
// that SetPosition can find it again after the document has been laid out at another width.
int32_t THtmlViewerWidget::Position() {
  Relayout();
  return FPane->PositionOf(FormatWidth(), ScrollPosition());
}

void THtmlViewerWidget::SetPosition(int32_t Value) {
  Relayout();
  const int32_t Y = FPane->YOfPosition(FormatWidth(), Value);
  // A negative result means that the position has no place in the layout; the view then stays
  // where it is.
  if (Y >= 0) SetScrollPosition(Y);
}

// The layout has to be current before the value is clamped, as the bar's maximum belongs to it.
// Callers may therefore pass values outside the document, such as a match's Y less half the view
// height, and end up at the nearest end.
void THtmlViewerWidget::SetScrollPosition(int32_t Y) {
  Relayout();
  verticalScrollBar()->setValue(std::clamp(Y, 0, verticalScrollBar()->maximum()));
  PlaceControls();
  viewport()->update();
}

namespace {
QString QStr(const std::u16string& S) { return QString::fromUtf16(S.data(), static_cast<qsizetype>(S.size())); }
std::u16string U16(const QString& S) { return std::u16string(reinterpret_cast<const char16_t*>(S.utf16()), size_t(S.size())); }
}  // namespace

// Replaces the widgets by new ones made from the pane's form data. A widget gets its value before
// its change signal is connected, so filling it in does not write it back as an edit. The lambdas
// hold the index I, which is why the list must be rebuilt whole when the form changes.
void THtmlViewerWidget::BuildControls() {
  // Deleting a widget that has the focus sends focus events through eventFilter; the flag makes it
  // ignore them, since the indices no longer match the form.
  FDroppingControls = true;
  for (QWidget* C : FControls) delete C;
  FDroppingControls = false;
  // The largest size_t stands for no remembered control, so a focus snapshot taken from the
  // previous widgets cannot be compared with a new one of the same index.
  FRememberedIndex = size_t(-1);
  FFocusedLink = FFocusedImage = -1;
  FControls.clear();
  FControlBoxes.clear();
  const std::vector<TFormControl> Data = FPane->GetFormData();
  std::map<std::pair<int32_t, std::u16string>, QButtonGroup*> Groups;
  for (size_t I = 0; I < Data.size(); ++I) {
    const TFormControl& D = Data[I];
    QWidget* W = nullptr;
    switch (D.Kind) {
      case TFormControl::fcEdit:
      case TFormControl::fcPassword: {
        auto* E = new QLineEdit(QStr(D.Value), viewport());
        if (D.Kind == TFormControl::fcPassword) E->setEchoMode(QLineEdit::Password);
        E->setReadOnly(D.Readonly);
        connect(E, &QLineEdit::textChanged, this, [this, I] { ControlChanged(I); });
        // Enter submits the form, without a button's line.
        connect(E, &QLineEdit::returnPressed, this, [this, I] {
          if (!OnFormSubmit) return;
          TakeDisplayedLines();
          FPane->SubmitForm(I);
        });
        W = E;
        break;
      }
      case TFormControl::fcCheckBox:
      case TFormControl::fcRadio: {
        QAbstractButton* B;
        if (D.Kind == TFormControl::fcCheckBox) {
          B = new QCheckBox(viewport());
        } else {
          // Radio buttons of one name in one form: checking one unchecks the others.
          auto* R = new QRadioButton(viewport());
          // The buttons all share the viewport as parent, and Qt would by default make such
          // siblings exclusive among themselves, mixing separate groups. Exclusion comes from the
          // QButtonGroup instead; a button without a name joins none and stays independent.
          R->setAutoExclusive(false);
          if (!D.Name.empty()) {
            QButtonGroup*& G = Groups[{D.Form, D.Name}];
            if (!G) {
              // The group belongs to its first button and goes with it when the controls are
              // deleted; the map Groups is needed just while they are built.
              G = new QButtonGroup(R);
              G->setExclusive(true);
            }
            G->addButton(R);
          }
          B = R;
        }
        B->setChecked(D.Checked);
        connect(B, &QAbstractButton::toggled, this, [this, I] { ControlChanged(I); });
        W = B;
        break;
      }
      case TFormControl::fcSelect: {
        auto* C = new QComboBox(viewport());
        for (const std::u16string& It : D.Items) C->addItem(QStr(It));
        C->setCurrentIndex(D.Selected);
        connect(C, &QComboBox::currentIndexChanged, this, [this, I] { ControlChanged(I); });
        W = C;
        break;
      }
      case TFormControl::fcListBox: {
        auto* L = new QListWidget(viewport());
        for (const std::u16string& It : D.Items) L->addItem(QStr(It));
        if (D.Multiple) {
          // Each click toggles an option; any number may be selected.
          L->setSelectionMode(QAbstractItemView::MultiSelection);
          // Both bounds are tested because Picked can be shorter than Items; options without an
          // entry stay unselected.
          for (size_t K = 0; K < D.Picked.size() && K < D.Items.size(); ++K)
            L->item(int(K))->setSelected(D.Picked[K]);
          connect(L, &QListWidget::itemSelectionChanged, this, [this, I] { ControlChanged(I); });
        } else {
          L->setCurrentRow(D.Selected);
          connect(L, &QListWidget::currentRowChanged, this, [this, I] { ControlChanged(I); });
        }
        W = L;
        break;
      }
      case TFormControl::fcTextArea: {
        std::u16string Text;
        // Lines are joined with a newline between them and none at the end, so that ControlChanged
        // gets the same lines back when it splits the text: "a" and "b" become "a\nb" and then two
        // items again.
        for (size_t K = 0; K < D.Items.size(); ++K) Text += (K ? u"\n" : u"") + D.Items[K];
        auto* T = new QPlainTextEdit(QStr(Text), viewport());
        T->setReadOnly(D.Readonly);
        // Without this the Tab key would be typed into the text and the walk of focusNextPrevChild
        // could not leave the text area by keyboard.
        T->setTabChangesFocus(true);
        if (D.Wrap == TFormControl::wrOff) {
          T->setLineWrapMode(QPlainTextEdit::NoWrap);
          T->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        }
        connect(T, &QPlainTextEdit::textChanged, this, [this, I] { ControlChanged(I); });
        W = T;
        break;
      }
      case TFormControl::fcButton: {
        auto* B = new QPushButton(QStr(D.Value), viewport());
        // Deferred: a reset rebuilds the controls, this button among them.
        connect(B, &QPushButton::clicked, this,
                [this, I] { QMetaObject::invokeMethod(this, [this, I] { FormButtonClicked(I); }, Qt::QueuedConnection); });
        W = B;
        break;
      }
      case TFormControl::fcHidden:
        break;
    }
    if (W && D.Disabled) W->setEnabled(false);
    if (W) {
      // The index travels with the widget as a property, through which eventFilter finds the form
      // entry of the object it is told about.
      W->setProperty("vellumoControl", qulonglong(I));
      W->installEventFilter(this);
      if (auto* A = qobject_cast<QAbstractButton*>(W)) {
        // A push button's clicked signal thus has two receivers. This one runs within the click,
        // while the queued FormButtonClicked runs later, so OnObjectClick is told of the click
        // before the form is submitted or reset.
        connect(A, &QAbstractButton::clicked, this, [this, I] { ControlClicked(I); });
      } else if (auto* S = qobject_cast<QAbstractScrollArea*>(W)) {
        // Text areas and list boxes take the mouse in their viewport.
        S->viewport()->setProperty("vellumoControl", qulonglong(I));
        S->viewport()->installEventFilter(this);
      }
    }
    // A hidden field adds a null entry, which keeps the later indices equal to those of the form
    // data. Code that reads FControls has to expect null.
    FControls.push_back(W);
  }
  PlaceControls();
}

// Moves the widgets to their boxes in the document, shifted by both scroll positions. It has to
// run after a scroll as well as after a layout, since the widgets are separate from the painted
// page.
void THtmlViewerWidget::PlaceControls() {
  if (FControls.empty()) return;
  const int32_t W = FormatWidth();
  if (FControlBoxes.size() != FControls.size() || W != FLaidOutWidth) FControlBoxes = FPane->FormControlBoxes(W);
  const int32_t Top = ScrollPosition();
  for (size_t I = 0; I < FControls.size(); ++I) {
    QWidget* C = FControls[I];
    if (!C) continue;
    // During a load, Relayout still places the widgets of the previous document against the boxes
    // of the new one, so there can be fewer boxes than widgets. A missing box counts as empty and
    // hides its widget.
    const TRect B = I < FControlBoxes.size() ? FControlBoxes[I] : TRect{};
    if (B.Width() <= 0 || B.Height() <= 0) {
      C->hide();
      continue;
    }
    C->setGeometry(B.Left - HorzPosition(), B.Top - Top, B.Width(), B.Height());
    C->show();
  }
}

// Reports focus, blur and clicks of the controls without consuming the events, which go on to the
// base class. Focus is matched against the control itself, not its viewport, although both carry
// the property. Buttons are left out of the mouse branch because their clicked signal also covers
// the keyboard.
bool THtmlViewerWidget::eventFilter(QObject* Watched, QEvent* Event) {
  const QVariant V = FDroppingControls ? QVariant() : Watched->property("vellumoControl");
  if (V.isValid()) {
    const size_t I = size_t(V.toULongLong());
    if (Event->type() == QEvent::FocusIn && I < FControls.size() && Watched == FControls[I])
      ControlFocused(I);
    else if (Event->type() == QEvent::FocusOut && I < FControls.size() && Watched == FControls[I])
      ControlLeft(I);
    else if (Event->type() == QEvent::MouseButtonRelease && I < FControls.size() &&
             !qobject_cast<QAbstractButton*>(FControls[I]) &&
             static_cast<QMouseEvent*>(Event)->button() == Qt::LeftButton)
      ControlClicked(I);
  }
  return QAbstractScrollArea::eventFilter(Watched, Event);
}

void THtmlViewerWidget::ControlFocused(size_t Index) {
  // A control with the focus takes it from the link that had it.
  if (FFocusedLink >= 0 || FFocusedImage >= 0) {
    FFocusedLink = FFocusedImage = -1;
    viewport()->update();
  }
  if (FControlBoxes.size() != FControls.size()) FControlBoxes = FPane->FormControlBoxes(FormatWidth());
  if (Index >= FControlBoxes.size()) return;
  const TRect& B = FControlBoxes[Index];
  if (B.Width() <= 0 || B.Height() <= 0) return;
  const int32_t Top = ScrollPosition(), H = viewport()->height();
  // A control above the view, or starting in its last 20 pixels or below, is brought to the
  // middle. In a view 400 high at position 0, a control at 390 scrolls the view to 190; one at 370
  // leaves it alone.
  if (B.Top < Top || B.Top - Top > H - 20) SetScrollPosition(B.Top - H / 2);
  const std::vector<TFormControl> Data = FPane->GetFormData();
  if (Index >= Data.size()) return;
  if (OnObjectFocus && !Data[Index].OnFocus.empty()) OnObjectFocus(Index, Data[Index].OnFocus);
  // The values at the moment of focus are the base against which ControlLeft decides whether the
  // control has changed. Controls without an OnChange are not remembered.
  if (!Data[Index].OnChange.empty()) {
    FRemembered = Data[Index];
    FRememberedIndex = Index;
  }
}

// Reports a change by comparing the control with the snapshot from ControlFocused, so a value
// altered and put back before leaving counts as unchanged. The change is reported ahead of the
// blur.
void THtmlViewerWidget::ControlLeft(size_t Index) {
  const std::vector<TFormControl> Data = FPane->GetFormData();
  if (Index >= Data.size()) return;
  const TFormControl& D = Data[Index];
  if (!D.OnChange.empty() && FRememberedIndex == Index) {
    // Forgotten before the callback runs, so that a handler which moves the focus cannot have the
    // same change reported again.
    FRememberedIndex = size_t(-1);
    const bool Changed = D.Value != FRemembered.Value || D.Checked != FRemembered.Checked ||
                         D.Selected != FRemembered.Selected || D.Items != FRemembered.Items ||
                         D.Picked != FRemembered.Picked;
    if (Changed && OnObjectChange) OnObjectChange(Index, D.OnChange);
  }
  if (OnObjectBlur && !D.OnBlur.empty()) OnObjectBlur(Index, D.OnBlur);
}

// Unlike focus and blur, a click is passed on even when the field's OnClick is empty; the handler
// gets the empty string.
void THtmlViewerWidget::ControlClicked(size_t Index) {
  if (!OnObjectClick) return;
  const std::vector<TFormControl> Data = FPane->GetFormData();
  if (Index < Data.size()) OnObjectClick(Index, Data[Index].OnClick);
}

// Copies one widget's value into the pane's form data, which is read, altered and set as a whole.
// The pane thereby stays current while the user types, and submitting, the history and the focus
// snapshot can read from it without asking the widgets.
void THtmlViewerWidget::ControlChanged(size_t Index) {
  std::vector<TFormControl> Data = FPane->GetFormData();
  if (Index >= Data.size() || Index >= FControls.size() || !FControls[Index]) return;
  TFormControl& D = Data[Index];
  QWidget* W = FControls[Index];
  if (auto* E = qobject_cast<QLineEdit*>(W))
    D.Value = U16(E->text());
  else if (auto* B = qobject_cast<QAbstractButton*>(W))
    D.Checked = B->isChecked();
  else if (auto* C = qobject_cast<QComboBox*>(W))
    D.Selected = C->currentIndex();
  else if (auto* L = qobject_cast<QListWidget*>(W)) {
    if (D.Multiple) {
      // Sized to Items first, so that options without a row in the list count as not picked.
      D.Picked.assign(D.Items.size(), false);
      for (int K = 0; K < L->count() && size_t(K) < D.Picked.size(); ++K) D.Picked[size_t(K)] = L->item(K)->isSelected();
    } else {
      D.Selected = L->currentRow();
    }
  }
  else if (auto* T = qobject_cast<QPlainTextEdit*>(W)) {
    D.Items.clear();
    const QStringList Lines = T->toPlainText().split(u'\n');
    for (const QString& Line : Lines) D.Items.push_back(U16(Line));
  }
  FPane->SetFormData(Data);
}

// Stores the lines of hard-wrapped text areas as they are broken on screen. The submitting paths
// call it just before handing the form to the pane, because the breaks depend on the widget's
// present width and font and are not kept up to date while typing.
void THtmlViewerWidget::TakeDisplayedLines() {
  std::vector<TFormControl> Data = FPane->GetFormData();
  bool Any = false;
  for (size_t I = 0; I < Data.size() && I < FControls.size(); ++I) {
    auto* T = qobject_cast<QPlainTextEdit*>(FControls[I]);
    if (!T || Data[I].Kind != TFormControl::fcTextArea || Data[I].Wrap != TFormControl::wrHard) continue;
    // Each paragraph of the text laid out as the text area shows it: at the width of its
    // viewport less the document's margins, in its font and with its wrapping rules.
    std::vector<std::u16string> Lines;
    const qreal Width = std::max<qreal>(1, T->viewport()->width() - 2 * T->document()->documentMargin());
    for (QTextBlock B = T->document()->begin(); B.isValid(); B = B.next()) {
      const QString Text = B.text();
      QTextLayout Layout(Text, T->font());
      Layout.setTextOption(T->document()->defaultTextOption());
      Layout.beginLayout();
      std::vector<std::pair<int, int>> Parts;
      // A paragraph "aaa bbb" that breaks after the blank yields the parts (0, 4) and (4, 3). The
      // blank is cut from the first, giving the lines "aaa" and "bbb"; the last part of a
      // paragraph keeps its trailing blanks.
      for (QTextLine L = Layout.createLine(); L.isValid(); L = Layout.createLine()) {
        L.setLineWidth(Width);
        Parts.emplace_back(L.textStart(), L.textLength());
      }
      Layout.endLayout();
      // A paragraph has to give at least one line, or empty lines of the text would be lost.
      if (Parts.empty()) Parts.emplace_back(0, 0);
      for (size_t K = 0; K < Parts.size(); ++K) {
        QString Part = Text.mid(Parts[K].first, Parts[K].second);
        // The blank where a line was wrapped is not shown at its end.
        if (K + 1 < Parts.size())
          while (!Part.isEmpty() && Part.back() == u' ') Part.chop(1);
        Lines.push_back(U16(Part));
      }
    }
    Data[I].Displayed = std::move(Lines);
    Any = true;
  }
  if (Any) FPane->SetFormData(Data);
}

// Runs from the event queue after the click, when the form may have been rebuilt, so the index,
// kind and disabled state are checked again.
void THtmlViewerWidget::FormButtonClicked(size_t Index) {
  const std::vector<TFormControl> Data = FPane->GetFormData();
  if (Index >= Data.size() || Data[Index].Kind != TFormControl::fcButton || Data[Index].Disabled) return;
  if (Data[Index].Type == u"file") {
    // The file input's edit sits just before its button.
    const size_t E = Index - 1;
    if (!OnFileBrowse || Index == 0 || Data[E].Kind != TFormControl::fcEdit || Data[E].Type != u"file") return;
    auto* Edit = qobject_cast<QLineEdit*>(FControls[E]);
    if (!Edit) return;
    std::u16string Name = Data[E].Value;
    OnFileBrowse(E, Name);
    // Setting the text fires textChanged, and ControlChanged then stores the name in the form
    // data; nothing more is needed here.
    Edit->setText(QStr(Name));
  } else if (Data[Index].Type == u"submit") {
    if (!OnFormSubmit) return;
    TakeDisplayedLines();
    FPane->SubmitForm(Index);
  } else if (Data[Index].Type == u"reset") {
    // The pane resets just its data; the widgets get the initial values by being built again from
    // it.
    FPane->ResetForm(Index);
    BuildControls();
    viewport()->update();
  }
}

std::string THtmlViewerWidget::LinkAtPoint(int X, int Y) {
  Relayout();
  return FPane->LinkAt(FormatWidth(), DocX(X), Y + ScrollPosition());
}

bool THtmlViewerWidget::LinkInfoAtPoint(const QPoint& P, THtmlPane::TLinkInfo& Info) {
  Relayout();
  return FPane->LinkInfoAt(FormatWidth(), DocX(P.x()), P.y() + ScrollPosition(), Info);
}

void THtmlViewerWidget::TakeLink(const THtmlPane::TLinkInfo& Info) {
  FLinkAttributes = Info.Attributes;
  FLinkText = Info.Text;
  FLinkStart = QPoint(Info.StartX, Info.StartY - ScrollPosition());
}

std::vector<std::string> THtmlViewerWidget::History() const {
  std::vector<std::string> R;
  for (const THistoryItem& It : FHistory) R.push_back(It.File);
  return R;
}

std::vector<std::string> THtmlViewerWidget::TitleHistory() const {
  std::vector<std::string> R;
  for (const THistoryItem& It : FHistory) R.push_back(It.Title);
  return R;
}

void THtmlViewerWidget::ClearHistory() {
  const bool Had = !FHistory.empty();
  FHistory.clear();
  FHistoryIndex = 0;
  if (Had) HistoryChanged();
}

// Lowering the limit clears the whole history instead of trimming it, while raising it keeps the
// entries. Negative values are ignored, and with 0 BumpHistory records nothing.
void THtmlViewerWidget::SetHistoryMaxCount(int Count) {
  if (Count < 0 || Count == FHistoryMaxCount) return;
  if (Count < FHistoryMaxCount) ClearHistory();
  FHistoryMaxCount = Count;
}

// With the files B, B, A from newest to oldest, index 0 gives 1, the older of the two entries for
// B, and index 2 gives itself.
size_t THtmlViewerWidget::FormEntry(size_t Index) const {
  // A run of neighbouring entries naming one file is one visit of it; its oldest entry
  // keeps the form values.
  while (Index + 1 < FHistory.size() && FHistory[Index + 1].File == FHistory[Index].File) ++Index;
  return Index;
}

// Records a jump after the new document is on show: the arguments describe the place left, the
// pane the place reached. Entry 0 is the newest. With C, B, A and the index at B, a jump to D
// updates B, drops C and leaves D, B, A with the index at 0.
void THtmlViewerWidget::BumpHistory(const std::string& File, const std::string& Title,
                                    int32_t OldPos, std::vector<TFormControl> OldForm) {
  const std::string& Current = FPane->CurrentFile();
  // A jump that ends in the same file at the same position is no new place and leaves the history
  // as it is.
  if (FHistoryMaxCount < 1 || Current.empty() || (File == Current && Position() == OldPos))
    return;
  if (File.empty()) return;
  if (FHistory.empty()) {
    FHistory.push_back({File, Title, OldPos, {}});
    FHistoryIndex = 0;
  }
  THistoryItem& Left = FHistory[size_t(FHistoryIndex)];
  Left.File = File;
  Left.Title = Title;
  Left.Position = OldPos;
  // Entries ahead of the place left (passed over by going back) are dropped.
  FHistory.erase(FHistory.begin(), FHistory.begin() + FHistoryIndex);
  FHistoryIndex = 0;
  // The values are needed again just when another file has replaced the document. This follows the
  // erase, as FormEntry counts from the front, and precedes the insert, which moves the entry left
  // from 0 to 1.
  if (File != Current) FHistory[FormEntry(0)].FormData = std::move(OldForm);
  FHistory.insert(FHistory.begin(), THistoryItem{Current, FPane->DocumentTitle(), Position(), {}});
  // The oldest entries are at the back and are cut off; the limit is at least 1 here, so the new
  // entry stays.
  if (int(FHistory.size()) > FHistoryMaxCount) FHistory.resize(size_t(FHistoryMaxCount));
  HistoryChanged();
}

// Loads the file unless it is the one on show, then scrolls to the fragment or to the top. An
// anchor with a negative Y also leads to the top. After a failed load the viewer is empty, and the
// caller has to bring the former document back.
bool THtmlViewerWidget::ShowPlace(const std::string& File, const std::string& Fragment) {
  if (File != FPane->CurrentFile() && !LoadFromFile(File)) return false;
  int32_t Y = 0;
  if (!Fragment.empty())
    Y = std::max(0, FPane->AnchorY(FormatWidth(), Fragment));
  SetScrollPosition(Y);
  return true;
}

// Follows a link to a place in the same document or to a local file, and returns true once that
// place is shown. False also covers a link that OnHotSpotClick has handled itself. The checks on
// the target come before anything is loaded, so a link that fails them leaves the document alone.
bool THtmlViewerWidget::FollowLink(const std::string& UrlIn) {
  std::string Url = TrimAscii(UrlIn);
  if (Url.empty()) return false;
  if (OnHotSpotClick) {
    bool Handled = false;
    OnHotSpotClick(Url, Handled);
    if (Handled) return false;
  }
  // Taken while Url still has its fragment and the pane still shows the document the link belongs
  // to.
  const std::string Visited = FPane->FullUrl(Url);
  std::string Fragment;
  if (size_t H = Url.find('#'); H != std::string::npos) {
    Fragment = Url.substr(H + 1);
    Url.resize(H);
  }
  std::string File = FPane->CurrentFile();
  if (!Url.empty()) {
    size_t Colon = Url.find(':');
    // A colon at index 1 follows a single letter, as in "c:/a.htm", and is taken as part of a
    // path. In "mailto:x" it is at 6, and such a scheme is refused unless it is "file".
    if (Colon != std::string::npos && Colon > 1 && LowerAscii(Url.substr(0, Colon)) != "file")
      return false;
    std::string Path = FPane->ExpandFileName(Url);
    if (size_t Q = Path.find('?'); Q != std::string::npos) Path.resize(Q);
    if (Path.empty()) return false;
    struct stat St;
    if (stat(Path.c_str(), &St) != 0 || !S_ISREG(St.st_mode)) return false;
    File = Path;
  }
  const int32_t Before = ScrollPosition(), BeforePlace = Position();
  const std::string BeforeFile = FPane->CurrentFile(), BeforeTitle = FPane->DocumentTitle();
  // The form values go with the document when another file replaces it.
  std::vector<TFormControl> Form;
  // Has to be read before ShowPlace, which replaces the form together with the document.
  if (File != BeforeFile) Form = FPane->GetFormData();
  if (!ShowPlace(File, Fragment)) {
    // ShowPlace can fail just when File differs from BeforeFile, so Form has been filled. The old
    // file is loaded again, its values are put back and the widgets rebuilt from them, and last
    // the pixel position is restored.
    ShowPlace(BeforeFile, std::string());
    FPane->SetFormData(Form);
    BuildControls();
    SetScrollPosition(Before);
    return false;
  }
  BumpHistory(BeforeFile, BeforeTitle, BeforePlace, std::move(Form));
  FPane->AddVisitedLink(Visited);
  viewport()->update();
  return true;
}

// Moves to another entry without adding one. The place being left is written to its own entry
// first, because the load that follows destroys the document it is read from. The position is
// restored after the load, as it needs the new layout.
void THtmlViewerWidget::SetHistoryIndex(int Index) {
  if (Index == FHistoryIndex || Index < 0 || Index >= int(FHistory.size())) return;
  const std::string Current = FPane->CurrentFile();
  if (!Current.empty()) {
    THistoryItem& Here = FHistory[size_t(FHistoryIndex)];
    Here.File = Current;
    Here.Title = FPane->DocumentTitle();
    Here.Position = Position();
    // Each entry has its own position, but the form values belong to the whole run of entries for
    // one file and go to its oldest, where BumpHistory also puts them.
    FHistory[FormEntry(size_t(FHistoryIndex))].FormData = FPane->GetFormData();
  }
  const THistoryItem It = FHistory[size_t(Index)];
  if (It.File != Current) LoadFromFile(It.File);
  SetPosition(It.Position);
  // The values kept for the target's file go back into its document and controls.
  std::vector<TFormControl>& Kept = FHistory[FormEntry(size_t(Index))].FormData;
  if (!Kept.empty()) {
    FPane->SetFormData(Kept);
    BuildControls();
    // The live document holds the values from here on; they are stored afresh when it is left.
    Kept.clear();
  }
  FHistoryIndex = Index;
  HistoryChanged();
}

bool THtmlViewerWidget::GoBack() {
  if (!CanGoBack()) return false;
  // Entry 0 is the newest, so going back raises the index and GoForward lowers it.
  SetHistoryIndex(FHistoryIndex + 1);
  return true;
}

bool THtmlViewerWidget::GoForward() {
  if (!CanGoForward()) return false;
  SetHistoryIndex(FHistoryIndex - 1);
  return true;
}

// The search starts at the caret, which FindEx leaves behind the match, or before it when
// searching in reverse; repeated calls thus step from match to match. Without a match the
// selection and the view stay as they were.
bool THtmlViewerWidget::Find(const std::u16string& Text, bool MatchCase, bool Reverse) {
  Relayout();
  const int32_t W = FormatWidth(), H = viewport()->height();
  int32_t Y = 0;
  if (!FPane->FindEx(Text, MatchCase, Reverse, W, &Y)) return false;
  // A match above the view or near its bottom is brought into the middle.
  const int32_t Top = ScrollPosition();
  if (Y < Top || Y > Top + H - 20) SetScrollPosition(Y - H / 2);
  viewport()->update();
  return true;
}

void THtmlViewerWidget::SelectAll() {
  FPane->SelectAll();
  viewport()->update();
}

// Puts the selection on the clipboard as plain text and, when its source can be cut out, as HTML
// too. With no text selected the clipboard keeps what it holds.
void THtmlViewerWidget::CopyToClipboard() {
  const std::u16string Text = FPane->SelText();
  if (Text.empty()) return;
  auto* Mime = new QMimeData;
  Mime->setText(QString::fromUtf16(Text.data(), static_cast<qsizetype>(Text.size())));
  const std::string Html = FPane->SelHtml();
  if (!Html.empty()) {
    Mime->setHtml(QString::fromUtf8(Html.data(), static_cast<qsizetype>(Html.size())));
    // The same fragment behind its offset header, ending in a zero byte, under the
    // clipboard format of that name.
    std::string Flavour = HtmlClipboardFormat(Html, FPane->CurrentFile());
    Flavour.push_back('\0');
    Mime->setData(QStringLiteral("HTML Format"), QByteArray(Flavour.data(), static_cast<qsizetype>(Flavour.size())));
  }
  // The clipboard takes ownership of Mime, so it is not deleted here.
  QApplication::clipboard()->setMimeData(Mime);
}

void THtmlViewerWidget::EndMiddleScroll() {
  FMiddleScrollOn = false;
  FMiddleTimer.stop();
  viewport()->setCursor(Qt::IBeamCursor);
}

// One tick of middle-button scrolling, its speed set by the pointer's distance from where the
// button was pressed. Within 20 pixels the view rests; 30 below moves it by 8 and 70 below by 32,
// which at ten ticks a second is about 320 pixels a second.
void THtmlViewerWidget::MiddleScrollStep(int PointerY) {
  if (!FMiddleScrollOn) return;
  const int D = PointerY - FMiddleY;
  int Step = 0;
  if (D < -60)
    Step = -32;
  else if (D < -20)
    Step = -8;
  else if (D > 60)
    Step = 32;
  else if (D > 20)
    Step = 8;
  viewport()->setCursor(Step < 0 ? Qt::UpArrowCursor : Step > 0 ? Qt::SizeVerCursor : Qt::SizeAllCursor);
  if (Step != 0) SetScrollPosition(ScrollPosition() + Step);
}

// Selects from the anchor FSel1, set by the press, to the text under the pointer. The Y is held
// within the view, so a pointer outside it selects up to the text at its edge. FDragged is set
// just when the pointer has reached another position, so a click with a slight tremble still
// follows a link.
void THtmlViewerWidget::ExtendSelection(int X, int Y) {
  if (FSel1 < 0) return;
  const int32_t Yc = std::clamp(Y, 0, viewport()->height());
  const int32_t Pos = FPane->PositionAt(FormatWidth(), DocX(X), Yc + ScrollPosition());
  if (Pos >= 0 && Pos != FSel1) {
    FPane->SetSelection(FSel1, Pos);
    FDragged = true;
    viewport()->update();
  }
}

// Scrolls while a drag is held above or below the view, and stops its own timer once the button is
// up or the pointer is back inside. With a single step of 20, a pointer up to 15 pixels outside
// moves the view by 20 a tick, farther out by 160.
void THtmlViewerWidget::DragScrollStep(int PointerX, int PointerY) {
  const int H = viewport()->height();
  if (!FLeftDown || (PointerY > 0 && PointerY <= H)) {
    FDragTimer.stop();
    return;
  }
  const int Small = verticalScrollBar()->singleStep();
  const int Step = PointerY < -15 ? -8 * Small : PointerY <= 0 ? -Small : PointerY > H + 15 ? 8 * Small : Small;
  SetScrollPosition(ScrollPosition() + Step);
  // After the scroll, so that the selection reaches the text that has just come into view.
  ExtendSelection(PointerX, PointerY);
}

void THtmlViewerWidget::mousePressEvent(QMouseEvent* Event) {
  // Any button ends middle-button scrolling; the middle button starts it.
  if (FMiddleScrollOn) {
    EndMiddleScroll();
    Event->accept();
    return;
  }
  if (Event->button() == Qt::MiddleButton) {
    FMiddleScrollOn = true;
    FMiddleY = Event->position().toPoint().y();
    viewport()->setCursor(Qt::SizeAllCursor);
    FMiddleTimer.start();
    Event->accept();
    return;
  }
  if (Event->button() == Qt::LeftButton) {
    Relayout();
    const QPoint P = Event->position().toPoint();
    const int32_t Pos =
        FPane->PositionAt(FormatWidth(), DocX(P.x()), P.y() + ScrollPosition());
    FDragged = false;
    // The anchor for a drag. It is negative when the press hit no text, and moves then select
    // nothing.
    FSel1 = Pos;
    FLeftDown = true;
    if (Pos >= 0) {
      // Shift extends the selection from the caret; else the selection starts afresh.
      if (Event->modifiers() & Qt::ShiftModifier)
        FPane->SetSelection(FPane->CaretPos(), Pos);
      else {
        FPane->NoSelect();
        // The caret is also where the next Find begins.
        FPane->SetCaretPos(Pos);
      }
      viewport()->update();
    }
  }
  QAbstractScrollArea::mousePressEvent(Event);
}

void THtmlViewerWidget::mouseMoveEvent(QMouseEvent* Event) {
  if (FMiddleScrollOn) return;
  if ((Event->buttons() & Qt::LeftButton) && FSel1 >= 0) {
    const QPoint P = Event->position().toPoint();
    // Outside the view, above or below, the view scrolls by itself until the pointer
    // comes back or the button is released.
    if ((P.y() <= 0 || P.y() > viewport()->height()) && FLeftDown && !FDragTimer.isActive()) FDragTimer.start();
    ExtendSelection(P.x(), P.y());
  } else if (Event->buttons() == Qt::NoButton) {
    // The hand over links; the link under the mouse is reported when it changes.
    const QPoint P = Event->position().toPoint();
    // An empty Info.Url serves below as the sign that no link is under the pointer: it picks the
    // cursor, stops the link timer and is reported to OnHotSpotCovered when a link is left.
    THtmlPane::TLinkInfo Info;
    if (LinkInfoAtPoint(P, Info)) TakeLink(Info);
    FTitleAttr = Info.Title;
    const std::string& Url = Info.Url;
    viewport()->setCursor(Url.empty() ? Qt::IBeamCursor : Qt::PointingHandCursor);
    if (Url.empty())
      FLinkTimer.stop();
    else if (!FLinkTimer.isActive())
      FLinkTimer.start();
    THtmlPane::TImageHit Hit;
    const bool OverImage =
        FPane->ImageAtPoint(FormatWidth(), DocX(P.x()), P.y() + ScrollPosition(), Hit);
    // The point last over a picture of type image is where a key press on it clicks.
    if (OverImage && Hit.SubmitForm >= 0) FImageTmp = QPoint(Hit.X, Hit.Y);
    if (OverImage && OnImageOver) OnImageOver(Hit, Event->modifiers());
    // A link with a hover look shows it while the pointer is over it.
    if (FPane->SetHoverLink(Info.Link.get())) viewport()->update();
    if (Url != FURL || Info.Target != FTarget) {
      FURL = Url;
      FTarget = Info.Target;
      if (OnHotSpotCovered) OnHotSpotCovered(Url);
    }
  }
  QAbstractScrollArea::mouseMoveEvent(Event);
}

void THtmlViewerWidget::mouseReleaseEvent(QMouseEvent* Event) {
  if (FMiddleScrollOn) {
    // The release of the button that switched it on keeps it on.
    if (Event->button() != Qt::MiddleButton || Event->position().toPoint().y() != FMiddleY)
      EndMiddleScroll();
    return;
  }
  const QPoint At = Event->position().toPoint();
  // Both are read before the handlers below run, so the image, link and word tests refer to the
  // same point.
  const int32_t DocY = At.y() + ScrollPosition(), Width = FormatWidth();
  THtmlPane::TImageHit Hit;
  const bool OverImage = (OnImageClick || OnRightClick) && FPane->ImageAtPoint(Width, DocX(At.x()), DocY, Hit);
  if (OverImage && OnImageClick) OnImageClick(Hit, Event->button(), Event->modifiers());
  if (Event->button() == Qt::RightButton && OnRightClick) {
    TRightClickParameters R;
    R.OverImage = OverImage;
    if (OverImage) R.Image = Hit;
    THtmlPane::TLinkInfo Info;
    LinkInfoAtPoint(At, Info);
    R.Url = Info.Url;
    R.Target = Info.Target;
    R.ClickWord = FPane->WordAt(FPane->PositionAt(Width, DocX(At.x()), DocY));
    // A handler may open a menu with its own event loop. With the pointer over that menu, a tick
    // of the link timer would find it outside the view and clear the covered link, so the timer
    // rests until the handler returns.
    const bool Timer = FLinkTimer.isActive();
    FLinkTimer.stop();
    OnRightClick(R);
    if (Timer) FLinkTimer.start();
  }
  if (Event->button() == Qt::LeftButton) {
    const QPoint P = At;
    FLeftDown = false;
    FDragTimer.stop();
    // A click on a picture of type image submits its form; a click follows a link; a
    // drag that selected text does not.
    THtmlPane::TImageHit Img;
    // A selection with a length also rules out a click, which covers a press with Shift that
    // extended it. The picture is tried before the link, so a submitting picture inside a link
    // submits.
    if (!FDragged && FPane->SelLength() == 0 && OnFormSubmit &&
        FPane->ImageAtPoint(Width, DocX(P.x()), DocY, Img) && Img.SubmitForm >= 0) {
      TakeDisplayedLines();
      FPane->SubmitImageForm(Img);
    } else if (!FDragged && FPane->SelLength() == 0) {
      THtmlPane::TLinkInfo Info;
      if (LinkInfoAtPoint(P, Info)) {
        FURL = Info.Url;
        FTarget = Info.Target;
        TakeLink(Info);
        // The clicked link takes the tab focus, without scrolling.
        const auto Stops = FPane->LinkStops(Width);
        FFocusedLink = FFocusedImage = -1;
        for (size_t K = 0; K < Stops.size() && FFocusedLink < 0; ++K)
          if (Stops[K].StartX == Info.StartX && Stops[K].StartY == Info.StartY && Stops[K].Url == Info.Url) {
            FFocusedLink = int(K);
            FFocusBoxes = Stops[K].Boxes;
          }
        FollowLink(Info.Url);
      }
    }
    FSel1 = -1;
    FDragged = false;
  }
  QAbstractScrollArea::mouseReleaseEvent(Event);
}

void THtmlViewerWidget::mouseDoubleClickEvent(QMouseEvent* Event) {
  if (Event->button() != Qt::LeftButton || FMiddleScrollOn) return;
  Relayout();
  const QPoint P = Event->position().toPoint();
  const int32_t Pos =
      FPane->PositionAt(FormatWidth(), DocX(P.x()), P.y() + ScrollPosition());
  // The selected word gives the selection a length, so the button release that follows is not
  // taken for a click on a link.
  if (Pos >= 0 && FPane->SelectWordAt(Pos)) viewport()->update();
  if (OnMouseDouble) OnMouseDouble(P.x(), P.y());
}

// Fetches the frame of the focused link or picture in document coordinates. The boxes hold for one
// layout, so Relayout calls this again while something is focused. An index past the end leaves no
// boxes and nothing is framed.
void THtmlViewerWidget::TakeFocusBoxes() {
  FFocusBoxes.clear();
  const int32_t Width = FormatWidth();
  if (FFocusedLink >= 0) {
    const std::vector<THtmlPane::TLinkInfo> Links = FPane->LinkStops(Width);
    if (size_t(FFocusedLink) < Links.size()) FFocusBoxes = Links[size_t(FFocusedLink)].Boxes;
  } else if (FFocusedImage >= 0) {
    const std::vector<THtmlPane::TImageInput> Images = FPane->ImageInputs(Width);
    if (size_t(FFocusedImage) < Images.size()) {
      const TRect& B = Images[size_t(FFocusedImage)].Box;
      FFocusBoxes.push_back(TRect{B.Left - 1, B.Top - 1, B.Right + 1, B.Bottom + 1});
    }
  }
}

// Climbs from W to the viewport, because the focus can be in a child inside a control. A widget
// outside the viewer, or null, gives -1.
int THtmlViewerWidget::ControlOf(const QWidget* W) const {
  for (; W && W != viewport(); W = W->parentWidget())
    for (size_t I = 0; I < FControls.size(); ++I)
      if (FControls[I] == W) return int(I);
  return -1;
}

bool THtmlViewerWidget::TakesTab(size_t Index) const {
  QWidget* C = Index < FControls.size() ? FControls[Index] : nullptr;
  if (!C || C->isHidden() || !C->isEnabled() || !(C->focusPolicy() & Qt::TabFocus)) return false;
  // Of a group of radio buttons only the checked one is a stop, or the first while none is.
  auto* R = qobject_cast<QRadioButton*>(C);
  if (!R || !R->group() || R->isChecked()) return true;
  const QList<QAbstractButton*> Group = R->group()->buttons();
  for (QAbstractButton* B : Group)
    if (B->isChecked()) return false;
  return !Group.isEmpty() && Group.front() == R;
}

// Moves the focus along the pane's tab order, in which links, pictures and form controls are
// mixed. Controls have real Qt focus; for links and pictures the viewer itself has it, and
// FFocusedLink or FFocusedImage tells which one. At the end of the order the focus goes to another
// widget of the window, or wraps round.
bool THtmlViewerWidget::focusNextPrevChild(bool Next) {
  Relayout();
  const int32_t Width = FormatWidth();
  const std::vector<THtmlPane::TTabStop> Order = FPane->TabOrder(Width);
  // Where the focus is: the focused link, a form control, or neither (the walk starts at
  // an end).
  int From = -1;
  const int Control = ControlOf(QApplication::focusWidget());
  for (size_t K = 0; K < Order.size() && From < 0; ++K)
    if ((Control >= 0 && Order[K].Kind == THtmlPane::TTabStop::tsControl && Order[K].Index == size_t(Control)) ||
        (Control < 0 && hasFocus() && FFocusedLink >= 0 && Order[K].Kind == THtmlPane::TTabStop::tsLink &&
         Order[K].Index == size_t(FFocusedLink)) ||
        (Control < 0 && hasFocus() && FFocusedImage >= 0 && Order[K].Kind == THtmlPane::TTabStop::tsImage &&
         Order[K].Index == size_t(FFocusedImage)))
      From = int(K);
  const int N = int(Order.size());
  int To = From;
  for (;;) {
    // A negative To enters at the first stop, or at the last when going back. Stepping back from
    // stop 0 gives -1, which the next line catches before it could be read as a fresh start.
    To = To < 0 ? (Next ? 0 : N - 1) : To + (Next ? 1 : -1);
    if (To < 0 || To >= N) break;
    if (Order[size_t(To)].Kind != THtmlPane::TTabStop::tsControl || TakesTab(Order[size_t(To)].Index)) break;
  }
  if (To < 0 || To >= N) {
    // Past the last stop the focus leaves the viewer for the next widget of the window;
    // when there is none, the walk wraps round.
    FFocusedLink = FFocusedImage = -1;
    viewport()->update();
    // The viewer's own descendants, its controls among them, are skipped: they are reached through
    // the tab order above, not through Qt's chain.
    for (QWidget* W = Next ? nextInFocusChain() : previousInFocusChain(); W && W != this;
         W = Next ? W->nextInFocusChain() : W->previousInFocusChain()) {
      if (isAncestorOf(W) || !W->isEnabled() || !W->isVisible() || !(W->focusPolicy() & Qt::TabFocus)) continue;
      W->setFocus(Next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
      return true;
    }
    // With neither a stop that had the focus nor another widget to go to, the base class decides.
    if (From < 0) return QAbstractScrollArea::focusNextPrevChild(Next);
    To = -1;
    for (;;) {
      To = To < 0 ? (Next ? 0 : N - 1) : To + (Next ? 1 : -1);
      if (To < 0 || To >= N) return true;
      if (Order[size_t(To)].Kind != THtmlPane::TTabStop::tsControl || TakesTab(Order[size_t(To)].Index)) break;
    }
  }
  const THtmlPane::TTabStop Stop = Order[size_t(To)];
  FFocusedLink = FFocusedImage = -1;
  if (Stop.Kind == THtmlPane::TTabStop::tsControl) {
    // The focus event passes through eventFilter to ControlFocused, which scrolls the control into
    // view.
    FControls[Stop.Index]->setFocus(Next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    viewport()->update();
    return true;
  }
  if (Stop.Kind == THtmlPane::TTabStop::tsImage) {
    // A picture of type image: the viewer keeps the focus and frames it; one out of view
    // is brought into the middle, as a control would be.
    const std::vector<THtmlPane::TImageInput> Images = FPane->ImageInputs(Width);
    if (Stop.Index >= Images.size()) return true;
    if (!hasFocus()) setFocus(Next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    FFocusedImage = int(Stop.Index);
    TakeFocusBoxes();
    const int32_t Top = ScrollPosition(), H = viewport()->height();
    const int32_t Y = Images[Stop.Index].Box.Top;
    if (Y < Top || Y - Top > H - 20) SetScrollPosition(Y - H / 2);
    viewport()->update();
    return true;
  }
  const std::vector<THtmlPane::TLinkInfo> Links = FPane->LinkStops(Width);
  if (Stop.Index >= Links.size()) return true;
  if (!hasFocus()) setFocus(Next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
  FFocusedLink = int(Stop.Index);
  FFocusBoxes = Links[Stop.Index].Boxes;
  const THtmlPane::TLinkInfo& L = Links[Stop.Index];
  // The Enter key follows FURL, so the focused link has to be stored there just as a hovered one
  // is.
  FURL = L.Url;
  FTarget = L.Target;
  const int32_t Top = ScrollPosition(), H = viewport()->height();
  if (L.StartY < Top)
    SetScrollPosition(L.StartY);
  else if (L.StartY - Top > H - 30)
    SetScrollPosition(L.StartY - H / 2);
  // After the scrolling, because TakeLink turns the link's start into a view coordinate with the
  // scroll position of that moment.
  TakeLink(L);
  viewport()->update();
  return true;
}

void THtmlViewerWidget::focusInEvent(QFocusEvent* Event) {
  QAbstractScrollArea::focusInEvent(Event);
  // The focus frame is painted just while the viewer has the focus, so gaining or losing it needs
  // a repaint.
  viewport()->update();
}

void THtmlViewerWidget::focusOutEvent(QFocusEvent* Event) {
  QAbstractScrollArea::focusOutEvent(Event);
  viewport()->update();
}

void THtmlViewerWidget::keyPressEvent(QKeyEvent* Event) {
  // Any key ends middle-button scrolling and does nothing else.
  if (FMiddleScrollOn) {
    EndMiddleScroll();
    return;
  }
  if (Event->matches(QKeySequence::Copy)) {
    CopyToClipboard();
    return;
  }
  if ((Event->key() == Qt::Key_Return || Event->key() == Qt::Key_Enter || Event->key() == Qt::Key_Space) &&
      FFocusedImage >= 0 && hasFocus()) {
    // The focused picture of type image submits its form, at the point the mouse was last
    // over it.
    const std::vector<THtmlPane::TImageInput> Images = FPane->ImageInputs(FormatWidth());
    if (size_t(FFocusedImage) < Images.size() && OnFormSubmit) {
      // A copy of the picture's hit, in which the point is replaced by the one last recorded over
      // such a picture.
      THtmlPane::TImageHit Hit = Images[size_t(FFocusedImage)].Hit;
      Hit.X = FImageTmp.x();
      Hit.Y = FImageTmp.y();
      TakeDisplayedLines();
      FPane->SubmitImageForm(Hit);
    }
    return;
  }
  if ((Event->key() == Qt::Key_Return || Event->key() == Qt::Key_Enter) && FFocusedLink >= 0 && !FURL.empty()) {
    // A copy, because FollowLink takes a reference and a handler it calls could lead to a change
    // of FURL.
    const std::string Url = FURL;
    FFocusedLink = -1;
    FollowLink(Url);
    return;
  }
  if (Event->matches(QKeySequence::SelectAll)) {
    SelectAll();
    return;
  }
  QAbstractScrollArea::keyPressEvent(Event);
}

// Replaces the document. A load that throws leaves an empty document, which is laid out like a
// loaded one, so the view and the controls never belong to the former file. The widgets come after
// Relayout, since their boxes need the new width.
bool THtmlViewerWidget::LoadFromFile(const std::string& FileName) {
  bool Ok = true;
  FPane->Clear();
  try {
    FPane->LoadFromFile(FileName);
  } catch (const std::exception&) {
    FPane->Clear();
    Ok = false;
  }
  FLaidOutWidth = -1;
  verticalScrollBar()->setValue(0);
  Relayout();
  BuildControls();
  viewport()->update();
  return Ok;
}

void THtmlViewerWidget::Clear() {
  FPane->Clear();
  FLaidOutWidth = -1;
  Relayout();
  BuildControls();
  viewport()->update();
}

// Brings the layout, the bars and the controls up to date, and returns at once when nothing they
// depend on has changed. That makes it cheap enough to be called at the start of methods that use
// document coordinates.
void THtmlViewerWidget::Relayout() {
  // The layout depends on the control's outer size and the scroll-bar options, not on the
  // viewport, which the bars shown narrow.
  const int32_t Fw = frameWidth();
  TScrollBarInput In;
  In.Width = width() - 2 * Fw;
  In.Height = height() - 2 * Fw;
  In.sbWidth = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
  In.ScrollBars = FScrollBars;
  In.ShowVScroll = FShowVScroll;
  In.BorderStyle = htNone;  // the frame is outside In's size
  // The parts take separate bits: the bar option 0 to 2, the bar's thickness from 4, the height
  // from 16 and the width from 40. The document is not in the key, so code that changes it sets
  // FLaidOutWidth to -1.
  const int64_t Key = (int64_t(In.Width) << 40) ^ (int64_t(In.Height) << 16) ^ (int64_t(In.sbWidth) << 4) ^
                      (int64_t(FScrollBars) << 1) ^ int64_t(FShowVScroll);
  if (FLaidOutWidth >= 0 && Key == FLayoutKey) return;
  FLayoutKey = Key;
  FControlBoxes.clear();
  // With the key already stored, 0 lets a nested call for the same size return instead of laying
  // out again.
  FLaidOutWidth = 0;
  FFormatWidth = -1;
  if (In.Width > 0) {
    const TLaidOut L = LayoutDocument(In, FPane->DocumentSourceLength(), [&](int32_t W) {
      // A control narrower than its scroll bar gives a width of 0 or less, which is not passed to
      // the pane.
      return W > 0 ? FPane->FullDisplaySize(W) : TSize{0, 0};
    });
    FFormatWidth = std::max(1, L.FormatWidth);
    FDocHeight = L.MaxVertical;
    FDocWidth = L.ScrollWidth;
  } else {
    FDocHeight = FDocWidth = 0;
  }
  // For a control without width this is -1, so the next call tries again.
  FLaidOutWidth = FFormatWidth;
  if (FFocusedLink >= 0 || FFocusedImage >= 0) TakeFocusBoxes();
  // Qualified because the member function of the same name would hide the free one.
  FBars = vellumo::html::ArrangeScrollBars(In, FDocHeight, FDocWidth);
  ArrangeScrollBars();
  PlaceControls();
}

void THtmlViewerWidget::ArrangeScrollBars() {
  // The bars as the rules decide; the paint area is what they leave.
  setVerticalScrollBarPolicy(FBars.VVisible ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
  setHorizontalScrollBarPolicy(FBars.HVisible ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
  verticalScrollBar()->setEnabled(FBars.VEnabled);
  const int32_t W = FBars.PaintPanel.Width(), H = FBars.PaintPanel.Height();
  verticalScrollBar()->setPageStep(std::max(1, H));
  // The range ends where the document's last line meets the bottom of the view: 1000 high in a
  // panel of 284 scrolls to 716. While the bar is disabled the range is empty, and
  // SetScrollPosition cannot move the view either.
  verticalScrollBar()->setRange(0, FBars.VEnabled ? std::max(0, FDocHeight - H) : 0);
  // A document wider than the view (a wide table, a long preformatted line) scrolls
  // sideways, up to MaxScrollWidth.
  horizontalScrollBar()->setSingleStep(20);
  horizontalScrollBar()->setPageStep(std::max(1, W));
  horizontalScrollBar()->setRange(0, FBars.HVisible ? std::max(0, FBars.ScrollWidth - W) : 0);
}

void THtmlViewerWidget::InsertImage(const std::string& Src, const std::string& Bytes) {
  bool Reformat = false;
  FPane->InsertImage(Src, Bytes, Reformat);
  if (!Reformat) return;
  // A picture changes the layout without changing the key, so the stored width is dropped by hand.
  // The form fields stay the same, and Relayout just moves their widgets.
  FLaidOutWidth = -1;
  Relayout();
  viewport()->update();
}

void THtmlViewerWidget::SetScrollBars(TScrollStyle Value) {
  if (Value == FScrollBars) return;
  FScrollBars = Value;
  // The option is part of the layout key, so this call does not return early.
  Relayout();
  viewport()->update();
}

void THtmlViewerWidget::SetShowVScroll(bool Value) {
  if (Value == FShowVScroll) return;
  FShowVScroll = Value;
  Relayout();
  viewport()->update();
}

int32_t THtmlViewerWidget::HorzPosition() const { return horizontalScrollBar()->value(); }

void THtmlViewerWidget::SetHorzPosition(int32_t X) {
  Relayout();
  horizontalScrollBar()->setValue(std::clamp(X, 0, horizontalScrollBar()->maximum()));
  PlaceControls();
  viewport()->update();
}

void THtmlViewerWidget::resizeEvent(QResizeEvent* Event) {
  QAbstractScrollArea::resizeEvent(Event);
  Relayout();  // only when the control's size changed (the bars narrow just the viewport)
}

void THtmlViewerWidget::scrollContentsBy(int, int) {
  // The controls are children of the viewport and do not move with the painted content by
  // themselves.
  PlaceControls();
  viewport()->update();
}

void THtmlViewerWidget::paintEvent(QPaintEvent* Event) {
  QPainter P(viewport());
  const int32_t W = viewport()->width(), H = std::min(viewport()->height(), 4000);
  // Painted first, so that the view is white rather than undefined when there is no bitmap to
  // draw.
  P.fillRect(viewport()->rect(), Qt::white);
  if (W <= 0 || H <= 0) return;
  Relayout();
  const int32_t FW = FormatWidth();
  // A repaint of part of the view (a picture's next frame) draws only that part.
  const QRect Part = Event ? Event->rect().intersected(QRect(0, 0, W, H)) : QRect(0, 0, W, H);
  const bool Whole = Part.contains(QRect(0, 0, W, H));
  const TRect Clip{Part.left(), Part.top(), Part.left() + Part.width(), Part.top() + Part.height()};
  // Has to outlive Image, which uses the bitmap's rows without copying them.
  std::unique_ptr<TBitmap> B;
  try {
    B = FPane->MakeBitmap(verticalScrollBar()->value(), FW, W, H, HorzPosition(), Whole ? nullptr : &Clip);
  } catch (const std::exception&) {
  }
  // Asked after the drawing, so that an animation the pane now counts as shown gets its timer.
  CheckGifTimer();
  if (!B) return;
  // 24-bit rows, blue-green-red, as a QImage in place.
  QImage Image(B->ScanLine(0), B->GetWidth(), B->GetHeight(),
               static_cast<qsizetype>(B->BytesPerScanLine()), QImage::Format_BGR888);
  P.drawImage(0, 0, Image);
  // The link or picture of type image that has the tab focus is framed by a dotted
  // rectangle (a link line by line).
  if ((FFocusedLink >= 0 || FFocusedImage >= 0) && hasFocus()) {
    P.setPen(QPen(Qt::black, 1, Qt::DotLine));
    P.setBrush(Qt::NoBrush);
    const int32_t Top = verticalScrollBar()->value();
    // The boxes are shifted from document to view coordinates. A one pixel pen covers one pixel
    // more than the size given, so a box 50 wide is drawn with 49 to stay within it.
    for (const TRect& R : FFocusBoxes)
      P.drawRect(R.Left - HorzPosition(), R.Top - Top, std::max(R.Width() - 1, 0),
                 std::max(R.Height() - 1, 0));
  }
}

}  // namespace vellumo::html
