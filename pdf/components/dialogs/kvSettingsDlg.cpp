/*
 * Builds and runs the modal dialog in which a user views and changes a PDF document's settings on
 * five tabs. ShowPDFSettingsDialog creates the dialog, gives it the document and runs it; the show
 * event then has LoadFromDocument fill the controls, and OK goes through accept, which writes the
 * open-after-save choice and the mail settings to the document. In between, signal handlers keep
 * dependent controls in step: check boxes enable their groups, the compression type sets the
 * level, and a page transition forces the single-page layout. Several handlers and the loader use
 * list positions as values, so the order of the text tables matters.
 */
#include "pdf/components/dialogs/kvSettingsDlg.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QTabWidget>
#include <QVBoxLayout>

#include "pdf/components/kvCstPDFDoc.h"

namespace vellumo {

namespace {

// The combo box shows these in this order and the code works with the positions:
// TransitionOrLayoutChanged takes 1 to be "Single Page", so an entry may not be inserted before
// it.
const char* const kPageLayouts[] = {
    "None",          "Single Page",   "One Column", "Two Column Left", "Two Column Right",
    "Two Page Left", "Two Page Right"};
const char* const kPageModes[] = {"None",        "Use Outlines",    "Use Thumbs",
                                  "Full Screen", "Use Attachments", "Use Optional Content"};
// Position 0 has to stay "None": TransitionOrLayoutChanged treats each position above 0 as a real
// effect.
const char* const kTransitions[] = {"None",
                                    "Split Horizontal Inward",
                                    "Split Horizontal Outward",
                                    "Split Vertical Inward",
                                    "Split Vertical Outward",
                                    "Blinds Horizontal",
                                    "Blinds Vertical",
                                    "Box Inward",
                                    "Box Outward",
                                    "Wipe Left To Right",
                                    "Wipe Bottom To Top",
                                    "Wipe Right To Left",
                                    "Wipe Top To Bottom",
                                    "Dissolve",
                                    "Glitter Left To Right",
                                    "Glitter Top To Bottom",
                                    "Glitter Top-Left To Bottom-Right"};
// Positions 0, 1 and 3 are set by number in CompressionTypeChanged and LoadFromDocument, so
// reordering these would silently select another level.
const char* const kCompressionLevels[] = {"None", "Fastest", "Normal", "Maximum"};
// LoadFromDocument ticks these by position from its array of six flags; a change of order or count
// here needs the same change there.
const char* const kViewerPrefs[] = {"Hide Toolbars", "Hide Menu Bar", "Hide Window UI",
                                    "Fit Window",    "Center Window", "Display Document Title"};
const char* const kPermissions[] = {"Print",
                                    "Modify",
                                    "Copy",
                                    "Annotation",
                                    "Form Fill",
                                    "Accessebility",
                                    "Document Assembly",
                                    "High Resolution Printing"};

// Taking the table by reference to an array lets the compiler deduce N, so the combo box follows
// the table's length without a separate count. The first item added becomes the current one, which
// gives position 0 until other code chooses.
template <size_t N>
QComboBox* MakeList(QWidget* Parent, const char* Name, const char* const (&Items)[N]) {
  auto* C = new QComboBox(Parent);
  C->setObjectName(QLatin1String(Name));
  for (const char* I : Items) C->addItem(QLatin1String(I));
  return C;
}

// The parent owns the edit, so no caller deletes it. The object name allows it to be found with
// findChild; Secret hides what is typed but text() still returns it in plain form.
QLineEdit* MakeEdit(QWidget* Parent, const char* Name, bool Secret = false) {
  auto* E = new QLineEdit(Parent);
  E->setObjectName(QLatin1String(Name));
  if (Secret) E->setEchoMode(QLineEdit::Password);
  return E;
}

QGroupBox* MakeGroup(QWidget* Parent, const char* Name, const char* Title) {
  auto* G = new QGroupBox(QString::fromLatin1(Title), Parent);
  G->setObjectName(QLatin1String(Name));
  return G;
}

QCheckBox* MakeCheck(QWidget* Parent, const char* Name, const char* Text) {
  auto* C = new QCheckBox(QString::fromLatin1(Text), Parent);
  C->setObjectName(QLatin1String(Name));
  return C;
}

// A named list of unchecked, user-checkable items; with NumberItems each item
// also carries its position so callers can map it back to a flag.
template <size_t N>
QListWidget* MakeCheckList(QWidget* Parent, const char* Name, const char* const (&Items)[N],
                           bool NumberItems) {
  auto* L = new QListWidget(Parent);
  L->setObjectName(QLatin1String(Name));
  int Index = 0;
  for (const char* I : Items) {
    // Constructing the item with the list as its parent appends it and gives the list its
    // ownership, so no addItem call is needed.
    auto* It = new QListWidgetItem(QString::fromLatin1(I), L);
    It->setFlags(It->flags() | Qt::ItemIsUserCheckable);
    // Needed even though the box starts empty: an item without a check state is drawn without a
    // check box, whatever its flags say.
    It->setCheckState(Qt::Unchecked);
    if (NumberItems) It->setData(Qt::UserRole, Index);
    ++Index;
  }
  return L;
}

// A shaded, read-only edit for values the dialog only shows.
void Shade(QLineEdit* E) {
  E->setReadOnly(true);
  QPalette P = E->palette();
  // Base is the background role of an edit; giving it the window's colour makes the field look
  // like part of the dialog. The palette is a copy, so it has to be set back on the edit to take
  // effect.
  P.setColor(QPalette::Base, P.color(QPalette::Inactive, QPalette::Window));
  E->setPalette(P);
}

std::vector<std::string> CommaItems(const QLineEdit* E) {
  return SplitCommaText(E->text().toStdString());
}

// The length is passed explicitly, so the text need not end in a null and an embedded null does
// not cut it short.
QString FromU16(const std::u16string& S) {
  return QString::fromUtf16(S.data(), static_cast<qsizetype>(S.size()));
}

}  // namespace

// Builds the tabs first, then sets the starting states, and connects the signals last, so that the
// initial ticks and selections run no handler. The document is not yet known here; its values come
// with the show event.
TkvPDFSettingsDlg::TkvPDFSettingsDlg(QWidget* Owner) : TkvBaseDlg(Owner) {
  setWindowTitle(QStringLiteral("Document Settings and Preferences"));
  // setWindowFlags replaces the whole set, so the dialog type has to be named again along with the
  // wanted buttons. The maximize button is left out.
  setWindowFlags(Qt::Dialog | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                 Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
  QFont F(QStringLiteral("Verdana"));
  F.setPixelSize(11);
  setFont(F);
  resize(364, 449);
  // Messages go through this callback, so EncryptClicked does not depend on how they are shown.
  // The default is a message box with the dialog's own title.
  OnInformation = [this](const QString& M) {
    QMessageBox::information(this, windowTitle(), M, QMessageBox::Ok);
  };

  auto* Top = new QVBoxLayout(this);
  FPages = new QTabWidget(this);
  FPages->setObjectName(QStringLiteral("Pages"));
  Top->addWidget(FPages);
  auto* Buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  Buttons->button(QDialogButtonBox::Ok)->setObjectName(QStringLiteral("OK"));
  Buttons->button(QDialogButtonBox::Ok)->setDefault(true);
  Buttons->button(QDialogButtonBox::Cancel)->setObjectName(QStringLiteral("Cancel"));
  connect(Buttons, &QDialogButtonBox::accepted, this, &TkvPDFSettingsDlg::accept);
  connect(Buttons, &QDialogButtonBox::rejected, this, &TkvPDFSettingsDlg::reject);
  Top->addWidget(Buttons);

  // General
  auto* General = new QWidget(FPages);
  auto* GL = new QVBoxLayout(General);
  FOpenAfterSave = MakeCheck(General, "OpenAfterSave", "Open After Save");
  FOpenAfterSave->setChecked(true);
  GL->addWidget(FOpenAfterSave);
  auto* Info = MakeGroup(General, "DocumentInformation", "Document Information");
  auto* IL = new QFormLayout(Info);
  FTitle = MakeEdit(Info, "Title");
  FSubject = MakeEdit(Info, "Subject");
  FAuthor = MakeEdit(Info, "Author");
  FKeywords = MakeEdit(Info, "Keywords");
  FCreator = MakeEdit(Info, "Creator");
  FProducer = MakeEdit(Info, "Producer");
  FVersion = MakeEdit(Info, "PDFVersion");
  FPageCount = MakeEdit(Info, "PageCount");
  IL->addRow(QStringLiteral("Title:"), FTitle);
  IL->addRow(QStringLiteral("Subject:"), FSubject);
  IL->addRow(QStringLiteral("Author:"), FAuthor);
  IL->addRow(QStringLiteral("Keywords:"), FKeywords);
  IL->addRow(QStringLiteral("Creator:"), FCreator);
  IL->addRow(QStringLiteral("Producer: "), FProducer);
  IL->addRow(QStringLiteral("PDF Version:"), FVersion);
  IL->addRow(QStringLiteral("No. of Pages:"), FPageCount);
  // Read-only stops typing but not setText or clear, which LoadFromDocument uses on these four
  // fields.
  for (QLineEdit* E : {FCreator, FProducer, FVersion, FPageCount}) Shade(E);
  GL->addWidget(Info);
  GL->addStretch();
  FPages->addTab(General, QStringLiteral("General"));

  // Security
  auto* Security = new QWidget(FPages);
  auto* SL = new QVBoxLayout(Security);
  FEncrypt = MakeCheck(Security, "EncryptDocument", "Encrypt Document ");
  SL->addWidget(FEncrypt);
  FEncryptionGroup = MakeGroup(Security, "Passwords", "");
  auto* PL = new QFormLayout(FEncryptionGroup);
  // The password edits have no members of their own; ClearAll reaches them by searching this group
  // for line edits. An edit added to the group is therefore cleared with them.
  PL->addRow(QStringLiteral("Owner Password:"), MakeEdit(FEncryptionGroup, "OwnerPassword", true));
  PL->addRow(QStringLiteral("Confirm Owner Password:"),
             MakeEdit(FEncryptionGroup, "ConfirmOwnerPassword", true));
  PL->addRow(QStringLiteral("User Password:"), MakeEdit(FEncryptionGroup, "UserPassword", true));
  PL->addRow(QStringLiteral("Confirm User Password:"),
             MakeEdit(FEncryptionGroup, "ConfirmUserPassword", true));
  SL->addWidget(FEncryptionGroup);
  auto* Level = MakeGroup(Security, "EncryptionLevel", " Encryption Level ");
  auto* LL = new QHBoxLayout(Level);
  // The two level buttons exclude each other because they share the parent Level; a button with
  // another parent would not belong to the choice.
  auto* L40 = new QRadioButton(QStringLiteral("40 Bit"), Level);
  L40->setObjectName(QStringLiteral("Level40"));
  auto* L128 = new QRadioButton(QStringLiteral("128 Bit"), Level);
  L128->setObjectName(QStringLiteral("Level128"));
  L40->setChecked(true);
  LL->addWidget(L40);
  LL->addWidget(L128);
  Level->setEnabled(false);
  SL->addWidget(Level);
  auto* Perms = MakeGroup(Security, "UserPermissions", "User Permissions");
  auto* PermL = new QVBoxLayout(Perms);
  auto* PermList = MakeCheckList(Perms, "PermissionList", kPermissions, false);
  PermL->addWidget(PermList);
  Perms->setEnabled(false);
  SL->addWidget(Perms);
  FPages->addTab(Security, QStringLiteral("Security"));

  // View
  auto* View = new QWidget(FPages);
  auto* VL = new QVBoxLayout(View);
  auto* LayoutForm = new QFormLayout();
  FPageLayout = MakeList(View, "PageLayout", kPageLayouts);
  FPageMode = MakeList(View, "PageMode", kPageModes);
  LayoutForm->addRow(QStringLiteral("Page Layout"), FPageLayout);
  LayoutForm->addRow(QStringLiteral("Page Mode"), FPageMode);
  VL->addLayout(LayoutForm);
  auto* Presentation = MakeGroup(View, "PresentationMode", "Presentation Mode");
  auto* PrL = new QFormLayout(Presentation);
  FTransition = MakeList(Presentation, "TransitionEffect", kTransitions);
  PrL->addRow(QStringLiteral("Page Transition Effect:"), FTransition);
  auto* DurRow = new QHBoxLayout();
  FDuration = MakeEdit(Presentation, "Duration");
  // The pattern has to match the whole text, so only digits can be entered. Empty text is accepted
  // too, and there is no upper limit.
  FDuration->setValidator(
      new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), FDuration));
  DurRow->addWidget(FDuration);
  DurRow->addWidget(new QLabel(QStringLiteral("Secs"), Presentation));
  PrL->addRow(QStringLiteral("Page Transition Duration:"), DurRow);
  VL->addWidget(Presentation);
  auto* Range = MakeGroup(View, "PresentationPageRange", "Presentation Page range");
  auto* RL = new QVBoxLayout(Range);
  auto* Hint = new QLabel(
      QStringLiteral("Enter page numbers and/or page ranges separated by commas. For example, "
                     "1,3,5-12"),
      Range);
  Hint->setWordWrap(true);
  RL->addWidget(Hint);
  // Both buttons have Range as parent, which makes them exclusive although they sit in different
  // layouts.
  FAllPages = new QRadioButton(QStringLiteral("All Pages"), Range);
  FAllPages->setObjectName(QStringLiteral("AllPages"));
  FAllPages->setChecked(true);
  FSomePages = new QRadioButton(QStringLiteral("Pages:"), Range);
  FSomePages->setObjectName(QStringLiteral("SomePages"));
  FPresentationPages = MakeEdit(Range, "PresentationPages");
  // Only the characters are restricted, not their arrangement: "1,3,5-12" is accepted, but so is
  // "-,5". Code that reads the field cannot assume a well-formed list of ranges.
  FPresentationPages->setValidator(new QRegularExpressionValidator(
      QRegularExpression(QStringLiteral("[0-9,\\-]*")), FPresentationPages));
  RL->addWidget(FAllPages);
  auto* PagesRow = new QHBoxLayout();
  PagesRow->addWidget(FSomePages);
  PagesRow->addWidget(FPresentationPages);
  RL->addLayout(PagesRow);
  VL->addWidget(Range);
  auto* Prefs = MakeGroup(View, "ViewerPreferences", "Viewer Preferences");
  auto* PrefL = new QVBoxLayout(Prefs);
  // Each item carries its position, 0 to 5, under Qt::UserRole, so a flag can be identified
  // without comparing its text.
  FViewerPrefs = MakeCheckList(Prefs, "ViewerPreferenceList", kViewerPrefs, true);
  PrefL->addWidget(FViewerPrefs);
  VL->addWidget(Prefs);
  FPages->addTab(View, QStringLiteral("View"));

