// The PDF engine's setup dialog, headless: it shows the engine's settings, writes the edited
// controls back on OK only, and refuses bad numbers without touching the engine.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QValidator>

#include "app/QtTestSupport.h"
#include "export/dialogs/kvPDFEngDlg.h"
#include "export/kvPDFEngine.h"
#include "platform/graphics/Graphics.h"
#include "support/TestSupport.h"

namespace vellumo::kvexport {
namespace {

// Looks a child up by object name and widget type together. The check is a non-fatal one because a
// fatal gtest assertion cannot be used in a function that returns a value; it records the name
// that was not found.
template <class W>
W* Find(QWidget& D, const char* Name) {
  W* w = D.findChild<W*>(QString::fromLatin1(Name));
  EXPECT_NE(w, nullptr) << Name;
  return w;
}
// Chooses the entry by its stored data, the enum value, so the tests do not depend on the order or
// wording of the list. A failed assertion leaves only this helper; the calling test is marked
// failed but runs on.
void SetCombo(QWidget& D, const char* Name, int Value) {
  auto* c = Find<QComboBox>(D, Name);
  int i = c->findData(Value);
  ASSERT_GE(i, 0) << Name;
  c->setCurrentIndex(i);
}
// Text set by code is not held back by the edit's validator, so tests can put in values that
// typing would refuse and reach the checks made on OK.
void SetText(QWidget& D, const char* Name, const char* Text) {
  Find<QLineEdit>(D, Name)->setText(QString::fromUtf8(Text));
}
// A click raises the same signal as a user's press, and does nothing while the button is disabled.
void Press(QWidget& D, const char* Name) { Find<QPushButton>(D, Name)->click(); }

// Each test gets a fresh engine filled with recognisable settings. Dialogs are built from E
// afterwards, so a test that wants other starting values must change E before constructing its
// dialog.
class PdfSetupDialog : public ::testing::Test {
 protected:
  void SetUp() override {
    // Qt needs an application object before the first widget is created, so this comes before
    // everything else.
    vellumo::app::testing::OffscreenApp();
    E.PagesToRender = "2-4";
    E.DocInfo.Title = u"Bericht \u00fcber Q3";
    E.ImageSettings.OutputImageFormat = ifCCITT4;
    E.ImageSettings.SourceDPI = 150;
    E.Encryption.Enabled = true;
    E.Encryption.OwnerPassword = "own";
    E.Encryption.UserPassword = "usr";
    E.ViewerPreferences.PresentationMode.TransitionEffect = teDissolve;
    E.DigitalSignature.FieldProperties.PageNumber = 3;
    E.DigitalSignature.FieldProperties.FieldBounds = {1.5, 2, 3.25, 4};
    // The options are a bit mask in which each enum value is the position of its bit, not the bit
    // itself.
    E.DigitalSignature.FieldProperties.FieldAppearenceOptions =
        (1 << sfaoShowName) | (1 << sfaoShowDate);
    // Millimetres and A4 give the 210 x 297 page against which the signature field's bounds are
    // checked.
    E.SetMeasurementUnit(muMM);
    E.SetPaperSize(A4);
  }
  TkvPDFEngine E;
};

TEST_F(PdfSetupDialog, ShowsTheEngineSettings) {
  TkvPDFEngineDlg d(E);
  EXPECT_EQ(d.windowTitle(), "PDF Setup");
  // A stored page range selects the Pages button and fills its edit.
  EXPECT_TRUE(Find<QRadioButton>(d, "rbtnPages")->isChecked());
  EXPECT_EQ(Find<QLineEdit>(d, "edPages")->text(), "2-4");
  EXPECT_EQ(Find<QLineEdit>(d, "edTitle")->text(), QString::fromUtf16(u"Bericht \u00fcber Q3"));
  EXPECT_EQ(Find<QComboBox>(d, "cbOutputImageFormat")->currentText(), "CCITT4");
  // The quality edit only serves JPEG output.
  EXPECT_FALSE(Find<QLineEdit>(d, "edJPEGQuality")->isEnabled());
  // The confirmation box is filled from the engine as well; otherwise pressing OK on an unedited
  // dialog would fail the password comparison.
  EXPECT_EQ(Find<QLineEdit>(d, "edConfirmOwnerPassword")->text(), "own");
  EXPECT_EQ(Find<QLineEdit>(d, "edUserPassword")->echoMode(), QLineEdit::Password);
  EXPECT_EQ(Find<QComboBox>(d, "cbPageTransitionEffect")->currentText(), "Dissolve");
  EXPECT_EQ(Find<QLineEdit>(d, "edSigFieldRight")->text(), "3.25");
  // The unit in the title follows the engine's measurement unit, set to muMM in SetUp.
  EXPECT_EQ(Find<QGroupBox>(d, "gbSigFieldBounds")->title(), "Field Bounds (mm):");
  EXPECT_TRUE(Find<QCheckBox>(d, "chkSigShowDate")->isChecked());
  EXPECT_FALSE(Find<QCheckBox>(d, "chkSigShowReason")->isChecked());
  // The output formats the writer cannot make are not offered.
  EXPECT_EQ(Find<QComboBox>(d, "cbOutputImageFormat")->findText("PNG"), -1);
}

// Edits controls from the different groups of the dialog, presses OK and compares the engine field
// by field. Values left alone are checked too, since OK must carry them through unchanged.
TEST_F(PdfSetupDialog, OkWritesTheEditedControlsBack) {
  TkvPDFEngineDlg d(E);
  // Unlike exec, open returns at once, so the test can go on to work the controls.
  d.open();
  Find<QRadioButton>(d, "rbtnAll")->click();
  Find<QCheckBox>(d, "chkShape")->setChecked(false);
  // JPEG is chosen before the quality is typed, because the quality edit is enabled only for that
  // format.
  SetCombo(d, "cbOutputImageFormat", ifJPEG);
  SetText(d, "edJPEGQuality", "75");
  SetCombo(d, "cbImagePixelFormat", pf8bit);
  SetText(d, "edAuthor", "Ana");
  SetCombo(d, "rgpEmbedTrueTypeFonts", etfFull);
  SetCombo(d, "cbEncoding", fePDFDocEncoding);
  SetCombo(d, "cbEncryptionLevel", elRC4_40Bit);
  // Both owner boxes have to change together, as a password that differs from its confirmation is
  // refused.
  SetText(d, "edOwnerPassword", "new");
  SetText(d, "edConfirmOwnerPassword", "new");
  Find<QCheckBox>(d, "chkCopy")->setChecked(false);
  SetCombo(d, "cbPageLayout", plTwoColumnRight);
  // A checked box means hiding: it ends up as HideToolBar, not as a visible tool bar.
  Find<QCheckBox>(d, "chkToolBar")->setChecked(true);
  SetCombo(d, "cbPageTransitionEffect", teNone);
  SetText(d, "edPageTransitionDuration", "7");
  Find<QCheckBox>(d, "chkDigitallySign")->setChecked(true);
  SetText(d, "edSigFieldName", "Sig_1");
  SetText(d, "edSigFieldPageNo", "12");
  // 250 is a valid bottom edge on the 297 mm high page, though it would be refused as a right
  // edge.
  SetText(d, "edSigFieldBottom", "250");
  Find<QCheckBox>(d, "chkSigShowLabels")->setChecked(true);
  Find<QRadioButton>(d, "rbtnSigDateFixed")->setChecked(true);
  // A leap day with a time of day, so a date rebuilt carelessly from its parts would show up as a
  // different second count below.
  QDateTime fixed(QDate(2024, 2, 29), QTime(13, 5));
  Find<QDateTimeEdit>(d, "datetimeSigDateTime")->setDateTime(fixed);
  // The transition duration edit is off for "None", yet its text is still stored.
  EXPECT_FALSE(Find<QLineEdit>(d, "edPageTransitionDuration")->isEnabled());
  Press(d, "btnOK");

  EXPECT_EQ(d.result(), QDialog::Accepted);
  EXPECT_EQ(E.PagesToRender, "");
  // Clearing the shape box removes just that kind from the mask; text and images stay.
  EXPECT_EQ(E.ItemsToRender, uint32_t(irText | irImage));
  EXPECT_EQ(E.ImageSettings.OutputImageFormat, ifJPEG);
  EXPECT_EQ(E.ImageSettings.JPEGQuality, 75);
  EXPECT_EQ(E.ImageSettings.ImagePixelFormat, pf8bit);
  EXPECT_EQ(E.DocInfo.Author, u"Ana");
  // The title was not edited, so its non-ASCII letter has to survive the trip through the edit
  // control.
  EXPECT_EQ(E.DocInfo.Title, u"Bericht \u00fcber Q3");
  EXPECT_EQ(E.PDFPreferences.EmbedTrueTypeFonts, etfFull);
  EXPECT_EQ(E.FontEncoding, fePDFDocEncoding);
  EXPECT_EQ(E.Encryption.Level, elRC4_40Bit);
  EXPECT_EQ(E.Encryption.OwnerPassword, "new");
  EXPECT_FALSE(E.Encryption.UserPermissions.Has(AllowCopy));
  EXPECT_EQ(E.ViewerPreferences.PageLayout, plTwoColumnRight);
  EXPECT_TRUE(E.ViewerPreferences.HideToolBar);
  EXPECT_EQ(E.ViewerPreferences.PresentationMode.TransitionEffect, teNone);
  EXPECT_EQ(E.ViewerPreferences.PresentationMode.Duration, 7);
  EXPECT_TRUE(E.DigitalSignature.Enabled);
  EXPECT_EQ(E.DigitalSignature.FieldProperties.FieldName, u"Sig_1");
  EXPECT_EQ(E.DigitalSignature.FieldProperties.PageNumber, 12);
  EXPECT_DOUBLE_EQ(E.DigitalSignature.FieldProperties.FieldBounds.FLBotom, 250);
  // The right edge was left alone and must come back from its text form as the same 3.25.
  EXPECT_DOUBLE_EQ(E.DigitalSignature.FieldProperties.FieldBounds.FLRight, 3.25);
  // The labels bit joins the two bits from SetUp; writing the boxes back must not drop them.
  EXPECT_EQ(E.DigitalSignature.FieldProperties.FieldAppearenceOptions,
            (1 << sfaoShowName) | (1 << sfaoShowDate) | (1 << sfaoShowLabels));
  // The engine keeps the fixed date as seconds since the epoch, so the picker's local time is
  // converted before comparing.
  EXPECT_EQ(E.DigitalSignature.SignatureProperties.DateTime, fixed.toSecsSinceEpoch());
}

TEST_F(PdfSetupDialog, FortyBitKeysLeaveTheFourHighPermissionsAsTheyWere) {
  TkvPDFEngineDlg d(E);
  d.open();
  // The level is changed first because that is what disables the assembly box.
  SetCombo(d, "cbEncryptionLevel", elRC4_40Bit);
  auto* assembly = Find<QCheckBox>(d, "chkDocumentAssembly");
  EXPECT_FALSE(assembly->isEnabled());
  // Code can still clear a disabled box, which makes it differ from the engine. OK must ignore
  // that state, so AllowDocAssembly stays set, while the print box is still enabled and its change
  // is written.
  assembly->setChecked(false);
  Find<QCheckBox>(d, "chkPrint")->setChecked(false);
  Press(d, "btnOK");
  EXPECT_TRUE(E.Encryption.UserPermissions.Has(AllowDocAssembly));
  EXPECT_FALSE(E.Encryption.UserPermissions.Has(AllowPrint));
}

// A text, a check box and a number are edited, so writing any of them before OK would be noticed.
TEST_F(PdfSetupDialog, CancelLeavesTheEngineUntouched) {
  TkvPDFEngineDlg d(E);
  d.open();
  SetText(d, "edTitle", "changed");
  Find<QCheckBox>(d, "chkEnableEncryption")->setChecked(false);
  SetText(d, "edSigFieldPageNo", "9");
  Press(d, "btnCancel");
  EXPECT_EQ(d.result(), QDialog::Rejected);
  EXPECT_EQ(E.DocInfo.Title, u"Bericht \u00fcber Q3");
  EXPECT_TRUE(E.Encryption.Enabled);
  EXPECT_EQ(E.DigitalSignature.FieldProperties.PageNumber, 3);
}

// A bad field keeps the dialog open, says which, and writes nothing (not even the fields
// before it).
TEST_F(PdfSetupDialog, BadFieldsKeepTheDialogOpenAndTheEngineUnchanged) {
  // Message is matched as a part of the error text, so the wording around it may change. The
  // confirmation case differs by one letter from the user password in SetUp.
  struct Case {
    const char* Field;
    const char* Text;
    const char* Message;
  } cases[] = {
      {"edSigFieldPageNo", "0", "page number"},
      {"edSigFieldPageNo", "", "page number"},
      {"edSourceDPI", "", "Source DPI"},
      {"edSigFieldLeft", ".", "Left"},
      // Bounds lie on the page: 250 mm fits down an A4 page but not across it.
      {"edSigFieldRight", "250", "Right: value should not exceed 210.00"},
      {"edSigFieldBottom", "298", "Bottom: value should not exceed 297.00"},
      {"edPageTransitionDuration", "", "duration"},
      {"edConfirmUserPassword", "usx", "User Passwords do not match"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Field);
    // Every case starts with a new dialog on the same engine, which works only because no earlier
    // case has written anything to it.
    TkvPDFEngineDlg d(E);
    d.open();
    // The title is a valid edit made next to the bad one. Finding the old title afterwards shows
    // that all fields are checked before the first is stored.
    SetText(d, "edTitle", "changed");
    SetText(d, c.Field, c.Text);
    Press(d, "btnOK");
    EXPECT_TRUE(d.isVisible());
    EXPECT_TRUE(d.ErrorText().contains(QString::fromLatin1(c.Message)))
        << d.ErrorText().toStdString();
    EXPECT_EQ(E.DocInfo.Title, u"Bericht \u00fcber Q3");
    // Closes the dialog that the failed OK left open before the next case starts.
    d.reject();
  }
}

// Opened with signing on and no author, the dialog names the signer from the certificate;
// a wrong password leaves the author empty.
TEST_F(PdfSetupDialog, SignerIsTakenFromTheCertificate) {
  using namespace vellumo::testsupport;
  std::string D = ProcessTempPath("dialog-pfx");
  std::string Q = " 2>/dev/null";
  Shell("mkdir -p " + Quote(D));
  // -nodes leaves the key without a passphrase, so the next command can read it without prompting.
  // Error output is discarded through Q.
  Shell("openssl req -x509 -newkey rsa:2048 -nodes -days 30 -keyout " + Quote(D + "/key.pem") +
        " -out " + Quote(D + "/cert.pem") + " -subj '/CN=Dialog Signer'" + Q);
  // Packs certificate and key into one PKCS#12 file whose password is the one the first round
  // below uses.
  Shell("openssl pkcs12 -export -out " + Quote(D + "/id.pfx") + " -in " + Quote(D + "/cert.pem") +
        " -inkey " + Quote(D + "/key.pem") + " -passout pass:pw" + Q);
  // Signing and the certificate file are set before a dialog exists, because the signer's name is
  // looked up while the dialog is built.
  E.DigitalSignature.Enabled = true;
  E.DigitalSignature.SignatureProperties.CertFileName = D + "/id.pfx";
  for (auto [password, author] : {std::pair{"pw", "Dialog Signer"}, {"wrong", ""}}) {
    // A new dialog follows each password, since one already built would keep the name it found.
    E.DigitalSignature.SignatureProperties.CertPassword = password;
    TkvPDFEngineDlg d(E);
    EXPECT_EQ(Find<QLineEdit>(d, "edSigAuthor")->text(), author) << password;
  }
}

// Invalid is stronger than incomplete: in Qt it means that no further typing can make the text
// acceptable, so the keystroke is refused. A text that is merely Intermediate would fail this
// test.
TEST_F(PdfSetupDialog, KeyFiltersRefuseForeignCharacters) {
  struct Case {
    const char* Field;
    const char* Good;
    const char* Bad;
  } cases[] = {
      {"edPages", "1,3,5-12", "1;3"},         {"edSigFieldLeft", "2.5", "2,5"},
      {"edSigFieldPageNo", "10", "-1"},       {"edSigFieldName", "Sig-1.a_b", "Sig 1"},
      {"edSigLocation", "Berlin", "Berlin1"}, {"edJPEGQuality", "100", "1000"},
  };
  TkvPDFEngineDlg d(E);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Field);
    const QValidator* v = Find<QLineEdit>(d, c.Field)->validator();
    // Stops here if the edit has no validator, which the next lines dereference.
    ASSERT_NE(v, nullptr);
    // validate takes the text and the cursor position by non-const reference, so all of them need
    // named variables.
    int pos = 0;
    QString good = QString::fromLatin1(c.Good), bad = QString::fromLatin1(c.Bad);
    EXPECT_EQ(v->validate(good, pos), QValidator::Acceptable);
    EXPECT_EQ(v->validate(bad, pos), QValidator::Invalid);
  }
}

