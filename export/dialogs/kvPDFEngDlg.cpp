/*
 * Lets the user edit the settings of a PDF engine in a modal dialog and shows an optional preview
 * of the background picture. The constructor builds the pages, gives the widgets object names, and
 * then fills them from the engine; later code finds the controls again through those names, so a
 * name must be the same wherever it occurs. UpdateRules greys out controls that have no effect at
 * the moment. OK runs ApplyToEngine, which checks the input first and writes to the engine
 * afterwards, while Cancel writes nothing. The free functions at the end run the dialog and
 * register it with the engine class.
 */
#include "export/dialogs/kvPDFEngDlg.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "export/kvPDFEngine.h"
#include "platform/codecs/PictureLoader.h"
#include "platform/crypto/Signing.h"
#include "platform/rtl/Classes.h"

namespace vellumo::kvexport {

namespace {

// Indexed by the numeric value of the engine's measurement unit, so the order must follow that
// enumeration. LoadFromEngine checks the index against the five entries before using it.
const char* const kUnitNames[] = {"Pixels", "Inches", "mm", "Points", "Twips"};

// The length is passed explicitly, so the conversion does not depend on a terminating zero and an
// empty string gives an empty result.
QString FromU16(const std::u16string& S) {
  return QString::fromUtf16(S.data(), static_cast<qsizetype>(S.size()));
}
// The characters are copied at once, because the pointer from utf16() belongs to S and is not kept
// beyond this call.
std::u16string ToU16(const QString& S) {
  return std::u16string(reinterpret_cast<const char16_t*>(S.utf16()),
                        static_cast<size_t>(S.size()));
}

// A page of the stacked control with a form layout, named after its list entry.
QFormLayout* AddPage(QStackedWidget* Stack, QListWidget* List, const QString& Name) {
  auto* page = new QWidget;
  page->setObjectName(Name);
  auto* form = new QFormLayout(page);
  // The stack and the list grow together, one entry each, so a row number in the list is also the
  // page index in the stack. The page switch in the constructor relies on this; a page added to
  // just one of them would shift the ones after it.
  Stack->addWidget(page);
  List->addItem(Name);
  return form;
}

// Sets the object name and hands the widget back with its own type, so that it can wrap a
// constructor call inside an expression. The name is the key for findChild, which returns the
// first match, so it has to be unique within the dialog.
template <class W>
W* Named(W* Widget, const char* Name) {
  Widget->setObjectName(QString::fromLatin1(Name));
  return Widget;
}

// Owner is just the first parent: the layout that takes the box later moves it under the page or
// group box it belongs to.
QCheckBox* Check(QWidget* Owner, const char* Name, const char* Caption) {
  return Named(new QCheckBox(QString::fromLatin1(Caption), Owner), Name);
}

// A combo box whose items keep their enumeration value.
QComboBox* Combo(const char* Name, std::initializer_list<std::pair<const char*, int>> Items) {
  auto* c = Named(new QComboBox, Name);
  // The enumeration value is stored as item data, so the order of the items is free and captions
  // can change without affecting what is read back through currentData.
  for (auto& [text, value] : Items) c->addItem(QString::fromLatin1(text), value);
  return c;
}

// Selects the item by its stored value, not by its position. A value that is not in the list makes
// findData return -1, and the first item is selected instead; OK then stores that first item's
// value.
void SelectValue(QComboBox* C, int Value) {
  int i = C->findData(Value);
  C->setCurrentIndex(i < 0 ? 0 : i);
}

// Allowed is a pattern that the whole text must match while the user types; without it any text is
// accepted. The patterns passed in this dialog also match an empty text, so numbers still have to
// be checked when they are read. The validator is a child of the edit and is destroyed with it.
QLineEdit* Edit(const char* Name, const char* Allowed = nullptr) {
  auto* e = Named(new QLineEdit, Name);
  if (Allowed)
    e->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QString::fromLatin1(Allowed)), e));
  return e;
}

QLineEdit* Password(const char* Name) {
  auto* e = Edit(Name);
  // The echo mode changes just the display. text() still returns the real characters, which the
  // comparison with the confirmation field needs.
  e->setEchoMode(QLineEdit::Password);
  return e;
}

// A colour swatch: a button painted in its colour that opens the colour dialog.
QPushButton* Swatch(const char* Name, const char* Hint) {
  auto* b = Named(new QPushButton, Name);
  b->setToolTip(QString::fromLatin1(Hint));
  b->setFixedSize(48, 20);
  // The button is both the context object and the captured pointer, so the connection ends when
  // the button is destroyed and the pointer cannot outlive it.
  QObject::connect(b, &QPushButton::clicked, b, [b] {
    QColor c = QColorDialog::getColor(b->property("colour").value<QColor>(), b);
    // Cancelling the colour dialog returns an invalid colour, and the swatch then keeps the one it
    // had.
    if (c.isValid()) {
      // The property holds the actual value, which SwatchColor reads. The style sheet is just for
      // the eye, so both must be changed together.
      b->setProperty("colour", c);
      b->setStyleSheet(QStringLiteral("background:%1").arg(c.name()));
    }
  });
  return b;
}

// Engine colours keep red in the lowest byte.
void SetSwatch(QPushButton* B, TColor C) {
  // For example 0x804020 gives red 0x20, green 0x40 and blue 0x80, which the style sheet receives
  // as #204080.
  QColor q(C & 0xFF, (C >> 8) & 0xFF, (C >> 16) & 0xFF);
  B->setProperty("colour", q);
  B->setStyleSheet(QStringLiteral("background:%1").arg(q.name()));
}
// The inverse of SetSwatch: red 0x20, green 0x40 and blue 0x80 become 0x804020 again. The property
// has to be set before this is called, which LoadFromEngine does for both swatches of the dialog.
TColor SwatchColor(QPushButton* B) {
  QColor q = B->property("colour").value<QColor>();
  return static_cast<TColor>(q.red() | (q.green() << 8) | (q.blue() << 16));
}

// The one permission list of the dialog: check box, caption and bit, the last four only
// meaningful for 128-bit keys.
struct Permission {
  // Object name of the check box, used to create it and to find it again.
  const char* Name;
  const char* Caption;
  TkvUserPermissionsType Bit;
  // True where the permission applies to 128-bit keys alone; UpdateRules then disables the box for
  // 40-bit keys and ApplyToEngine skips the bit.
  bool Only128;
};
// The same table drives the creation of the boxes, their loading, their enabling and their saving,
// so a new permission needs just one more row here.
constexpr Permission kPermissions[] = {
    {"chkPrint", "Print", AllowPrint, false},
    {"chkModify", "Modify", AllowModify, false},
    {"chkCopy", "Copy", AllowCopy, false},
    {"chkFormFill", "Form Fill", AllowFormFill, false},
    {"chkAnnotation", "Annotation", AllowAnnotation, true},
    {"chkAccessibility", "Accessibility", AllowAccessibility, true},
    {"chkDocumentAssembly", "Document Assembly", AllowDocAssembly, true},
    {"chkHighResolutionPrint", "High Resolution Print", AllowHighResPrint, true},
};