  // Email
  auto* Mail = new QWidget(FPages);
  auto* ML = new QVBoxLayout(Mail);
  FEmail = MakeCheck(Mail, "EmailAfterSave", "Email After Save");
  ML->addWidget(FEmail);
  FConnection = MakeGroup(Mail, "MailConnection", "");
  auto* CL = new QFormLayout(FConnection);
  FHost = MakeEdit(FConnection, "Host");
  FUserID = MakeEdit(FConnection, "UserID");
  FPassword = MakeEdit(FConnection, "MailPassword", true);
  CL->addRow(QStringLiteral("Host:"), FHost);
  CL->addRow(QStringLiteral("UserID:"), FUserID);
  CL->addRow(QStringLiteral("Password:"), FPassword);
  ML->addWidget(FConnection);
  FAddresses = MakeGroup(Mail, "MailAddresses", "");
  auto* AL = new QFormLayout(FAddresses);
  FTo = MakeEdit(FAddresses, "To");
  FCC = MakeEdit(FAddresses, "CC");
  FBCC = MakeEdit(FAddresses, "BCC");
  FFrom = MakeEdit(FAddresses, "From");
  AL->addRow(QStringLiteral("To:"), FTo);
  AL->addRow(QStringLiteral("CC:"), FCC);
  AL->addRow(QStringLiteral("BCC:"), FBCC);
  AL->addRow(QStringLiteral("From:"), FFrom);
  ML->addWidget(FAddresses);
  FMessage = MakeGroup(Mail, "MailMessage", "");
  auto* MsgL = new QFormLayout(FMessage);
  FMailSubject = MakeEdit(FMessage, "MailSubject");
  FBody = new QPlainTextEdit(FMessage);
  FBody->setObjectName(QStringLiteral("Message"));
  MsgL->addRow(QStringLiteral("Subject:"), FMailSubject);
  MsgL->addRow(QStringLiteral("Message:"), FBody);
  ML->addWidget(FMessage);
  FPages->addTab(Mail, QStringLiteral("Email"));

