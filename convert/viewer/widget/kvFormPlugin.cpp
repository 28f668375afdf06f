#include "convert/viewer/widget/kvFormPlugin.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <algorithm>
#include <cmath>

#include "convert/core/framework/kvmPDFDocument.h"
#include "convert/viewer/widget/kvAnnotPlugin.h"
#include "pdf/page/forms/PDFormField.h"
#include "pdf/page/forms/PDFormFieldKinds.h"

namespace vellumo::kvconv {

namespace {

TkvmViewerPlugin* CreateFormPlugin(TkvBaseDocument* Document,
                                   TkvFixedLayoutDocumentViewer* Viewer) {
  return dynamic_cast<TkvmPDFDocument*>(Document) ? new TkvFormFillingViewerPlugin(Document, Viewer)
                                                  : nullptr;
}

const TkvViewerPluginClass kFormPluginClass{{"TkvFormFillingViewerPlugin"}, &CreateFormPlugin};

// The fields' colours: a light blue laid over the page (multiplied, so the page's own
// drawing of the field shows through) and a lilac behind values and check marks.
const QColor kFieldColour(0xA6, 0xCA, 0xF0);
const QColor kValueColour(212, 198, 255);

}  // namespace

// ---- base widget

TkvViewerFormWidget::TkvViewerFormWidget(TkvFormFillingViewerPlugin* Plugin, TkvViewerPage* Page,
                                         TkvPDFormField* Field)
    : QWidget(Page), FPlugin(Plugin), FPage(Page), FField(Field) {
  setToolTip(QString::fromStdString(Field->GetFieldName()));
}

void TkvViewerFormWidget::UpdateWidget() {
  setGeometry(AnnotDisplayBounds(FPlugin->Viewer(), FPage, FField));
  update();
}

// ---- text field

TkvEditFormWidget::TkvEditFormWidget(TkvFormFillingViewerPlugin* Plugin, TkvViewerPage* Page,
                                     TkvPDFormField* Field)
    : TkvViewerFormWidget(Plugin, Page, Field) {
  FValue = QString::fromStdU16String(Field->GetValue());
  if (auto* T = dynamic_cast<TkvPDFormTextField*>(Field)) {
    FIsCombed = T->GetIsComb();
    FMaxLength = std::max(0, T->GetMaxLength());
  }
  setCursor(Qt::IBeamCursor);
}

void TkvEditFormWidget::mousePressEvent(QMouseEvent*) {
  FPlugin->SetCurrentTabIndex(FTabIndex);
  ActivateInput();
}

void TkvEditFormWidget::ActivateInput() {
  if (!FInput) {
    FInput = new QPlainTextEdit(FPage);
    FInput->hide();
    FInput->setTabChangesFocus(false);
    FInput->setReadOnly(FField->GetIsReadOnly());
    QFont F = FInput->font();
    F.setBold(true);
    FInput->setFont(F);
    FInput->setFrameShape(QFrame::NoFrame);
    FInput->installEventFilter(this);
  }
  FInput->setGeometry(geometry());
  FInput->setPlainText(FValue);
  FInput->show();
  FInput->raise();
  FInput->setFocus(Qt::OtherFocusReason);
}

void TkvEditFormWidget::UpdateWidget() {
  TkvViewerFormWidget::UpdateWidget();
  if (FInput) FInput->setGeometry(geometry());
}

bool TkvEditFormWidget::eventFilter(QObject* O, QEvent* E) {
  if (O != FInput) return false;
  if (E->type() == QEvent::KeyPress) {
    auto* K = static_cast<QKeyEvent*>(E);
    if (K->key() == Qt::Key_Tab || K->key() == Qt::Key_Backtab) {
      const bool Back = K->key() == Qt::Key_Backtab || (K->modifiers() & Qt::ShiftModifier);
      FPlugin->FocusNext(FPage, !Back);
      return true;
    }
  } else if (E->type() == QEvent::FocusOut) {
    InputExit();
  }
  return false;
}

void TkvEditFormWidget::InputExit() {
  if (!FInput || !FInput->isVisible()) return;
  QString Text = FInput->toPlainText();
  // The field's maximum length holds for what is typed as for what is stored.
  if (FMaxLength > 0 && Text.size() > FMaxLength) Text.truncate(FMaxLength);
  if (Text.toStdU16String() != FField->GetValue()) {
    FField->SetValue(Text.toStdU16String());
    FValue = Text;
    ++FValueChanges;
  }
  FInput->hide();
  update();
}

void TkvEditFormWidget::CommitInput() { InputExit(); }

void TkvEditFormWidget::paintEvent(QPaintEvent*) {
  QPainter P(this);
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
    for (int32_t I = 0; I < FValue.size() && I < FMaxLength; ++I)
      P.drawText(QRect(Cell * I, 1, Cell, height() - 1), Qt::AlignCenter | Qt::TextSingleLine,
                 FValue.mid(I, 1));
    return;
  }
  const TkvFieldJustification J = FField->GetJustification();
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

void TkvCheckBoxFormWidget::FocusWidget() {
  FPenWidth = 2;
  setFocus(Qt::OtherFocusReason);
  update();
}

void TkvCheckBoxFormWidget::focusOutEvent(QFocusEvent*) {
  FPenWidth = 1;
  update();
}

void TkvCheckBoxFormWidget::Toggle() {
  if (FField->GetIsReadOnly()) return;
  FChecked = !FChecked;
  if (auto* C = dynamic_cast<TkvPDFormCheckBox*>(FField)) C->SetIsChecked(FChecked);
  update();
}

void TkvCheckBoxFormWidget::mousePressEvent(QMouseEvent* E) {
  if (E->button() != Qt::LeftButton) return;
  FPlugin->SetCurrentTabIndex(FTabIndex);
  Toggle();
}

void TkvCheckBoxFormWidget::keyPressEvent(QKeyEvent* K) {
  if (K->key() == Qt::Key_Tab || K->key() == Qt::Key_Backtab)
    FPlugin->FocusNext(FPage,
                       !(K->key() == Qt::Key_Backtab || (K->modifiers() & Qt::ShiftModifier)));
  else if (K->key() == Qt::Key_Space)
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
  P.drawRect(rect().adjusted(0, 0, -1, -1));
  if (!FChecked) return;
  QFont F = font();
  F.setBold(true);
  F.setPixelSize(std::max(1, int(std::lround(width() * 0.7))));
  P.setFont(F);
  P.setPen(isEnabled() ? Qt::black : Qt::gray);
  P.drawText(rect(), Qt::AlignCenter, QString(QChar(0x2714)));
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
  const int32_t At = int32_t(Items.indexOf(Value));
  QPalette Pal;
  Pal.setColor(QPalette::Base, kFieldColour);
  if (Combo) {
    FCombo = new QComboBox(Page);
    FCombo->addItems(Items);
    FCombo->setCurrentIndex(At >= 0 ? At : 0);
    FCombo->setPalette(Pal);
    QObject::connect(FCombo, &QComboBox::currentIndexChanged, this, [this] { SetFormValue(); });
  } else {
    FList = new QListWidget(Page);
    FList->addItems(Items);
    if (Choice && Choice->GetIsMultiSelect())
      FList->setSelectionMode(QAbstractItemView::ExtendedSelection);
    if (At >= 0) FList->setCurrentRow(At);
    FList->setPalette(Pal);
    QObject::connect(FList, &QListWidget::currentRowChanged, this, [this] { SetFormValue(); });
  }
  Input()->setEnabled(!Field->GetIsReadOnly());
  FInputObject = Input();
  FInputObject->installEventFilter(this);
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
    I->setGeometry(geometry());
    I->show();
    I->raise();
  }
}