// One check box for a line of text in the signature field. Option is a bit position and not a
// mask: ApplyToEngine shifts 1 by it, so an option with the value 2 contributes 4.
struct Appearance {
  const char* Name;
  const char* Caption;
  TkvSigFieldAppearenceOption Option;
};
constexpr Appearance kAppearance[] = {
    {"chkSigShowName", "Show Name", sfaoShowName},
    {"chkSigShowReason", "Show Reason", sfaoShowReason},
    {"chkSigShowLocation", "Show Location", sfaoShowLocation},
    {"chkSigShowDate", "Show Date", sfaoShowDate},
    {"chkSigShowLabels", "Show Labels", sfaoShowLabels},
};

// Ties an edit to the member of TkvSigFieldBounds it stands for. With the pointer to member, one
// loop can create, load or check the four edits without naming the sides one by one.
struct BoundEdit {
  const char* Name;
  const char* Caption;
  double TkvSigFieldBounds::*Field;
};
constexpr BoundEdit kBounds[] = {
    {"edSigFieldLeft", "Left", &TkvSigFieldBounds::FLLeft},
    {"edSigFieldTop", "Top", &TkvSigFieldBounds::FLTop},
    {"edSigFieldRight", "Right", &TkvSigFieldBounds::FLRight},
    {"edSigFieldBottom", "Bottom", &TkvSigFieldBounds::FLBotom},
};

// Letters, digits, dot, underscore and hyphen, without spaces. The pattern filters what the user
// types; text that the program puts in with setText is not rejected by it.
constexpr const char* kNameChars = "[A-Za-z0-9._-]*";

}  // namespace

