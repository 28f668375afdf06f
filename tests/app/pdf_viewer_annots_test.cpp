// Link and attachment widgets of the viewer headless: a link goes to its page; a web
// link is offered only for http, https and mailto addresses and opened only when the user
// agrees; an attachment is written into the viewer's private folder under a sanitised
// name that never replaces a file, and opened only when the user agrees.
#include <gtest/gtest.h>

#include <QAbstractScrollArea>
#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QMouseEvent>
#include <filesystem>
#include <fstream>

#include "pdf/components/viewer/widget/kvFormWidget.h"
#include "pdf/components/viewer/widget/kvPDFViewer.h"
#include "pdf/page/annots/PDAnnot.h"
#include "support/TestSupport.h"
#include "tests/app/QtTestSupport.h"
#include "tests/app/ViewerTestFrame.h"

using namespace vellumo;
using namespace vellumo::testsupport;
namespace fs = std::filesystem;

namespace {

// Two pages; page 1 holds a link to page 2, a web link, a link to a local file, and an
// attachment whose name tries to leave its folder.
std::string AnnotsPdf(const std::string& Path) {
  const std::string Data = "hello";
  const std::string S = BuildPdf({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 300] /Annots [5 0 R 6 0 R 7 0 R 8 0 R] >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 300] >>",
      "<< /Type /Annot /Subtype /Link /Rect [10 260 60 290] /Dest [4 0 R /Fit] /Border [0 0 0] >>",
      "<< /Type /Annot /Subtype /Link /Rect [10 200 60 230] /Border [0 0 0] "
      "/A << /S /URI /URI (https://example.org/page) >> >>",
      "<< /Type /Annot /Subtype /Link /Rect [10 140 60 170] /Border [0 0 0] "
      "/A << /S /URI /URI (file:///etc/passwd) >> >>",
      "<< /Type /Annot /Subtype /FileAttachment /Rect [100 100 120 120] /Name /PushPin "
      "/FS << /Type /Filespec /F (../../evil name.txt) /EF << /F 9 0 R >> >> >>",
      "<< /Type /EmbeddedFile /Length " + std::to_string(Data.size()) + " >>\nstream\n" + Data +
          "\nendstream",
  });
  WriteFileBytes(Path, std::vector<uint8_t>(S.begin(), S.end()));
  return Path;
}

void Click(QWidget* W) {
  const QPointF P(W->width() / 2.0, W->height() / 2.0);
  QMouseEvent Up(QEvent::MouseButtonRelease, P, W->mapToGlobal(P), Qt::LeftButton, Qt::NoButton,
                 Qt::NoModifier);
  QApplication::sendEvent(W, &Up);
}

}  // namespace

