// TkvPDFEngineDlg: the PDF engine's modal setup dialog. It loads the engine's settings into
// its controls when made and writes them back only when OK is pressed with every number
// valid; Cancel leaves the engine untouched. Qt widgets, in a library of their own so that
// the engine links none. Controls carry their names (objectName) so that callers and tests
// can reach them with findChild.
#pragma once

#include <QDialog>

#include "export/kvGraphic.h"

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

  // The background picture page: loads a picture file (what "Select Image" does after its
  // file dialog; false, with the reason in the error line, when the file is no picture),
  // removes the picture ("Clear"), and the picture the dialog holds until OK.
  bool SelectBackgroundImage(const QString& FileName);
  void ClearBackgroundImage();
  const TkvGraphicPtr& BackgroundImage() const { return FBackgroundImage; }

 private:
  void LoadFromEngine();
  bool ApplyToEngine();
  void UpdateRules();
  void ShowBackgroundImage();

  TkvCustomPDFEngine& FEngine;
  QListWidget* FPages;
  QStackedWidget* FStack;
  QLabel* FCaption;
  QLabel* FError;
  QLabel* FBackgroundImageView;
  TkvGraphicPtr FBackgroundImage;
};

// The preview of a picture at its own size, in a resizable tool window captioned "Preview"
// with a 5-pixel border around the picture.
class TkvImgPrvwDlg : public QDialog {
 public:
  TkvImgPrvwDlg(TkvGraphic& Picture, QWidget* Owner = nullptr);
};

// The picture's pixels as a Qt image (straight alpha kept).
QImage GraphicToQImage(TkvGraphic& Picture);

// Shows the dialog modally on Engine; false when it was cancelled.
bool ExecutePDFSetupDialog(TkvCustomPDFEngine& Engine, QWidget* Owner = nullptr);

// The dialog as BeginDoc asks for it: mrOk or mrCancel (TkvModalResult). Without a display
// (no application object, or Qt's offscreen or minimal platform) nothing is shown and the
// answer is mrOk, so that batch and server runs never wait on a dialog.
int ShowPDFSetupDialog(TkvCustomPDFEngine& Engine);
// Makes ShowPDFSetupDialog the dialog of every PDF engine without a SetupDialog of its own.
void RegisterPDFSetupDialog();

}  // namespace vellumo::kvexport