void TkvChoiceFormWidget::FocusWidget() {
  if (QWidget* I = Input()) I->setFocus(Qt::OtherFocusReason);
}

void TkvChoiceFormWidget::SetFormValue() {
  if (FFilling) return;
  QString Text;
  if (FCombo)
    Text = FCombo->currentText();
  else if (FList && FList->currentItem())
    Text = FList->currentItem()->text();
  else
    return;
  if (Text.toStdU16String() != FField->GetValue()) FField->SetValue(Text.toStdU16String());
}

bool TkvChoiceFormWidget::eventFilter(QObject* O, QEvent* E) {
  if (O != FInputObject) return false;
  if (E->type() == QEvent::KeyPress) {
    auto* K = static_cast<QKeyEvent*>(E);
    if (K->key() == Qt::Key_Tab || K->key() == Qt::Key_Backtab) {
      FPlugin->FocusNext(FPage,
                         !(K->key() == Qt::Key_Backtab || (K->modifiers() & Qt::ShiftModifier)));
      return true;
    }
  } else if (E->type() == QEvent::MouseButtonPress || E->type() == QEvent::FocusIn) {
    FPlugin->SetCurrentTabIndex(FTabIndex);
  } else if (E->type() == QEvent::FocusOut) {
    SetFormValue();
  }
  return false;
}