TEST(PdfViewerAnnots, LinksAndAttachmentsAskBeforeOpening) {
  vellumo::app::testing::TViewerFrame F(500, 500);
  ASSERT_TRUE(F.Doc.LoadFromFile(AnnotsPdf(F.Dir / "a.pdf"), ""));
  F.Show();
  TkvPDFViewer& V = F.V;
  // Off by default: no widgets.
  EXPECT_EQ(V.findChildren<QWidget*>("Link").size(), 0);
  V.SetInteractiveAnnots(true);
  QList<QWidget*> Links = V.findChildren<QWidget*>("Link");
  ASSERT_EQ(Links.size(), 3);
  std::sort(Links.begin(), Links.end(), [](QWidget* A, QWidget* B) { return A->y() < B->y(); });
  // Placed over the link: 10 points from the left, 10 from the top.
  const TIntRect S = V.PageManager().GetSurface(1)->Bounds();
  EXPECT_EQ(Links[0]->x() - S.Left, 13);
  EXPECT_EQ(Links[0]->y() - S.Top, 13);
  TkvFormWidgets& W = V.FormWidgets();
  std::vector<std::string> Asked, Opened;
  bool Agree = false;
  W.OnConfirmOpen = [&](const std::string& What) {
    Asked.push_back(What);
    return Agree;
  };
  W.OnOpen = [&](const std::string& What) { Opened.push_back(What); };
  // A web address: asked, and opened only when agreed.
  Click(Links[1]);
  EXPECT_EQ(Asked, std::vector<std::string>{"https://example.org/page"});
  EXPECT_TRUE(Opened.empty());
  Agree = true;
  Click(Links[1]);
  EXPECT_EQ(Opened, std::vector<std::string>{"https://example.org/page"});
  // A local file address is never offered.
  Click(Links[2]);
  EXPECT_EQ(Asked.size(), 2u);
  EXPECT_EQ(Opened.size(), 1u);
  // The attachment: private folder, sanitised name, never over a file, asked first.
  QList<QWidget*> Att = V.findChildren<QWidget*>("Attachment");
  ASSERT_EQ(Att.size(), 1);
  Agree = false;
  Asked.clear();
  Opened.clear();
  TkvPDAnnot* A = nullptr;
  for (const auto& [Page, List] : W.Widgets())
    for (const auto& X : List)
      if (X->Control == Att[0]) A = X->Annot;
  ASSERT_NE(A, nullptr);
  const std::string First = W.OpenAttachment(A);
  const std::string Second = W.OpenAttachment(A);
  ASSERT_FALSE(First.empty());
  EXPECT_EQ(fs::path(First).parent_path(), fs::path(W.PrivateFolder()));
  EXPECT_EQ(fs::path(First).filename(), "evil name.txt");
  EXPECT_NE(First, Second);
  EXPECT_EQ(fs::path(Second).parent_path(), fs::path(W.PrivateFolder()));
  EXPECT_EQ(Asked.size(), 2u);
  EXPECT_TRUE(Opened.empty());
  std::ifstream In(First);
  std::string Text;
  In >> Text;
  EXPECT_EQ(Text, "hello");
  EXPECT_EQ(fs::status(W.PrivateFolder()).permissions() & fs::perms::others_all, fs::perms::none);
  // The link to page 2 goes there.
  Click(Links[0]);
  EXPECT_EQ(V.GetCurrentPageIndex(), 2);
  EXPECT_FALSE(TkvFormWidgets::IsOpenableAddress("javascript:alert(1)"));
  EXPECT_FALSE(TkvFormWidgets::IsOpenableAddress("https://a b"));
  EXPECT_TRUE(TkvFormWidgets::IsOpenableAddress("MAILTO:someone@example.org"));
}

namespace {

// A 300 x 300 page: a free text without an appearance, a square with one (blue), a
// sticky note without one, a pop-up, a hidden square and a highlight (yellow); and a
// 2 x 2 red picture at (50, 50) sized 100.
std::string KindsPdf(const std::string& Path) {
  std::string Pixels(12, '\0');
  for (int I = 0; I < 4; ++I) Pixels[size_t(I) * 3] = char(0xFF);  // red
  const std::string Content = "q 100 0 0 100 50 50 cm /Im1 Do Q";
  const std::string Box = "0 0 1 rg 0 0 40 40 re f";
  const std::string Yellow = "1 1 0 rg 0 0 60 40 re f";
  const std::string S = BuildPdf({
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 300] /Contents 4 0 R "
      "/Resources << /XObject << /Im1 5 0 R >> >> /Annots [6 0 R 7 0 R 8 0 R 9 0 R 10 0 R 12 0 R] >>",
      "<< /Length " + std::to_string(Content.size()) + " >>\nstream\n" + Content + "\nendstream",
      "<< /Type /XObject /Subtype /Image /Width 2 /Height 2 /ColorSpace /DeviceRGB "
      "/BitsPerComponent 8 /Length 12 >>\nstream\n" + Pixels + "\nendstream",
      "<< /Type /Annot /Subtype /FreeText /Rect [180 250 290 290] /Contents (Note text) "
      "/DA (/Helv 12 Tf 0 g) /C [0 0 1] >>",
      "<< /Type /Annot /Subtype /Square /Rect [180 180 220 220] /Contents (Boxed) "
      "/AP << /N 11 0 R >> >>",
      "<< /Type /Annot /Subtype /Text /Rect [240 180 280 220] /Contents (Sticky) >>",
      "<< /Type /Annot /Subtype /Popup /Rect [180 20 290 100] /Parent 8 0 R >>",
      "<< /Type /Annot /Subtype /Square /Rect [240 120 280 160] /F 2 /Contents (Hidden) >>",
      "<< /Type /XObject /Subtype /Form /BBox [0 0 40 40] /Length " + std::to_string(Box.size()) +
          " >>\nstream\n" + Box + "\nendstream",
      "<< /Type /Annot /Subtype /Highlight /Rect [170 120 230 160] /Contents (Marked) "
      "/QuadPoints [170 160 230 160 170 120 230 120] /AP << /N 13 0 R >> >>",
      "<< /Type /XObject /Subtype /Form /BBox [0 0 60 40] /Length " +
          std::to_string(Yellow.size()) + " >>\nstream\n" + Yellow + "\nendstream",
  });
  WriteFileBytes(Path, std::vector<uint8_t>(S.begin(), S.end()));
  return Path;
}

