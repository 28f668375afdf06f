#include "pdf/components/viewer/widget/kvFormWidget.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QComboBox>
#include <QCursor>
#include <QFocusEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMimeData>
#include <QKeyEvent>
#include <QFontMetrics>
#include <QTextCursor>
#include <QSignalBlocker>
#include <QTextOption>
#include <QTextDocument>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <unordered_set>

#include "pdf/components/kvPDDocRender.h"
#include "pdf/components/viewer/widget/kvAppearancePicture.h"
#include "pdf/components/viewer/widget/kvPDFViewer.h"
#include "pdf/core/document/PDAction.h"
#include "pdf/core/document/PDDestination.h"
#include "pdf/core/document/PDDocument.h"
#include "pdf/core/document/PDRect.h"
#include "pdf/core/objects/PDArray.h"
#include "pdf/page/PDPage.h"
#include "pdf/page/annots/PDAnnotAppearance.h"
#include "pdf/page/annots/PDAnnotKinds.h"
#include "pdf/page/forms/PDFormFieldKinds.h"
#include "pdf/page/graphics/PDObjectUtil.h"
#include "pdf/page/xobject/PDXObject.h"
#include "pdf/render/raster/PDImageDev.h"
#include "platform/graphics/GdiPlus.h"
#include "platform/rtl/CodePages.h"

namespace vellumo {

namespace {

QString Q(const std::u16string& S) {
  return QString::fromUtf16(S.data(), static_cast<qsizetype>(S.size()));
}
std::u16string U(const QString& S) { return std::u16string(S.toStdU16String()); }

QImage AppearancePicture(TkvPDFAnnotation& An, double Dpi);

// A multi-line text box that writes its text back when it loses the focus.
// Lines Text takes in font F wrapped at Width pixels (at least one).
int WrappedLines(const QFont& F, const QString& Text, int Width) {
  const QFontMetrics M(F);
  const QRect R =
      M.boundingRect(QRect(0, 0, std::max(1, Width), 1 << 20), Qt::TextWordWrap, Text);
  return std::max(1, int(std::lround(double(R.height()) / std::max(1, M.lineSpacing()))));
}

// A colour of the kit (blue-green-red order) for Qt.
QColor FieldColor(TColor C) { return QColor(C & 0xFF, (C >> 8) & 0xFF, (C >> 16) & 0xFF); }

// A font size in points as screen pixels (96 per inch).
int FontPointsToPixels(double Points) { return std::max(1, int(std::lround(Points * 96.0 / 72.0))); }

// The auto-fit size of a text field: from 12 points at 100 % down by a third at a time
// (12, 8, 5, 3 at 100 %) while the text takes more lines than the box shows (one for a
// single-line field), never below the first size under 4. 0 for an empty text.
int FitFontSize(QFont F, const QString& Text, int Width, int Height, bool Multiline,
                double Zoom) {
  if (Text.isEmpty()) return 0;
  int Size = int(std::lround(Zoom / 100.0 * 12));
  const QString Probe = Text + " ";
  for (;;) {
    F.setPixelSize(FontPointsToPixels(Size));
    const int Fit =
        Multiline ? int(std::lround(double(Height) / std::max(1, QFontMetrics(F).height()))) : 1;
    if (WrappedLines(F, Probe, Width) <= Fit || Size < 4) return Size;
    Size = int(std::lround(Size / 1.5));
  }
}

// The in-place box of a multi-line text field. A do-not-scroll field takes no character
// that would add a line past what the box shows (a beep instead; Backspace always works)
// and, once its lines nearly fill it, pastes only as many characters as are selected. Text
// higher than the box shows a "+" at its bottom right while the box does not have the focus.
class TkvEditInput : public QPlainTextEdit {
 public:
  using QPlainTextEdit::QPlainTextEdit;
  std::function<void()> OnExit;
  bool DoNotScroll = false;

  int TextWidth() const {
    return viewport()->width() - 2 * int(std::ceil(document()->documentMargin()));
  }
  int LinesOf(const QString& T) const { return WrappedLines(font(), T, TextWidth()); }
  // The lines the box shows.
  int LineLimit() const {
    return int(std::lround((height() - 10.0) / std::max(1, QFontMetrics(font()).height())));
  }
  bool Overflows() const {
    return LinesOf(toPlainText()) * QFontMetrics(font()).height() > viewport()->height();
  }

 protected:
  void focusOutEvent(QFocusEvent* E) override {
    QPlainTextEdit::focusOutEvent(E);
    if (OnExit) OnExit();
  }
  void keyPressEvent(QKeyEvent* E) override {
    QString Typed = E->text();
    if (E->key() == Qt::Key_Return || E->key() == Qt::Key_Enter) Typed = "\n";
    if (DoNotScroll && !isReadOnly() && !Typed.isEmpty() && E->key() != Qt::Key_Backspace &&
        Typed[0] != QChar(8) && (Typed[0] >= QChar(32) || Typed == "\n")) {
      const QTextCursor C = textCursor();
      QString After = toPlainText();
      After.replace(C.selectionStart(), C.selectionEnd() - C.selectionStart(), Typed);
      if (LinesOf(After) > std::max(1, LineLimit())) {
        QApplication::beep();
        E->accept();
        return;
      }
    }
    QPlainTextEdit::keyPressEvent(E);
  }
  void insertFromMimeData(const QMimeData* Source) override {
    if (DoNotScroll && Source && Source->hasText() &&
        LinesOf(toPlainText()) * QFontMetrics(font()).height() >= height() - 50) {
      QMimeData Cut;
      const QTextCursor C = textCursor();
      Cut.setText(Source->text().left(C.selectionEnd() - C.selectionStart()));
      QPlainTextEdit::insertFromMimeData(&Cut);
      return;
    }
    QPlainTextEdit::insertFromMimeData(Source);
  }
  void paintEvent(QPaintEvent* E) override {
    QPlainTextEdit::paintEvent(E);
    if (hasFocus() || !Overflows()) return;
    QPainter P(viewport());
    P.setPen(palette().color(QPalette::Text));
    P.setFont(font());
    const QRect R = viewport()->rect().adjusted(0, 0, -2, -1);
    P.drawText(R, Qt::AlignRight | Qt::AlignBottom, "+");
  }
};

// A check box or radio button drawn as the field draws its selection: the field's symbol
// (check, circle, cross, diamond, square or star) in the field's font colour, centred, four
// fifths of the box high; a radio's circle is a filled disc inset by a quarter on each side.
template <class TBase>
class TkvSymbolButton : public TBase {
 public:
  using TBase::TBase;
  TkvPDFFormCheckboxSymbol Symbol = pfcsCheck;
  bool Radio = false;
  QColor SymbolColor = Qt::black;

  static QString SymbolText(TkvPDFFormCheckboxSymbol S, bool Radio) {
    switch (S) {
      case pfcsCircle: return QString(QChar(0x25CF));
      case pfcsCross: return QString(QChar(0x2716));
      case pfcsDiamond: return QString(QChar(0x25C6));
      case pfcsSquare: return QString(QChar(0x25A0));
      case pfcsStar: return QString(QChar(Radio ? 0x2736 : 0x2605));
      default: return QString(QChar(0x2714));
    }
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter P(this);
    const QRect R = this->rect();
    P.fillRect(R, this->palette().color(QPalette::Base));
    P.setPen(QPen(this->palette().color(QPalette::WindowText), 1));
    if (Radio && Symbol == pfcsCircle)
      P.drawEllipse(R.adjusted(0, 0, -1, -1));
    else
      P.drawRect(R.adjusted(0, 0, -1, -1));
    if (!this->isChecked()) return;
    if (Radio && Symbol == pfcsCircle) {
      P.setRenderHint(QPainter::Antialiasing);
      P.setPen(Qt::NoPen);
      P.setBrush(Qt::black);
      P.drawEllipse(QRectF(R.width() / 4.0, R.height() / 4.0, R.width() / 2.0, R.height() / 2.0));
      return;
    }
    QFont F = this->font();
    F.setBold(true);
    F.setPixelSize(std::max(1, int(std::lround(R.height() * 0.8))));
    P.setFont(F);
    P.setPen(SymbolColor);
    P.drawText(R, Qt::AlignCenter, SymbolText(Symbol, Radio));
  }
};

// The document lock of the viewer's rendering thread, when one runs.
std::unique_lock<std::mutex> DocumentLock(TkvPDFViewer& V) { return V.LockDocument(); }

// A transparent, clickable area over an annotation. The page's picture already shows
// every annotation's appearance; an annotation without one shows, over the page, its
// contents (free text) or a red box (other kinds). The outline appears while the pointer
// is over the area.
class TkvAnnotArea : public QWidget {
 public:
  using QWidget::QWidget;
  std::function<void()> OnClick;
  std::function<void()> OnDoubleClick;
  enum TShow { shNothing, shText, shShape } Show = shNothing;
  QString Text;
  // The annotation's appearance, drawn once, stretched over the area at this opacity and
  // turned with the page (its own /Rotate and the view's).
  QImage Appearance;
  double Opacity = 1;
  int32_t PageTurn = 0;
  const TkvPDFViewer* Viewer = nullptr;
  QColor Outline;  // invalid: no outline on hover
  bool Hover = false;