  // Compress
  auto* Compress = new QWidget(FPages);
  auto* CoL = new QVBoxLayout(Compress);
  FCompress = MakeCheck(Compress, "CompressDocument", "Compress Document");
  FCompress->setChecked(true);
  CoL->addWidget(FCompress);
  FCompression = MakeGroup(Compress, "Compression", "");
  auto* CoF = new QFormLayout(FCompression);
  FCompressionType = new QComboBox(FCompression);
  FCompressionType->setObjectName(QStringLiteral("CompressionType"));
  FCompressionType->addItems({QStringLiteral("Flate"), QStringLiteral("Runlength")});
  FCompressionLevel = MakeList(FCompression, "CompressionLevel", kCompressionLevels);
  CoF->addRow(QStringLiteral("Compression Type"), FCompressionType);
  CoF->addRow(QStringLiteral("Compression Level"), FCompressionLevel);
  CoL->addWidget(FCompression);
  CoL->addStretch();
  FPages->addTab(Compress, QStringLiteral("Compress"));

  FPageLayout->setCurrentIndex(0);
  FPageMode->setCurrentIndex(0);
  FTransition->setCurrentIndex(0);
  FEncryptionGroup->setEnabled(false);
  // The compression group starts disabled although its box is already ticked; LoadFromDocument
  // enables it when the dialog is shown.
  for (QGroupBox* G : {FConnection, FAddresses, FMessage, FCompression}) G->setEnabled(false);