// Works in a fixed order: create the pages, put them into the dialog's layout, connect the
// signals, load the engine's values, and apply the enabling rules last. Each of these steps uses
// the result of the ones before it.
TkvPDFEngineDlg::TkvPDFEngineDlg(TkvCustomPDFEngine& Engine, QWidget* Owner)
    : QDialog(Owner), FEngine(Engine) {
  setWindowTitle(QStringLiteral("PDF Setup"));
  setModal(true);
  // The list, the stack and the two labels have no parent yet; they become children of the dialog
  // when the layouts are put together near the end of the constructor.
  FPages = Named(new QListWidget, "lbDocumentDlg");
  FPages->setFixedWidth(140);
  FPages->setStyleSheet(QStringLiteral("background:navy;color:white"));
  FStack = Named(new QStackedWidget, "pcDocument");
  FCaption = Named(new QLabel, "lblDialogCaption");
  FCaption->setStyleSheet(QStringLiteral("background:palette(tooltip-base)"));
  // Shared by the input checks and by the loading of the background picture, so a new message
  // replaces the previous one.
  FError = Named(new QLabel, "lblError");
  FError->setStyleSheet(QStringLiteral("color:red"));

  // Preferences.
  QFormLayout* f = AddPage(FStack, FPages, QStringLiteral("Preferences"));
  f->addRow(Check(this, "chkUseImagesAsResources", "Use Images As Resources"));
  f->addRow(Check(this, "chkOpenAfterCreate", "Open After Create"));
  f->addRow(Check(this, "chkProcessAfterEachPage", "Process After Each Page"));
  f->addRow(Check(this, "chkActiveHyperLinks", "Active HyperLinks"));
  {
    auto* gb = Named(new QGroupBox(QStringLiteral("Page Range")), "gbPageRange");
    auto* l = new QFormLayout(gb);
    auto* all = Named(new QRadioButton(QStringLiteral("All Pages")), "rbtnAll");
    auto* some = Named(new QRadioButton(QStringLiteral("Pages:")), "rbtnPages");
    // The pattern limits the characters, not the form of the list; the text goes to the engine as
    // it was typed.
    auto* pages = Edit("edPages", "[0-9,-]*");
    all->setChecked(true);
    l->addRow(all);
    l->addRow(some, pages);
    l->addRow(Named(
        new QLabel(QStringLiteral(
            "Enter page numbers and/or page ranges separated by commas. For example, 1,3,5-12")),
        "lblPageExample"));
    // clicked comes from the user and not from setChecked, so selecting this button from code, as
    // LoadFromEngine does, leaves the page text alone.
    connect(all, &QRadioButton::clicked, pages, &QLineEdit::clear);
    // Typing a first character selects Pages, and deleting the last one goes back to All Pages.
    // textEdited is not sent for setText, so LoadFromEngine has to set the radio button itself.
    connect(pages, &QLineEdit::textEdited, this,
            [some, all](const QString& t) { (t.isEmpty() ? all : some)->setChecked(true); });
    f->addRow(gb);
  }
  f->addRow(QStringLiteral("Embed Used TrueType Fonts"),
            Combo("rgpEmbedTrueTypeFonts",
                  {{"None", etfNone}, {"Full", etfFull}, {"Subset", etfSubset}}));

  // Content.
  f = AddPage(FStack, FPages, QStringLiteral("Content"));
  f->addRow(Check(this, "chkText", "Text"));
  f->addRow(Check(this, "chkImage", "Image"));
  f->addRow(Check(this, "chkShape", "Shape"));
  f->addRow(QStringLiteral("Output Image Format:"),
            Combo("cbOutputImageFormat",
                  {{"BMP", ifBMP}, {"JPEG", ifJPEG}, {"CCITT3", ifCCITT3}, {"CCITT4", ifCCITT4}}));
  // Up to three digits can be typed, so 0 or 250 gets past the pattern. The range of 1 to 100 is
  // checked in ApplyToEngine.
  auto* quality = Edit("edJPEGQuality", "[0-9]{0,3}");
  // The label has a name of its own so that UpdateRules can grey it out together with the edit.
  f->addRow(Named(new QLabel(QStringLiteral("JPEG Quality:")), "lblJPEGQuality"), quality);
  f->addRow(QStringLiteral("Image Pixel Format:"),
            Combo("cbImagePixelFormat", {{"Device", pfDevice},
                                         {"1 bit", pf1bit},
                                         {"4 bit", pf4bit},
                                         {"8 bit", pf8bit},
                                         {"15 bit", pf15bit},
                                         {"16 bit", pf16bit},
                                         {"24 bit", pf24bit},
                                         {"32 bit", pf32bit}}));
  f->addRow(QStringLiteral("Source DPI:"), Edit("edSourceDPI", "[0-9]*"));
  f->addRow(QStringLiteral("Author:"), Edit("edAuthor"));
  f->addRow(QStringLiteral("Creator:"), Edit("edCreator"));
  f->addRow(QStringLiteral("Keywords:"), Edit("edKeywords"));
  f->addRow(QStringLiteral("Subject:"), Edit("edSubject"));
  f->addRow(QStringLiteral("Title:"), Edit("edTitle"));

  // Background: the picture with its placement, and the colour.
  f = AddPage(FStack, FPages, QStringLiteral("Background"));
  {
    FBackgroundImageView = Named(new QLabel, "imgBackgroundImage");
    FBackgroundImageView->setFixedSize(160, 120);
    // The picture is stretched to the fixed 160 by 120 area whatever its proportions are. The
    // preview dialog shows it in its own size.
    FBackgroundImageView->setScaledContents(true);
    FBackgroundImageView->setFrameShape(QFrame::Box);
    f->addRow(Named(new QLabel(QStringLiteral("Background Image:")), "lblBackgroundImage"),
              FBackgroundImageView);
    auto* row = new QHBoxLayout;
    auto* select = Named(new QPushButton(QStringLiteral("Select Image")), "btnSelectImage");
    auto* clear = Named(new QPushButton(QStringLiteral("Clear")), "btnClear");
    auto* preview = Named(new QPushButton(QStringLiteral("Preview")), "btnImgPrvw");
    row->addWidget(select);
    row->addWidget(clear);
    row->addWidget(preview);
    f->addRow(row);
    f->addRow(
        Named(new QLabel(QStringLiteral("Background Display Type:")), "lblBackgroundDisplayType"),
        Combo("cbBackgroundDisplayType", {{"Tile", dtTile},
                                          {"Top-Left", dtTopLeft},
                                          {"Top-Center", dtTopCenter},
                                          {"Top-Right", dtTopRight},
                                          {"Center-Left", dtCenterLeft},
                                          {"Center", dtCenter},
                                          {"Center-Right", dtCenterRight},
                                          {"Bottom-Left", dtBottomLeft},
                                          {"Bottom-Center", dtBottomCenter},
                                          {"Bottom-Right", dtBottomRight}}));
    connect(select, &QPushButton::clicked, this, [this] {
      QString name = QFileDialog::getOpenFileName(
          this, QStringLiteral("Select Image"), QString(),
          QStringLiteral(
              "Pictures (*.bmp *.jpg *.jpeg *.png *.gif *.tif *.tiff *.ico);;All files (*)"));
      // An empty name means that the file dialog was cancelled; the current picture then stays.
      if (!name.isEmpty()) SelectBackgroundImage(name);
    });
    connect(clear, &QPushButton::clicked, this, [this] { ClearBackgroundImage(); });
    connect(preview, &QPushButton::clicked, this, [this] {
      // ShowBackgroundImage already disables the button when there is no picture; the test here
      // keeps the dereference below valid however the click was triggered.
      if (!FBackgroundImage || FBackgroundImage->Empty()) return;
      TkvImgPrvwDlg dialog(*FBackgroundImage, this);
      dialog.exec();
    });
  }
  f->addRow(QStringLiteral("Background Color:"),
            Swatch("shpBackgroundColor", "Click to Select Background Color"));

  // Advanced.
  f = AddPage(FStack, FPages, QStringLiteral("Advanced"));
  f->addRow(QStringLiteral("Font Encoding:"),
            Combo("cbEncoding", {{"WinAnsiEncoding", feWinAnsiEncoding},
                                 {"MacRomanEncoding", feMacRomanEncoding},
                                 {"MacExpertEncoding", feMacExpertEncoding},
                                 {"StandardEncoding", feStandardEncoding},
                                 {"PDFDocEncoding", fePDFDocEncoding}}));
  f->addRow(Check(this, "chkCompressDocument", "Compress Document"));
  f->addRow(QStringLiteral("Compression Level:"),
            Combo("cbCompressionLevel",
                  {{"Fastest", clFastest}, {"Normal", clNormal}, {"Maximum", clMaxCompress}}));
  // This box sits outside the group it controls. Inside, it would be disabled together with the
  // group and could not be ticked again.
  f->addRow(Check(this, "chkEnableEncryption", "Encrypt Document"));
  {
    auto* gb = Named(new QGroupBox, "gbEncryption");
    auto* l = new QFormLayout(gb);
    l->addRow(QStringLiteral("Owner Password:"), Password("edOwnerPassword"));
    l->addRow(QStringLiteral("Confirm Owner Password:"), Password("edConfirmOwnerPassword"));
    l->addRow(QStringLiteral("User Password:"), Password("edUserPassword"));
    l->addRow(QStringLiteral("Confirm User Password:"), Password("edConfirmUserPassword"));
    l->addRow(
        QStringLiteral("Level:"),
        Combo("cbEncryptionLevel", {{"RC4_40 Bit", elRC4_40Bit}, {"RC4_128 Bit", elRC4_128Bit}}));
    // A group inside the encryption group, so turning encryption off disables the permissions as
    // well, whatever their own state is.
    auto* perms = Named(new QGroupBox(QStringLiteral("User Permissions")), "gbUserPermissions");
    auto* pl = new QVBoxLayout(perms);
    for (const Permission& p : kPermissions) pl->addWidget(Check(this, p.Name, p.Caption));
    l->addRow(perms);
    f->addRow(gb);
  }

  // Viewer Preferences.
  f = AddPage(FStack, FPages, QStringLiteral("Viewer Preferences"));
  f->addRow(QStringLiteral("Page Layout:"),
            Combo("cbPageLayout", {{"Single Page", plSinglePage},
                                   {"One Column", plOneColumn},
                                   {"Two Column Left", plTwoColumnLeft},
                                   {"Two Column Right", plTwoColumnRight}}));
  f->addRow(QStringLiteral("Page Mode:"), Combo("cbPageMode", {{"Use None", pmUseNone},
                                                               {"Use Outlines", pmUseOutlines},
                                                               {"Use Thumbs", pmUseThumbs},
                                                               {"Full Screen", pmFullScreen}}));
  f->addRow(Check(this, "chkMenuBar", "Menu Bar"));
  f->addRow(Check(this, "chkToolBar", "Tool Bar"));
  f->addRow(Check(this, "chkNavigationControls", "Navigation Controls"));
  f->addRow(QStringLiteral("Page Transition Effect:"),
            Combo("cbPageTransitionEffect",
                  {{"None", teNone},
                   {"Split Horizontal Inward", teSplitHorizontalInward},
                   {"Split Horizontal Outward", teSplitHorizontalOutward},
                   {"Split Vertical Inward", teSplitVerticalInward},
                   {"Split Vertical Outward", teSplitVerticalOutward},
                   {"Blinds Horizontal", teBlindsHorizontal},
                   {"Blinds Vertical", teBlindsVertical},
                   {"Box Inward", teBoxInward},
                   {"Box Outward", teBoxOutward},
                   {"Wipe Left To Right", teWipeLeftToRight},
                   {"Wipe Bottom To Top", teWipeBottomToTop},
                   {"Wipe Right To Left", teWipeRightToLeft},
                   {"Wipe Top To Bottom", teWipeTopToBottom},
                   {"Dissolve", teDissolve},
                   {"Glitter Left To Right", teGlitterLeftToRight},
                   {"Glitter Top To Bottom", teGlitterTopToBottom},
                   {"Glitter Top-Left To Bottom-Right", teGlitterTopLeftToBottomRight}}));
  f->addRow(QStringLiteral("Page Transition Duration:"),
            Edit("edPageTransitionDuration", "[0-9]*"));

  // Digital Signature.
  f = AddPage(FStack, FPages, QStringLiteral("Digital Signature"));
  // Outside the signature group for the same reason as the encryption box: it has to stay usable
  // while the group is disabled.
  f->addRow(Check(this, "chkDigitallySign", "Digitally Sign Document"));
  {
    auto* gb = Named(new QGroupBox, "gbSignature");
    auto* l = new QFormLayout(gb);
    l->addRow(QStringLiteral("Field Name:"), Edit("edSigFieldName", kNameChars));
    l->addRow(Check(this, "chkSigFieldVisible", "Field Visible On Page"));
    l->addRow(QStringLiteral("Field Page #:"), Edit("edSigFieldPageNo", "[0-9]*"));
    l->addRow(QStringLiteral("Fill Color:"), Swatch("shpSigFillColor", ""));
    auto* text = Named(new QGroupBox(QStringLiteral("Appearence Text")), "gbSigAppearenceText");
    auto* tl = new QVBoxLayout(text);
    for (const Appearance& a : kAppearance) tl->addWidget(Check(this, a.Name, a.Caption));
    l->addRow(text);
    // Created without a title, because the title names the engine's measurement unit;
    // LoadFromEngine fills it in.
    auto* bounds = Named(new QGroupBox, "gbSigFieldBounds");
    auto* bl = new QFormLayout(bounds);
    // Digits and dots in any arrangement can be typed. A text such as 1.2.3 is turned down later,
    // when ApplyToEngine converts it to a number.
    for (const BoundEdit& b : kBounds)
      bl->addRow(QString::fromLatin1(b.Caption), Edit(b.Name, "[0-9.]*"));
    l->addRow(bounds);
    auto* cert = Edit("edSigCertFileName");
    // The path is not typed by hand: it comes from the engine or from the file dialog behind the
    // button next to it.
    cert->setReadOnly(true);
    auto* pick = Named(new QPushButton(QStringLiteral("...")), "btnSelectCertFile");
    connect(pick, &QPushButton::clicked, this, [this, cert] {
      QString name = QFileDialog::getOpenFileName(this, QString(), QString(),
                                                  QStringLiteral("PFX (*.pfx *.PFX)"));
      if (!name.isEmpty()) cert->setText(name);
    });
    auto* row = new QHBoxLayout;
    row->addWidget(cert);
    row->addWidget(pick);
    l->addRow(QStringLiteral("Certificate File:"), row);
    l->addRow(QStringLiteral("Certificate Password:"), Password("edSigCertPassword"));
    l->addRow(QStringLiteral("Confirm Password:"), Password("edSigConfirmCertPassword"));
    l->addRow(QStringLiteral("Author:"), Edit("edSigAuthor", kNameChars));
    l->addRow(QStringLiteral("Contact Information:"), Edit("edSigContactInfo"));
    l->addRow(QStringLiteral("Reason:"), Edit("edSigReason", kNameChars));
    l->addRow(QStringLiteral("Location:"), Edit("edSigLocation", "[A-Za-z]*"));
    auto* now =
        Named(new QRadioButton(QStringLiteral("Current System Date")), "rbtnSigDateCurrent");
    auto* fixed = Named(new QRadioButton(QStringLiteral("Fixed :")), "rbtnSigDateFixed");
    auto* picker = Named(new QDateTimeEdit(QDateTime::currentDateTime()), "datetimeSigDateTime");
    picker->setDisplayFormat(QStringLiteral("dd-MMM-yyyy hh:mm AP"));
    // A signing date never lies after today.
    picker->setMaximumDateTime(QDateTime(QDate::currentDate(), QTime(23, 59, 59)));
    now->setChecked(true);
    picker->setEnabled(false);
    // toggled is also sent when the button is set from code, so loading a stored date enables the
    // picker too. The two lines above set the matching start state, since no signal has been sent
    // by then.
    connect(fixed, &QRadioButton::toggled, picker, &QWidget::setEnabled);
    auto* dates = new QHBoxLayout;
    dates->addWidget(now);
    dates->addWidget(fixed);
    dates->addWidget(picker);
    l->addRow(QStringLiteral("Date :"), dates);
    f->addRow(gb);
  }

  auto* buttons = new QDialogButtonBox;
  auto* ok = Named(buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole), "btnOK");
  Named(buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole), "btnCancel");
  ok->setDefault(true);
  // Connected to the overriding accept, which closes the dialog just when the input could be
  // applied. The button box itself does not close anything.
  connect(buttons, &QDialogButtonBox::accepted, this, &TkvPDFEngineDlg::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &TkvPDFEngineDlg::reject);

  auto* right = new QVBoxLayout;
  right->addWidget(FCaption);
  right->addWidget(FStack, 1);
  right->addWidget(FError);
  right->addWidget(buttons);
  // Installing this layout on the dialog and adding the nested one makes the widgets built so far
  // descendants of the dialog. findChild searches among those, so the lookups below must not move
  // above this block.
  auto* top = new QHBoxLayout(this);
  top->addWidget(FPages);
  top->addLayout(right, 1);

  connect(FPages, &QListWidget::currentRowChanged, this, [this](int Row) {
    FStack->setCurrentIndex(Row);
    // The row is -1 when nothing is selected; item() then returns null and the caption keeps its
    // text.
    if (auto* item = FPages->item(Row)) FCaption->setText(item->text());
  });
  // Every control that switches others on or off re-runs the one rule function.
  for (const char* name : {"chkImage", "chkCompressDocument", "chkEnableEncryption",
                           "chkDigitallySign", "chkSigFieldVisible"})
    connect(findChild<QCheckBox*>(QString::fromLatin1(name)), &QCheckBox::toggled, this,
            [this] { UpdateRules(); });
  // These combo boxes decide about the JPEG quality, the permissions for 128-bit keys and the
  // transition duration. The signals also fire while values are being loaded, which does no harm
  // because UpdateRules just reads the current state and can run any number of times.
  for (const char* name : {"cbOutputImageFormat", "cbEncryptionLevel", "cbPageTransitionEffect"})
    connect(findChild<QComboBox*>(QString::fromLatin1(name)), &QComboBox::currentIndexChanged, this,
            [this] { UpdateRules(); });

  LoadFromEngine();
  // Selecting the first row sends currentRowChanged, which shows the page and sets the caption, so
  // this has to come after that connection.
  FPages->setCurrentRow(0);
  // The explicit call is needed because the signals report changes alone. If the engine's values
  // equal the initial state of the new widgets, nothing has fired and the rules have not run yet.
  UpdateRules();
}