 protected:
  void enterEvent(QEnterEvent* E) override {
    Hover = true;
    update();
    QWidget::enterEvent(E);
  }
  void leaveEvent(QEvent* E) override {
    Hover = false;
    update();
    QWidget::leaveEvent(E);
  }
  void paintEvent(QPaintEvent*) override {
    QPainter P(this);
    if (!Appearance.isNull()) {
      // A widget of a pixel or less shows no appearance.
      if (width() > 1 && height() > 1) {
        const int32_t Turn =
            (PageTurn + (Viewer ? kvRotationDegrees(Viewer->GetRotationAngle()) : 0)) % 360;
        P.setRenderHint(QPainter::SmoothPixmapTransform);
        P.setOpacity(Opacity);
        P.drawImage(rect(), Turn ? Appearance.transformed(QTransform().rotate(Turn))
                                 : Appearance);
        P.setOpacity(1);
      }
    } else if (Show == shShape) {
      P.fillRect(rect(), QColor(0xFF, 0, 0));
      P.setPen(Qt::black);
      P.drawRect(rect().adjusted(0, 0, -1, -1));
    } else if (Show == shText && !Text.isEmpty()) {
      P.setPen(Qt::black);
      P.drawText(rect(), Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, Text);
    }
    if (Hover && Outline.isValid()) {
      P.setPen(QPen(Outline, 1));
      P.setBrush(Qt::NoBrush);
      P.drawRect(rect().adjusted(0, 0, -1, -1));
    }
  }
  void mouseReleaseEvent(QMouseEvent* E) override {
    if (E->button() == Qt::LeftButton && rect().contains(E->position().toPoint()) && OnClick)
      OnClick();
  }
  void mouseDoubleClickEvent(QMouseEvent*) override {
    if (OnDoubleClick) OnDoubleClick();
  }
};

// A page image in select mode: dash-dot-dot outline under the pointer, solid outline and
// selected after a left click (a second click deselects), a menu on the right button.
class TkvImageArea : public QWidget {
 public:
  using QWidget::QWidget;
  bool Selected = false;
  bool Hover = false;
  std::function<void()> OnPress;  // before the selection changes: clear the regions
  std::function<void(const QPoint&)> OnMenu;

 protected:
  void enterEvent(QEnterEvent* E) override {
    Hover = true;
    update();
    QWidget::enterEvent(E);
  }
  void leaveEvent(QEvent* E) override {
    Hover = false;
    update();
    QWidget::leaveEvent(E);
  }
  void mousePressEvent(QMouseEvent* E) override {
    if (OnPress) OnPress();
    if (E->button() == Qt::LeftButton) {
      Selected = !Selected;
    } else if (E->button() == Qt::RightButton) {
      // The menu acts on the picture: a right click selects it and keeps it selected.
      Selected = true;
      update();
      if (OnMenu) OnMenu(E->globalPosition().toPoint());
    }
    update();
  }
  void paintEvent(QPaintEvent*) override {
    if (!Selected && !Hover) return;
    QPainter P(this);
    P.setPen(QPen(QColor(0x80, 0x80, 0x80), 3, Selected ? Qt::SolidLine : Qt::DashDotDotLine));
    P.setBrush(Qt::NoBrush);
    P.drawRect(rect().adjusted(1, 1, -2, -2));
  }
};

// A push button field: its normal caption, the rollover caption while the pointer is over
// it and the down caption while it is pressed (an empty one keeps the caption shown).
class TkvColorButton : public QPushButton {
 public:
  using QPushButton::QPushButton;
  QString Normal, Rollover, Down;