  // clicked, unlike toggled, is not sent for setChecked. This lets LoadFromDocument untick the box
  // without a check of rights, and lets EncryptClicked put it back without calling itself.
  connect(FEncrypt, &QCheckBox::clicked, this, [this] { EncryptClicked(); });
  // toggled also follows changes made by code, so the three mail groups match the box whoever
  // changed it.
  connect(FEmail, &QCheckBox::toggled, this, [this](bool On) {
    for (QGroupBox* G : {FConnection, FAddresses, FMessage}) G->setEnabled(On);
  });
  connect(FCompress, &QCheckBox::toggled, FCompression, &QGroupBox::setEnabled);
  connect(FCompressionType, &QComboBox::currentIndexChanged, this,
          [this](int I) { CompressionTypeChanged(I); });
  // Both combo boxes lead to the same handler because a change of either one can break the rule
  // that a transition goes with the single-page layout.
  connect(FTransition, &QComboBox::currentIndexChanged, this,
          [this] { TransitionOrLayoutChanged(); });
  connect(FPageLayout, &QComboBox::currentIndexChanged, this,
          [this] { TransitionOrLayoutChanged(); });
  // textEdited is sent for the user's typing only, so the clear() in the next handler cannot come
  // back here. Typing "1,3" selects "Pages:" and thereby unticks "All Pages"; deleting the text
  // again leaves the choice as it is.
  connect(FPresentationPages, &QLineEdit::textEdited, this, [this](const QString& T) {
    if (!T.isEmpty()) FSomePages->setChecked(true);
  });
  // Selecting all pages drops a typed range, so the two never contradict each other. The signal
  // also arrives when the button is unticked, as when typing starts, and then the text has to
  // stay.
  connect(FAllPages, &QRadioButton::toggled, this, [this](bool On) {
    if (On) FPresentationPages->clear();
  });
  connect(FSomePages, &QRadioButton::clicked, this, [this] {
    FPresentationPages->setEnabled(true);
    QPalette P = FPresentationPages->palette();
    P.setColor(QPalette::Base, Qt::white);
    FPresentationPages->setPalette(P);
  });
}