QString TkvPDFEngineDlg::ErrorText() const { return FError->text(); }

// Copies the engine's settings into the controls and changes nothing in the engine. The small
// helpers use the result of findChild without a null test, so each name given here must have been
// created in the constructor with the matching widget class.
void TkvPDFEngineDlg::LoadFromEngine() {
  auto chk = [this](const char* n, bool v) {
    findChild<QCheckBox*>(QString::fromLatin1(n))->setChecked(v);
  };
  auto cb = [this](const char* n, int v) {
    SelectValue(findChild<QComboBox*>(QString::fromLatin1(n)), v);
  };
  auto ed = [this](const char* n, const QString& v) {
    findChild<QLineEdit*>(QString::fromLatin1(n))->setText(v);
  };
  const TkvCustomPDFEngine& e = FEngine;

  chk("chkUseImagesAsResources", e.Preferences.UseImagesAsResources);
  chk("chkOpenAfterCreate", e.Preferences.OpenAfterCreate);
  chk("chkProcessAfterEachPage", e.Preferences.ProcessAfterEachPage);
  chk("chkActiveHyperLinks", e.Preferences.ActiveHyperLinks);
  ed("edPages", QString::fromStdString(e.PagesToRender));
  // An empty page list stands for all pages. ApplyToEngine stores it the same way, so Pages with
  // an empty text comes back as All Pages.
  findChild<QRadioButton*>(QString::fromLatin1(e.PagesToRender.empty() ? "rbtnAll" : "rbtnPages"))
      ->setChecked(true);
  cb("rgpEmbedTrueTypeFonts", e.PDFPreferences.EmbedTrueTypeFonts);

  chk("chkText", e.ItemsToRender & irText);
  chk("chkImage", e.ItemsToRender & irImage);
  chk("chkShape", e.ItemsToRender & irShape);
  cb("cbOutputImageFormat", e.ImageSettings.OutputImageFormat);
  ed("edJPEGQuality", QString::number(e.ImageSettings.JPEGQuality));
  cb("cbImagePixelFormat", e.ImageSettings.ImagePixelFormat);
  ed("edSourceDPI", QString::number(e.ImageSettings.SourceDPI));
  ed("edAuthor", FromU16(e.DocInfo.Author));
  ed("edCreator", FromU16(e.DocInfo.Creator));
  ed("edKeywords", FromU16(e.DocInfo.Keywords));
  ed("edSubject", FromU16(e.DocInfo.Subject));
  ed("edTitle", FromU16(e.DocInfo.Title));

  SetSwatch(findChild<QPushButton*>(QStringLiteral("shpBackgroundColor")), e.BackgroundColor);
  cb("cbBackgroundDisplayType", e.BackgroundImageDisplayType);
  // The dialog works with its own pointer to the picture. Selecting or clearing replaces just this
  // one, and the engine receives the result with OK.
  FBackgroundImage = e.BackgroundImage;
  ShowBackgroundImage();

  cb("cbEncoding", e.FontEncoding);
  chk("chkCompressDocument", e.Compression.Enabled);
  cb("cbCompressionLevel", e.Compression.Level);
  chk("chkEnableEncryption", e.Encryption.Enabled);
  ed("edOwnerPassword", QString::fromStdString(e.Encryption.OwnerPassword));
  // The confirmation is filled in too; otherwise a stored password that the user has not touched
  // would fail the comparison on OK.
  ed("edConfirmOwnerPassword", QString::fromStdString(e.Encryption.OwnerPassword));
  ed("edUserPassword", QString::fromStdString(e.Encryption.UserPassword));
  ed("edConfirmUserPassword", QString::fromStdString(e.Encryption.UserPassword));
  cb("cbEncryptionLevel", e.Encryption.Level);
  for (const Permission& p : kPermissions) chk(p.Name, e.Encryption.UserPermissions.Has(p.Bit));

  const TkvViewerPreferences& v = e.ViewerPreferences;
  cb("cbPageLayout", v.PageLayout);
  cb("cbPageMode", v.PageMode);
  chk("chkMenuBar", v.HideMenuBar);
  chk("chkToolBar", v.HideToolBar);
  chk("chkNavigationControls", v.HideWindowUI);
  cb("cbPageTransitionEffect", v.PresentationMode.TransitionEffect);
  ed("edPageTransitionDuration", QString::number(v.PresentationMode.Duration));

  const TkvDigitalSignature& s = e.DigitalSignature;
  chk("chkDigitallySign", s.Enabled);
  ed("edSigFieldName", FromU16(s.FieldProperties.FieldName));
  chk("chkSigFieldVisible", s.FieldProperties.Visible);
  ed("edSigFieldPageNo", QString::number(s.FieldProperties.PageNumber));
  SetSwatch(findChild<QPushButton*>(QStringLiteral("shpSigFillColor")),
            s.FieldProperties.FillColor);
  for (const Appearance& a : kAppearance)
    chk(a.Name, HasOption(s.FieldProperties.FieldAppearenceOptions, a.Option));
  // A unit outside the five known names gives an empty pair of brackets in the title instead of a
  // read past the end of the table.
  int unit = static_cast<int>(e.MeasurementUnit());
  findChild<QGroupBox*>(QStringLiteral("gbSigFieldBounds"))
      ->setTitle(QStringLiteral("Field Bounds (%1):")
                     .arg(QString::fromLatin1(unit >= 0 && unit < 5 ? kUnitNames[unit] : "")));
  for (const BoundEdit& b : kBounds)
    ed(b.Name, QString::number(s.FieldProperties.FieldBounds.*b.Field));
  const TkvSignature& sp = s.SignatureProperties;
  ed("edSigCertFileName", QString::fromStdString(sp.CertFileName));
  ed("edSigCertPassword", QString::fromStdString(sp.CertPassword));
  ed("edSigConfirmCertPassword", QString::fromStdString(sp.CertPassword));
  ed("edSigAuthor", FromU16(sp.Author));
  // A signer not named yet is taken from the certificate, when it opens with its password;
  // a file that does not open leaves the author empty.
  if (s.Enabled && sp.Author.empty() && !sp.CertFileName.empty() && !sp.CertPassword.empty()) {
    // The name goes into the edit and not into the engine, so it is stored when the user confirms
    // with OK. It has to follow the line that loads the author, which would overwrite it.
    if (auto id = ImportPfxFile(sp.CertFileName, sp.CertPassword))
      ed("edSigAuthor", QString::fromStdString(id->Certificate().SimpleDisplayName()));
  }
  ed("edSigContactInfo", FromU16(sp.ContactInfo));
  ed("edSigReason", FromU16(sp.Reason));
  ed("edSigLocation", FromU16(sp.Location));
  // Zero means that no date is stored; the choice of the current date made in the constructor then
  // stays. Otherwise checking Fixed also enables the picker through its toggled signal.
  if (sp.DateTime != 0) {
    findChild<QRadioButton*>(QStringLiteral("rbtnSigDateFixed"))->setChecked(true);
    findChild<QDateTimeEdit*>(QStringLiteral("datetimeSigDateTime"))
        ->setDateTime(QDateTime::fromSecsSinceEpoch(sp.DateTime));
  }
}

