// The form-filling plug-in of the document viewer for PDF documents. While form filling is
// allowed, every page control gets an input widget over each form field of its page (text
// fields, check boxes, radio groups, push buttons, list and combo boxes; signatures get
// none), placed again on zoom, with Tab moving the focus between them in page order. What
// the user enters is written into the form field, so saving the document keeps it, and into
// the data field the viewer's link for the field's name is bound to.
#pragma once

#include <QComboBox>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPointer>
#include <QWidget>
#include <vector>

#include "convert/viewer/widget/kvFixedLayoutViewer.h"

namespace vellumo {
class TkvPDFormField;
}

namespace vellumo::kvconv {

class TkvFormFillingViewerPlugin;

// What a form widget's activity passes to the viewer's OnDocItemActivity.
struct TkvFormFieldActivityEventArgs : TkvDocItemActivityEventArgs {
  TkvFormFieldActivityEventArgs(TkvDocItemActivity A, TkvPDFormField* Field)
      : TkvDocItemActivityEventArgs(A), DocItem(Field) {}
  TkvPDFormField* DocItem;
};

// The widget over one form field of a page control. Entering and leaving it raise the
// activities ffaMouseEnter and ffaMouseExit; Tab and Shift+Tab move the focus.
class TkvViewerFormWidget : public QWidget {
 public:
  TkvViewerFormWidget(TkvFormFillingViewerPlugin* Plugin, TkvViewerPage* Page,
                      TkvPDFormField* Field);
  TkvPDFormField* Field() const { return FField; }
  TkvViewerPage* Page() const { return FPage; }
  TkvFormFillingViewerPlugin* Plugin() const { return FPlugin; }
  int32_t TabIndex() const { return FTabIndex; }
  void SetTabIndex(int32_t I) { FTabIndex = I; }
  // Gives the widget the keyboard focus (the text widget opens its input).
  virtual void FocusWidget() {}
  // The widget placed over its field again.
  virtual void UpdateWidget();
  // Binds the widget to a data link whose field is set; the widget takes the data field's
  // value and follows its changes.
  virtual void SetDataLink(TkvFieldDataLink* Value) { FDataLink = Value; }
  TkvFieldDataLink* DataLink() const { return FDataLink; }
  // The field's value changed through the widget: written to the bound data field (when
  // the link can edit) and announced as ffaValueChange.
  virtual void DoValueChange();
  // Calls the viewer's OnDocItemActivity with this widget and its field.
  void DoActivity(TkvDocItemActivity Activity);

 protected:
  void enterEvent(QEnterEvent*) override { DoOnMouseEnter(); }
  void leaveEvent(QEvent*) override { DoOnMouseLeave(); }
  virtual void DoOnMouseEnter() { DoActivity(ffaMouseEnter); }
  virtual void DoOnMouseLeave() { DoActivity(ffaMouseExit); }
  void keyPressEvent(QKeyEvent* K) override;
  // Tab or Shift+Tab moved on to the next or previous widget (true when K was one).
  bool TabKey(QKeyEvent* K);
  // Writes Text to the bound data field when the link can edit.
  void WriteDataField(const std::string& Text);

  TkvFormFillingViewerPlugin* FPlugin;
  TkvViewerPage* FPage;
  TkvPDFormField* FField;
  int32_t FTabIndex = 0;
  TkvFieldDataLink* FDataLink = nullptr;
};

// A text field: its value drawn on the widget; a click or the focus opens an input over
// it, and leaving the input stores a changed text as the field's value.
class TkvEditFormWidget : public TkvViewerFormWidget {
 public:
  TkvEditFormWidget(TkvFormFillingViewerPlugin* Plugin, TkvViewerPage* Page, TkvPDFormField* Field);
  ~TkvEditFormWidget() override;
  void FocusWidget() override { ActivateInput(); }
  void UpdateWidget() override;
  void SetDataLink(TkvFieldDataLink* Value) override;
  void DoValueChange() override;
  void ActivateInput();
  // Leaves an open input: a changed text becomes the field's value.
  void CommitInput();
  QPlainTextEdit* Input() const { return FInput; }
  const QString& Value() const { return FValue; }
  // How often a leaving input changed the field's value.
  int32_t ValueChanges() const { return FValueChanges; }

 protected:
  void paintEvent(QPaintEvent*) override;
  void mousePressEvent(QMouseEvent*) override;
  bool eventFilter(QObject* O, QEvent* E) override;

 private:
  void InputExit();
  void DataChanged();
  QString FValue;
  bool FIsCombed = false;
  int32_t FMaxLength = 0;
  QPointer<QPlainTextEdit> FInput;
  int32_t FValueChanges = 0;
};

// A check box: a click toggles it and sets the field's checked state.
class TkvCheckBoxFormWidget : public TkvViewerFormWidget {
 public:
  TkvCheckBoxFormWidget(TkvFormFillingViewerPlugin* Plugin, TkvViewerPage* Page,
                        TkvPDFormField* Field);
  void FocusWidget() override;
  void SetDataLink(TkvFieldDataLink* Value) override;
  // Writes "True" or "False" (or what the link's value mappings make of them) to the bound
  // data field; raises no activity.
  void DoValueChange() override;
  bool Checked() const { return FChecked; }
  int32_t PenWidth() const { return FPenWidth; }
  void Toggle();