// The background page: a picture file chosen is shown and enabled with its placement, goes to
// the engine on OK with the placement, a file that is no picture keeps what was there, and
// Clear takes the picture away.
TEST_F(PdfSetupDialog, BackgroundPictureAndPlacementMapToTheEngine) {
  // Left half red, right half blue: an asymmetric picture reveals mirrored output or swapped
  // colour channels in the checks below.
  TBitmap picture(30, 20, pf24bit);
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 30; ++x) picture.SetPixel(x, y, x < 15 ? clRed : clBlue);
  std::string file = testsupport::ProcessTempPath("background.bmp");
  picture.SaveToFile(file);
  std::string junk = testsupport::ProcessTempPath("junk.bmp");
  // The file begins with the BMP signature but ends after five bytes, so looking at the signature
  // alone would wrongly accept it.
  testsupport::WriteFileBytes(junk, std::vector<uint8_t>{'B', 'M', 1, 2, 3});

  TkvPDFEngineDlg d(E);
  EXPECT_EQ(d.BackgroundImage(), nullptr);
  for (const char* n : {"btnImgPrvw", "btnClear", "cbBackgroundDisplayType"})
    EXPECT_FALSE(Find<QWidget>(d, n)->isEnabled()) << n;
  // The placement already shows its default of dtCenter while the box is disabled.
  EXPECT_EQ(Find<QComboBox>(d, "cbBackgroundDisplayType")->currentData().toInt(), dtCenter);

  ASSERT_TRUE(d.SelectBackgroundImage(QString::fromStdString(file)));
  // A fatal check, because the picture is dereferenced from here on.
  ASSERT_NE(d.BackgroundImage(), nullptr);
  EXPECT_EQ(d.BackgroundImage()->Width(), 30);
  for (const char* n : {"btnImgPrvw", "btnClear", "cbBackgroundDisplayType"})
    EXPECT_TRUE(Find<QWidget>(d, n)->isEnabled()) << n;
  EXPECT_FALSE(Find<QLabel>(d, "imgBackgroundImage")->pixmap().isNull());
  EXPECT_FALSE(d.SelectBackgroundImage(QString::fromStdString(junk)));
  EXPECT_FALSE(d.ErrorText().isEmpty());
  EXPECT_EQ(d.BackgroundImage()->Width(), 30);  // the earlier picture stays

  // The preview shows the picture at its own size with a 5-pixel border, colours as drawn.
  TkvImgPrvwDlg preview(*d.BackgroundImage());
  // The border counts on both sides: 30 + 2 * 5 = 40 and 20 + 2 * 5 = 30.
  EXPECT_EQ(preview.size(), QSize(40, 30));
  QImage shown = GraphicToQImage(*d.BackgroundImage());
  // One sample lies in each half, near opposite corners, so red and blue are both checked at a
  // known place.
  EXPECT_EQ(shown.pixel(2, 2), qRgb(255, 0, 0));
  EXPECT_EQ(shown.pixel(27, 17), qRgb(0, 0, 255));

  SetCombo(d, "cbBackgroundDisplayType", dtBottomRight);
  // accept is called directly, yet it can still refuse; the assertion after it then prints the
  // dialog's own error.
  d.accept();
  ASSERT_EQ(d.result(), QDialog::Accepted) << d.ErrorText().toStdString();
  ASSERT_NE(E.BackgroundImage, nullptr);
  EXPECT_EQ(E.BackgroundImage->Height(), 20);
  EXPECT_EQ(E.BackgroundImageDisplayType, dtBottomRight);

  // Loaded again: the engine's picture is shown; Clear removes it on OK.
  TkvPDFEngineDlg again(E);
  // Compares the pictures themselves, not their contents: the dialog shows the very object the
  // engine holds.
  EXPECT_EQ(again.BackgroundImage(), E.BackgroundImage);
  EXPECT_EQ(Find<QComboBox>(again, "cbBackgroundDisplayType")->currentData().toInt(),
            dtBottomRight);
  // Clear acts on the dialog's controls at once; the engine is checked only after accept.
  Press(again, "btnClear");
  EXPECT_FALSE(Find<QWidget>(again, "btnImgPrvw")->isEnabled());
  again.accept();
  EXPECT_EQ(E.BackgroundImage, nullptr);
}