QColor ViewerPixel(TkvPDFViewer& V, QPoint P) {
  V.viewport()->repaint();
  return V.viewport()->grab().toImage().pixelColor(P);
}

}  // namespace

TEST(PdfViewerAnnots, FreeTextAndOtherAnnotationsShowTheirContents) {
  vellumo::app::testing::TViewerFrame F(500, 500);
  ASSERT_TRUE(F.Doc.LoadFromFile(KindsPdf(F.Dir / "k.pdf"), ""));
  F.Show();
  TkvPDFViewer& V = F.V;
  V.SetInteractiveAnnots(true);
  V.viewport()->grab();  // the viewer takes its size on its first drawing
  // The pop-up and the hidden square get no widget.
  const QList<QWidget*> Free = V.findChildren<QWidget*>("FreeText");
  QList<QWidget*> Other = V.findChildren<QWidget*>("Annotation");
  ASSERT_EQ(Free.size(), 1);
  ASSERT_EQ(Other.size(), 3);
  EXPECT_EQ(Free[0]->toolTip(), "Note text");
  std::sort(Other.begin(), Other.end(), [](QWidget* A, QWidget* B) {
    return A->toolTip() < B->toolTip();
  });
  EXPECT_EQ(Other[0]->toolTip(), "Boxed");
  EXPECT_EQ(Other[1]->toolTip(), "Marked");
  EXPECT_EQ(Other[2]->toolTip(), "Sticky");
  // The sticky note has no appearance: a red box. The square's appearance is the page's
  // own (blue), never covered. The free text without appearance writes its contents.
  EXPECT_EQ(ViewerPixel(V, Other[2]->geometry().center()), QColor(255, 0, 0));
  EXPECT_EQ(ViewerPixel(V, Other[0]->geometry().center()), QColor(0, 0, 255));
  // A highlight's appearance lies at 100/255 opacity over the white page: yellow with
  // about 61 % of the blue left.
  const QColor Mark = ViewerPixel(V, Other[1]->geometry().center());
  EXPECT_EQ(Mark.red(), 255);
  EXPECT_EQ(Mark.green(), 255);
  EXPECT_NEAR(Mark.blue(), 155, 4);
  const QImage Note = V.viewport()->grab(Free[0]->geometry()).toImage();
  int DarkPixels = 0;
  for (int Y = 0; Y < Note.height(); ++Y)
    for (int X = 0; X < Note.width(); ++X) DarkPixels += qGray(Note.pixel(X, Y)) < 128;
  EXPECT_GT(DarkPixels, 20);
}

