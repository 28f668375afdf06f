#include "app/gui/SmallWindows.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTextCursor>
#include <QTextEdit>
#include <QVBoxLayout>

#include "app/core/Translation.h"

namespace vellumo::app {

namespace {
QString Q(const std::string& S) { return QString::fromStdString(S); }
}  // namespace

// ---------------------------------------------------------------- log

TLogWindow::TLogWindow(QWidget* Parent) : QDialog(Parent, Qt::Tool | Qt::WindowStaysOnTopHint) {
  setObjectName("LogWindow");
  resize(560, 420);
  auto* L = new QVBoxLayout(this);
  FStatus = new QLabel(this);
  FStatus->setObjectName("LogStatus");
  FStatus->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  FLog = new QTextEdit(this);
  FLog->setObjectName("LogBox");
  FLog->setReadOnly(true);
  FLog->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  auto* Bar = new QHBoxLayout();
  FClose = new QPushButton(this);
  FOpen = new QPushButton(this);
  Bar->addStretch(1);
  Bar->addWidget(FClose);
  Bar->addWidget(FOpen);
  L->addWidget(FStatus);
  L->addWidget(FLog, 1);
  L->addLayout(Bar);
  connect(FClose, &QPushButton::clicked, this, [this] { close(); });
  connect(FOpen, &QPushButton::clicked, this, [this] {
    if (OnOpenFolder) OnOpenFolder();
  });
  setWindowTitle("Process Log");
  FClose->setText("Close");
  FOpen->setText("Open");
}

void TLogWindow::Translate(const TTranslationTable& T) {
  setWindowTitle(Q(T.TranslateText("Process Log")));
  FClose->setText(Q(T.TranslateText("Close")));
  FOpen->setText(Q(T.TranslateText("Open")));
}

void TLogWindow::Clear() { FLog->clear(); }

QColor TLogWindow::ColorOf(TColor C) const {
  if (C == clWindowText) return palette().color(QPalette::WindowText);
  return QColor(static_cast<int>(C & 0xFF), static_cast<int>((C >> 8) & 0xFF),
                static_cast<int>((C >> 16) & 0xFF));
}

void TLogWindow::Write(const QString& Text, TColor Color, bool Bold) {
  QTextCursor Cur(FLog->document());
  Cur.movePosition(QTextCursor::End);
  QTextCharFormat F;
  F.setForeground(ColorOf(Color));
  F.setFontWeight(Bold ? QFont::Bold : QFont::Normal);
  Cur.insertText(Text, F);
  FLog->setTextCursor(Cur);
  FLog->ensureCursorVisible();
}

void TLogWindow::SetStatus(const QString& Text, TColor Color) {
  FStatus->setText(Text);
  QPalette P = FStatus->palette();
  P.setColor(QPalette::WindowText, ColorOf(Color));
  FStatus->setPalette(P);
}

void TLogWindow::SetBusy(bool Busy) {
  FBusy = Busy;
  FClose->setEnabled(!Busy);
  FOpen->setEnabled(!Busy);
}

void TLogWindow::closeEvent(QCloseEvent* Event) {
  if (FBusy)
    Event->ignore();
  else
    QDialog::closeEvent(Event);
}

void TLogWindow::reject() {
  if (!FBusy) QDialog::reject();
}

// ---------------------------------------------------------------- about

TAboutWindow::TAboutWindow(QWidget* Parent) : QDialog(Parent) {
  setObjectName("AboutWindow");
  auto* L = new QVBoxLayout(this);
  FTitle = new QLabel(this);
  QFont F = FTitle->font();
  F.setPointSize(F.pointSize() + 6);
  F.setBold(true);
  FTitle->setFont(F);
  FVersion = new QLabel(this);
  FClose = new QPushButton(this);
  L->addWidget(FTitle);
  L->addWidget(FVersion);
  L->addWidget(FClose, 0, Qt::AlignRight);
  connect(FClose, &QPushButton::clicked, this, &QDialog::accept);
}

void TAboutWindow::Translate(const TTranslationTable& T) {
  setWindowTitle(Q(T.TranslateText("About")));
  FTitle->setText("Vellumo");
  FVersion->setText(Q(T.TranslateText("Version")) + " 3.8");
  FClose->setText(Q(T.TranslateText("Close")));
}

// ---------------------------------------------------------------- update

TUpdateWindow::TUpdateWindow(QWidget* Parent) : QDialog(Parent) {
  setObjectName("UpdateWindow");
  auto* L = new QVBoxLayout(this);
  FText = new QLabel(this);
  FProgress = new QProgressBar(this);
  FCancel = new QPushButton(this);
  L->addWidget(FText);
  L->addWidget(FProgress);
  L->addWidget(FCancel, 0, Qt::AlignRight);
  connect(FCancel, &QPushButton::clicked, this, &QDialog::reject);
}

void TUpdateWindow::Translate(const TTranslationTable& T) {
  setWindowTitle(Q(T.TranslateText("Update Software")));
  FText->setText(Q(T.TranslateText("Downloading new version. Please wait...")));
  FCancel->setText(Q(T.TranslateText("Cancel")));
  adjustSize();
}

QString TUpdateWindow::CheckForUpdate(const TTranslationTable& T) const {
  // No update service exists for this version: nothing is fetched.
  return Q(T.TranslateText("No update service is configured."));
}

}  // namespace vellumo::app