 protected:
  void enterEvent(QEnterEvent* E) override {
    if (!Rollover.isEmpty()) setText(Rollover);
    QPushButton::enterEvent(E);
  }
  void leaveEvent(QEvent* E) override {
    setText(Normal);
    QPushButton::leaveEvent(E);
  }
  void mousePressEvent(QMouseEvent* E) override {
    if (!Down.isEmpty()) setText(Down);
    QPushButton::mousePressEvent(E);
  }
  void mouseReleaseEvent(QMouseEvent* E) override {
    setText(Normal);
    QPushButton::mouseReleaseEvent(E);
  }
};

// A caption of a push button as the file gives it. The kit answers a placeholder for a
// caption the file does not have; a button shows only what its /MK (its own, else its
// kids') holds, and an empty rollover or down caption keeps the normal one shown.
QString ButtonCaption(TkvPDFormPushButton* B, const char* Key, const std::string& Value) {
  const TkvPDDictionary* D = kvAsDict(B->GetBaseObject());
  const TkvPDDictionary* MK = D ? kvAsDict(D->LookUp("MK")) : nullptr;
  if (!MK) MK = B->GetKidsMK();
  if (!MK || !MK->LookUp(Key)) return {};
  return Q(AnsiToWide(Value));
}

// A field colour as a Qt colour; invalid for none (transparent) and for black, which
// both leave the control its own face.
QColor FieldColor(const TkvPDColorValue& C) {
  auto Byte = [](double V) { return int(std::lround(std::clamp(V, 0.0, 1.0) * 255)); };
  QColor R;
  switch (C.ColorSpace) {
    case DeviceGray:
      R = QColor(Byte(C.Value[0]), Byte(C.Value[0]), Byte(C.Value[0]));
      break;
    case DeviceRGB:
      R = QColor(Byte(C.Value[0]), Byte(C.Value[1]), Byte(C.Value[2]));
      break;
    case DeviceCMYK: {
      const double K = 1 - std::clamp(C.Value[3], 0.0, 1.0);
      R = QColor(Byte((1 - C.Value[0]) * K), Byte((1 - C.Value[1]) * K),
                 Byte((1 - C.Value[2]) * K));
      break;
    }
    default:
      return {};
  }
  return R == QColor(Qt::black) ? QColor() : R;
}

// The rectangle of an annotation or field in PDF space (y up). The kit answers in
// top-down coordinates once the annotation knows its page.
bool PdfRect(TkvPDAnnot* A, double& X1, double& Y1, double& X2, double& Y2) {
  TkvPDRect* R = A->GetRect();
  if (!R) return false;
  X1 = std::min(R->GetLeft(), R->GetRight());
  X2 = std::max(R->GetLeft(), R->GetRight());
  Y1 = std::min(R->GetTop(), R->GetBottom());
  Y2 = std::max(R->GetTop(), R->GetBottom());
  if (TkvPDPage* P = A->GetPage()) {
    const double H = P->GetPageHeight();
    if (H > 0) {
      const double T = H - Y2, B = H - Y1;
      Y1 = T;
      Y2 = B;
    }
  }
  return true;
}

}  // namespace

bool TkvFormWidgets::IsOpenableAddress(const std::string& Url) {
  std::string L;
  for (char C : Url.substr(0, 8)) L += char(std::tolower(static_cast<unsigned char>(C)));
  if (L.rfind("http://", 0) != 0 && L.rfind("https://", 0) != 0 && L.rfind("mailto:", 0) != 0)
    return false;
  // No control characters or blanks: the address goes to another program whole.
  for (unsigned char C : Url)
    if (C < 0x21 || C == 0x7F) return false;
  return true;
}

const std::string& TkvFormWidgets::PrivateFolder() {
  if (FPrivateFolder.empty()) {
    const char* T = std::getenv("TMPDIR");
    std::string Tmpl = std::string(T && *T ? T : "/tmp") + "/vellumo_attachments_XXXXXX";
    if (mkdtemp(Tmpl.data())) FPrivateFolder = Tmpl;  // made 0700: the user's alone
  }
  return FPrivateFolder;
}

void TkvFormWidgets::FollowLink(TkvPDAnnot* A) {
  auto* Link = dynamic_cast<TkvPDLinkAnnot*>(A);
  TkvPDFDocument* Doc = FViewer.GetPDFDocument();
  if (!Link || !Doc || !Doc->GetPDDocument()) return;
  std::string Url;
  int32_t Target = 0;
  {
    auto L = DocumentLock(FViewer);
    TkvPDPage* Page = nullptr;
    if (TkvPDDestination* D = Link->GetDestination()) {
      Page = D->GetPage();
    } else if (TkvPDAction* Act = Link->GetAction()) {
      if (Act->GetActionType() == actionURI) Url = static_cast<TkvPDURIAction*>(Act)->GetURI();
    }
    if (Page)
      for (int32_t I = 1; I <= Doc->GetPageCount() && !Target; ++I)
        if (Doc->GetPDDocument()->GetPage(I) == Page) Target = I;
  }
  if (Target) {
    FViewer.GoToPage(Target, 0, 0);
    return;
  }
  if (Url.empty() || !IsOpenableAddress(Url)) return;  // other actions do nothing
  if (OnConfirmOpen && OnConfirmOpen(Url) && OnOpen) OnOpen(Url);
}

std::string TkvFormWidgets::OpenAttachment(TkvPDAnnot* A) {
  auto* Att = dynamic_cast<TkvPDFileAttachmentAnnot*>(A);
  if (!Att || PrivateFolder().empty()) return {};
  std::string Path;
  {
    auto L = DocumentLock(FViewer);
    Path = Att->SaveToFolder(FPrivateFolder);
  }
  if (Path.empty()) return {};
  if (OnConfirmOpen && OnConfirmOpen(Path) && OnOpen) OnOpen(Path);
  return Path;
}

bool TkvFormWidgets::SaveAttachment(TkvPDAnnot* A) {
  auto* Att = dynamic_cast<TkvPDFileAttachmentAnnot*>(A);
  if (!Att || !OnChooseSaveFile) return false;
  std::string Data, Name;
  {
    auto L = DocumentLock(FViewer);
    if (!Att->GetFileData(Data)) return false;
    Name = std::filesystem::path(Att->GetFileName()).filename().string();
  }
  const std::string Target = OnChooseSaveFile(Name);
  if (Target.empty()) return false;
  std::ofstream Out(Target, std::ios::binary | std::ios::trunc);
  Out.write(Data.data(), std::streamsize(Data.size()));
  return bool(Out.flush());
}

namespace {

// A clickable area over an annotation, with the pointing hand.
TkvAnnotArea* NewAnnotArea(QWidget* Parent) {
  auto* C = new TkvAnnotArea(Parent);
  C->setCursor(Qt::PointingHandCursor);
  C->setAttribute(Qt::WA_TranslucentBackground);
  return C;
}

}  // namespace

QWidget* TkvFormWidgets::MakeLinkControl(TkvFormWidget& W) {
  if (!dynamic_cast<TkvPDFLinkAnnotation*>(W.Annotation.get())) return nullptr;
  TkvAnnotArea* C = NewAnnotArea(FViewer.viewport());
  TkvPDAnnot* A = W.Annot;
  C->setObjectName("Link");
  C->OnClick = [this, A] { FollowLink(A); };
  C->show();
  return C;
}

QWidget* TkvFormWidgets::MakeAttachmentControl(TkvFormWidget& W) {
  auto* Att = dynamic_cast<TkvPDFFileAttachment*>(W.Annotation.get());
  if (!Att) return nullptr;
  TkvAnnotArea* C = NewAnnotArea(FViewer.viewport());
  TkvPDAnnot* A = W.Annot;
  C->setObjectName("Attachment");
  C->setToolTip(Q(Att->GetFileName()));
  C->OnDoubleClick = [this, A] { OpenAttachment(A); };
  C->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(C, &QWidget::customContextMenuRequested, this, [this, A, C](const QPoint& P) {
    QMenu M;
    connect(M.addAction("Open &File"), &QAction::triggered, this,
            [this, A] { OpenAttachment(A); });
    connect(M.addAction("&Save Embedded File to Disk"), &QAction::triggered, this,
            [this, A] { SaveAttachment(A); });
    M.exec(C->mapToGlobal(P));
  });
  C->show();
  return C;
}

QWidget* TkvFormWidgets::MakeAppearanceControl(TkvFormWidget& W, bool FreeText) {
  TkvPDFAnnotation* An = W.Annotation.get();
  if (!An) return nullptr;
  // Free text and every other kind: the contents as the hint; without an appearance
  // the free text shows its contents, any other kind a red box. (The caller holds the
  // document lock.)
  TkvAnnotArea* C = NewAnnotArea(FViewer.viewport());
  TkvPDAnnot* A = W.Annot;
  const QString Contents = Q(An->GetContents());
  C->setObjectName(FreeText ? "FreeText" : "Annotation");
  C->setToolTip(Contents);
  C->Viewer = &FViewer;
  C->PageTurn = W.PageTurn;
  C->Appearance = AppearancePicture(*An, 2 * FViewer.PageManager().ScreenDPI);
  // A highlight lets the text below show through.
  C->Opacity = An->GetAnnotType() == annotHighlight ? 100.0 / 255 : 1.0;
  if (C->Appearance.isNull()) {
    C->Show = FreeText ? TkvAnnotArea::shText : TkvAnnotArea::shShape;
    C->Text = Contents;
  }
  // The kit's colour record: no colour (and black) leave the default outline.
  C->Outline = FreeText ? FieldColor(A->GetColor()) : QColor();
  if (FreeText && !C->Outline.isValid()) C->Outline = Qt::black;
  C->show();
  return C;
}

namespace {

// An annotation's normal appearance drawn at Dpi on a transparent picture the size of
// its form's box (null without an appearance, or when it cannot be drawn). The picture
// is bounded: a large box is drawn at a lower resolution.
QImage AppearancePicture(TkvPDFAnnotation& An, double Dpi) {
  return AnnotAppearancePicture(An.GetLowLevelAnnot(), Dpi);
}

// An image element's data as a picture (JPEG, or the bitmap the page gave); null when
// the data is no picture.
QImage ElementPicture(TkvPDFImageElement* E) {
  TMemoryStream* S = E ? E->GetImage() : nullptr;
  if (!S || S->Bytes().empty()) return {};
  const QByteArray Data(reinterpret_cast<const char*>(S->Bytes().data()),
                        qsizetype(S->Bytes().size()));
  QImage I;
  if (!I.loadFromData(Data, E->GetisJPEG() ? "JPEG" : nullptr)) I.loadFromData(Data);
  return I;
}

}  // namespace

bool TkvFormWidgets::CopyImage(const TkvFormWidget& W) {
  const QImage I = ElementPicture(W.Image);
  if (I.isNull()) return false;
  QGuiApplication::clipboard()->setImage(I);
  return true;
}

bool TkvFormWidgets::SaveImage(const TkvFormWidget& W) {
  if (!W.Image || !OnChooseSaveFile) return false;
  const QImage I = ElementPicture(W.Image);
  if (I.isNull()) return false;
  const std::string Target = OnChooseSaveFile("Image.bmp");
  if (Target.empty()) return false;
  return I.save(QString::fromStdString(Target), "BMP");
}

bool TkvFormWidgets::ImageSelected(const TkvFormWidget& W) {
  auto* C = dynamic_cast<TkvImageArea*>(W.Control.data());
  return C && C->Selected;
}

void TkvFormWidgets::ClearImageSelection() {
  for (const auto& [Page, List] : FWidgets)
    for (const auto& W : List)
      if (auto* C = dynamic_cast<TkvImageArea*>(W->Control.data())) {
        C->Selected = false;
        C->update();
      }
}

QWidget* TkvFormWidgets::MakeImageControl(TkvFormWidget& W) {
  auto* C = new TkvImageArea(FViewer.viewport());
  C->setObjectName("Image");
  C->setAttribute(Qt::WA_TranslucentBackground);
  C->setCursor(Qt::ArrowCursor);
  TkvFormWidget* Wd = &W;
  C->OnPress = [this] {
    FViewer.ClearInternalHighlightRegions();
    FViewer.ClearHighlightRegions();
    FViewer.ClearSelectedRegions();
  };
  C->OnMenu = [this, Wd, C](const QPoint& At) {
    QMenu M;
    connect(M.addAction("Copy Image"), &QAction::triggered, this, [this, Wd] { CopyImage(*Wd); });
    connect(M.addAction("Save Image"), &QAction::triggered, this, [this, Wd] { SaveImage(*Wd); });
    connect(M.addAction("Clear Selection"), &QAction::triggered, this, [C] {
      C->Selected = false;
      C->update();
    });
    M.addSeparator();
    // The viewer's tools, reset, turn, zoom and print, as in its own menu.
    QMenu* V = FViewer.DefaultPopup();
    for (QAction* A : V->actions()) {
      if (A->text() == "Export to Image") continue;
      M.addAction(A);
    }
    M.exec(At);
    delete V;
  };
  C->show();
  return C;
}

void TkvFormWidgets::UpdateImageControls() {
  const bool Active = FViewer.GetViewerMode() == vmSelect && FViewer.GetRotationAngle() == ra0;
  for (const auto& [Page, List] : FWidgets)
    for (const auto& W : List)
      if (auto* C = dynamic_cast<TkvImageArea*>(W->Control.data())) {
        // Outside select mode the presses go to the page below (hand, zoom, ...).
        C->setAttribute(Qt::WA_TransparentForMouseEvents, !Active);
        if (!Active && (C->Selected || C->Hover)) {
          C->Selected = C->Hover = false;
          C->update();
        }
      }
}

void TkvFormWidgets::DropPage(
    std::map<TPageIndex, std::vector<std::unique_ptr<TkvFormWidget>>>::iterator It) {
  for (auto& W : It->second) {
    ForgetCurrent(W.get());
    if (W->Control) delete W->Control.data();
  }
  FElements.erase(It->first);
}

TkvFormWidgets::TkvFormWidgets(TkvPDFViewer& Viewer) : QObject(&Viewer), FViewer(Viewer) {
  kvRegisterViewerWidgets();
  // A field clicked (or reached by any other way than our own Tab order) becomes the
  // current one, and the window hears of it.
  connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* Now) {
    for (; Now; Now = Now->parentWidget())
      for (const auto& [Page, List] : FWidgets)
        for (const auto& W : List)
          if (W->Control == Now && W->Field) {
            if (FCurrent == W.get()) return;
            FCurrent = W.get();
            if (OnFocus) OnFocus(W->Field);
            return;
          }
  });
}