TEST(PdfViewerAnnots, PageImagesCanBeSelectedCopiedAndSavedInSelectMode) {
  vellumo::app::testing::TViewerFrame F(500, 500);
  ASSERT_TRUE(F.Doc.LoadFromFile(KindsPdf(F.Dir / "k.pdf"), ""));
  F.Show();
  TkvPDFViewer& V = F.V;
  EXPECT_TRUE(V.findChildren<QWidget*>("Image").isEmpty());  // off by default
  V.SetAllowImageCopy(true);
  QList<QWidget*> Images = V.findChildren<QWidget*>("Image");
  ASSERT_EQ(Images.size(), 1);
  QWidget* I = Images[0];
  // Over the picture: 50 points in, 150 down, 100 square, at 96 per inch.
  const TIntRect S = V.PageManager().GetSurface(1)->Bounds();
  EXPECT_NEAR(I->x() - S.Left, 67, 2);
  EXPECT_NEAR(I->y() - S.Top, 200, 2);
  EXPECT_NEAR(I->width(), 133, 2);
  const TkvFormWidget* W = nullptr;
  for (const auto& [Page, List] : V.FormWidgets().Widgets())
    for (const auto& X : List)
      if (X->Control == I) W = X.get();
  ASSERT_NE(W, nullptr);
  // The hand tool: the picture lets the presses through to the page.
  EXPECT_TRUE(I->testAttribute(Qt::WA_TransparentForMouseEvents));
  V.SetViewerMode(vmSelect);
  EXPECT_FALSE(I->testAttribute(Qt::WA_TransparentForMouseEvents));
  auto Press = [&] {
    const QPointF P(5, 5);
    QMouseEvent E(QEvent::MouseButtonPress, P, I->mapToGlobal(P), Qt::LeftButton, Qt::LeftButton,
                  Qt::NoModifier);
    QApplication::sendEvent(I, &E);
  };
  // A click selects and clears the regions; a second click deselects.
  V.HighlightRegion({0, 0, 20, 20}, 1, "", 0xFF, false, nullptr, true);
  Press();
  EXPECT_TRUE(TkvFormWidgets::ImageSelected(*W));
  EXPECT_TRUE(V.HighlightedRegions().empty());
  Press();
  EXPECT_FALSE(TkvFormWidgets::ImageSelected(*W));
  // Copy: the picture itself (2 x 2 red), not the page.
  QGuiApplication::clipboard()->clear();
  ASSERT_TRUE(V.FormWidgets().CopyImage(*W));
  const QImage C = QGuiApplication::clipboard()->image();
  ASSERT_EQ(C.size(), QSize(2, 2));
  EXPECT_EQ(QColor(C.pixel(1, 1)), QColor(255, 0, 0));
  // Save: a bitmap where the window says; nothing when it cancels.
  std::string Target;
  V.FormWidgets().OnChooseSaveFile = [&](const std::string&) { return Target; };
  EXPECT_FALSE(V.FormWidgets().SaveImage(*W));
  Target = F.Dir / "pic.bmp";
  ASSERT_TRUE(V.FormWidgets().SaveImage(*W));
  EXPECT_EQ(QImage(QString::fromStdString(Target)).size(), QSize(2, 2));
  // A turned view: the picture ignores the mouse again.
  V.RotateClockwise90();
  EXPECT_TRUE(V.findChildren<QWidget*>("Image").value(0)->testAttribute(
      Qt::WA_TransparentForMouseEvents));
}

namespace {

// Widget classes of the test: a base and a class derived from it, and one that makes a
// control named "Mine" over the page.
QWidget* NoControl(TkvFormWidgets&, TkvFormWidget&) { return nullptr; }
QWidget* MineControl(TkvFormWidgets& S, TkvFormWidget&) {
  auto* C = new QWidget(static_cast<QAbstractScrollArea*>(S.parent())->viewport());
  C->setObjectName("Mine");
  return C;
}
const TkvWidgetClassInfo WBase{"WBase", nullptr, wtForm, &NoControl};
const TkvWidgetClassInfo WDerived{"WDerived", &WBase, wtForm, &NoControl};
const TkvWidgetClassInfo WOther{"WOther", nullptr, wtForm, &NoControl};
const TkvWidgetClassInfo WMine{"WMine", nullptr, wtAnnot, &MineControl};

}  // namespace