// Recomputes the enabled state of all dependent controls from the current values. It does not
// alter any value, so what was entered in a control survives while the control is disabled.
void TkvPDFEngineDlg::UpdateRules() {
  auto checked = [this](const char* n) {
    return findChild<QCheckBox*>(QString::fromLatin1(n))->isChecked();
  };
  auto value = [this](const char* n) {
    return findChild<QComboBox*>(QString::fromLatin1(n))->currentData().toInt();
  };
  auto enable = [this](const char* n, bool on) {
    findChild<QWidget*>(QString::fromLatin1(n))->setEnabled(on);
  };

  bool image = checked("chkImage");
  for (const char* n : {"cbOutputImageFormat", "cbImagePixelFormat", "edSourceDPI"})
    enable(n, image);
  // Both conditions are needed: with JPEG selected but Image unticked the quality stays off, as it
  // does with Image ticked and BMP selected.
  bool jpeg = image && value("cbOutputImageFormat") == ifJPEG;
  enable("lblJPEGQuality", jpeg);
  enable("edJPEGQuality", jpeg);
  enable("cbCompressionLevel", checked("chkCompressDocument"));
  bool encrypt = checked("chkEnableEncryption");
  enable("gbEncryption", encrypt);
  bool is128 = value("cbEncryptionLevel") == elRC4_128Bit;
  // Set without regard to encryption: a disabled group keeps its children disabled, and Qt applies
  // their own setting as soon as the group is enabled again.
  for (const Permission& p : kPermissions) enable(p.Name, !p.Only128 || is128);
  enable("edPageTransitionDuration", value("cbPageTransitionEffect") != teNone);
  enable("gbSignature", checked("chkDigitallySign"));
  // These controls lie inside the signature group, so they can be used just when the document is
  // signed and the field is visible as well.
  enable("edSigFieldPageNo", checked("chkSigFieldVisible"));
  enable("gbSigFieldBounds", checked("chkSigFieldVisible"));
}