TkvFormWidgets::~TkvFormWidgets() {
  Clear();
  if (!FPrivateFolder.empty()) {
    std::error_code E;
    std::filesystem::remove_all(FPrivateFolder, E);
  }
}

void TkvFormWidgets::Clear() {
  FCurrent = nullptr;
  for (auto It = FWidgets.begin(); It != FWidgets.end(); ++It) DropPage(It);
  FWidgets.clear();
  FElements.clear();
}

QWidget* TkvFormWidgets::ControlOf(const std::string& FieldName) const {
  for (const auto& [Page, List] : FWidgets)
    for (const auto& W : List)
      if (W->Field && (W->Field->GetFullQualifiedName() == FieldName || W->Name == FieldName))
        return W->Control.data();
  return nullptr;
}

void TkvFormWidgets::Written(TkvPDFormField* F) {
  // The field's appearance follows its new value, so that the saved file shows it.
  try {
    auto L = DocumentLock(FViewer);
    F->PrepareAP();
  } catch (const std::exception&) {
  }
  if (OnValueChanged) OnValueChanged(F);
}

void TkvFormWidgets::MakePage(TPageIndex Page) {
  auto& List = FWidgets[Page];
  TkvPDFDocument* Doc = FViewer.GetPDFDocument();
  if (!Doc || !Doc->GetPDDocument()) return;
  auto L = DocumentLock(FViewer);
  TkvPDDocument& D = *Doc->GetPDDocument();
  TkvPDPage* P = D.GetPage(Page);
  if (!P) return;
  // Page coordinates: 96 per inch from the crop box's top-left corner, turned as the
  // page's /Rotate shows it.
  double CL = 0, CB = 0, CR = 0, CT = 0;
  TkvPDRect* C = P->GetCropbox();
  if (!C || !C->GetIsValid() || C->GetLeft() == C->GetRight() || C->GetTop() == C->GetBottom())
    C = P->GetMediabox();
  if (C) {
    CL = std::min(C->GetLeft(), C->GetRight());
    CR = std::max(C->GetLeft(), C->GetRight());
    CB = std::min(C->GetTop(), C->GetBottom());
    CT = std::max(C->GetTop(), C->GetBottom());
  }
  const int32_t Rot = ((P->GetRotate() % 360) + 360) % 360;
  const double K = 96.0 / 72.0, W = (CR - CL) * K, H = (CT - CB) * K;
  auto Turn = [&](double& X, double& Y) {
    const double OX = X, OY = Y;
    if (Rot == 90) X = H - OY, Y = OX;
    if (Rot == 180) X = W - OX, Y = H - OY;
    if (Rot == 270) X = OY, Y = W - OX;
  };
  // A rectangle in PDF space to page coordinates: the first corner top-left, the second
  // bottom-right, both turned.
  auto ToPage = [&](double& X1, double& Y1, double& X2, double& Y2) {
    const double L = (X1 - CL) * K, R = (X2 - CL) * K, T = (CT - Y2) * K, B = (CT - Y1) * K;
    X1 = L, Y1 = T, X2 = R, Y2 = B;
    Turn(X1, Y1);
    Turn(X2, Y2);
  };
  // A widget of this page over the rectangle of a field or an annotation (none without one).
  auto Placed = [&](auto* Obj) -> std::unique_ptr<TkvFormWidget> {
    double X1, Y1, X2, Y2;
    if (!PdfRect(Obj, X1, Y1, X2, Y2)) return nullptr;
    ToPage(X1, Y1, X2, Y2);
    auto Wd = std::make_unique<TkvFormWidget>();
    Wd->Page = Page;
    Wd->PageTurn = Rot;
    Wd->Left = std::min(X1, X2);
    Wd->Right = std::max(X1, X2);
    Wd->Top = std::min(Y1, Y2);
    Wd->Bottom = std::max(Y1, Y2);
    return Wd;
  };
  const TkvWidgetManager& Manager = kvWidgetManager();
  std::unordered_set<TkvPDFormRadioButton*> Groups;
  for (TkvPDFormField* F : D.PageFormFields(Page)) {
    if (!FViewer.GetInteractiveForms()) break;
    // Fields marked invisible or hidden get no widget.
    if (const TkvPDAnnotFlags Fl = F->GetFlags();
        Fl.Has(afInvisible) || Fl.Has(afHidden) || Fl.Has(afNoView))
      continue;
    const TkvFormFieldType T = F->GetFormFieldType();
    // A radio group is listed through its group or through one of its buttons.
    auto* R = dynamic_cast<TkvPDFormRadioButton*>(F);
    if (auto* Button = dynamic_cast<TkvPDRadioItem*>(F); Button && !R)
      R = dynamic_cast<TkvPDFormRadioButton*>(Button->GetParentElement());
    if (R || T == ftRadio) {
      // One widget per button of the group that lies on this page, each group once.
      if (!R || !Groups.insert(R).second) continue;
      F = R;
      // The page's own list of annotation dictionaries names the buttons it shows.
      const TkvPDArray* Annots = kvAsArray(P->GetDict() ? P->GetDict()->LookUp("Annots") : nullptr);
      for (int32_t I = 0; I < R->GetItemCount() && Annots; ++I) {
        TkvPDRadioItem* Item = R->GetRadioItem(I);
        bool Here = false;
        for (int32_t J = 0; Item && J < Annots->GetLength() && !Here; ++J)
          Here = kvAsDict(Annots->Get(J)) == Item->GetDict();
        if (!Here) continue;
        std::unique_ptr<TkvFormWidget> Wd = Placed(Item);
        if (!Wd) continue;
        Wd->Field = F;
        Wd->Name = F->GetFieldName();
        Wd->FormField = kvFormFieldWrapper(F, Page);
        Wd->Item = I;
        if (Manager.CreateFormWidget(*this, *Wd)) List.push_back(std::move(Wd));
      }
      continue;
    }
    // The field gets the widget registered for its kind (signatures get none).
    std::unique_ptr<TkvFormWidget> Wd = Placed(F);
    if (!Wd) continue;
    Wd->Field = F;
    Wd->Name = F->GetFieldName();
    Wd->FormField = kvFormFieldWrapper(F, Page);
    if (Manager.CreateFormWidget(*this, *Wd)) List.push_back(std::move(Wd));
  }
  // The page's widgets in the order images, annotations, fields.
  std::vector<std::unique_ptr<TkvFormWidget>> Before;
  if (FViewer.GetAllowImageCopy()) {
    try {
      std::unique_ptr<TkvPDFPageElementList> E = Doc->GetPageElements(Page, {etImage}, muPixels);
      for (int32_t I = 0; E && I < E->GetCount(); ++I) {
        auto* Img = dynamic_cast<TkvPDFImageElement*>(E->GetItem(I));
        if (!Img || Img->GetScaledWidth() <= 0 || Img->GetScaledHeight() <= 0) continue;
        // Element places are pixels of the screen resolution; page coordinates 96 per inch.
        const double Ks = 96.0 / std::max(1.0, FViewer.PageManager().ScreenDPI);
        auto Wd = std::make_unique<TkvFormWidget>();
        Wd->Page = Page;
        Wd->Image = Img;
        Wd->Left = Img->GetX() * Ks;
        Wd->Top = Img->GetY() * Ks;
        Wd->Right = (Img->GetX() + Img->GetScaledWidth()) * Ks;
        Wd->Bottom = (Img->GetY() + Img->GetScaledHeight()) * Ks;
        Turn(Wd->Left, Wd->Top);
        Turn(Wd->Right, Wd->Bottom);
        if (Wd->Left > Wd->Right) std::swap(Wd->Left, Wd->Right);
        if (Wd->Top > Wd->Bottom) std::swap(Wd->Top, Wd->Bottom);
        if (Manager.CreateContentWidget(*this, *Wd, *Img)) Before.push_back(std::move(Wd));
      }
      if (E && E->GetCount() > 0) FElements[Page] = std::move(E);
    } catch (const std::exception&) {
      // A page whose images cannot be listed gets no image widgets.
    }
  }
  if (FViewer.GetInteractiveAnnots())
    if (std::unique_ptr<TkvAnnotationList> Annots = Doc->GetAnnotations(Page))
      for (std::unique_ptr<TkvPDFAnnotation>& An : *Annots) {
        TkvPDAnnot* A = An ? An->GetLowLevelAnnot() : nullptr;
        if (!A) continue;
        // Pop-ups open from their parent; hidden annotations are not shown at all.
        const TkvPDAnnotType T = A->GetAnnotType();
        if (T == annotPopup || T == annotWidget) continue;
        const TkvPDAnnotFlags Fl = A->GetFlags();
        if (Fl.Has(afHidden) || Fl.Has(afNoView)) continue;
        std::unique_ptr<TkvFormWidget> Wd = Placed(A);
        if (!Wd) continue;
        Wd->Annot = A;
        Wd->Annotation = std::move(An);
        if (Manager.CreateAnnotWidget(*this, *Wd)) Before.push_back(std::move(Wd));
      }
  List.insert(List.begin(), std::make_move_iterator(Before.begin()),
              std::make_move_iterator(Before.end()));
}