// Loading happens here and not in the constructor because SetPDFDoc is called after construction.
// It runs before the base class handles the event, so the controls are filled by then.
void TkvPDFSettingsDlg::showEvent(QShowEvent* E) {
  LoadFromDocument();
  TkvBaseDlg::showEvent(E);
}

// Sets the controls from the document, or to fixed defaults where it does not read a value.
// Without a document, or without its information or viewer preferences, the fields that depend on
// them keep what they held, while the defaults are still applied.
void TkvPDFSettingsDlg::LoadFromDocument() {
  FPages->setCurrentIndex(0);
  if (FPDFDoc) {
    if (TkvPDFInfo* I = FPDFDoc->GetDocInfo()) {
      FTitle->setText(FromU16(I->GetTitle()));
      FSubject->setText(FromU16(I->GetSubject()));
      FAuthor->setText(FromU16(I->GetAuthor()));
      FCreator->setText(FromU16(I->GetCreator()));
      FKeywords->setText(FromU16(I->GetKeywords()));
    }
    // The producer comes from the document component's own about text, not from the document
    // information.
    FProducer->setText(QString::fromStdString(FPDFDoc->GetAbout()));
    FPageCount->setText(QString::number(FPDFDoc->GetPageCount()));
  }
  FVersion->clear();
  FCompress->setChecked(true);
  // Set explicitly because toggled is sent only on a change: the box is already ticked when the
  // dialog is first shown, so the line above would not enable the group.
  FCompression->setEnabled(true);
  FCompressionType->setCurrentIndex(0);
  // Called directly because selecting position 0 sends no signal when it is already current. It
  // has to come before the next step, since it sets the level to 3, "Maximum", which is then
  // replaced by 1, "Fastest".
  CompressionTypeChanged(0);
  FCompressionLevel->setCurrentIndex(1);
  FEncrypt->setChecked(false);
  // Unticking the box by code sends no clicked signal, so the group has to be disabled by hand.
  FEncryptionGroup->setEnabled(false);
  const bool Mail = FPDFDoc && FPDFDoc->GetEMailAfterSave();
  FEmail->setChecked(Mail);
  // Repeats what the toggled handler does, for the case where the box already had this value and
  // no signal was sent.
  for (QGroupBox* G : {FConnection, FAddresses, FMessage}) G->setEnabled(Mail);
  FDuration->setText(QStringLiteral("1"));
  if (TkvPDFViewerPreferences* V = FPDFDoc ? FPDFDoc->GetViewerPreferences() : nullptr) {
    // The order is that of kViewerPrefs. The loop below runs to the list's item count, so this
    // array needs at least as many entries.
    const bool On[] = {V->GetHideToolbar(), V->GetHideMenubar(),  V->GetHideWindowUI(),
                       V->GetFitWindow(),   V->GetCenterWindow(), V->GetDisplayDocTitle()};
    for (int I = 0; I < FViewerPrefs->count(); ++I)
      FViewerPrefs->item(I)->setCheckState(On[I] ? Qt::Checked : Qt::Unchecked);
  }
}

