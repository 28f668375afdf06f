/*
 * Lays widgets over the form fields of a PDF page in the viewer, so that text, choices, check
 * marks and radio buttons can be changed in place. A page-created notification makes one widget
 * per field, parented to the page control, and later zoom and scroll notifications reposition
 * them. User input goes first into the form field, then to a linked data field, while changes in
 * the data field travel the other way through DataChanged. The plug-in holds one current tab
 * number, which clicks set and the Tab key moves within a page. Widgets are held through guarded
 * pointers because a page control may destroy them first.
 */
#include "convert/viewer/widget/kvFormPlugin.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <algorithm>
#include <cmath>
#include <unordered_set>

#include "convert/core/framework/kvmPDFDocument.h"
#include "convert/viewer/widget/kvAnnotPlugin.h"
#include "convert/viewer/widget/kvPdfPluginFactory.h"
#include "pdf/page/forms/PDFormField.h"
#include "pdf/page/PDPage.h"
#include "pdf/page/forms/PDFormFieldKinds.h"
#include "pdf/page/graphics/PDObjectUtil.h"
#include "platform/rtl/CodePages.h"

namespace vellumo::kvconv {

namespace {

// The registry is handed the address of this object, so it needs static storage.
const TkvViewerPluginClass kFormPluginClass{{"TkvFormFillingViewerPlugin"},
                                            &CreatePdfViewerPlugin<TkvFormFillingViewerPlugin>};

// The fields' colours: a light blue laid over the page (multiplied, so the page's own
// drawing of the field shows through) and a lilac behind values and check marks.
const QColor kFieldColour(0xA6, 0xCA, 0xF0);
const QColor kValueColour(212, 198, 255);

// The symbol a check box or radio group shows when set.
TkvSelectionSymbol SymbolOf(TkvPDFormField* F) {
  if (auto* C = dynamic_cast<TkvPDFormCheckBox*>(F)) return C->GetSymbol();
  if (auto* R = dynamic_cast<TkvPDFormRadioButton*>(F)) return R->GetSymbol();
  // Reached for a field that is neither kind; SymbolText then keeps its initial character.
  return csCheck;
}

// The mark of a set check box (Radio false) or of a chosen radio button.
QString SymbolText(TkvPDFormField* F, bool Radio) {
  // Stands for csCheck as well, which has no case of its own and ends in the default branch. Every
  // code used here fits in 16 bits, so a single QChar holds it.
  char16_t C = 0x2714;  // check
  switch (SymbolOf(F)) {
    case csCircle:
      C = Radio ? 0x25C9 : 0x25CF;
      break;
    case csCross:
      C = 0x2716;
      break;
    case csDiamond:
      C = 0x25C6;
      break;
    case csSquare:
      C = 0x25A0;
      break;
    case csStar:
      C = Radio ? 0x272A : 0x2605;
      break;
    default:
      break;
  }
  return QString(QChar(C));
}

}  // namespace

// ---- base widget

TkvViewerFormWidget::TkvViewerFormWidget(TkvFormFillingViewerPlugin* Plugin, TkvViewerPage* Page,
                                         TkvPDFormField* Field)
    : QWidget(Page), FPlugin(Plugin), FPage(Page), FField(Field) {
  setToolTip(QString::fromStdString(Field->GetFieldName()));
}

// Works the bounds out afresh from the viewer's present state, so it has to run again after each
// zoom or scroll; nothing is cached between calls.
void TkvViewerFormWidget::UpdateWidget() {
  setGeometry(AnnotDisplayBounds(FPlugin->Viewer(), FPage, FField));
  update();
}

// Does nothing until the application has set the viewer's OnDocItemActivity handler.
void TkvViewerFormWidget::DoActivity(TkvDocItemActivity Activity) {
  TkvFixedLayoutDocumentViewer* V = FPlugin ? FPlugin->Viewer() : nullptr;
  if (!V || !V->OnDocItemActivity) return;
  V->OnDocItemActivity(this, TkvFormFieldActivityEventArgs(Activity, FField));
}

// Edit() has to agree before the field is written; without a link, a field or that agreement the
// text is dropped and only the form field holds it.
void TkvViewerFormWidget::WriteDataField(const std::string& Text) {
  if (FDataLink && FDataLink->Field() && FDataLink->Edit()) FDataLink->Field()->SetAsString(Text);
}

// Reads the value back from the form field, so callers must store the new value there first.
void TkvViewerFormWidget::DoValueChange() {
  WriteDataField(WideToUtf8(FField->GetValue()));
  DoActivity(ffaValueChange);
}

// Returns true when the key was used up, which lets event filters return the result directly.
// Backtab, and Tab with Shift, go backwards; plain Tab goes forwards.
bool TkvViewerFormWidget::TabKey(QKeyEvent* K) {
  if (K->key() != Qt::Key_Tab && K->key() != Qt::Key_Backtab) return false;
  FPlugin->FocusNext(FPage, !(K->key() == Qt::Key_Backtab || (K->modifiers() & Qt::ShiftModifier)));
  return true;
}

// QWidget ignores a key it does not handle, so keys other than Tab go on to the page control.
void TkvViewerFormWidget::keyPressEvent(QKeyEvent* K) {
  if (!TabKey(K)) QWidget::keyPressEvent(K);
}

// ---- text field

TkvEditFormWidget::TkvEditFormWidget(TkvFormFillingViewerPlugin* Plugin, TkvViewerPage* Page,
                                     TkvPDFormField* Field)
    : TkvViewerFormWidget(Plugin, Page, Field) {
  FValue = QString::fromStdU16String(Field->GetValue());
  if (auto* T = dynamic_cast<TkvPDFormTextField*>(Field)) {
    FIsCombed = T->GetIsComb();
    // Zero means no limit: InputExit cuts and paintEvent draws comb cells only for a length above
    // zero, so a negative length is folded into that case.
    FMaxLength = std::max(0, T->GetMaxLength());
  }
  setCursor(Qt::IBeamCursor);
}

// The input belongs to the page control; the widget removes it when it goes alone.
TkvEditFormWidget::~TkvEditFormWidget() {
  if (FInput) {
    // Deleting an input that has the focus can send it a FocusOut; without the filter that event
    // no longer reaches this half-destroyed widget.
    FInput->removeEventFilter(this);
    delete FInput.data();
  }
}

void TkvEditFormWidget::SetDataLink(TkvFieldDataLink* Value) {
  FDataLink = Value;
  if (!FDataLink) return;
  // The guarded pointer turns a data change that arrives after the widget is gone into a no-op.
  FDataLink->OnDataChange = [W = QPointer<TkvEditFormWidget>(this)] {
    if (W) W->DataChanged();
  };
  // Run once at linking, so an existing data field's text replaces the form field's value from the
  // start.
  DataChanged();
}

// The data field's text is the widget's value and, when it differs, the form field's, so
// that what is shown is also what is saved.
void TkvEditFormWidget::DataChanged() {
  if (!FDataLink || !FDataLink->Field()) return;
  FValue = QString::fromStdString(FDataLink->Field()->AsString());
  if (FValue.toStdU16String() != FField->GetValue()) FField->SetValue(FValue.toStdU16String());
  update();
}

// Writes FValue rather than the form field's value, so FValue must be current before the call.
void TkvEditFormWidget::DoValueChange() {
  WriteDataField(FValue.toStdString());
  DoActivity(ffaValueChange);
}

// The tab number is set first, so that a following Tab key continues from the clicked field.
void TkvEditFormWidget::mousePressEvent(QMouseEvent*) {
  FPlugin->SetCurrentTabIndex(FTabIndex);
  ActivateInput();
}

// The widget itself only paints the value; typing happens in a plain text editor laid over it. The
// editor is made at the first activation and afterwards only hidden and shown.
void TkvEditFormWidget::ActivateInput() {
  if (!FInput) {
    FInput = new QPlainTextEdit(FPage);
    FInput->hide();
    FInput->setTabChangesFocus(false);
    // A read-only field still opens its editor, where the text can be selected but not changed.
    FInput->setReadOnly(FField->GetIsReadOnly());
    QFont F = FInput->font();
    F.setBold(true);
    FInput->setFont(F);
    FInput->setFrameShape(QFrame::NoFrame);
    FInput->installEventFilter(this);
  }
  FInput->setGeometry(geometry());
  // Filled again at every activation, since DataChanged may have replaced FValue while the editor
  // was hidden.
  FInput->setPlainText(FValue);
  FInput->show();
  FInput->raise();
  FInput->setFocus(Qt::OtherFocusReason);
}

// The editor is a child of the page control, not of this widget, and so has to be moved
// separately.
void TkvEditFormWidget::UpdateWidget() {
  TkvViewerFormWidget::UpdateWidget();
  if (FInput) FInput->setGeometry(geometry());
}

bool TkvEditFormWidget::eventFilter(QObject* O, QEvent* E) {
  if (O != FInput) return false;
  // The filter sees Tab before the editor does; returning true keeps a tab character out of the
  // text.
  if (E->type() == QEvent::KeyPress) return TabKey(static_cast<QKeyEvent*>(E));
  if (E->type() == QEvent::FocusOut) InputExit();
  return false;
}

// Stores the typed text and closes the editor. It is reached both from FocusOut and from
// CommitInput, and the visibility test makes the second call harmless: once the editor is hidden
// there is nothing left to store.
void TkvEditFormWidget::InputExit() {
  if (!FInput || !FInput->isVisible()) return;
  QString Text = FInput->toPlainText();
  // The field's maximum length holds for what is typed as for what is stored.
  if (FMaxLength > 0 && Text.size() > FMaxLength) Text.truncate(FMaxLength);
  // Leaving the editor without a change writes nothing and raises no activity.
  if (Text.toStdU16String() != FField->GetValue()) {
    FField->SetValue(Text.toStdU16String());
    // Must precede DoValueChange, which sends FValue to the data field.
    FValue = Text;
    ++FValueChanges;
    DoValueChange();
  }
  FInput->hide();
  update();
}

// Lets FocusNext store the text before the focus has moved.
void TkvEditFormWidget::CommitInput() { InputExit(); }

void TkvEditFormWidget::paintEvent(QPaintEvent*) {
  QPainter P(this);
  // Multiplying keeps what the page has drawn beneath: white becomes the field colour and black
  // stays black.
  P.setCompositionMode(QPainter::CompositionMode_Multiply);
  P.fillRect(rect(), kFieldColour);
  P.setCompositionMode(QPainter::CompositionMode_SourceOver);
  if (FValue.isEmpty()) return;
  QFont F = font();
  F.setBold(true);
  P.setFont(F);
  P.setPen(Qt::black);
  const QRect Area(1, 1, width() - 1, height() - 1);
  if (FIsCombed && FMaxLength > 0) {
    // Each character centred in its own cell.
    const int32_t Cell = int32_t(std::lround(double(width()) / FMaxLength));
    // With a width of 200 and a maximum length of 8 a cell is 25 pixels wide, so the third
    // character is centred between 50 and 75. Characters past the maximum length are not drawn.
    for (int32_t I = 0; I < FValue.size() && I < FMaxLength; ++I)
      P.drawText(QRect(Cell * I, 1, Cell, height() - 1), Qt::AlignCenter | Qt::TextSingleLine,
                 FValue.mid(I, 1));
    return;
  }
  const TkvFieldJustification J = FField->GetJustification();
  // Word wrapping belongs to the last branch alone; centred and right-justified text breaks only
  // at its own line ends.
  const int Align = J == fjCentered         ? Qt::AlignHCenter
                    : J == fjRightJustified ? Qt::AlignRight
                                            : Qt::AlignLeft | Qt::TextWordWrap;
  P.drawText(Area, Align | Qt::AlignTop, FValue);
}

// ---- check box

TkvCheckBoxFormWidget::TkvCheckBoxFormWidget(TkvFormFillingViewerPlugin* Plugin,
                                             TkvViewerPage* Page, TkvPDFormField* Field)
    : TkvViewerFormWidget(Plugin, Page, Field) {
  if (auto* C = dynamic_cast<TkvPDFormCheckBox*>(Field)) FChecked = C->GetIsChecked();
  setCursor(Qt::ArrowCursor);
  setFocusPolicy(Qt::ClickFocus);
}

void TkvCheckBoxFormWidget::DoOnMouseEnter() {
  FPenWidth = 2;
  update();
  DoActivity(ffaMouseEnter);
}

// A focused box keeps its thick border when the mouse leaves; focusOutEvent thins it later.
void TkvCheckBoxFormWidget::DoOnMouseLeave() {
  if (!hasFocus()) FPenWidth = 1;
  update();
  DoActivity(ffaMouseExit);
}

void TkvCheckBoxFormWidget::SetDataLink(TkvFieldDataLink* Value) {
  FDataLink = Value;
  if (!FDataLink) return;
  FDataLink->OnDataChange = [W = QPointer<TkvCheckBoxFormWidget>(this)] {
    if (W) W->DataChanged();
  };
  DataChanged();
}

// Checked when the data field holds what "True" maps to, or without a mapping, any case of
// "true"; the form field follows.
void TkvCheckBoxFormWidget::DataChanged() {
  if (!FDataLink || !FDataLink->Field()) return;
  const std::string& V = FDataLink->Field()->AsString();
  // With "True" mapped to "Y" only exactly "Y" checks the box, and "y" does not. Without a mapping
  // "TRUE" and "true" both do.
  const auto True = FDataLink->ValueMappings.find("True");
  if (True != FDataLink->ValueMappings.end()) {
    FChecked = V == True->second;
  } else {
    const QString L = QString::fromStdString(V).toLower();
    FChecked = L == "true";
  }
  if (auto* C = dynamic_cast<TkvPDFormCheckBox*>(FField)) C->SetIsChecked(FChecked);
  update();
}

// The reverse of DataChanged: with "True" mapped to "Y" a checked box writes "Y", and a state
// without a mapping writes the word "True" or "False" itself.
void TkvCheckBoxFormWidget::DoValueChange() {
  if (!FDataLink || !FDataLink->Field()) return;
  const std::string Key = FChecked ? "True" : "False";
  const auto M = FDataLink->ValueMappings.find(Key);
  WriteDataField(M != FDataLink->ValueMappings.end() ? M->second : Key);
}

void TkvCheckBoxFormWidget::FocusWidget() {
  FPenWidth = 2;
  setFocus(Qt::OtherFocusReason);
  update();
}

void TkvCheckBoxFormWidget::focusOutEvent(QFocusEvent*) {
  FPenWidth = 1;
  update();
}

// Shared by the mouse and the space bar, so the read-only test here covers both.
void TkvCheckBoxFormWidget::Toggle() {
  if (FField->GetIsReadOnly()) return;
  FChecked = !FChecked;
  if (auto* C = dynamic_cast<TkvPDFormCheckBox*>(FField)) C->SetIsChecked(FChecked);
  DoValueChange();
  update();
}

void TkvCheckBoxFormWidget::mousePressEvent(QMouseEvent* E) {
  if (E->button() != Qt::LeftButton) return;
  FPlugin->SetCurrentTabIndex(FTabIndex);
  Toggle();
}

void TkvCheckBoxFormWidget::keyPressEvent(QKeyEvent* K) {
  if (TabKey(K)) return;
  if (K->key() == Qt::Key_Space)
    Toggle();
  else
    QWidget::keyPressEvent(K);
}

void TkvCheckBoxFormWidget::paintEvent(QPaintEvent*) {
  QPainter P(this);
  P.setCompositionMode(QPainter::CompositionMode_Multiply);
  P.fillRect(rect(), kValueColour);
  P.setCompositionMode(QPainter::CompositionMode_SourceOver);
  P.setPen(QPen(Qt::black, FPenWidth));
  P.setBrush(Qt::NoBrush);
  // drawRect's outline reaches one pixel past the rectangle's width and height, hence the
  // subtraction.
  P.drawRect(rect().adjusted(0, 0, -1, -1));
  if (!FChecked) return;
  QFont F = font();
  F.setBold(true);
  // The mark takes seven tenths of the width: 14 pixels in a box 20 wide. Qt rejects a pixel size
  // of zero, so a very narrow box still asks for 1.
  F.setPixelSize(std::max(1, int(std::lround(width() * 0.7))));
  P.setFont(F);
  P.setPen(isEnabled() ? Qt::black : Qt::gray);
  P.drawText(rect(), Qt::AlignCenter, SymbolText(FField, false));
}

// ---- push button

TkvPushButtonFormWidget::TkvPushButtonFormWidget(TkvFormFillingViewerPlugin* Plugin,
                                                 TkvViewerPage* Page, TkvPDFormField* Field)
    : TkvViewerFormWidget(Plugin, Page, Field) {
  if (auto* B = dynamic_cast<TkvPDFormPushButton*>(Field))
    FCaption = QString::fromStdString(B->GetNormalCaption());
  setCursor(Qt::PointingHandCursor);
  setFocusPolicy(Qt::ClickFocus);
}

void TkvPushButtonFormWidget::DoOnMouseEnter() {
  FPenWidth = 4;
  update();
  DoActivity(ffaMouseEnter);
}

void TkvPushButtonFormWidget::DoOnMouseLeave() {
  FPenWidth = 3;
  update();
  DoActivity(ffaMouseExit);
}

void TkvPushButtonFormWidget::paintEvent(QPaintEvent*) {
  QPainter P(this);
  P.setCompositionMode(QPainter::CompositionMode_Multiply);
  P.fillRect(rect(), kFieldColour);
  P.setCompositionMode(QPainter::CompositionMode_SourceOver);
  // The pen lies inside the widget.
  const int32_t Half = FPenWidth / 2;
  P.setPen(QPen(Qt::black, FPenWidth, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
  P.setBrush(Qt::NoBrush);
  // An odd pen needs one pixel more at the right and bottom. In a width of 100, a pen of 3 runs
  // along x = 1 and x = 98 and covers 0 to 2 and 97 to 99; a pen of 4 runs along 2 and 98 and
  // covers 0 to 3 and 96 to 99.
  P.drawRect(rect().adjusted(Half, Half, -Half - (FPenWidth & 1), -Half - (FPenWidth & 1)));
  P.drawText(rect(), Qt::AlignCenter | Qt::TextSingleLine, FCaption);
}

// ---- radio group

TkvRadioItemFormWidget::TkvRadioItemFormWidget(TkvRadioGroupFormWidget* Group,
                                               TkvPDFormField* Item, int32_t Index)
    : TkvViewerFormWidget(Group->Plugin(), Group->Page(), Item), FGroup(Group), FIndex(Index) {
  auto* R = dynamic_cast<TkvPDFormRadioButton*>(Group->Field());
  // Index is the button's place in the whole group, not among the buttons on this page, so it
  // compares directly with the group's selected index.
  FChecked = R && R->GetSelectedItemIndex() == Index;
  // Replaces the tip set by the base constructor, which took the name from the single button.
  setToolTip(QString::fromStdString(Group->Field()->GetFieldName()));
  setCursor(Qt::ArrowCursor);
  setFocusPolicy(Qt::ClickFocus);
}

void TkvRadioItemFormWidget::SetChecked(bool Value) {
  if (Value == FChecked) return;
  FChecked = Value;
  update();
}

// Chooses this button, or clears the group when the button was already chosen. On stays empty in
// the clearing case, and that empty text is the value stored.
void TkvRadioItemFormWidget::Click() {
  auto* R = dynamic_cast<TkvPDFormRadioButton*>(FGroup->Field());
  if (!R || R->GetIsReadOnly()) return;
  std::u16string On;
  if (FChecked) {
    // Switching every button off is allowed only when the group does not ask for a choice.
    if (R->GetAtleastOneSelectedItem()) return;
    FChecked = false;
  } else {
    R->GetOption(FIndex, On);
    if (On.empty()) return;  // a button without an on state cannot be chosen
    FChecked = true;
  }
  R->SetValue(On);
  // The group reads the selection back from the field and sets all its buttons here, so the one
  // chosen before is cleared and FChecked ends up matching what the field accepted.
  FGroup->SetFormValue();
  update();
}

void TkvRadioItemFormWidget::mousePressEvent(QMouseEvent* E) {
  if (E->button() != Qt::LeftButton) return;
  // The group has the tab number; its buttons are not numbered separately.
  FPlugin->SetCurrentTabIndex(FGroup->TabIndex());
  setFocus(Qt::MouseFocusReason);
  Click();
}

void TkvRadioItemFormWidget::keyPressEvent(QKeyEvent* K) {
  if (TabKey(K)) return;
  if (K->key() == Qt::Key_Space)
    Click();
  else
    QWidget::keyPressEvent(K);
}

void TkvRadioItemFormWidget::paintEvent(QPaintEvent*) {
  QPainter P(this);
  P.setRenderHint(QPainter::Antialiasing);
  const bool Circle = SymbolOf(FGroup->Field()) == csCircle;
  P.setCompositionMode(QPainter::CompositionMode_Multiply);
  P.setPen(QPen(Qt::black, hasFocus() ? 2 : 1));
  P.setBrush(kFieldColour);
  const QRect Box = rect().adjusted(0, 0, -1, -1);
  if (Circle)
    P.drawEllipse(Box);
  else
    P.drawRect(Box);
  P.setCompositionMode(QPainter::CompositionMode_SourceOver);
  // An unset button of a circle group still shows an open ring, while other symbols leave the box
  // empty.
  if (!FChecked && !Circle) return;
  QFont F = font();
  F.setBold(true);
  // Taken from the shorter side, so the symbol fits a button that is not square: 30 by 20 gives 14
  // pixels.
  F.setPixelSize(std::max(1, int(std::lround(std::min(width(), height()) * 0.7))));
  P.setFont(F);
  P.setPen(isEnabled() ? Qt::black : Qt::gray);
  P.drawText(rect(), Qt::AlignCenter,
             FChecked ? SymbolText(FGroup->Field(), true) : QString(QChar(0x25CB)));
}

TkvRadioGroupFormWidget::TkvRadioGroupFormWidget(TkvFormFillingViewerPlugin* Plugin,
                                                 TkvViewerPage* Page, TkvPDFormField* Field,
                                                 const std::vector<int32_t>& Items)
    : TkvViewerFormWidget(Plugin, Page, Field) {
  auto* R = dynamic_cast<TkvPDFormRadioButton*>(Field);
  // An item the field cannot supply is passed over. The buttons get the page control as parent, so
  // they stay visible when UpdateWidget hides the group.
  for (int32_t I : Items)
    if (TkvPDRadioItem* Kid = R ? R->GetRadioItem(I) : nullptr) {
      auto* W = new TkvRadioItemFormWidget(this, Kid, I);
      W->setEnabled(!Field->GetIsReadOnly());
      W->show();
      FItems.emplace_back(W);
    }
}

// The buttons are the page control's children; the group removes them when it goes alone.
TkvRadioGroupFormWidget::~TkvRadioGroupFormWidget() {
  // Entries whose button the page control has already destroyed are null, and deleting null does
  // nothing.
  for (auto& W : FItems) delete W.data();
}

// Leaves out buttons that no longer exist, so callers need no test for null.
std::vector<TkvRadioItemFormWidget*> TkvRadioGroupFormWidget::Items() const {
  std::vector<TkvRadioItemFormWidget*> R;
  for (const auto& W : FItems)
    if (W) R.push_back(W);
  return R;
}

void TkvRadioGroupFormWidget::FocusWidget() {
  // The checked button takes the focus, else the first.
  TkvRadioItemFormWidget* To = nullptr;
  for (TkvRadioItemFormWidget* W : Items())
    if (!To || W->Checked()) {
      To = W;
      if (W->Checked()) break;
    }
  if (To) To->FocusWidget();
}

void TkvRadioGroupFormWidget::UpdateWidget() {
  TkvViewerFormWidget::UpdateWidget();
  // The group paints nothing itself; left visible, it could cover the buttons and take their
  // clicks.
  hide();
  for (TkvRadioItemFormWidget* W : Items()) W->UpdateWidget();
}

void TkvRadioGroupFormWidget::SetFormValue() {
  auto* R = dynamic_cast<TkvPDFormRadioButton*>(FField);
  // When the selected button is on another page, or none is selected, no index matches and every
  // button here is cleared.
  const int32_t Selected = R ? R->GetSelectedItemIndex() : -1;
  for (TkvRadioItemFormWidget* W : Items()) W->SetChecked(W->Index() == Selected);
  DoValueChange();
}

// ---- list and combo boxes

TkvChoiceFormWidget::TkvChoiceFormWidget(TkvFormFillingViewerPlugin* Plugin, TkvViewerPage* Page,
                                         TkvPDFormField* Field, bool Combo)
    : TkvViewerFormWidget(Plugin, Page, Field) {
  auto* Choice = dynamic_cast<TkvPDFormChoiceBox*>(Field);
  QStringList Items;
  if (Choice)
    for (int32_t I = 0; I < Choice->OptionCount(); ++I) {
      std::u16string T;
      Choice->GetOption(I, T);
      Items << QString::fromStdU16String(T);
    }
  const QString Value = QString::fromStdU16String(Field->GetValue());
  // Looks for an option whose text equals the whole value; -1 when there is none.
  const int32_t At = int32_t(Items.indexOf(Value));
  QPalette Pal;
  Pal.setColor(QPalette::Base, kFieldColour);
  if (Combo) {
    FCombo = new QComboBox(Page);
    FCombo->addItems(Items);
    // A value that is not among the options leaves the combo box on its first entry. The signal is
    // connected only afterwards, so filling the box does not call SetFormValue.
    FCombo->setCurrentIndex(At >= 0 ? At : 0);
    FCombo->setPalette(Pal);
    QObject::connect(FCombo, &QComboBox::currentIndexChanged, this, [this] { SetFormValue(); });
  } else {
    FList = new QListWidget(Page);
    FList->addItems(Items);
    FList->setPalette(Pal);
    if (Choice && Choice->GetIsMultiSelect()) {
      // Several values are read as lines; each option among them is selected.
      FList->setSelectionMode(QAbstractItemView::MultiSelection);
      const QStringList Chosen = Value.split(QRegularExpression("\\r\\n|\\r|\\n"));
      for (int32_t I = 0; I < FList->count(); ++I)
        FList->item(I)->setSelected(Chosen.contains(FList->item(I)->text()));
      QObject::connect(FList, &QListWidget::itemSelectionChanged, this, [this] { SetFormValue(); });
    } else {
      // Without a matching option no row is set, and SetFormValue returns without storing while
      // there is no current item.
      if (At >= 0) FList->setCurrentRow(At);
      QObject::connect(FList, &QListWidget::currentRowChanged, this, [this] { SetFormValue(); });
    }
  }
  Input()->setEnabled(!Field->GetIsReadOnly());
  FInputObject = Input();
  FInputObject->installEventFilter(this);
  // SetFormValue does nothing while this flag is set; from here on, changes come from use.
  FFilling = false;
}

// The input belongs to the page control (which destroys it first when it goes); the
// widget removes it when it goes alone.
TkvChoiceFormWidget::~TkvChoiceFormWidget() {
  if (QWidget* I = Input()) {
    // Its last events (the focus leaving while it dies) are no choice.
    I->removeEventFilter(this);
    QObject::disconnect(I, nullptr, this, nullptr);
    delete I;
  }
}

QWidget* TkvChoiceFormWidget::Input() const {
  return FCombo ? static_cast<QWidget*>(FCombo) : static_cast<QWidget*>(FList);
}

void TkvChoiceFormWidget::UpdateWidget() {
  TkvViewerFormWidget::UpdateWidget();
  if (QWidget* I = Input()) {
    // The input is a child of the page control beside this widget, so it is placed separately and
    // raised above it.
    I->setGeometry(geometry());
    I->show();
    I->raise();
  }
}

void TkvChoiceFormWidget::FocusWidget() {
  if (QWidget* I = Input()) I->setFocus(Qt::OtherFocusReason);
}

// Called by the input's change signal and again when the focus leaves, so the same choice can
// arrive twice; the comparison with the field's value lets only a real change through.
void TkvChoiceFormWidget::SetFormValue() {
  if (FFilling) return;
  QString Text;
  if (FCombo) {
    Text = FCombo->currentText();
  } else if (FList && FList->selectionMode() == QAbstractItemView::MultiSelection) {
    // The chosen options in list order: one is the value itself, several are each ended
    // by a line break, as the field reads them back; none is no value.
    QStringList Chosen;
    for (int32_t I = 0; I < FList->count(); ++I)
      if (FList->item(I)->isSelected()) Chosen << FList->item(I)->text();
    // Choosing A and C gives "A\rC\r", A alone gives "A", and no choice gives an empty text, which
    // is stored and clears the field.
    for (const QString& T : Chosen) Text += Chosen.size() > 1 ? T + '\r' : T;
  } else if (FList && FList->currentItem()) {
    Text = FList->currentItem()->text();
  } else {
    return;
  }
  if (Text.toStdU16String() == FField->GetValue()) return;
  FField->SetValue(Text.toStdU16String());
  DoValueChange();
}

// Tab is consumed here, before the list or combo box can act on it; every other event is only
// observed and goes on to the input.
bool TkvChoiceFormWidget::eventFilter(QObject* O, QEvent* E) {
  if (O != FInputObject) return false;
  if (E->type() == QEvent::KeyPress) return TabKey(static_cast<QKeyEvent*>(E));
  if (E->type() == QEvent::MouseButtonPress || E->type() == QEvent::FocusIn)
    FPlugin->SetCurrentTabIndex(FTabIndex);
  else if (E->type() == QEvent::FocusOut)
    SetFormValue();
  return false;
}

// ---- plug-in

TkvFormFillingViewerPlugin::TkvFormFillingViewerPlugin(TkvBaseDocument* ADocument,
                                                       TkvFixedLayoutDocumentViewer* AViewer)
    : TkvmViewerPlugin(ADocument, AViewer) {}

TkvFormFillingViewerPlugin::~TkvFormFillingViewerPlugin() {
  // Each widget takes its own editor, list or buttons along in its destructor.
  for (auto& W : FControls) delete W.data();
}

bool TkvFormFillingViewerPlugin::FormFillingAllowed() const {
  return FViewer && FViewer->Preferences().AllowedOperations.Contains(voFormFilling);
}

// The permission is read at each notification, so a page announced while form filling is switched
// off gets no widgets from that notification.
void TkvFormFillingViewerPlugin::Notify(TkvViewerNotification Code, QWidget* Page, int64_t) {
  if (!FormFillingAllowed()) return;
  switch (Code) {
    case vnPageCreated:
      // The page arrives as null when its control was destroyed while the notification was queued;
      // the cast then fails and nothing is made.
      if (auto* P = dynamic_cast<TkvViewerPage*>(Page)) CreateWidgets(P);
      break;
    case vnZoomChanged:
    case vnVerticalScroll:
      for (auto& W : FControls)
        if (W) W->UpdateWidget();
      break;
    case vnTabReleased:
      // Focus goes to the first widget still alive in creation order, and the tab number restarts
      // at 1 so that the next Tab moves to the second.
      for (auto& W : FControls)
        if (W) {
          FCurrentTabIndex = 1;
          W->FocusWidget();
          break;
        }
      break;
    default:
      break;
  }
}

// Makes the widgets for one page control, once: a repeated notification for the same control finds
// them in FControls and returns.
void TkvFormFillingViewerPlugin::CreateWidgets(TkvViewerPage* Page) {
  TkvmPDFPage* P = DocumentPage(FDocument, Page);
  if (!P) return;
  // Forget the widgets of destroyed page controls.
  FControls.erase(std::remove_if(FControls.begin(), FControls.end(),
                                 [](const QPointer<TkvViewerFormWidget>& W) { return !W; }),
                  FControls.end());
  for (const auto& W : FControls)
    if (W->Page() == Page) return;  // this page control has its widgets
  // The page's own list of annotation dictionaries names the radio buttons it shows.
  TkvPDPage* Parsed = P->ParsedPage();
  // Null when the page has no annotation list; radio groups then find no button here and are
  // skipped.
  const TkvPDArray* Annots =
      kvAsArray(Parsed && Parsed->GetDict() ? Parsed->GetDict()->LookUp("Annots") : nullptr);
  // Holds the groups already handled, because a group can turn up once for each of its buttons.
  std::unordered_set<TkvPDFormRadioButton*> Groups;
  int32_t Tab = 1;
  for (TkvPDFormField* F : P->GetAllFormFields()) {
    TkvViewerFormWidget* W = nullptr;
    // A radio group is listed through its group or through one of its buttons; it gets one
    // widget, with a button widget for each of its buttons on this page.
    auto* Group = dynamic_cast<TkvPDFormRadioButton*>(F);
    if (auto* Button = dynamic_cast<TkvPDRadioItem*>(F); Button && !Group)
      Group = dynamic_cast<TkvPDFormRadioButton*>(Button->GetParentElement());
    if (Group || F->GetFormFieldType() == ftRadio) {
      if (!Group || !Groups.insert(Group).second) continue;
      std::vector<int32_t> Here;
      // Collects the group-wide indexes of the buttons on this page by looking for each button's
      // own dictionary in the list. If a group's buttons 0 and 2 are listed here, Here becomes {0,
      // 2}.
      for (int32_t I = 0; I < Group->GetItemCount() && Annots; ++I) {
        TkvPDRadioItem* Item = Group->GetRadioItem(I);
        for (int32_t J = 0; Item && J < Annots->GetLength(); ++J)
          if (kvAsDict(Annots->Get(J)) == Item->GetDict()) {
            Here.push_back(I);
            break;
          }
      }
      if (Here.empty()) continue;
      // From here on the field is the group, so the data link is looked up under the group's name
      // even when a button was listed.
      F = Group;
      W = new TkvRadioGroupFormWidget(this, Page, F, Here);
    } else {
      switch (F->GetFormFieldType()) {
        case ftText:
          W = new TkvEditFormWidget(this, Page, F);
          break;
        case ftCheckBox:
          W = new TkvCheckBoxFormWidget(this, Page, F);
          break;
        case ftButton:
          W = new TkvPushButtonFormWidget(this, Page, F);
          break;
        case ftListBox:
        case ftComboBox:
          W = new TkvChoiceFormWidget(this, Page, F, F->GetFormFieldType() == ftComboBox);
          break;
        default:
          break;  // signatures get no widget
      }
    }
    if (!W) continue;
    // Looked up for every widget, but connected below only when it has a data field; otherwise the
    // form field's own value stays.
    TkvFieldDataLink* Link = FViewer->FieldMapping(F->GetFieldName());
    W->UpdateWidget();
    // Counts only widgets that were made, so the numbers run from 1 without gaps, as FocusNext
    // expects.
    W->SetTabIndex(Tab++);
    // UpdateWidget has just hidden a radio group on purpose, and showing it would undo that.
    if (!dynamic_cast<TkvRadioGroupFormWidget*>(W)) W->show();
    if (Link && Link->Field()) W->SetDataLink(Link);
    FControls.emplace_back(W);
  }
}

void TkvFormFillingViewerPlugin::FocusNext(TkvViewerPage* Page, bool Next) {
  // Tab numbers count per page control, so the cycle stays within this page's widgets.
  std::vector<TkvViewerFormWidget*> Own;
  for (const auto& W : FControls)
    if (W && W->Page() == Page) Own.push_back(W);
  const int32_t Count = int32_t(Own.size());
  if (Count == 0) return;
  // A text input being left stores its text before the next widget takes the focus.
  for (TkvViewerFormWidget* W : Own)
    if (auto* E = dynamic_cast<TkvEditFormWidget*>(W)) E->CommitInput();
  // The number wraps at both ends: with three widgets, going on from 3 gives 4 and becomes 1, and
  // going back from 1 gives 0 and becomes 3.
  FCurrentTabIndex += Next ? 1 : -1;
  if (FCurrentTabIndex > Count) FCurrentTabIndex = 1;
  if (FCurrentTabIndex <= 0) FCurrentTabIndex = Count;
  for (TkvViewerFormWidget* W : Own)
    if (W->TabIndex() == FCurrentTabIndex) W->FocusWidget();
}

// Ties the plug-in to the PDF document class, the only one registered here.
void RegisterFormPlugin(TkvStaveloFramework& R) {
  R.RegisterViewerPlugin(&TkvmPDFDocument::ClassInfo, &kFormPluginClass);
}

}  // namespace vellumo::kvconv
