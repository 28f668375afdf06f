// The windows beside the main window: the process log, the about window and
// the update window.
#pragma once

#include <QDialog>
#include <QString>
#include <functional>

#include "app/core/BatchHost.h"

class QLabel;
class QProgressBar;
class QPushButton;
class QTextEdit;

namespace vellumo::app {

class TTranslationTable;

// The coloured log of a batch run.
class TLogWindow : public QDialog {
 public:
  explicit TLogWindow(QWidget* Parent);

  void Translate(const TTranslationTable& Table);
  void Clear();
  // Appends Text at the end in the colour and style given.
  void Write(const QString& Text, TColor Color, bool Bold);
  void SetStatus(const QString& Text, TColor Color);
  // While busy the buttons are disabled and the window refuses to close.
  void SetBusy(bool Busy);
  bool Busy() const { return FBusy; }

  QTextEdit* LogBox() const { return FLog; }
  QLabel* StatusPanel() const { return FStatus; }
  QPushButton* CloseButton() const { return FClose; }
  QPushButton* OpenButton() const { return FOpen; }
  // Opens the output folder ("Open").
  std::function<void()> OnOpenFolder;

  // The colour a log colour shows in.
  QColor ColorOf(TColor Color) const;

 protected:
  void closeEvent(QCloseEvent* Event) override;
  void reject() override;

 private:
  QLabel* FStatus;
  QTextEdit* FLog;
  QPushButton* FClose;
  QPushButton* FOpen;
  bool FBusy = false;
};

class TAboutWindow : public QDialog {
 public:
  explicit TAboutWindow(QWidget* Parent);
  void Translate(const TTranslationTable& Table);
  QLabel* TitleLabel() const { return FTitle; }
  QLabel* VersionLabel() const { return FVersion; }

 private:
  QLabel* FTitle;
  QLabel* FVersion;
  QPushButton* FClose;
};

// The update window. This version has no update service: the check says so,
// and nothing is ever downloaded or started.
class TUpdateWindow : public QDialog {
 public:
  explicit TUpdateWindow(QWidget* Parent);
  void Translate(const TTranslationTable& Table);
  // The address of the version page; empty: no service is configured.
  QString ProductAddress;
  // The result of a check, as a text for the user.
  QString CheckForUpdate(const TTranslationTable& Table) const;
  QProgressBar* Progress() const { return FProgress; }

 private:
  QLabel* FText;
  QProgressBar* FProgress;
  QPushButton* FCancel;
};

}  // namespace vellumo::app
