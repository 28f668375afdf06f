// The form-filling plug-in of the document viewer for PDF documents. While form filling is
// allowed, every page control gets an input widget over each text field and check box of
// its page, placed again on zoom, with Tab moving the focus between them in page order.
// What the user enters is written into the form field, so saving the document keeps it.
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

// The widget over one form field of a page control.
class TkvViewerFormWidget : public QWidget {
 public:
  TkvViewerFormWidget(TkvFormFillingViewerPlugin* Plugin, TkvViewerPage* Page,
                      TkvPDFormField* Field);
  TkvPDFormField* Field() const { return FField; }
  TkvViewerPage* Page() const { return FPage; }
  int32_t TabIndex() const { return FTabIndex; }
  void SetTabIndex(int32_t I) { FTabIndex = I; }
  // Gives the widget the keyboard focus (the text widget opens its input).
  virtual void FocusWidget() {}
  // The widget placed over its field again.
  virtual void UpdateWidget();

 protected:
  TkvFormFillingViewerPlugin* FPlugin;
  TkvViewerPage* FPage;
  TkvPDFormField* FField;
  int32_t FTabIndex = 0;
};

// A text field: its value drawn on the widget; a click or the focus opens an input over
// it, and leaving the input stores a changed text as the field's value.
class TkvEditFormWidget : public TkvViewerFormWidget {
 public:
  TkvEditFormWidget(TkvFormFillingViewerPlugin* Plugin, TkvViewerPage* Page, TkvPDFormField* Field);
  void FocusWidget() override { ActivateInput(); }
  void UpdateWidget() override;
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
  bool Checked() const { return FChecked; }
  void Toggle();

 protected:
  void paintEvent(QPaintEvent*) override;
  void mousePressEvent(QMouseEvent*) override;
  void keyPressEvent(QKeyEvent*) override;
  void focusOutEvent(QFocusEvent*) override;

 private:
  bool FChecked = false;
  int32_t FPenWidth = 1;
};

// A list box or combo box: the field's options in an input laid over the widget; choosing
// an option makes its text the field's value.
class TkvChoiceFormWidget : public TkvViewerFormWidget {
 public:
  TkvChoiceFormWidget(TkvFormFillingViewerPlugin* Plugin, TkvViewerPage* Page,
                      TkvPDFormField* Field, bool Combo);
  ~TkvChoiceFormWidget() override;
  void FocusWidget() override;
  void UpdateWidget() override;
  QListWidget* List() const { return FList; }
  QComboBox* Combo() const { return FCombo; }
  // The chosen option's text stored as the field's value when it differs.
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