TEST(PdfViewerAnnots, TheWidgetManagerRegistersAndLooksUpWidgetClasses) {
  const TkvFormFieldClass Choice = kvFormFieldClass<TkvPDFFormChoiceField>();
  const TkvFormFieldClass List = kvFormFieldClass<TkvPDFFormListBox>();
  const TkvFormFieldClass Text = kvFormFieldClass<TkvPDFFormTextField>();
  TkvPDFFormListBox ListBox;
  TkvPDFFormComboBox Combo;
  TkvPDFFormTextField TextField;
  {
    // A second widget class for the same field class takes its entry.
    TkvWidgetManager M;
    M.RegisterFormWidget(&WBase, List);
    M.RegisterFormWidget(&WOther, List);
    EXPECT_EQ(M.LookupFormWidget(&WBase), -1);
    EXPECT_EQ(M.LookupFormWidget(&WOther), 0);
    EXPECT_EQ(M.LookupFormField(List), 0);
    EXPECT_EQ(M.getFormWidgetClass(ListBox), &WOther);
    EXPECT_EQ(M.getFormWidgetClass(TextField), nullptr);
    // A widget class already registered for another class is appended with the new one.
    M.RegisterFormWidget(&WOther, Text);
    EXPECT_EQ(M.LookupFormField(Text), 1);
    EXPECT_EQ(M.getFormWidgetClass(TextField), &WOther);
    // Unregistering removes the first pair of the widget class only.
    M.UnRegisterFormWidget(&WOther);
    EXPECT_EQ(M.LookupFormField(List), -1);
    EXPECT_EQ(M.LookupFormField(Text), 0);
    EXPECT_EQ(M.getFormWidgetClass(ListBox), nullptr);
    M.UnRegisterFormWidget(&WBase);  // not registered: nothing happens
    EXPECT_EQ(M.LookupFormWidget(&WOther), 0);
  }
  // The last matching entry wins: a base class registered after a derived one takes the
  // derived class's objects; registered before it, only the others.
  struct TCase {
    bool BaseFirst;
    TkvWidgetClass ForList, ForCombo;
  };
  for (const TCase& C : {TCase{false, &WBase, &WBase}, TCase{true, &WDerived, &WBase}}) {
    TkvWidgetManager M;
    if (C.BaseFirst) M.RegisterFormWidget(&WBase, Choice);
    M.RegisterFormWidget(&WDerived, List);
    if (!C.BaseFirst) M.RegisterFormWidget(&WBase, Choice);
    EXPECT_EQ(M.getFormWidgetClass(ListBox), C.ForList) << C.BaseFirst;
    EXPECT_EQ(M.getFormWidgetClass(Combo), C.ForCombo) << C.BaseFirst;
    // A widget of a derived widget class finds the field class of its base's last pair.
    EXPECT_EQ(M.getFormFieldClass(&WDerived), C.BaseFirst ? List : Choice) << C.BaseFirst;
    EXPECT_EQ(M.getFormFieldClass(&WOther), nullptr);
  }
  // The viewer's own registrations.
  vellumo::app::testing::TViewerFrame F(500, 500);
  const TkvWidgetManager& G = kvWidgetManager();
  TkvPDFLinkAnnotation Link;
  TkvPDFTextAnnotation Note;
  TkvPDFFreeTextAnnotation Free;
  TkvPDFFileAttachment Att;
  EXPECT_EQ(G.getAnnotWidgetClass(Link), &TkvLinkAnnotWidget);
  EXPECT_EQ(G.getAnnotWidgetClass(Note), &TkvGenericAnnotWidget);
  EXPECT_EQ(G.getAnnotWidgetClass(Free), &TkvFreeTextAnnotWidget);
  EXPECT_EQ(G.getAnnotWidgetClass(Att), &TkvAttachmentAnnotWidget);
  EXPECT_EQ(G.getFormWidgetClass(ListBox), &TkvListBox);
  EXPECT_EQ(G.getFormWidgetClass(Combo), &TkvComboBox);
  EXPECT_EQ(G.getFormWidgetClass(TextField), &TkvEdit);
  EXPECT_EQ(G.ImageWidget, &TkvImageElement);
  EXPECT_EQ(G.TextWidget, nullptr);
  // The viewer makes its widgets through the registry: a class registered for links
  // later takes the links' entry, so that once it is unregistered links fall back to the
  // generic widget until the link class is registered again.
  ASSERT_TRUE(F.Doc.LoadFromFile(AnnotsPdf(F.Dir / "a.pdf"), ""));
  F.Show();
  RegisterViewerAnnotWidget(&WMine, kvAnnotClass<TkvPDFLinkAnnotation>());
  F.V.SetInteractiveAnnots(true);
  EXPECT_EQ(F.V.findChildren<QWidget*>("Mine").size(), 3);
  EXPECT_EQ(F.V.findChildren<QWidget*>("Link").size(), 0);
  for (const auto& [Page, L] : F.V.FormWidgets().Widgets())
    for (const auto& W : L)
      EXPECT_EQ(W->Class, W->Control->objectName() == "Mine" ? &WMine : &TkvAttachmentAnnotWidget);
  EXPECT_EQ(kvWidgetManager().LookupAnnotWidget(&TkvLinkAnnotWidget), -1);
  kvWidgetManager().UnRegisterAnnotWidget(&WMine);
  F.V.SetInteractiveAnnots(true);
  EXPECT_EQ(F.V.findChildren<QWidget*>("Mine").size(), 0);
  EXPECT_EQ(F.V.findChildren<QWidget*>("Link").size(), 0);
  EXPECT_EQ(F.V.findChildren<QWidget*>("Annotation").size(), 3);
  RegisterViewerAnnotWidget(&TkvLinkAnnotWidget, kvAnnotClass<TkvPDFLinkAnnotation>());
  F.V.SetInteractiveAnnots(true);
  EXPECT_EQ(F.V.findChildren<QWidget*>("Link").size(), 3);
}