// Replaces the dialog's own accept: when a check fails, the base method is not called, so the
// dialog stays open with the message showing.
void TkvPDFEngineDlg::accept() {
  if (ApplyToEngine()) {
    FError->clear();
    QDialog::accept();
  }
}

// Runs in two stages. The first reads and checks, and may return false at the first bad field; the
// second writes to the engine and has no failure return. A new check therefore belongs before the
// first assignment to the engine.
bool TkvPDFEngineDlg::ApplyToEngine() {
  auto checked = [this](const char* n) {
    return findChild<QCheckBox*>(QString::fromLatin1(n))->isChecked();
  };
  auto value = [this](const char* n) {
    return findChild<QComboBox*>(QString::fromLatin1(n))->currentData().toInt();
  };
  auto text = [this](const char* n) {
    return findChild<QLineEdit*>(QString::fromLatin1(n))->text();
  };
  // Shows the message, moves the focus to the field and returns false, so that a check can end the
  // function with a single return statement.
  auto fail = [this](const QString& Message, const char* Field) {
    FError->setText(Message);
    if (auto* w = findChild<QWidget*>(QString::fromLatin1(Field))) w->setFocus();
    return false;
  };

  // Every number and every confirmation is checked before anything is written, so a bad
  // field leaves the engine as it was.
  bool ok = false;
  // An empty text also clears ok. The flag is shared by the conversions below and overwritten by
  // each, so it must be tested before the next one runs.
  int sourceDPI = text("edSourceDPI").toInt(&ok);
  if (!ok || sourceDPI < 1)
    return fail(QStringLiteral("Source DPI must be a whole number of 1 or more."), "edSourceDPI");
  int duration = text("edPageTransitionDuration").toInt(&ok);
  // Zero is accepted here, unlike for the DPI and the page number.
  if (!ok)
    return fail(QStringLiteral("The page transition duration must be a whole number."),
                "edPageTransitionDuration");
  // The JPEG quality is the one number whose bad text is ignored (the old value stays).
  int quality = text("edJPEGQuality").toInt(&ok);
  // Kept in a variable of its own because the next conversion overwrites ok. A quality of 85 is
  // stored later, while 0, 250 or an empty text leaves the engine's value unchanged.
  bool qualityOk = ok && quality >= 1 && quality <= 100;
  int pageNo = text("edSigFieldPageNo").toInt(&ok);
  if (!ok || pageNo < 1)
    return fail(QStringLiteral("The field page number must be 1 or more."), "edSigFieldPageNo");
  // Collects the four sides locally and is handed to the engine as a whole in the second stage, so
  // a bad Bottom does not leave a new Left behind.
  TkvSigFieldBounds bounds;
  for (const BoundEdit& b : kBounds) {
    double d = text(b.Name).toDouble(&ok);
    if (!ok || d < 0)
      return fail(QStringLiteral("%1 must be a number.").arg(QString::fromLatin1(b.Caption)),
                  b.Name);
    // Left and right lie across the page, top and bottom down it, in the engine's unit.
    bool across = b.Field == &TkvSigFieldBounds::FLLeft || b.Field == &TkvSigFieldBounds::FLRight;
    double limit = across ? FEngine.PageWidth() : FEngine.PageHeight();
    // A value equal to the page size is still allowed. With a page width of 8.5, a Left of 9 gives
    // the message that the value should not exceed 8.50.
    if (d > limit)
      return fail(QStringLiteral("%1: value should not exceed %2")
                      .arg(QString::fromLatin1(b.Caption))
                      .arg(limit, 0, 'f', 2),
                  b.Name);
    bounds.*b.Field = d;
  }
  bool encrypt = checked("chkEnableEncryption");
  // Compared just while encryption is on. With it off the password fields are disabled, and the
  // user could not correct a difference there.
  if (encrypt && text("edOwnerPassword") != text("edConfirmOwnerPassword"))
    return fail(QStringLiteral("The Owner Passwords do not match.\nPlease re-enter."),
                "edOwnerPassword");
  if (encrypt && text("edUserPassword") != text("edConfirmUserPassword"))
    return fail(QStringLiteral("The User Passwords do not match.\nPlease re-enter."),
                "edUserPassword");
  bool sign = checked("chkDigitallySign");
  if (sign && text("edSigCertPassword") != text("edSigConfirmCertPassword"))
    return fail(QStringLiteral("The Certificate Passwords do not match.\nPlease re-enter."),
                "edSigCertPassword");

  // The checks are done at this point; what follows writes the controls to the engine group by
  // group.
  TkvCustomPDFEngine& e = FEngine;
  e.Preferences.UseImagesAsResources = checked("chkUseImagesAsResources");
  e.Preferences.OpenAfterCreate = checked("chkOpenAfterCreate");
  e.Preferences.ProcessAfterEachPage = checked("chkProcessAfterEachPage");
  e.Preferences.ActiveHyperLinks = checked("chkActiveHyperLinks");
  bool all = findChild<QRadioButton*>(QStringLiteral("rbtnAll"))->isChecked();
  // The text is dropped when All Pages is selected, so the empty string keeps its meaning of all
  // pages.
  e.PagesToRender = all ? std::string() : text("edPages").toStdString();
  e.PDFPreferences.EmbedTrueTypeFonts =
      static_cast<TkvTTFontEmbedding>(value("rgpEmbedTrueTypeFonts"));

  // Sets or clears one bit at a time and leaves the other bits of the mask as they are. For a bit
  // of value 2, a mask of 7 becomes 5 when the box is unticked, and 5 becomes 7 when it is ticked.
  for (auto [name, bit] :
       {std::pair{"chkText", irText}, {"chkImage", irImage}, {"chkShape", irShape}})
    e.ItemsToRender =
        checked(name) ? (e.ItemsToRender | bit) : (e.ItemsToRender & ~static_cast<uint32_t>(bit));
  e.ImageSettings.OutputImageFormat =
      static_cast<TkvOutputImageFormat>(value("cbOutputImageFormat"));
  // The range check guarantees 1 to 100, so the value fits into the byte.
  if (qualityOk) e.ImageSettings.JPEGQuality = static_cast<uint8_t>(quality);
  e.ImageSettings.ImagePixelFormat = static_cast<TPixelFormat>(value("cbImagePixelFormat"));
  e.ImageSettings.SourceDPI = sourceDPI;
  e.DocInfo.Author = ToU16(text("edAuthor"));
  e.DocInfo.Creator = ToU16(text("edCreator"));
  e.DocInfo.Keywords = ToU16(text("edKeywords"));
  e.DocInfo.Subject = ToU16(text("edSubject"));
  e.DocInfo.Title = ToU16(text("edTitle"));

  e.BackgroundColor = SwatchColor(findChild<QPushButton*>(QStringLiteral("shpBackgroundColor")));
  // Also passes on an empty pointer, which is how a cleared background reaches the engine.
  e.BackgroundImage = FBackgroundImage;
  e.BackgroundImageDisplayType =
      static_cast<TkvBackgroundDisplayType>(value("cbBackgroundDisplayType"));

  e.FontEncoding = static_cast<TkvPDFFontEncoding>(value("cbEncoding"));
  e.Compression.Enabled = checked("chkCompressDocument");
  e.Compression.Level = static_cast<TkvCompressionLevel>(value("cbCompressionLevel"));
  e.Encryption.Enabled = encrypt;
  e.Encryption.OwnerPassword = text("edOwnerPassword").toStdString();
  e.Encryption.UserPassword = text("edUserPassword").toStdString();
  e.Encryption.Level = static_cast<TkvPDFEncryptionLevel>(value("cbEncryptionLevel"));
  // Taken from the level written just above, so the permissions follow the new choice and not the
  // one the engine had before.
  bool is128 = e.Encryption.Level == elRC4_128Bit;
  for (const Permission& p : kPermissions) {
    if (p.Only128 && !is128) continue;  // these bits mean nothing to 40-bit keys: kept as they were
    if (checked(p.Name))
      e.Encryption.UserPermissions.Include(p.Bit);
    else
      e.Encryption.UserPermissions.Exclude(p.Bit);
  }

  TkvViewerPreferences& v = e.ViewerPreferences;
  v.PageLayout = static_cast<TkvPageLayout>(value("cbPageLayout"));
  v.PageMode = static_cast<TkvPageMode>(value("cbPageMode"));
  v.HideMenuBar = checked("chkMenuBar");
  v.HideToolBar = checked("chkToolBar");
  v.HideWindowUI = checked("chkNavigationControls");
  v.PresentationMode.TransitionEffect =
      static_cast<TkvTransitionEffect>(value("cbPageTransitionEffect"));
  v.PresentationMode.Duration = duration;

  TkvDigitalSignature& s = e.DigitalSignature;
  s.Enabled = sign;
  s.FieldProperties.Visible = checked("chkSigFieldVisible");
  s.FieldProperties.FieldName = ToU16(text("edSigFieldName"));
  s.FieldProperties.FillColor =
      SwatchColor(findChild<QPushButton*>(QStringLiteral("shpSigFillColor")));
  s.FieldProperties.PageNumber = pageNo;
  s.FieldProperties.FieldBounds = bounds;
  // Built up from zero, unlike the mask of the items to render, so the result holds exactly the
  // options that are ticked in the table.
  TkvSigFieldAppearenceOptions options = 0;
  for (const Appearance& a : kAppearance)
    if (checked(a.Name)) options |= static_cast<TkvSigFieldAppearenceOptions>(1u << a.Option);
  s.FieldProperties.FieldAppearenceOptions = options;
  TkvSignature& sp = s.SignatureProperties;
  sp.CertFileName = text("edSigCertFileName").toStdString();
  sp.CertPassword = text("edSigCertPassword").toStdString();
  sp.Author = ToU16(text("edSigAuthor"));
  sp.ContactInfo = ToU16(text("edSigContactInfo"));
  sp.Reason = ToU16(text("edSigReason"));
  sp.Location = ToU16(text("edSigLocation"));
  bool fixedDate = findChild<QRadioButton*>(QStringLiteral("rbtnSigDateFixed"))->isChecked();
  // With the current date selected, the time at which OK is pressed is stored, in seconds since
  // 1970. With a fixed date it is the picker's value, converted to the same scale.
  sp.DateTime = fixedDate ? findChild<QDateTimeEdit*>(QStringLiteral("datetimeSigDateTime"))
                                ->dateTime()
                                .toSecsSinceEpoch()
                          : QDateTime::currentSecsSinceEpoch();
  return true;
}

