/*
 * Builds three small dialogs and runs an update from check to start. The log dialog takes text and
 * status from its caller and refuses to close while marked busy. In the update dialog a check runs
 * on the calling thread or on a worker that posts its result back; both ways end in HandleResult,
 * which asks, downloads, asks again and starts the file. FStop ends a worker's check, FCancelled a
 * running download.
 */
#include "app/gui/SmallWindows.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QTextCursor>
#include <QTextEdit>
#include <QUrl>
#include <QVBoxLayout>

#include "app/core/Translation.h"
#include "app/gui/MainWindow.h"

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

// TColor keeps red in the lowest byte, then green, then blue: 0xFF8000 gives red 0, green 128,
// blue 255. clWindowText stands for a theme colour, so it is looked up in the palette instead.
QColor TLogWindow::ColorOf(TColor C) const {
  if (C == clWindowText) return palette().color(QPalette::WindowText);
  return QColor(static_cast<int>(C & 0xFF), static_cast<int>((C >> 8) & 0xFF),
                static_cast<int>((C >> 16) & 0xFF));
}

// Inserts through a cursor of its own at the end of the document, so text the user has selected is
// not overwritten. No line break is added; Text must bring its own. Moving the visible cursor
// there scrolls the newest text into view.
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

// A close request and the Escape key take different ways: Escape calls reject() without a close
// event, so both overrides must test FBusy.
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
  // This number is a literal apart from TUpdateWindow::ProductVersion, so a new version has to be
  // entered in both places.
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
  // Cancel only sets the flag and hides the dialog; the download ends when its progress callback
  // next reads the flag.
  connect(FCancel, &QPushButton::clicked, this, [this] {
    FCancelled = true;
    reject();
  });
  // On Unix-like systems a freshly written file has no execute permission, so it is added before
  // the start. The new process is detached to outlive this one, and the program quits only once it
  // has started.
  StartUpdate = [](const QString& File) {
    QFile::setPermissions(File, QFile::permissions(File) | QFileDevice::ExeOwner);
    if (!QProcess::startDetached(File, {})) return false;
    QCoreApplication::quit();
    return true;
  };
}

TUpdateWindow::~TUpdateWindow() {
  // The worker reads nothing of the window but its stop flag; a result it already posted
  // goes with the window's pending events.
  FStop = true;
  // Joining is required: destroying a std::thread that is still joinable terminates the program.
  // The wait lasts until the transfer next polls FStop.
  if (FWorker.joinable()) FWorker.join();
}

void TUpdateWindow::Translate(const TTranslationTable& T) {
  setWindowTitle(Q(T.TranslateText("Update Software")));
  FText->setText(Q(T.TranslateText("Downloading new version. Please wait...")));
  FCancel->setText(Q(T.TranslateText("Cancel")));
  adjustSize();
}

void TUpdateWindow::RunCheck(const TTranslationTable& T, TUserPrompts& Prompts) {
  HandleResult(CheckForUpdate(ProductAddress.toStdString(), ProductVersion.toStdString(), Https), T,
               Prompts, false);
}

bool TUpdateWindow::StartCheck(const TTranslationTable& T, TUserPrompts& Prompts, bool Quiet) {
  if (FChecking) return false;
  // Without an address no thread is needed: the default result says NotConfigured, and OnCheckDone
  // runs before this returns.
  if (ProductAddress.isEmpty()) {
    HandleResult(TUpdateCheckResult{}, T, Prompts, Quiet);
    if (OnCheckDone) OnCheckDone();
    return true;
  }
  FChecking = true;
  FStop = false;
  // The address, version and options are copied here, so later changes to the fields do not reach
  // the running thread. T and Prompts are held by reference.
  FWorker = std::thread([this, &T, &Prompts, Quiet, Address = ProductAddress.toStdString(),
                         Version = ProductVersion.toStdString(), Options = Https] {
    const TUpdateCheckResult R = CheckForUpdate(Address, Version, Options, &FStop);
    if (FStop) return;
    // Back on the window thread; the window waits for this thread before it goes.
    QMetaObject::invokeMethod(
        this,
        [this, R, &T, &Prompts, Quiet] {
          // The worker ends right after posting, so this join is short. It must come before the
          // next StartCheck, since assigning to a joinable std::thread terminates the program.
          if (FWorker.joinable()) FWorker.join();
          FChecking = false;
          HandleResult(R, T, Prompts, Quiet);
          if (OnCheckDone) OnCheckDone();
        },
        Qt::QueuedConnection);
  });
  return true;
}

void TUpdateWindow::HandleResult(const TUpdateCheckResult& R, const TTranslationTable& T,
                                 TUserPrompts& Prompts, bool Quiet) {
  switch (R.State) {
    case TUpdateState::NotConfigured:
      if (!Quiet)
        Prompts.ShowMessage(Q(T.TranslateText("No update service is configured.")),
                            TMessageKind::Information);
      return;
    case TUpdateState::NoUpdate:
    case TUpdateState::Failed:
      // An equal or older version asks nothing; a failed check shows nothing.
      return;
    case TUpdateState::UpdateAvailable:
      break;
  }
  const QString Question =
      Q(T.TranslateText("The new version %s is available. Update the program?"))
          .replace(QStringLiteral("%s"), QString::fromStdString(R.OfferedVersion));
  if (!Prompts.AskYesNo(Question)) return;
  QString Folder = DownloadFolder.isEmpty() ? QDir::tempPath() : DownloadFolder;
  // Only the last path segment is used: /files/setup.bin with a query gives setup.bin. A path
  // ending in a slash gives no name, and the fixed one takes over.
  const QString Name = QFileInfo(QUrl(QString::fromStdString(R.DownloadUrl)).path()).fileName();
  const QString File =
      QDir(Folder).filePath(Name.isEmpty() ? QStringLiteral("vellumo-update") : Name);
  FCancelled = false;
  FProgress->setRange(0, 0);
  show();
  std::string Error;
  THttpsOptions O = Https;
  // Https.MaxBytes suits a small page, 1 MiB by default; the copy raises the limit to at least 2
  // GiB for the file and leaves the setting alone.
  O.MaxBytes = std::max<uint64_t>(O.MaxBytes, uint64_t(1) << 31);
  // The download occupies the window thread, so the callback handles events itself; otherwise the
  // bar would not repaint and a click on Cancel would not arrive. FCancelled is read afterwards,
  // so a click takes effect in the same call.
  const bool Ok = DownloadUpdate(
      R, File.toStdString(), O, Error, [this](uint64_t Total, uint64_t Received, bool& Cancel) {
        // The bar counts in int. A total of 0 (unknown) or above 2147483647 leaves it showing
        // plain activity.
        if (Total > 0 && Total <= uint64_t(INT32_MAX)) {
          FProgress->setRange(0, static_cast<int>(Total));
          FProgress->setValue(static_cast<int>(std::min(Received, Total)));
        }
        QCoreApplication::processEvents();
        Cancel = FCancelled;
      });
  hide();
  if (!Ok) {
    if (!FCancelled) Prompts.ShowMessage(QString::fromStdString(Error), TMessageKind::Error);
    return;
  }
  // The file matched its checksum; it is started only on the user's own word.
  if (!Prompts.AskYesNo(Q(T.TranslateText("The update was saved as %s. Start it now?"))
                            .replace(QStringLiteral("%s"), File)))
    return;
  if (!StartUpdate || !StartUpdate(File))
    Prompts.ShowMessage(Q(T.TranslateText("The update could not be started.")),
                        TMessageKind::Error);
}

}  // namespace vellumo::app