// ---- plug-in

TkvFormFillingViewerPlugin::TkvFormFillingViewerPlugin(TkvBaseDocument* ADocument,
                                                       TkvFixedLayoutDocumentViewer* AViewer)
    : TkvmViewerPlugin(ADocument, AViewer) {}

bool TkvFormFillingViewerPlugin::FormFillingAllowed() const {
  return FViewer && FViewer->Preferences().AllowedOperations.Contains(voFormFilling);
}

void TkvFormFillingViewerPlugin::Notify(TkvViewerNotification Code, QWidget* Page, int64_t) {
  if (!FormFillingAllowed()) return;
  switch (Code) {
    case vnPageCreated:
      if (auto* P = dynamic_cast<TkvViewerPage*>(Page)) CreateWidgets(P);
      break;
    case vnZoomChanged:
    case vnVerticalScroll:
      for (auto& W : FControls)
        if (W) W->UpdateWidget();
      break;
    case vnTabReleased:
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

void TkvFormFillingViewerPlugin::CreateWidgets(TkvViewerPage* Page) {
  TkvmPDFPage* P = DocumentPage(FDocument, Page);
  if (!P) return;
  // Forget the widgets of destroyed page controls.
  FControls.erase(std::remove_if(FControls.begin(), FControls.end(),
                                 [](const QPointer<TkvViewerFormWidget>& W) { return !W; }),
                  FControls.end());
  for (const auto& W : FControls)
    if (W->Page() == Page) return;  // this page control has its widgets
  int32_t Tab = 1;
  for (TkvPDFormField* F : P->GetAllFormFields()) {
    TkvViewerFormWidget* W = nullptr;
    switch (F->GetFormFieldType()) {
      case ftText:
        W = new TkvEditFormWidget(this, Page, F);
        break;
      case ftCheckBox:
        W = new TkvCheckBoxFormWidget(this, Page, F);
        break;
      case ftListBox:
      case ftComboBox:
        W = new TkvChoiceFormWidget(this, Page, F, F->GetFormFieldType() == ftComboBox);
        break;
      default:
        break;  // other kinds get no widget yet; signatures never do
    }
    if (!W) continue;
    W->UpdateWidget();
    W->SetTabIndex(Tab++);
    W->show();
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
  FCurrentTabIndex += Next ? 1 : -1;
  if (FCurrentTabIndex > Count) FCurrentTabIndex = 1;
  if (FCurrentTabIndex <= 0) FCurrentTabIndex = Count;
  for (TkvViewerFormWidget* W : Own)
    if (W->TabIndex() == FCurrentTabIndex) W->FocusWidget();
}

void RegisterFormPlugin(TkvStaveloFramework& R) {
  R.RegisterViewerPlugin(&TkvmPDFDocument::ClassInfo, &kFormPluginClass);
}

}  // namespace vellumo::kvconv