// The picture in its panel; without one the preview, the clear button and the placement are
// off.
void TkvPDFEngineDlg::ShowBackgroundImage() {
  // A missing picture and an empty one are treated alike, here and in the preview button's
  // handler.
  bool have = FBackgroundImage && !FBackgroundImage->Empty();
  if (have)
    FBackgroundImageView->setPixmap(QPixmap::fromImage(GraphicToQImage(*FBackgroundImage)));
  else
    FBackgroundImageView->clear();
  // UpdateRules does not touch these controls, so this method has to run after each change of
  // FBackgroundImage. The select button is left out because it must work without a picture.
  for (const char* n :
       {"btnImgPrvw", "btnClear", "lblBackgroundDisplayType", "cbBackgroundDisplayType"})
    findChild<QWidget*>(QString::fromLatin1(n))->setEnabled(have);
}

// Loads the file into a new bitmap and replaces the current picture after everything has worked.
// On failure it reports the reason in the error label, returns false and keeps the old picture.
bool TkvPDFEngineDlg::SelectBackgroundImage(const QString& FileName) {
  try {
    // Opened inside the try block so that a file that cannot be opened is reported in the same way
    // as one that cannot be decoded.
    TFileStream in(FileName.toStdString(), fmOpenRead);
    auto bitmap = std::make_unique<TBitmap>();
    LoadPictureToBitmap(in, *bitmap);
    // Goes to the handler below, so an empty picture gets the same kind of message as a failed
    // load.
    if (bitmap->Empty()) throw EInvalidGraphic("The picture is empty");
    // The move hands the bitmap over to the graphic; the local pointer is empty afterwards.
    FBackgroundImage = TkvGraphic::AdoptBitmap(std::move(bitmap));
  } catch (const std::exception& error) {
    // Both texts go into one arg call, which fills the places in a single pass. A file name that
    // itself contains %2 is therefore not taken for a placeholder.
    FError->setText(QStringLiteral("%1: %2").arg(FileName, QString::fromUtf8(error.what())));
    return false;
  }
  // Removes the message of an earlier failed attempt, which would otherwise stay beside the new
  // picture.
  FError->clear();
  ShowBackgroundImage();
  return true;
}