QWidget* TkvFormWidgets::MakeEdit(TkvFormWidget& W) {
  auto* T = dynamic_cast<TkvPDFFormTextField*>(W.FormField.get());
  if (!T) return nullptr;
  TkvPDFormField* F = W.Field;
  QWidget* Parent = FViewer.viewport();
  const bool ReadOnly = T->GetReadOnly() || !FViewer.GetAllowFormFilling();
  std::u16string V = T->GetValue();
  if (V.empty()) V = T->GetDefaultValue();
  W.TextField = true;
  W.TextFont = T->GetFont();
  W.AutoFit = T->GetAutoFit();
  W.Multiline = T->GetIsMultiline();
  const Qt::Alignment Align = T->GetJustification() == fjCentered         ? Qt::AlignHCenter
                              : T->GetJustification() == fjRightJustified ? Qt::AlignRight
                                                                          : Qt::AlignLeft;
  if (T->GetIsMultiline()) {
    auto* E = new TkvEditInput(Parent);
    E->setPlainText(Q(V));
    E->setReadOnly(ReadOnly);
    E->setTabChangesFocus(true);
    E->DoNotScroll = T->GetIsDoNotScroll();
    E->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    E->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    E->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    QTextOption O = E->document()->defaultTextOption();
    O.setAlignment(Align);
    E->document()->setDefaultTextOption(O);
    if (T->GetMaxLength() > 0) {
      const int Max = T->GetMaxLength();
      connect(E, &QPlainTextEdit::textChanged, E, [E, Max] {
        if (E->toPlainText().size() <= Max) return;
        QSignalBlocker B(E);
        E->setPlainText(E->toPlainText().left(Max));
        E->moveCursor(QTextCursor::End);
      });
    }
    if (T->GetAutoFit())
      connect(E, &QPlainTextEdit::textChanged, E, [this, &W] { ApplyFieldFont(W); });
    E->OnExit = [this, T, F, E] {
      if (!FViewer.GetAllowFormFilling()) return;
      {
        auto L = DocumentLock(FViewer);
        if (Q(T->GetValue()) == E->toPlainText()) return;
        T->SetValue(U(E->toPlainText()));
      }
      Written(F);
    };
    return FinishField(W, E);
  }
  auto* E = new QLineEdit(Q(V), Parent);
  E->setReadOnly(ReadOnly);
  if (T->GetMaxLength() > 0) E->setMaxLength(T->GetMaxLength());
  E->setFrame(false);
  E->setAlignment(Align | Qt::AlignVCenter);
  if (T->GetAutoFit())
    connect(E, &QLineEdit::textChanged, E, [this, &W] { ApplyFieldFont(W); });
  connect(E, &QLineEdit::editingFinished, this, [this, T, F, E] {
    if (!FViewer.GetAllowFormFilling()) return;
    {
      auto L = DocumentLock(FViewer);
      if (Q(T->GetValue()) == E->text()) return;
      T->SetValue(U(E->text()));
    }
    Written(F);
  });
  return FinishField(W, E);
}

QWidget* TkvFormWidgets::MakeCheckBox(TkvFormWidget& W) {
  auto* B = dynamic_cast<TkvPDFFormCheckBox*>(W.FormField.get());
  if (!B) return nullptr;
  TkvPDFormField* F = W.Field;
  auto* E = new TkvSymbolButton<QCheckBox>(FViewer.viewport());
  E->Symbol = B->GetSymbol();
  E->SymbolColor = FieldColor(B->GetFont().GetColor());
  E->setChecked(B->GetChecked());
  E->setEnabled(!B->GetReadOnly() && FViewer.GetAllowFormFilling());
  connect(E, &QCheckBox::clicked, this, [this, B, F, E](bool On) {
    {
      auto L = DocumentLock(FViewer);
      if (!FViewer.GetAllowFormFilling() || B->GetReadOnly()) {
        const bool Was = B->GetChecked();
        L = {};
        E->setChecked(Was);
        return;
      }
      B->SetChecked(On);
    }
    Written(F);
  });
  return FinishField(W, E);
}