// BeginDoc's dialog step through the registered dialog: without a display (the offscreen
// platform here) nothing is shown, nothing waits, and the document is written.
TEST_F(PdfSetupDialog, WithoutADisplayBeginDocShowsNoDialogAndWrites) {
  // Without a display the call answers mrOk, the same as a confirmed dialog, so a caller goes on
  // with the settings it has.
  EXPECT_EQ(ShowPDFSetupDialog(E), mrOk);
  RegisterPDFSetupDialog();
  TkvPDFEngine Doc;
  Doc.SetMeasurementUnit(muPixels);
  Doc.Preferences.OpenAfterCreate = false;
  // Guards the test itself: if the engine did not ask for the dialog, a run without one would
  // prove nothing.
  ASSERT_TRUE(Doc.Preferences.ShowSetupDialog);
  Doc.FileName = testsupport::ProcessTempPath("no-display");
  Doc.BeginDoc();
  Doc.TextOut(10, 10, u"Written");
  Doc.EndDoc();
  // The registered dialog is a static default shared by all engines, so it is taken out again to
  // keep it from reaching later tests.
  TkvCustomPDFEngine::SetDefaultSetupDialog(nullptr);
  EXPECT_EQ(Doc.EngineStatus(), esFinished);
  EXPECT_FALSE(testsupport::ReadFileBytes(Doc.FileName + ".pdf").empty());
  EXPECT_TRUE(QApplication::topLevelWidgets().isEmpty() ||
              std::none_of(QApplication::topLevelWidgets().begin(),
                           QApplication::topLevelWidgets().end(),
                           [](QWidget* W) { return W->isVisible(); }));
}

}  // namespace
}  // namespace vellumo::kvexport
