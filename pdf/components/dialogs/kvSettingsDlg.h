// TkvPDFSettingsDlg: the document component's settings dialog, shown before a save while
// the component's ShowSetupDialog is on. It shows the document's information, security,
// view, mail and compression settings; OK hands back only the open-after-save choice and
// the mail settings. Qt widgets, in a library of their own so that the component links
// none. Controls carry their names (objectName) so that callers and tests reach them with
// findChild.
#pragma once

#include <QDialog>
#include <functional>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QRadioButton;
class QTabWidget;

namespace vellumo {

class TkvCustomPDFDocument;

// The base of the component's dialogs: the component they show.
class TkvBaseDlg : public QDialog {
 public:
  explicit TkvBaseDlg(QWidget* Owner = nullptr) : QDialog(Owner) {}
  TkvCustomPDFDocument* GetPDFDoc() const { return FPDFDoc; }
  void SetPDFDoc(TkvCustomPDFDocument* V) { FPDFDoc = V; }

 protected:
  TkvCustomPDFDocument* FPDFDoc = nullptr;
};

class TkvPDFSettingsDlg : public TkvBaseDlg {
 public:
  explicit TkvPDFSettingsDlg(QWidget* Owner = nullptr);
  // Fills the controls from the component (done when the dialog is shown).
  void LoadFromDocument();
  // OK: the open-after-save choice and the mail settings go to the component.
  void accept() override;
  // Empties the information, password, page and mail fields, clears the list choices and
  // sets the duration to "1".
  void ClearAll();
  // Shows an information message; a message box unless replaced (tests replace it).
  std::function<void(const QString&)> OnInformation;

 protected:
  void showEvent(QShowEvent* E) override;

 private:
  void EncryptClicked();
  void CompressionTypeChanged(int Index);
  void TransitionOrLayoutChanged();

  QTabWidget* FPages;
  QCheckBox* FOpenAfterSave;
  QLineEdit *FTitle, *FSubject, *FAuthor, *FKeywords, *FCreator, *FProducer, *FVersion, *FPageCount;
  QCheckBox* FEncrypt;
  QGroupBox* FEncryptionGroup;
  QComboBox *FPageLayout, *FPageMode, *FTransition;
  QLineEdit* FDuration;
  QRadioButton *FAllPages, *FSomePages;
  QLineEdit* FPresentationPages;
  QListWidget* FViewerPrefs;
  QCheckBox* FEmail;
  QGroupBox *FConnection, *FAddresses, *FMessage;
  QLineEdit *FHost, *FUserID, *FPassword, *FTo, *FCC, *FBCC, *FFrom, *FMailSubject;
  QPlainTextEdit* FBody;
  QCheckBox* FCompress;
  QGroupBox* FCompression;
  QComboBox *FCompressionType, *FCompressionLevel;
};

// The dialog as the component asks for it before a save: kvModalOk or kvModalCancel.
// Without a display (no application object, or Qt's offscreen or minimal platform)
// nothing is shown and the answer is kvModalOk, so that batch runs never wait on it.
int ShowPDFSettingsDialog(TkvCustomPDFDocument& Document);
// Makes ShowPDFSettingsDialog the settings dialog of every document component without
// one of its own, and the Qt clipboard the component's clipboard.
void RegisterPDFComponentDesktop();

}  // namespace vellumo
