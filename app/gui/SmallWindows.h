// The windows beside the main window: the process log, the about window and
// the update window.
#pragma once

#include <QDialog>
#include <QString>
#include <atomic>
#include <functional>
#include <thread>

#include "app/core/BatchHost.h"
#include "app/gui/UpdateCheck.h"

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

class TUserPrompts;

// The update window. A check reads the version page at ProductAddress over HTTPS (nothing
// is fetched while no address is configured); a newer version is offered to the user, the
// file is downloaded only on Yes, with this window showing its progress, kept only when
// its published checksum matches, and started only when the user confirms that too.
class TUpdateWindow : public QDialog {
 public:
  explicit TUpdateWindow(QWidget* Parent);
  // Stops a check still running and waits for its thread.
  ~TUpdateWindow() override;
  void Translate(const TTranslationTable& Table);
  // The address of the version page (https://...); empty: no service is configured.
  QString ProductAddress;
  // The program's version, compared with the offered one as dotted numbers.
  QString ProductVersion = QStringLiteral("3.8");
  // The transfer settings (tests trust their own certificate here).
  THttpsOptions Https;
  // The folder the update is downloaded into (the system's temporary folder when empty).
  QString DownloadFolder;
  // Starts a downloaded and confirmed update; the default starts it as a program of its
  // own and ends this one. False when it could not be started.
  std::function<bool(const QString& File)> StartUpdate;
  // Runs one check, asking and telling the user through Prompts.
  void RunCheck(const TTranslationTable& Table, TUserPrompts& Prompts);
  // Starts one check on a thread of its own and returns at once; the page is read there,
  // and its result comes back to the window thread, which asks and downloads as RunCheck
  // does. Quiet: without an address nothing is said (the check at start-up). Table and
  // Prompts must outlive the window. False when a check is already running.
  bool StartCheck(const TTranslationTable& Table, TUserPrompts& Prompts, bool Quiet);
  bool CheckRunning() const { return FChecking; }
  // Called on the window thread once a started check has been dealt with.
  std::function<void()> OnCheckDone;
  QProgressBar* Progress() const { return FProgress; }
  QPushButton* CancelButton() const { return FCancel; }

 private:
  QLabel* FText;
  QProgressBar* FProgress;
  QPushButton* FCancel;
  bool FCancelled = false;
  void HandleResult(const TUpdateCheckResult& R, const TTranslationTable& Table,
                    TUserPrompts& Prompts, bool Quiet);
  std::thread FWorker;
  std::atomic<bool> FStop{false};
  bool FChecking = false;
};

}  // namespace vellumo::app
