// TdlgPassword: the conversion framework's password dialog, a Qt dialog in a library of its
// own so that the framework's core links no widgets. InstallPasswordDialog makes it the
// converter's password prompt.
#pragma once

#include <QDialog>
#include <string>

class QLineEdit;
class QPushButton;

namespace vellumo::kvconv {

class TdlgPassword : public QDialog {
 public:
  explicit TdlgPassword(QWidget* Owner = nullptr);
  // Shows the dialog modally; true when "&Ok" closed it (the typed text is in FPassword).
  bool Execute();

  std::string FPassword;
  QLineEdit* PasswordEdit() const { return FEdit; }
  QPushButton* OkButton() const { return FOk; }
  QPushButton* CancelButton() const { return FCancel; }

 protected:
  void showEvent(QShowEvent* Event) override;

 private:
  QLineEdit* FEdit;
  QPushButton* FOk;
  QPushButton* FCancel;
  bool FResult = false;
};

// The converter asks through a TdlgPassword owned by Owner, captioned with the file's name.
void InstallPasswordDialog(QWidget* Owner);

}  // namespace vellumo::kvconv