void TkvPDFEngineDlg::ClearBackgroundImage() {
  // Releases just the dialog's pointer. The engine keeps its picture until OK, so Cancel undoes
  // the clearing.
  FBackgroundImage.reset();
  ShowBackgroundImage();
}

// Copies the bitmap pixel by pixel into a new QImage, which does not refer to the bitmap
// afterwards. The 24-bit and 32-bit formats are read straight from the rows; the remaining ones go
// through GetPixel.
QImage GraphicToQImage(TkvGraphic& Picture) {
  TBitmap& b = Picture.Bitmap();
  const int w = b.GetWidth(), h = b.GetHeight();
  // The device format is read like the 32-bit one, with four bytes per pixel and the last of them
  // as alpha.
  const bool alpha = b.GetPixelFormat() == pf32bit || b.GetPixelFormat() == pfDevice;
  QImage image(w, h, alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
  if (b.GetPixelFormat() == pf24bit || alpha) {
    // Rows of blue, green, red (and alpha) bytes.
    const int step = alpha ? 4 : 3;
    for (int y = 0; y < h; ++y) {
      // The row pointer is fetched anew for each line, so padding at the end of a row does not
      // matter.
      const uint8_t* row = b.ScanLine(y);
      auto* out = reinterpret_cast<QRgb*>(image.scanLine(y));
      // Both the column and the source pointer advance, the latter by the size of a pixel. The
      // bytes 10, 20, 30 of a 24-bit row become red 30, green 20, blue 10 with an alpha of 255.
      for (int x = 0; x < w; ++x, row += step)
        out[x] = qRgba(row[2], row[1], row[0], alpha ? row[3] : 255);
    }
  } else {
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        // GetPixel gives a colour with red in the lowest byte, whatever the bitmap stores, so this
        // branch needs no knowledge of the pixel layout. It makes two calls for each pixel and is
        // the slower way.
        TColor c = b.GetPixel(x, y);
        image.setPixel(x, y, qRgb(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF));
      }
  }
  return image;
}

// Shows the picture unscaled in a small modal window. The pixels are copied into the label here,
// so Picture is not needed for later repainting.
TkvImgPrvwDlg::TkvImgPrvwDlg(TkvGraphic& Picture, QWidget* Owner) : QDialog(Owner) {
  setWindowTitle(QStringLiteral("Preview"));
  setWindowFlags(Qt::Tool | Qt::WindowCloseButtonHint);
  setModal(true);
  auto* panel = Named(new QLabel, "imgPreview");
  panel->setPixmap(QPixmap::fromImage(GraphicToQImage(Picture)));
  panel->setAlignment(Qt::AlignCenter);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(5, 5, 5, 5);
  layout->addWidget(panel);
  // Adds the layout margin of 5 on both sides, so a picture of 200 by 100 opens a window of 210 by
  // 110.
  resize(Picture.Width() + 2 * 5, Picture.Height() + 2 * 5);
}

// Returns true after OK, when the engine already holds the new settings, because accept writes
// them before the dialog closes. On Cancel it returns false with the engine unchanged.
bool ExecutePDFSetupDialog(TkvCustomPDFEngine& Engine, QWidget* Owner) {
  TkvPDFEngineDlg dialog(Engine, Owner);
  return dialog.exec() == QDialog::Accepted;
}

int ShowPDFSetupDialog(TkvCustomPDFEngine& Engine) {
  // Widgets need a QApplication. Without one, as in a console program, the function answers mrOk,
  // so the export goes on with the settings the engine already has. This test comes first because
  // the platform name below is meaningful just with a GUI application.
  if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return mrOk;
  const QString Platform = QGuiApplication::platformName();
  // These Qt platforms show no window on a screen, so nobody could close a modal dialog and exec
  // would wait without end.
  if (Platform == QLatin1String("offscreen") || Platform == QLatin1String("minimal")) return mrOk;
  return ExecutePDFSetupDialog(Engine) ? mrOk : mrCancel;
}

// Hands the function above to the engine class as its default setup dialog. The engine thus
// reaches the dialog through a function pointer, and this has to be called before a setup dialog
// is asked for.
void RegisterPDFSetupDialog() { TkvCustomPDFEngine::SetDefaultSetupDialog(ShowPDFSetupDialog); }

}  // namespace vellumo::kvexport