 protected:
  void paintEvent(QPaintEvent*) override;
  void mousePressEvent(QMouseEvent*) override;
  void keyPressEvent(QKeyEvent*) override;
  void focusOutEvent(QFocusEvent*) override;
  void DoOnMouseEnter() override;
  void DoOnMouseLeave() override;

 private:
  void DataChanged();
  bool FChecked = false;
  int32_t FPenWidth = 1;
};

// A push button: its normal caption on a framed face that thickens under the mouse.
class TkvPushButtonFormWidget : public TkvViewerFormWidget {
 public:
  TkvPushButtonFormWidget(TkvFormFillingViewerPlugin* Plugin, TkvViewerPage* Page,
                          TkvPDFormField* Field);
  void FocusWidget() override { setFocus(Qt::OtherFocusReason); }
  int32_t PenWidth() const { return FPenWidth; }
  QString Caption() const { return FCaption; }

 protected:
  void paintEvent(QPaintEvent*) override;
  void DoOnMouseEnter() override;
  void DoOnMouseLeave() override;

 private:
  QString FCaption;
  int32_t FPenWidth = 3;
};

class TkvRadioGroupFormWidget;

// One button of a radio group, over its own rectangle.
class TkvRadioItemFormWidget : public TkvViewerFormWidget {
 public:
  TkvRadioItemFormWidget(TkvRadioGroupFormWidget* Group, TkvPDFormField* Item, int32_t Index);
  int32_t Index() const { return FIndex; }
  bool Checked() const { return FChecked; }
  void SetChecked(bool Value);
  void FocusWidget() override { setFocus(Qt::OtherFocusReason); }
  // What a click does: an unchecked button becomes the group's choice; the checked one is
  // switched off when the group allows no choice at all.
  void Click();

 protected:
  void paintEvent(QPaintEvent*) override;
  void mousePressEvent(QMouseEvent*) override;
  void keyPressEvent(QKeyEvent*) override;

 private:
  TkvRadioGroupFormWidget* FGroup;
  int32_t FIndex;
  bool FChecked = false;
};

// A radio group: a hidden widget over the group that holds one button widget for each of
// its buttons shown on the page.
class TkvRadioGroupFormWidget : public TkvViewerFormWidget {
 public:
  TkvRadioGroupFormWidget(TkvFormFillingViewerPlugin* Plugin, TkvViewerPage* Page,
                          TkvPDFormField* Field, const std::vector<int32_t>& Items);
  ~TkvRadioGroupFormWidget() override;
  void FocusWidget() override;
  void UpdateWidget() override;
  // A button's choice made: the others unchecked, then the value change.
  void SetFormValue();
  std::vector<TkvRadioItemFormWidget*> Items() const;

 private:
  std::vector<QPointer<TkvRadioItemFormWidget>> FItems;
};

// A list box or combo box: the field's options in an input laid over the widget; choosing
// an option makes its text the field's value. A list box of a multi-select field keeps
// several options, stored as the field's values in list order.
class TkvChoiceFormWidget : public TkvViewerFormWidget {
 public:
  TkvChoiceFormWidget(TkvFormFillingViewerPlugin* Plugin, TkvViewerPage* Page,
                      TkvPDFormField* Field, bool Combo);
  ~TkvChoiceFormWidget() override;
  void FocusWidget() override;
  void UpdateWidget() override;
  QListWidget* List() const { return FList; }
  QComboBox* Combo() const { return FCombo; }
  // The chosen options' text stored as the field's value when it differs.
  void SetFormValue();

 protected:
  bool eventFilter(QObject* O, QEvent* E) override;

 private:
  QWidget* Input() const;
  QPointer<QListWidget> FList;
  QPointer<QComboBox> FCombo;
  // The input as the event filter compares it (never cast).
  QObject* FInputObject = nullptr;
  bool FFilling = true;
};

class TkvFormFillingViewerPlugin : public TkvmViewerPlugin {
 public:
  TkvFormFillingViewerPlugin(TkvBaseDocument* ADocument, TkvFixedLayoutDocumentViewer* AViewer);
  // The widgets go with the plug-in (their page controls may stay a little longer).
  ~TkvFormFillingViewerPlugin() override;
  // Nothing unless form filling is allowed. 48970: the page control's widgets; 48967 and
  // 48968: the widgets placed again; 48971: the first widget focused, tab number 1.
  void Notify(TkvViewerNotification Code, QWidget* Page, int64_t Param) override;
  // Tab (Next) or Shift+Tab: the tab number moves by one, wrapping within the widgets of
  // the page control Page, and the widgets with that number get the focus.
  void FocusNext(TkvViewerPage* Page, bool Next);
  void SetCurrentTabIndex(int32_t I) { FCurrentTabIndex = I; }
  int32_t CurrentTabIndex() const { return FCurrentTabIndex; }
  const std::vector<QPointer<TkvViewerFormWidget>>& Widgets() const { return FControls; }
  TkvFixedLayoutDocumentViewer* Viewer() const { return FViewer; }
  bool FormFillingAllowed() const;

 private:
  void CreateWidgets(TkvViewerPage* Page);
  int32_t FCurrentTabIndex = 0;
  // Widgets die with their page control; the list keeps guarded pointers.
  std::vector<QPointer<TkvViewerFormWidget>> FControls;
};

// Registers the plug-in for the PDF document class.
void RegisterFormPlugin(TkvStaveloFramework& R);

}  // namespace vellumo::kvconv