QWidget* TkvFormWidgets::MakeRadio(TkvFormWidget& W) {
  auto* R = dynamic_cast<TkvPDFFormRadioButton*>(W.FormField.get());
  if (!R || W.Item < 0) return nullptr;
  TkvPDFormField* F = W.Field;
  auto* E = new TkvSymbolButton<QRadioButton>(FViewer.viewport());
  E->Radio = true;
  E->Symbol = R->GetSymbol();
  E->SymbolColor = FieldColor(R->GetFont().GetColor());
  // The buttons of all groups share the viewport: each group keeps its own choice.
  E->setAutoExclusive(false);
  E->setChecked(R->GetSelectedItemIndex() == W.Item);
  E->setEnabled(!R->GetReadOnly() && FViewer.GetAllowFormFilling());
  const int32_t Item = W.Item;
  connect(E, &QRadioButton::clicked, this, [this, R, F, Item] {
    bool Changed = false;
    {
      auto L = DocumentLock(FViewer);
      if (FViewer.GetAllowFormFilling() && !R->GetReadOnly() && R->GetSelectedItemIndex() != Item) {
        R->SetSelectedItemIndex(Item);
        Changed = true;
      }
    }
    if (Changed) Written(F);
    // Every button of the group shows the group's choice.
    int32_t Chosen = 0;
    {
      auto L = DocumentLock(FViewer);
      Chosen = R->GetSelectedItemIndex();
    }
    for (const auto& [Pg, L] : FWidgets)
      for (const auto& X : L)
        if (X->Field == F)
          if (auto* B = qobject_cast<QRadioButton*>(X->Control.data()))
            B->setChecked(Chosen == X->Item);
  });
  return FinishField(W, E);
}

QWidget* TkvFormWidgets::MakeChoice(TkvFormWidget& W, bool List) {
  auto* Ch = dynamic_cast<TkvPDFFormChoiceField*>(W.FormField.get());
  if (!Ch) return nullptr;
  TkvPDFormField* F = W.Field;
  QWidget* Parent = FViewer.viewport();
  const bool ReadOnly = Ch->GetReadOnly() || !FViewer.GetAllowFormFilling();
  QStringList Options;
  for (int32_t I = 0; I < Ch->GetOptionCount(); ++I) Options << Q(Ch->GetOption(I));
  const QString Value = Q(Ch->GetValue());
  W.TextFont = Ch->GetFont();
  W.ListField = List;
  W.ComboField = !List;
  if (List) {
    auto* L = dynamic_cast<TkvPDFFormListBox*>(Ch);
    if (!L) return nullptr;
    auto* E = new QListWidget(Parent);
    E->addItems(Options);
    const bool Multi = L->GetIsMultiSelect();
    E->setSelectionMode(Multi ? QAbstractItemView::MultiSelection
                              : QAbstractItemView::SingleSelection);
    const QStringList Lines = Value.split(QRegularExpression("[\r\n]+"), Qt::SkipEmptyParts);
    for (int I = 0; I < E->count(); ++I)
      if (Multi ? Lines.contains(E->item(I)->text()) : E->item(I)->text() == Value)
        E->item(I)->setSelected(true);
    E->setEnabled(!ReadOnly);
    connect(E, &QListWidget::itemSelectionChanged, this, [this, L, F, E, Multi] {
      if (!FViewer.GetAllowFormFilling()) return;
      QString V;
      for (int I = 0; I < E->count(); ++I)
        if (E->item(I)->isSelected()) V += E->item(I)->text() + (Multi ? "\r\n" : "");
      if (V.isEmpty()) return;
      {
        auto Lock = DocumentLock(FViewer);
        if (V == Q(L->GetValue())) return;
        L->SetValue(U(V));
      }
      Written(F);
    });
    return FinishField(W, E);
  }
  auto* Cb = dynamic_cast<TkvPDFFormComboBox*>(Ch);
  if (!Cb) return nullptr;
  auto* E = new QComboBox(Parent);
  E->setEditable(true);
  E->addItems(Options);
  E->setCurrentIndex(int(Options.indexOf(Value)));
  E->setEnabled(!ReadOnly);
  connect(E, QOverload<int>::of(&QComboBox::activated), this, [this, Cb, F, E](int I) {
    if (!FViewer.GetAllowFormFilling() || I < 0) return;
    {
      auto L = DocumentLock(FViewer);
      if (E->itemText(I) == Q(Cb->GetValue())) return;
      Cb->SetSelectedItemIndex(I);
    }
    Written(F);
  });
  return FinishField(W, E);
}

QWidget* TkvFormWidgets::MakePushButton(TkvFormWidget& W) {
  auto* B = dynamic_cast<TkvPDFFormPushButton*>(W.FormField.get());
  auto* Kit = dynamic_cast<TkvPDFormPushButton*>(W.Field);
  if (!B || !Kit) return nullptr;
  auto* E = new TkvColorButton(FViewer.viewport());
  E->Normal = ButtonCaption(Kit, "CA", B->GetNormalCaption());
  E->Rollover = ButtonCaption(Kit, "RC", B->GetRolloverCaption());
  E->Down = ButtonCaption(Kit, "AC", B->GetDownCaption());
  E->setText(E->Normal);
  E->setCursor(Qt::PointingHandCursor);
  TkvPDFormField* F = W.Field;
  E->setObjectName("FormField:" + QString::fromStdString(F->GetFullQualifiedName().empty()
                                                             ? F->GetFieldName()
                                                             : F->GetFullQualifiedName()));
  // The field's own background (not the form highlight) is the button's face. The kit's
  // colour record is read: the wrapper's colour number shows a gray face as white.
  W.ButtonFace = FieldColor(Kit->GetBackGroundColor());
  if (const QColor Face = W.ButtonFace; Face.isValid()) {
    QPalette P = E->palette();
    P.setColor(QPalette::Button, Face);
    E->setPalette(P);
  }
  E->installEventFilter(this);
  E->show();
  return E;
}

QWidget* TkvFormWidgets::FinishField(TkvFormWidget& W, QWidget* C) {
  TkvPDFormField* F = W.Field;
  const QString Name = QString::fromStdString(
      F->GetFullQualifiedName().empty() ? F->GetFieldName() : F->GetFullQualifiedName());
  const QColor Back(FViewer.GetFormHighlightColor() & 0xFF,
                    (FViewer.GetFormHighlightColor() >> 8) & 0xFF,
                    (FViewer.GetFormHighlightColor() >> 16) & 0xFF);
  C->installEventFilter(this);
  ApplyTextColor(C);
  C->setObjectName("FormField:" + Name + (W.Item >= 0 ? "#" + QString::number(W.Item) : ""));
  QPalette P = C->palette();
  P.setColor(QPalette::Base, Back);
  P.setColor(QPalette::Window, Back);
  C->setPalette(P);
  C->setAutoFillBackground(true);
  C->show();
  return C;
}

// ---------------------------------------------------------------- the widget classes

struct TkvWidgetMakers {
  static QWidget* Edit(TkvFormWidgets& S, TkvFormWidget& W) { return S.MakeEdit(W); }
  static QWidget* CheckBox(TkvFormWidgets& S, TkvFormWidget& W) { return S.MakeCheckBox(W); }
  static QWidget* PushButton(TkvFormWidgets& S, TkvFormWidget& W) { return S.MakePushButton(W); }
  static QWidget* Radio(TkvFormWidgets& S, TkvFormWidget& W) { return S.MakeRadio(W); }
  static QWidget* List(TkvFormWidgets& S, TkvFormWidget& W) { return S.MakeChoice(W, true); }
  static QWidget* Combo(TkvFormWidgets& S, TkvFormWidget& W) { return S.MakeChoice(W, false); }
  static QWidget* Generic(TkvFormWidgets& S, TkvFormWidget& W) {
    return S.MakeAppearanceControl(W, false);
  }
  static QWidget* FreeText(TkvFormWidgets& S, TkvFormWidget& W) {
    return S.MakeAppearanceControl(W, true);
  }
  static QWidget* Link(TkvFormWidgets& S, TkvFormWidget& W) { return S.MakeLinkControl(W); }
  static QWidget* Attachment(TkvFormWidgets& S, TkvFormWidget& W) {
    return S.MakeAttachmentControl(W);
  }
  static QWidget* Image(TkvFormWidgets& S, TkvFormWidget& W) { return S.MakeImageControl(W); }
};

const TkvWidgetClassInfo TkvEdit{"TkvEdit", nullptr, wtForm, &TkvWidgetMakers::Edit};
const TkvWidgetClassInfo TkvCheckBox{"TkvCheckBox", nullptr, wtForm, &TkvWidgetMakers::CheckBox};
const TkvWidgetClassInfo TkvPushButton{"TkvPushButton", nullptr, wtForm,
                                       &TkvWidgetMakers::PushButton};