// Allows the change only for a loaded document that is unencrypted or was opened with owner
// rights; without a document it is refused as well. The box has already flipped when this runs, so
// flipping it once more restores it: a click on an unticked box in an encrypted file opened
// without owner rights leaves it unticked and shows the message.
void TkvPDFSettingsDlg::EncryptClicked() {
  // A file without encryption has no owner password: whoever opened it holds every right.
  if (FPDFDoc && FPDFDoc->GetIsLoaded() && (!FPDFDoc->GetIsEncrypted() || FPDFDoc->GetIsOwner())) {
    FEncryptionGroup->setEnabled(FEncrypt->isChecked());
    return;
  }
  // Without owner rights the box goes back to what it showed: a ticked box would claim an
  // encryption that no one may set.
  FEncrypt->setChecked(!FEncrypt->isChecked());
  // The callback may be empty; the box is put back all the same, only without a message.
  if (OnInformation)
    OnInformation(QStringLiteral("Only the owner can change the encryption settings"));
}

// Position 1, "Runlength", has no level to choose, so the level shows "None" and is locked. Any
// other position unlocks it and starts at "Maximum", so switching to run-length and back does not
// bring back the level chosen before.
void TkvPDFSettingsDlg::CompressionTypeChanged(int Index) {
  if (Index == 1) {
    FCompressionLevel->setCurrentIndex(0);
    FCompressionLevel->setEnabled(false);
  } else {
    FCompressionLevel->setEnabled(true);
    FCompressionLevel->setCurrentIndex(3);
  }
}

