// TkvPDFEngineDlg: the PDF engine's modal setup dialog. It loads the engine's settings into
// its controls when made and writes them back only when OK is pressed with every number
// valid; Cancel leaves the engine untouched. Qt widgets, in a library of their own so that
// the engine links none. Controls carry their names (objectName) so that callers and tests
// can reach them with findChild.
#pragma once

#include <QDialog>

class QLabel;
class QListWidget;
class QStackedWidget;

namespace vellumo::kvexport {

class TkvCustomPDFEngine;

class TkvPDFEngineDlg : public QDialog {
 public:
  explicit TkvPDFEngineDlg(TkvCustomPDFEngine& Engine, QWidget* Owner = nullptr);
  // Checks every number field and, when all are valid, writes the controls to the engine and
  // closes with OK; otherwise names the bad field in the error line and stays open.
  void accept() override;
  // The text of the error line (empty when the last OK succeeded or none was pressed).
  QString ErrorText() const;

 private:
  void LoadFromEngine();
  bool ApplyToEngine();
  void UpdateRules();

  TkvCustomPDFEngine& FEngine;
  QListWidget* FPages;
  QStackedWidget* FStack;
  QLabel* FCaption;
  QLabel* FError;
};

// Shows the dialog modally on Engine; false when it was cancelled.
bool ExecutePDFSetupDialog(TkvCustomPDFEngine& Engine, QWidget* Owner = nullptr);

}  // namespace vellumo::kvexport