const TkvWidgetClassInfo TkvRadioGroup{"TkvRadioGroup", nullptr, wtForm, &TkvWidgetMakers::Radio};
const TkvWidgetClassInfo TkvListBox{"TkvListBox", nullptr, wtForm, &TkvWidgetMakers::List};
const TkvWidgetClassInfo TkvComboBox{"TkvComboBox", nullptr, wtForm, &TkvWidgetMakers::Combo};
const TkvWidgetClassInfo TkvGenericAnnotWidget{"TkvGenericAnnotWidget", nullptr, wtAnnot,
                                               &TkvWidgetMakers::Generic};
const TkvWidgetClassInfo TkvLinkAnnotWidget{"TkvLinkAnnotWidget", nullptr, wtAnnot,
                                            &TkvWidgetMakers::Link};
const TkvWidgetClassInfo TkvAttachmentAnnotWidget{"TkvAttachmentAnnotWidget", nullptr, wtAnnot,
                                                  &TkvWidgetMakers::Attachment};
const TkvWidgetClassInfo TkvFreeTextAnnotWidget{"TkvFreeTextAnnotWidget", nullptr, wtAnnot,
                                                &TkvWidgetMakers::FreeText};
const TkvWidgetClassInfo TkvImageElement{"TkvImageElement", nullptr, wtNone,
                                         &TkvWidgetMakers::Image};

void kvRegisterViewerWidgets() {
  static std::once_flag Once;
  std::call_once(Once, [] {
    RegisterViewerFormWidget(&TkvEdit, kvFormFieldClass<TkvPDFFormTextField>());
    RegisterViewerFormWidget(&TkvCheckBox, kvFormFieldClass<TkvPDFFormCheckBox>());
    RegisterViewerFormWidget(&TkvPushButton, kvFormFieldClass<TkvPDFFormPushButton>());
    RegisterViewerFormWidget(&TkvRadioGroup, kvFormFieldClass<TkvPDFFormRadioButton>());
    RegisterViewerFormWidget(&TkvListBox, kvFormFieldClass<TkvPDFFormListBox>());
    RegisterViewerFormWidget(&TkvComboBox, kvFormFieldClass<TkvPDFFormComboBox>());
    // The generic widget first, so that the kinds registered after it win.
    RegisterViewerAnnotWidget(&TkvGenericAnnotWidget, kvAnnotClass<TkvPDFAnnotation>());
    RegisterViewerAnnotWidget(&TkvLinkAnnotWidget, kvAnnotClass<TkvPDFLinkAnnotation>());
    RegisterViewerAnnotWidget(&TkvAttachmentAnnotWidget, kvAnnotClass<TkvPDFFileAttachment>());
    RegisterViewerAnnotWidget(&TkvFreeTextAnnotWidget, kvAnnotClass<TkvPDFFreeTextAnnotation>());
    RegisterViewerImageWidget(&TkvImageElement);
  });
}

// ---------------------------------------------------------------- focus

bool TkvFormWidgets::IsTabStop(const TkvFormWidget& W) {
  if (!W.Field || !W.Control || !W.Control->isEnabled()) return false;
  const TkvFormFieldType T = W.Field->GetFormFieldType();
  return T == ftText || T == ftListBox || T == ftComboBox;
}

std::vector<std::unique_ptr<TkvFormWidget>>* TkvFormWidgets::PageWidgets(TPageIndex Page) {
  auto It = FWidgets.find(Page);
  return It == FWidgets.end() ? nullptr : &It->second;
}

void TkvFormWidgets::ShowPage(TPageIndex Page) {
  FViewer.GoToPage(Page, 0, 0);
  Sync();
}

bool TkvFormWidgets::TakeFocus(const TkvFormWidget& W) {
  if (!W.Control) return false;
  // Into view first: the control is placed by the scroll.
  const QRect R = W.Control->geometry();
  const int H = FViewer.viewport()->height();
  if (R.top() < 0 || R.bottom() >= H)
    FViewer.SetVScrollPos(FViewer.GetVScrollPos() + R.top() - std::max(0, (H - R.height()) / 3));
  if (!W.Control) return false;
  const bool Changed = FCurrent != &W;
  FCurrent = &W;
  W.Control->setFocus(Qt::TabFocusReason);
  if (Changed && OnFocus) OnFocus(W.Field);
  return true;
}

const TkvFormWidget* TkvFormWidgets::Current() const {
  const QWidget* F = QApplication::focusWidget();
  for (; F; F = F->parentWidget())
    for (const auto& [Page, List] : FWidgets)
      for (const auto& W : List)
        if (W->Control == F) return W.get();
  return FCurrent;
}

const TkvFormWidget* TkvFormWidgets::WidgetOf(const std::string& FieldName) const {
  for (const auto& [Page, List] : FWidgets)
    for (const auto& W : List)
      if (W->Field && W->Field->GetFullQualifiedName() == FieldName) return W.get();
  return nullptr;
}

const TkvFormWidget* TkvFormWidgets::WidgetOf(const TkvPDFormField* Field) const {
  if (!Field) return nullptr;
  for (const auto& [Page, List] : FWidgets)
    for (const auto& W : List)
      if (W->Field == Field) return W.get();
  // A field object made apart from the page's (a lookup by number): by its name.
  return WidgetOf(Field->GetFullQualifiedName());
}

TkvFormWidget* TkvFormWidgets::FirstTabStop(TPageIndex Page) {
  if (auto* L = PageWidgets(Page))
    for (const auto& W : *L)
      if (IsTabStop(*W)) return W.get();
  return nullptr;
}

bool TkvFormWidgets::FocusFirst(TPageIndex Page) {
  if (auto* W = FirstTabStop(Page)) return TakeFocus(*W);
  // None here: the next page's first, when it has one.
  if (Page < FViewer.PageManager().PageCount()) {
    ShowPage(Page + 1);
    if (auto* W = FirstTabStop(Page + 1)) return TakeFocus(*W);
  }
  return false;
}

bool TkvFormWidgets::FocusLast(TPageIndex Page) {
  if (auto* L = PageWidgets(Page))
    for (auto It = L->rbegin(); It != L->rend(); ++It)
      if (IsTabStop(**It)) return TakeFocus(**It);
  return false;
}

bool TkvFormWidgets::FocusNext(const TkvFormWidget* From) {
  if (!From) return false;
  const TPageIndex Page = From->Page;
  auto* L = PageWidgets(Page);
  if (!L) return false;
  auto It = std::find_if(L->begin(), L->end(), [&](const auto& W) { return W.get() == From; });
  if (It == L->end()) return false;
  for (++It; It != L->end(); ++It)
    if (IsTabStop(**It)) return TakeFocus(**It);
  // Past the page's last: the last page wraps round to its own first.
  if (Page >= FViewer.PageManager().PageCount()) return FocusFirst(Page);
  ShowPage(Page + 1);
  if (auto* W = FirstTabStop(Page + 1)) return TakeFocus(*W);
  return false;
}

bool TkvFormWidgets::FocusPrior(const TkvFormWidget* From) {
  if (!From) return false;
  const TPageIndex Page = From->Page;
  auto* L = PageWidgets(Page);
  if (!L) return false;
  auto It = std::find_if(L->rbegin(), L->rend(), [&](const auto& W) { return W.get() == From; });
  if (It == L->rend()) return false;
  // The same stops as forwards, so that Shift+Tab retraces Tab.
  for (++It; It != L->rend(); ++It)
    if (IsTabStop(**It)) return TakeFocus(**It);
  if (Page <= 1) return false;
  ShowPage(Page - 1);
  return FocusLast(Page - 1);
}

bool TkvFormWidgets::Focus(const TkvFormWidget* From, const std::string& Name) {
  if (!From) return false;
  auto* L = PageWidgets(From->Page);
  if (!L) return false;
  auto It = std::find_if(L->begin(), L->end(), [&](const auto& W) { return W.get() == From; });
  if (It == L->end()) return false;
  for (; It != L->end(); ++It)
    if ((*It)->Field && (*It)->Control && (*It)->Field->GetFormFieldType() == ftText &&
        (*It)->Name == Name)
      return TakeFocus(**It);
  return FocusNext(From);
}