// With transition 5 selected, choosing layout 3 puts the layout back to 1. That sends the signal
// again and re-enters this method, where the layout is now 1 and the call ends. Removing the
// transition does not restore an earlier layout.
void TkvPDFSettingsDlg::TransitionOrLayoutChanged() {
  if (FTransition->currentIndex() > 0 && FPageLayout->currentIndex() != 1)
    FPageLayout->setCurrentIndex(1);
}

void TkvPDFSettingsDlg::ClearAll() {
  for (QLineEdit* E : {FTitle, FSubject, FKeywords, FVersion, FPageCount, FPresentationPages, FHost,
                       FUserID, FPassword, FTo, FCC, FBCC, FFrom, FMailSubject})
    E->clear();
  // Finds the four password edits, which have no members.
  for (QLineEdit* E : FEncryptionGroup->findChildren<QLineEdit*>()) E->clear();
  FBody->clear();
  for (QComboBox* C : {FPageLayout, FPageMode, FTransition}) C->setCurrentIndex(-1);
  FDuration->setText(QStringLiteral("1"));
  // An exclusive radio button that is ticked cannot be unticked with setChecked(false). Lifting
  // the exclusivity for a moment allows a state where it is not selected; it has to be restored so
  // that the two page buttons exclude each other again.
  FAllPages->setAutoExclusive(false);
  FAllPages->setChecked(false);
  FAllPages->setAutoExclusive(true);
}

// Writes to the document first and calls the base class last, so the document holds the new values
// when exec returns. Without a document it only closes the dialog.
void TkvPDFSettingsDlg::accept() {
  if (FPDFDoc) {
    FPDFDoc->SetOpenAfterSave(FOpenAfterSave->isChecked());
    if (FEmail->isChecked()) {
      FPDFDoc->SetEMailAfterSave(true);
      TkvEMailInfo& M = FPDFDoc->GetEMailInfo();
      M.Host = FHost->text().toStdString();
      M.UserID = FUserID->text().toStdString();
      M.Password = FPassword->text().toStdString();
      // The lines are appended below, so the body left from an earlier pass has to go first.
      M.Body.clear();
      const QString Body = FBody->toPlainText();
      // Splitting an empty string gives one empty piece, so without this test an empty message
      // would become a body of one blank line. Blank lines inside the text are kept: "a", a blank
      // line and "b" give three entries.
      if (!Body.isEmpty())
        for (const QString& L : Body.split(QLatin1Char('\n'))) M.Body.push_back(L.toStdString());
      M.FromAddress = FFrom->text().toStdString();
      M.Subject = FMailSubject->text().toStdString();
      M.RecipientList = CommaItems(FTo);
      M.CCList = CommaItems(FCC);
      M.BCCList = CommaItems(FBCC);
    } else {
      // Only the switch is turned off; the mail details stored in the document stay as they were.
      FPDFDoc->SetEMailAfterSave(false);
    }
  }
  TkvBaseDlg::accept();
}

// Answers kvModalOk without showing anything when no dialog can be used, so a program without a
// user interface carries on as if OK had been pressed, with the document unchanged. The cast
// checks for QApplication itself, because widgets cannot be created under a plain QCoreApplication
// or QGuiApplication.
int ShowPDFSettingsDialog(TkvCustomPDFDocument& Document) {
  if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return kvModalOk;
  const QString Platform = QGuiApplication::platformName();
  // These platforms draw no visible window, so nobody could close the dialog and exec would wait
  // without end.
  if (Platform == QLatin1String("offscreen") || Platform == QLatin1String("minimal"))
    return kvModalOk;
  TkvPDFSettingsDlg D;
  // Has to come before exec, which shows the dialog and so triggers the loading. The dialog keeps
  // a pointer to the document, which the caller's reference covers for as long as the dialog runs.
  D.SetPDFDoc(&Document);
  return D.exec() == QDialog::Accepted ? kvModalOk : kvModalCancel;
}

}  // namespace vellumo
