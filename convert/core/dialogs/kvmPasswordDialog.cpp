/*
 * Builds a modal password prompt and hooks it into the converter. The buttons record the outcome
 * in FResult, Execute waits for it and reports it, and the installed prompt creates a fresh dialog
 * for each request, so no typed text carries over.
 */
#include "convert/core/dialogs/kvmPasswordDialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "convert/core/framework/kvmDocumentConverter.h"

namespace vellumo::kvconv {

TdlgPassword::TdlgPassword(QWidget* Owner) : QDialog(Owner) {
  setWindowTitle("Password");
  setFont(QFont("Tahoma"));
  auto* L = new QVBoxLayout(this);
  auto* Text = new QLabel(
      "This document is password protected. Please enter the document open password.", this);
  Text->setWordWrap(true);
  L->addWidget(Text);
  auto* Row = new QHBoxLayout;
  Row->addWidget(new QLabel("Password", this));
  FEdit = new QLineEdit(this);
  FEdit->setEchoMode(QLineEdit::Password);
  Row->addWidget(FEdit);
  L->addLayout(Row);
  auto* Buttons = new QHBoxLayout;
  Buttons->addStretch();
  FOk = new QPushButton("&Ok", this);
  FOk->setDefault(true);
  FCancel = new QPushButton("&Cancel", this);
  Buttons->addWidget(FOk);
  Buttons->addWidget(FCancel);
  L->addLayout(Buttons);
  connect(FOk, &QPushButton::clicked, this, [this] {
    FResult = true;
    // toStdString gives UTF-8, so a non-ASCII password reaches the caller in that encoding.
    FPassword = FEdit->text().toStdString();
    accept();
  });
  connect(FCancel, &QPushButton::clicked, this, [this] {
    FResult = false;
    reject();
  });
}

void TdlgPassword::showEvent(QShowEvent* Event) {
  QDialog::showEvent(Event);
  if (FEdit->isEnabled()) FEdit->setFocus();
}

bool TdlgPassword::Execute() {
  // Cleared first because Escape or the window's close button ends exec without running either
  // click handler; those count as cancelled.
  FResult = false;
  exec();
  return FResult;
}

void InstallPasswordDialog(QWidget* Owner) {
  // Owner is captured as a raw pointer and must outlive the installed prompt. On cancel, Password
  // keeps the caller's value.
  SetPasswordPrompt([Owner](const std::string& Caption, std::string& Password) {
    TdlgPassword Dialog(Owner);
    Dialog.setWindowTitle(QString::fromStdString(Caption));
    if (!Dialog.Execute()) return false;
    Password = Dialog.FPassword;
    return true;
  });
}

}  // namespace vellumo::kvconv