void TkvFormWidgets::SetHighlight(const TkvFormWidget& W, uint32_t Color) {
  if (!W.Control) return;
  const QColor C(Color & 0xFF, (Color >> 8) & 0xFF, (Color >> 16) & 0xFF);
  QPalette P = W.Control->palette();
  P.setColor(QPalette::Base, C);
  P.setColor(QPalette::Window, C);
  P.setColor(QPalette::Button, C);
  W.Control->setPalette(P);
  W.Control->setAutoFillBackground(true);
}

void TkvFormWidgets::RemoveHighlight(const TkvFormWidget& W) {
  // A push button's face is its field's own background, the other fields' the form
  // highlight colour.
  if (!W.Control || !W.Field) return;
  if (dynamic_cast<TkvPDFormPushButton*>(W.Field)) {
    QPalette P = W.Control->palette();
    const QColor& Face = W.ButtonFace;
    P.setColor(QPalette::Button, Face.isValid() ? Face : QApplication::palette().button().color());
    W.Control->setPalette(P);
    return;
  }
  SetHighlight(W, FViewer.GetFormHighlightColor());
}

void TkvFormWidgets::RemoveAllHighlights() {
  for (const auto& [Page, List] : FWidgets)
    for (const auto& W : List) RemoveHighlight(*W);
}

bool TkvFormWidgets::eventFilter(QObject* Watched, QEvent* Event) {
  const QEvent::Type T = Event->type();
  if (OnMouseActivity &&
      (T == QEvent::Enter || T == QEvent::Leave || T == QEvent::MouseButtonPress)) {
    for (const auto& [Page, List] : FWidgets)
      for (const auto& W : List)
        if (W->Field && W->Control == Watched) {
          const QPoint At = QCursor::pos();
          Qt::KeyboardModifiers M = QGuiApplication::keyboardModifiers();
          TkvFormMouseActivity A = T == QEvent::Enter ? fmaEnter : fmaExit;
          if (T == QEvent::MouseButtonPress) {
            A = fmaClick;
            M = static_cast<QMouseEvent*>(Event)->modifiers();
          } else {
            M &= Qt::ShiftModifier;
          }
          OnMouseActivity(M, A, W->Page, At.x(), At.y(), W->Field);
          return false;
        }
  }
  return QObject::eventFilter(Watched, Event);
}

bool TkvFormWidgets::ApplyFieldFont(TkvFormWidget& W) {
  if (!W.Control) return false;
  if (W.ListField || W.ComboField) return ApplyChoiceFont(W);
  if (!W.TextField) return false;
  const double Zoom = FViewer.PageManager().GetZoom();
  const TFont& Fnt = W.TextFont;
  QFont F(QString::fromStdString(Fnt.GetName()));
  F.setBold((Fnt.GetStyle() & fsBold) != 0);
  F.setItalic((Fnt.GetStyle() & fsItalic) != 0);
  QString Text;
  int Width = W.Control->width(), Height = W.Control->height();
  const bool Multi = W.Multiline;
  if (auto* E = dynamic_cast<TkvEditInput*>(W.Control.data())) {
    Text = E->toPlainText();
    Width = E->TextWidth();
  } else if (auto* L = qobject_cast<QLineEdit*>(W.Control.data())) {
    Text = L->text();
  }
  // The field's own size at the view's zoom (whole points), or the auto-fitted size; a
  // field without a size (0, "fit") fits as well.
  int Points = int(Fnt.GetSize() * Zoom / 96.0);
  if (W.AutoFit || Fnt.GetSize() <= 0) {
    Points = FitFontSize(F, Text, Width, Height, Multi, Zoom);
    if (Points <= 0) Points = int(std::lround(Zoom / 100.0 * 12));
  }
  F.setPixelSize(FontPointsToPixels(std::max(1, Points)));
  W.Control->setFont(F);
  W.Control->setProperty("kvFieldPoints", Points);
  QPalette P = W.Control->palette();
  P.setColor(QPalette::Text, FieldColor(Fnt.GetColor()));
  W.Control->setPalette(P);
  return true;
}

bool TkvFormWidgets::ApplyChoiceFont(TkvFormWidget& W) {
  const double Zoom = FViewer.PageManager().GetZoom();
  const TFont& Fnt = W.TextFont;
  QFont F = W.Control->font();
  if (!Fnt.GetName().empty()) F.setFamily(QString::fromStdString(Fnt.GetName()));
  F.setBold((Fnt.GetStyle() & fsBold) != 0);
  F.setItalic((Fnt.GetStyle() & fsItalic) != 0);
  // The field's size at the view's zoom, in whole points: a list box rounds the size
  // scaled by the zoom; a combo box is two points smaller, scaled as a text field is.
  // A field without a size of its own ("auto", 0) takes 12 points at the zoom.
  int Points = W.ListField ? int(std::lround(Fnt.GetSize() * Zoom / 100.0))
                           : int((Fnt.GetSize() - 2) * Zoom / 96.0);
  if (Fnt.GetSize() <= 0 || Points <= 0) Points = int(std::lround(Zoom / 100.0 * 12));
  F.setPixelSize(FontPointsToPixels(std::max(1, Points)));
  W.Control->setFont(F);
  W.Control->setProperty("kvFieldPoints", Points);
  // The items are written in the field's own colour, whatever the viewer's text colour.
  QPalette P = W.Control->palette();
  P.setColor(QPalette::Text, FieldColor(Fnt.GetColor()));
  W.Control->setPalette(P);
  if (auto* Cb = qobject_cast<QComboBox*>(W.Control.data()))
    if (QAbstractItemView* V = Cb->view()) {
      V->setFont(F);
      V->setPalette(P);
    }
  return true;
}

void TkvFormWidgets::ApplyTextColor(QWidget* C) {
  const uint32_t V = FViewer.GetFormTextColor();
  const QColor Col(V & 0xFF, (V >> 8) & 0xFF, (V >> 16) & 0xFF);
  QPalette P = C->palette();
  // A text field writes in its own font colour.
  if (!C->property("kvFieldPoints").isValid()) P.setColor(QPalette::Text, Col);
  P.setColor(QPalette::WindowText, Col);
  P.setColor(QPalette::ButtonText, Col);
  C->setPalette(P);
}

void TkvFormWidgets::UpdateTextColor() {
  for (const auto& [Page, List] : FWidgets)
    for (const auto& W : List)
      if (W->Field && W->Control) ApplyTextColor(W->Control);
}

void TkvFormWidgets::Sync() {
  TkvPageManager& M = FViewer.PageManager();
  if ((!FViewer.GetInteractiveForms() && !FViewer.GetInteractiveAnnots() &&
       !FViewer.GetAllowImageCopy()) ||
      !M.Showing()) {
    Clear();
    return;
  }
  // Pages that left the kept range give up their widgets.
  for (auto It = FWidgets.begin(); It != FWidgets.end();) {
    if (!M.GetSurface(It->first)) {
      DropPage(It);
      It = FWidgets.erase(It);
    } else {
      ++It;
    }
  }
  for (const auto& S : M.Surfaces()) {
    const TPageIndex Page = S->ConnectedPage();
    if (!FWidgets.count(Page)) MakePage(Page);
    const TIntRect& B = S->Bounds();
    for (auto& W : FWidgets[Page]) {
      if (!W->Control) continue;
      const TPoint A =
          M.PageToView({int32_t(std::lround(W->Left)), int32_t(std::lround(W->Top))}, Page);
      const TPoint Z =
          M.PageToView({int32_t(std::lround(W->Right)), int32_t(std::lround(W->Bottom))}, Page);
      const QRect R = QRect(QPoint(std::min(A.X, Z.X), std::min(A.Y, Z.Y)),
                            QPoint(std::max(A.X, Z.X) - 1, std::max(A.Y, Z.Y) - 1))
                          .translated(B.Left, B.Top);
      W->Control->setGeometry(R);
      if (!ApplyFieldFont(*W)) {
        QFont Font = W->Control->font();
        Font.setPixelSize(std::max(6, std::min(R.height() - 4, int(12 * M.GetZoom() / 100))));
        W->Control->setFont(Font);
      }
    }
  }
  UpdateImageControls();
}

}  // namespace vellumo
