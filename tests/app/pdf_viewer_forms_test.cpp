// Form fields in the viewer headless: a text field, a check box, a list box, radio
// buttons and push buttons get their widgets over the fields' places; values filled in are written
// into the document, and the saved file holds them (qpdf --json) and shows them (pdftoppm).
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QEnterEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QPushButton>
#include <QPlainTextEdit>
#include <QTextCursor>
#include <QRadioButton>
#include <filesystem>
#include <map>

#include "pdf/components/viewer/widget/kvFormWidget.h"
#include "pdf/components/viewer/widget/kvPDFViewer.h"
#include "support/PageRender.h"
#include "support/TestSupport.h"
#include "tests/app/QtTestSupport.h"
#include "tests/app/ViewerTestFrame.h"

using namespace vellumo;
using namespace vellumo::testsupport;
namespace fs = std::filesystem;

namespace {

// A 300 x 300 page with three fields: "name" (text), "agree" (check box), "colour"
// (list of Red, Green, Blue).
std::string FormPdf(const std::string& Path) {
  const std::string Yes = "0 0 0 rg 3 3 14 14 re f";
  const std::string S = BuildPdf({
      "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [4 0 R 5 0 R 6 0 R] "
      "/DA (/Helv 0 Tf 0 g) /DR << /Font << /Helv 7 0 R >> >> >> >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 300] /Annots [4 0 R 5 0 R 6 0 R] >>",
      "<< /Type /Annot /Subtype /Widget /FT /Tx /T (name) /Rect [20 240 200 264] "
      "/DA (/Helv 14 Tf 0 g) /P 3 0 R /F 4 >>",
      "<< /Type /Annot /Subtype /Widget /FT /Btn /T (agree) /Rect [20 200 40 220] /V /Off "
      "/AS /Off /AP << /N << /Yes 8 0 R /Off 9 0 R >> >> /MK << /CA (4) >> /P 3 0 R /F 4 >>",
      "<< /Type /Annot /Subtype /Widget /FT /Ch /T (colour) /Rect [20 100 120 180] "
      "/Opt [(Red) (Green) (Blue)] /DA (/Helv 12 Tf 0 g) /P 3 0 R /F 4 >>",
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
      "<< /Type /XObject /Subtype /Form /BBox [0 0 20 20] /Length " + std::to_string(Yes.size()) +
          " >>\nstream\n" + Yes + "\nendstream",
      "<< /Type /XObject /Subtype /Form /BBox [0 0 20 20] /Length 0 >>\nstream\n\nendstream",
  });
  WriteFileBytes(Path, std::vector<uint8_t>(S.begin(), S.end()));
  return Path;
}

// Share of dark pixels in a rectangle of a raster (72 dpi: points from the top-left).
double Dark(const TRaster& R, int X0, int Y0, int X1, int Y1) {
  int N = 0, D = 0;
  for (int Y = Y0; Y < Y1 && Y < R.Height; ++Y)
    for (int X = X0; X < X1 && X < R.Width; ++X) {
      const uint8_t* P = &R.Rgb[(size_t(Y) * R.Width + X) * 3];
      ++N;
      D += P[0] + P[1] + P[2] < 300;
    }
  return N ? double(D) / N : 0;
}

}  // namespace

TEST(PdfViewerForms, FieldsFilledInTheViewerAreSaved) {
  vellumo::app::testing::TViewerFrame F(600, 600);
  const TTempDir& Dir = F.Dir;
  TkvPDFDocument& Doc = F.Doc;
  TkvPDFViewer& V = F.V;
  const std::string In = FormPdf(Dir / "form.pdf");
  ASSERT_TRUE(Doc.LoadFromFile(In, ""));
  int Changes = 0;
  V.OnFormFieldValueChanged = [&](TkvPDFViewer*, TkvPDFormField*) { ++Changes; };
  F.Show();
  auto* Name = qobject_cast<QLineEdit*>(V.FormWidgets().ControlOf("name"));
  auto* Agree = qobject_cast<QCheckBox*>(V.FormWidgets().ControlOf("agree"));
  auto* Colour = qobject_cast<QListWidget*>(V.FormWidgets().ControlOf("colour"));
  ASSERT_TRUE(Name && Agree && Colour);
  // Placed over the field: the text field's rectangle at 96 per inch, on the page's surface.
  const TIntRect S = V.PageManager().GetSurface(1)->Bounds();
  EXPECT_EQ(Name->geometry().left() - S.Left, 27);  // 20 points
  EXPECT_EQ(Name->geometry().top() - S.Top, 48);    // 300 - 264 points
  EXPECT_EQ(Colour->count(), 3);
  // Leaving a text box whose text did not change writes nothing.
  emit Name->editingFinished();
  EXPECT_EQ(Changes, 0);
  Name->setText("Alice Example");
  emit Name->editingFinished();
  Agree->click();
  Colour->item(1)->setSelected(true);
  EXPECT_EQ(Changes, 3);
  const std::string Out = Dir / "filled.pdf";
  Doc.SaveToFile(Out, false, false);
  // The values are in the file ...
  const std::string Json = Capture(Tool("qpdf") + " --json " + Quote(Out));
  EXPECT_NE(Json.find("\"/V\": \"u:Alice Example\""), std::string::npos) << Json.substr(0, 2000);
  EXPECT_NE(Json.find("\"/V\": \"/Yes\""), std::string::npos);
  EXPECT_NE(Json.find("\"/V\": \"u:Green\""), std::string::npos);
  // ... and on the page: text in the text field, the check mark in the box.
  const std::vector<TRaster> Before = RenderPages(In, Dir.Path(), 72);
  const std::vector<TRaster> After = RenderPages(Out, Dir.Path(), 72);
  ASSERT_EQ(After.size(), 1u);
  EXPECT_LT(Dark(Before[0], 20, 36, 200, 60), 0.01);
  EXPECT_GT(Dark(After[0], 20, 36, 200, 60), 0.03);
  EXPECT_LT(Dark(Before[0], 22, 82, 38, 98), 0.01);
  EXPECT_GT(Dark(After[0], 22, 82, 38, 98), 0.15);
}

TEST(PdfViewerForms, NothingChangesWhenFillingIsNotAllowed) {
  vellumo::app::testing::TViewerFrame F(600, 600);
  ASSERT_TRUE(F.Doc.LoadFromFile(FormPdf(F.Dir / "form.pdf"), ""));
  TkvPDFViewer& V = F.V;
  V.SetAllowFormFilling(false);
  F.Show();
  auto* Name = qobject_cast<QLineEdit*>(V.FormWidgets().ControlOf("name"));
  auto* Agree = qobject_cast<QCheckBox*>(V.FormWidgets().ControlOf("agree"));
  ASSERT_TRUE(Name && Agree);
  EXPECT_TRUE(Name->isReadOnly());
  EXPECT_FALSE(Agree->isEnabled());
  // Widgets go with the document.
  V.SetInteractiveForms(false);
  EXPECT_EQ(V.FormWidgets().ControlOf("name"), nullptr);
}

// A 300 x 300 page with the radio group "size": buttons "S" and "L", "S" chosen.
std::string RadioPdf(const std::string& Path) {
  const std::string On = "0 0 0 rg 3 3 10 10 re f";
  const std::string S = BuildPdf({
      "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [4 0 R] >> >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 300] /Annots [5 0 R 6 0 R] >>",
      "<< /FT /Btn /Ff 49152 /T (size) /V /S /Kids [5 0 R 6 0 R] >>",
      "<< /Type /Annot /Subtype /Widget /Parent 4 0 R /Rect [20 200 36 216] /AS /S "
      "/AP << /N << /S 7 0 R /Off 8 0 R >> >> /P 3 0 R /F 4 >>",
      "<< /Type /Annot /Subtype /Widget /Parent 4 0 R /Rect [60 200 76 216] /AS /Off "
      "/AP << /N << /L 7 0 R /Off 8 0 R >> >> /P 3 0 R /F 4 >>",
      "<< /Type /XObject /Subtype /Form /BBox [0 0 16 16] /Length " + std::to_string(On.size()) +
          " >>\nstream\n" + On + "\nendstream",
      "<< /Type /XObject /Subtype /Form /BBox [0 0 16 16] /Length 0 >>\nstream\n\nendstream",
  });
  WriteFileBytes(Path, std::vector<uint8_t>(S.begin(), S.end()));
  return Path;
}

TEST(PdfViewerForms, ARadioGroupHasOneButtonPerWidgetAndKeepsOneChoice) {
  vellumo::app::testing::TViewerFrame F(600, 600);
  const std::string In = RadioPdf(F.Dir / "radio.pdf");
  ASSERT_TRUE(F.Doc.LoadFromFile(In, ""));
  F.Show();
  TkvPDFViewer& V = F.V;
  TkvPDFDocument& Doc = F.Doc;
  TTempDir& Dir = F.Dir;
  auto* Small = V.findChild<QRadioButton*>("FormField:size#0");
  auto* Large = V.findChild<QRadioButton*>("FormField:size#1");
  ASSERT_TRUE(Small && Large);
  EXPECT_TRUE(Small->isChecked());
  EXPECT_FALSE(Large->isChecked());
  const TIntRect S = V.PageManager().GetSurface(1)->Bounds();
  EXPECT_EQ(Large->geometry().left() - S.Left, 80);  // 60 points
  Large->click();
  EXPECT_TRUE(Large->isChecked());
  EXPECT_FALSE(Small->isChecked());
  const std::string Out = Dir / "chosen.pdf";
  Doc.SaveToFile(Out, false, false);
  const std::string Json = Capture(Tool("qpdf") + " --json " + Quote(Out));
  EXPECT_NE(Json.find("\"/V\": \"/L\""), std::string::npos) << Json.substr(0, 3000);
  // The mark moved from the first button to the second.
  const std::vector<TRaster> After = RenderPages(Out, Dir.Path(), 72);
  ASSERT_EQ(After.size(), 1u);
  EXPECT_LT(Dark(After[0], 22, 86, 34, 98), 0.05);
  EXPECT_GT(Dark(After[0], 62, 86, 74, 98), 0.3);
}

// A 300 x 300 page with the push button "go": captions "Go", "Now!" (rollover) and
// "Going" (down), on a green background; "plain" with a black one and no captions but
// the normal one; "icon" with no caption at all.
std::string ButtonPdf(const std::string& Path) {
  const std::string S = BuildPdf({
      "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [4 0 R 5 0 R 6 0 R] >> >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 300] /Annots [4 0 R 5 0 R 6 0 R] >>",
      "<< /Type /Annot /Subtype /Widget /FT /Btn /Ff 65536 /T (go) /Rect [30 200 130 230] "
      "/MK << /CA (Go) /RC (Now!) /AC (Going) /BG [0 0.5 0] >> /P 3 0 R /F 4 >>",
      "<< /Type /Annot /Subtype /Widget /FT /Btn /Ff 65536 /T (plain) /Rect [30 100 130 130] "
      "/MK << /CA (Plain) /BG [0] >> /P 3 0 R /F 4 >>",
      "<< /Type /Annot /Subtype /Widget /FT /Btn /Ff 65536 /T (icon) /Rect [30 40 60 70] "
      "/P 3 0 R /F 4 >>",
  });
  WriteFileBytes(Path, std::vector<uint8_t>(S.begin(), S.end()));
  return Path;
}

TEST(PdfViewerForms, APushButtonShowsItsCaptionsOnItsBackground) {
  vellumo::app::testing::TViewerFrame F(600, 600);
  ASSERT_TRUE(F.Doc.LoadFromFile(ButtonPdf(F.Dir / "button.pdf"), ""));
  F.Show();
  TkvPDFViewer& V = F.V;
  auto* Go = V.findChild<QPushButton*>("FormField:go");
  auto* Plain = V.findChild<QPushButton*>("FormField:plain");
  auto* Icon = V.findChild<QPushButton*>("FormField:icon");
  ASSERT_TRUE(Go && Plain && Icon);
  EXPECT_EQ(Icon->text(), "");
  const TIntRect S = V.PageManager().GetSurface(1)->Bounds();
  const double K = V.GetZoom() / 100 * 96 / 72;
  EXPECT_NEAR(Go->geometry().left() - S.Left, 30 * K, 1.5);
  EXPECT_NEAR(Go->geometry().top() - S.Top, 70 * K, 1.5);
  EXPECT_NEAR(Go->geometry().width(), 100 * K, 1.5);
  EXPECT_EQ(Go->text(), "Go");
  EXPECT_EQ(Go->palette().color(QPalette::Button), QColor(0, 128, 0));
  // A black background leaves the button its own face.
  EXPECT_EQ(Plain->text(), "Plain");
  EXPECT_NE(Plain->palette().color(QPalette::Button), QColor(Qt::black));
  // Pointer over it, pressed, released, gone.
  struct {
    QEvent::Type Type;
    QPushButton* B;
    const char* Shown;
  } Steps[] = {{QEvent::Enter, Go, "Now!"},
               {QEvent::MouseButtonPress, Go, "Going"},
               {QEvent::MouseButtonRelease, Go, "Go"},
               {QEvent::Enter, Go, "Now!"},
               {QEvent::Leave, Go, "Go"},
               {QEvent::Enter, Plain, "Plain"},  // no rollover caption
               {QEvent::MouseButtonPress, Plain, "Plain"},
               {QEvent::Enter, Icon, ""}};
  for (const auto& St : Steps) {
    const QPointF C(St.B->width() / 2.0, St.B->height() / 2.0);
    if (St.Type == QEvent::Enter) {
      QEnterEvent E(C, St.B->mapToGlobal(C), St.B->mapToGlobal(C));
      QApplication::sendEvent(St.B, &E);
    } else if (St.Type == QEvent::Leave) {
      QEvent E(QEvent::Leave);
      QApplication::sendEvent(St.B, &E);
    } else {
      const bool Down = St.Type == QEvent::MouseButtonPress;
      QMouseEvent E(St.Type, C, St.B->mapToGlobal(C), Qt::LeftButton,
                    Down ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
      QApplication::sendEvent(St.B, &E);
    }
    EXPECT_EQ(St.B->text(), St.Shown) << int(St.Type);
  }
}

namespace {

// Two 300 x 300 pages. Page 1: text "a", check box "c", list "l", text "b" and a hidden
// text field "h"; page 2: text "d" and push button "p".
std::string TabPdf(const std::string& Path) {
  auto Text = [](const char* Name, int Y, const char* Extra = "") {
    return std::string("<< /Type /Annot /Subtype /Widget /FT /Tx /T (") + Name +
           ") /Rect [20 " + std::to_string(Y) + " 200 " + std::to_string(Y + 20) +
           "] /DA (/Helv 12 Tf 0 g) /F 4 " + Extra + ">>";
  };
  const std::string S = BuildPdf({
      "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [5 0 R 6 0 R 7 0 R 8 0 R 9 0 R "
      "10 0 R 11 0 R] /DR << /Font << /Helv 12 0 R >> >> >> >>",
      "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 300] "
      "/Annots [5 0 R 6 0 R 7 0 R 8 0 R 9 0 R] >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 300] /Annots [10 0 R 11 0 R] >>",
      Text("a", 260, "/P 3 0 R "),
      "<< /Type /Annot /Subtype /Widget /FT /Btn /T (c) /Rect [20 230 40 250] /V /Off /AS /Off "
      "/P 3 0 R /F 4 >>",
      "<< /Type /Annot /Subtype /Widget /FT /Ch /T (l) /Rect [20 150 120 220] "
      "/Opt [(One) (Two)] /DA (/Helv 12 Tf 0 g) /P 3 0 R /F 4 >>",
      Text("b", 100, "/P 3 0 R "),
      "<< /Type /Annot /Subtype /Widget /FT /Tx /T (h) /Rect [20 40 200 60] "
      "/DA (/Helv 12 Tf 0 g) /P 3 0 R /F 2 >>",
      Text("d", 260, "/P 4 0 R "),
      "<< /Type /Annot /Subtype /Widget /FT /Btn /Ff 65536 /T (p) /Rect [20 200 80 220] "
      "/MK << /CA (Go) >> /P 4 0 R /F 4 >>",
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
  });
  WriteFileBytes(Path, std::vector<uint8_t>(S.begin(), S.end()));
  return Path;
}

std::string Focused(TkvPDFViewer& V) {
  const TkvFormWidget* W = V.FormWidgets().Current();
  return W && W->Field ? W->Field->GetFullQualifiedName() : "";
}

void PressTab(QWidget* W, bool Back = false) {
  QKeyEvent K(QEvent::KeyPress, Back ? Qt::Key_Backtab : Qt::Key_Tab,
              Back ? Qt::ShiftModifier : Qt::NoModifier);
  QApplication::sendEvent(W, &K);
}

}  // namespace

TEST(PdfViewerForms, TabMovesThroughTextAndListFieldsAcrossPages) {
  vellumo::app::testing::TViewerFrame F(500, 450);
  ASSERT_TRUE(F.Doc.LoadFromFile(TabPdf(F.Dir / "tab.pdf"), ""));
  TkvPDFViewer& V = F.V;
  std::vector<std::string> Heard;
  V.OnFormFieldFocus = [&](TkvPDFViewer*, TkvPDFormField* Fd) {
    Heard.push_back(Fd->GetFullQualifiedName());
  };
  F.Show();
  TkvFormWidgets& W = V.FormWidgets();
  // A hidden field has no widget.
  EXPECT_EQ(W.ControlOf("h"), nullptr);
  ASSERT_NE(W.ControlOf("a"), nullptr);
  // Tab stops: text and list fields, never check boxes or push buttons.
  ASSERT_TRUE(W.FocusFirst(1));
  EXPECT_EQ(Focused(V), "a");
  PressTab(W.ControlOf("a"));
  EXPECT_EQ(Focused(V), "l");
  PressTab(W.ControlOf("l"));
  EXPECT_EQ(Focused(V), "b");
  // Past the page's last field: the next page's first, brought into view.
  PressTab(W.ControlOf("b"));
  EXPECT_EQ(Focused(V), "d");
  EXPECT_EQ(V.GetCurrentPageIndex(), 2);
  QWidget* D = W.ControlOf("d");
  ASSERT_NE(D, nullptr);
  EXPECT_TRUE(V.viewport()->rect().contains(D->geometry()));
  // The last field of the last page wraps round to the first of that page.
  PressTab(D);
  EXPECT_EQ(Focused(V), "d");
  // Shift+Tab retraces the same stops backwards, across the page.
  PressTab(W.ControlOf("d"), true);
  EXPECT_EQ(Focused(V), "b");
  PressTab(W.ControlOf("b"), true);
  EXPECT_EQ(Focused(V), "l");
  EXPECT_EQ(Heard, (std::vector<std::string>{"a", "l", "b", "d", "b", "l"}));
  // By name and by number (1-based over the document's fields: "a" is the first).
  V.FocusFormField("b");
  EXPECT_EQ(Focused(V), "b");
  V.FocusFormField(1);
  EXPECT_EQ(Focused(V), "a");
  V.FocusFormField("c");  // a check box is not focused by name
  EXPECT_EQ(Focused(V), "a");
  V.FocusFormField(99);
  EXPECT_EQ(Focused(V), "a");
  // Highlight and back to the form highlight colour.
  V.HighlightFormField("a", 0x0000FF);
  EXPECT_EQ(W.ControlOf("a")->palette().color(QPalette::Base), QColor(255, 0, 0));
  V.ClearFormFieldHighlight();
  const uint32_t H = V.GetFormHighlightColor();
  EXPECT_EQ(W.ControlOf("a")->palette().color(QPalette::Base),
            QColor(H & 0xFF, (H >> 8) & 0xFF, (H >> 16) & 0xFF));
}

TEST(PdfViewerForms, FieldWidgetsReportThePointerAndTakeTheTextColour) {
  vellumo::app::testing::TViewerFrame F(500, 450);
  ASSERT_TRUE(F.Doc.LoadFromFile(TabPdf(F.Dir / "tab.pdf"), ""));
  TkvPDFViewer& V = F.V;
  std::vector<std::pair<TkvFormMouseActivity, std::string>> Seen;
  Qt::KeyboardModifiers Mods;
  V.OnFormMouseActivity = [&](TkvPDFViewer*, Qt::KeyboardModifiers M, TkvFormMouseActivity A,
                              TPageIndex Page, int32_t, int32_t, TkvPDFormField* Fd) {
    EXPECT_EQ(Page, 1);
    Mods = M;
    Seen.emplace_back(A, Fd->GetFullQualifiedName());
  };
  F.Show();
  QWidget* A = V.FormWidgets().ControlOf("a");
  ASSERT_NE(A, nullptr);
  QEnterEvent In(QPointF(2, 2), QPointF(2, 2), A->mapToGlobal(QPointF(2, 2)));
  QApplication::sendEvent(A, &In);
  QMouseEvent Press(QEvent::MouseButtonPress, QPointF(2, 2), A->mapToGlobal(QPointF(2, 2)),
                    Qt::LeftButton, Qt::LeftButton, Qt::ControlModifier);
  QApplication::sendEvent(A, &Press);
  EXPECT_EQ(Mods, Qt::ControlModifier);  // a press passes its own modifiers
  QEvent Out(QEvent::Leave);
  QApplication::sendEvent(A, &Out);
  EXPECT_EQ(Seen, (std::vector<std::pair<TkvFormMouseActivity, std::string>>{
                      {fmaEnter, "a"}, {fmaClick, "a"}, {fmaExit, "a"}}));
  // Text colour (blue-green-red order) and highlight colour reach the made widgets; a text
  // field and a list write in their field's own font colour (black here) whatever the
  // viewer's text colour.
  V.SetFormTextColor(0x0000FF);
  QWidget* L = V.FormWidgets().ControlOf("l");
  ASSERT_NE(L, nullptr);
  EXPECT_EQ(L->palette().color(QPalette::WindowText), QColor(255, 0, 0));
  EXPECT_EQ(L->palette().color(QPalette::Text), QColor(0, 0, 0));
  EXPECT_EQ(A->palette().color(QPalette::Text), QColor(0, 0, 0));
  V.SetFormHighlightColor(0x00FF00);
  EXPECT_EQ(A->palette().color(QPalette::Base), QColor(0, 255, 0));
}

TEST(PdfViewerForms, FieldWidgetsAreMadeByTheirRegisteredClassOverTheComponentsWrappers) {
  vellumo::app::testing::TViewerFrame F(600, 600);
  ASSERT_TRUE(F.Doc.LoadFromFile(FormPdf(F.Dir / "form.pdf"), ""));
  F.Show();
  const std::map<std::string, TkvWidgetClass> Want = {
      {"name", &TkvEdit}, {"agree", &TkvCheckBox}, {"colour", &TkvListBox}};
  std::map<std::string, TkvWidgetClass> Got;
  for (const auto& [Page, L] : F.V.FormWidgets().Widgets())
    for (const auto& W : L) {
      ASSERT_NE(W->FormField, nullptr);
      // The wrapper views the document's own field.
      EXPECT_EQ(W->FormField->GetLowLevelField(), W->Field);
      EXPECT_EQ(W->FormField->GetPageNum(), Page);
      Got[W->Field->GetFieldName()] = W->Class;
    }
  EXPECT_EQ(Got, Want);
}

namespace {

// One page with text fields: "red" (/DA "/Helv 18 Tf 1 0 0 rg", right-aligned), "fit"
// (auto size, long text), "lines" (multi-line, do not scroll, 3 lines high at 12 points),
// and check boxes "star" and "cross" (checked) and a radio group "r" with circle symbols.
std::string LookPdf(const std::string& Path) {
  const std::string S = BuildPdf({
      "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [4 0 R 5 0 R 6 0 R 7 0 R] "
      "/DR << /Font << /Helv 8 0 R >> >> >> >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 400 400] /Annots [4 0 R 5 0 R 6 0 R 7 0 R] >>",
      "<< /Type /Annot /Subtype /Widget /FT /Tx /T (red) /Rect [20 340 320 370] /Q 2 "
      "/DA (/Helv 18 Tf 1 0 0 rg) /V (Hi) /P 3 0 R /F 4 >>",
      "<< /Type /Annot /Subtype /Widget /FT /Tx /T (fit) /Rect [20 300 120 316] "
      "/DA (/Helv 0 Tf 0 g) /V (A rather long line of text for a small box) /P 3 0 R /F 4 >>",
      "<< /Type /Annot /Subtype /Widget /FT /Tx /T (lines) /Ff 12587008 /Rect [20 200 220 250] "
      "/DA (/Helv 12 Tf 0 0 1 rg) /V (one) /P 3 0 R /F 4 >>",
      "<< /Type /Annot /Subtype /Widget /FT /Btn /T (cross) /Rect [20 150 44 174] /V /Yes /AS /Yes "
      "/MK << /CA (8) >> /DA (/ZaDb 0 Tf 0 0 1 rg) /P 3 0 R /F 4 >>",
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
  });
  WriteFileBytes(Path, std::vector<uint8_t>(S.begin(), S.end()));
  return Path;
}

// Whether an image has a pixel near Want (each channel within 60) in the columns X0..X1.
bool HasColour(const QImage& I, QColor Want, int X0, int X1) {
  for (int Y = 0; Y < I.height(); ++Y)
    for (int X = std::max(0, X0); X < std::min(I.width(), X1); ++X) {
      const QColor C = I.pixelColor(X, Y);
      if (std::abs(C.red() - Want.red()) < 60 && std::abs(C.green() - Want.green()) < 60 &&
          std::abs(C.blue() - Want.blue()) < 60)
        return true;
    }
  return false;
}

}  // namespace

// A text field shows its value in the field's own font size, colour and alignment; auto-fit
// shrinks by thirds; a do-not-scroll box refuses a line past what it shows; a check box draws
// its symbol in the field's colour.
TEST(PdfViewerForms, TextFieldsTakeTheFieldsFontColourAndAlignment) {
  vellumo::app::testing::TViewerFrame F(700, 700);
  ASSERT_TRUE(F.Doc.LoadFromFile(LookPdf(F.Dir / "look.pdf"), ""));
  TkvPDFViewer& V = F.V;
  F.Show();
  ASSERT_DOUBLE_EQ(V.PageManager().GetZoom(), 100);
  auto* Red = qobject_cast<QLineEdit*>(V.FormWidgets().ControlOf("red"));
  ASSERT_NE(Red, nullptr);
  // 18 points at 100 % (whole points of 18 x 100 / 96) on a 96-per-inch screen: 24 pixels.
  EXPECT_EQ(Red->font().pixelSize(), 24);
  EXPECT_TRUE(Red->alignment() & Qt::AlignRight);
  EXPECT_EQ(Red->palette().color(QPalette::Text), QColor(255, 0, 0));
  const QImage Look = Red->grab().toImage();
  const int W = Look.width();
  EXPECT_TRUE(HasColour(Look, QColor(255, 0, 0), W * 3 / 4, W));
  EXPECT_FALSE(HasColour(Look, QColor(255, 0, 0), 0, W / 2));
  // Auto-fit: 12 points do not fit the long line in one line of the small box; the size
  // steps down by thirds (12, 8, 5, 3).
  auto* Fit = qobject_cast<QLineEdit*>(V.FormWidgets().ControlOf("fit"));
  ASSERT_NE(Fit, nullptr);
  const int Points = Fit->property("kvFieldPoints").toInt();
  EXPECT_TRUE(Points == 8 || Points == 5 || Points == 3) << Points;
  Fit->setText("Hi");
  EXPECT_EQ(Fit->property("kvFieldPoints").toInt(), 12);
  // Do not scroll: 50 points high at 12 points (16 pixels a line) shows 3 lines; a fourth
  // is refused, Backspace works.
  auto* Lines = qobject_cast<QPlainTextEdit*>(V.FormWidgets().ControlOf("lines"));
  ASSERT_NE(Lines, nullptr);
  EXPECT_EQ(Lines->palette().color(QPalette::Text), QColor(0, 0, 255));
  Lines->setFocus();
  Lines->moveCursor(QTextCursor::End);
  auto Key = [&](int K, const QString& T) {
    QKeyEvent Press(QEvent::KeyPress, K, Qt::NoModifier, T);
    QApplication::sendEvent(Lines, &Press);
  };
  for (int I = 0; I < 6; ++I) Key(Qt::Key_Return, "\r");
  const int Shown = int(Lines->toPlainText().count('\n')) + 1;
  EXPECT_GE(Shown, 2);
  EXPECT_LE(Shown, 3);
  Key(Qt::Key_Backspace, "\b");
  EXPECT_EQ(int(Lines->toPlainText().count('\n')) + 1, Shown - 1);
  // The checked check box draws its cross in the field's colour (blue).
  QWidget* Cross = V.FormWidgets().ControlOf("cross");
  ASSERT_NE(Cross, nullptr);
  EXPECT_TRUE(HasColour(Cross->grab().toImage(), QColor(0, 0, 255), 0, 1000));
}

namespace {

// One 400 x 400 page with a list box "big" (/Helv 18, blue, options One and Two, One
// chosen) and a combo box "combo" (/Helv 14, red, options Yes and No, Yes chosen), both
// far taller than 12 pixels.
std::string ChoicePdf(const std::string& Path) {
  const std::string S = BuildPdf({
      "<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [4 0 R 5 0 R] "
      "/DR << /Font << /Helv 6 0 R >> >> >> >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 400 400] /Annots [4 0 R 5 0 R] >>",
      "<< /Type /Annot /Subtype /Widget /FT /Ch /T (big) /Rect [20 200 220 380] "
      "/Opt [(One) (Two)] /V (One) /DA (/Helv 18 Tf 0 0 1 rg) /P 3 0 R /F 4 >>",
      "<< /Type /Annot /Subtype /Widget /FT /Ch /Ff 393216 /T (combo) /Rect [20 100 220 150] "
      "/Opt [(Yes) (No)] /V (Yes) /DA (/Helv 14 Tf 1 0 0 rg) /P 3 0 R /F 4 >>",
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
  });
  WriteFileBytes(Path, std::vector<uint8_t>(S.begin(), S.end()));
  return Path;
}

// The height in pixels of the rows that hold a pixel near Want.
int InkHeight(const QImage& I, QColor Want) {
  int Top = -1, Bottom = -1;
  for (int Y = 0; Y < I.height(); ++Y)
    for (int X = 0; X < I.width(); ++X) {
      const QColor C = I.pixelColor(X, Y);
      if (std::abs(C.red() - Want.red()) < 70 && std::abs(C.green() - Want.green()) < 70 &&
          std::abs(C.blue() - Want.blue()) < 70) {
        if (Top < 0) Top = Y;
        Bottom = Y;
        break;
      }
    }
  return Top < 0 ? 0 : Bottom - Top + 1;
}

}  // namespace

// List and combo boxes write their items in the field's font size and colour, not in a
// fixed small size nor in the viewer's text colour, on the form highlight colour: a list
// box at the field's size scaled by the zoom (18 points: 24 pixels at 100 %, 48 at 200 %),
// a combo box two points smaller scaled as a text field (14 points: whole points of
// 12 x zoom / 96, so 12 and 25).
TEST(PdfViewerForms, ListAndComboBoxesTakeTheFieldsFontSizeAndColour) {
  vellumo::app::testing::TViewerFrame F(700, 700);
  ASSERT_TRUE(F.Doc.LoadFromFile(ChoicePdf(F.Dir / "choice.pdf"), ""));
  TkvPDFViewer& V = F.V;
  V.SetFormTextColor(0x00FF00);       // green: no item may be written in it
  V.SetFormHighlightColor(0xE0E0FF);  // a light pink field background
  F.Show();
  auto* List = qobject_cast<QListWidget*>(V.FormWidgets().ControlOf("big"));
  auto* Combo = qobject_cast<QComboBox*>(V.FormWidgets().ControlOf("combo"));
  ASSERT_TRUE(List && Combo);
  struct TCase {
    double Zoom;
    int ListPixels, ComboPixels;
  };
  for (const TCase& C : {TCase{100, 24, 16}, TCase{200, 48, 33}}) {
    SCOPED_TRACE(C.Zoom);
    V.SetZoom(C.Zoom);
    QApplication::processEvents();
    ASSERT_DOUBLE_EQ(V.PageManager().GetZoom(), C.Zoom);
    EXPECT_EQ(List->font().pixelSize(), C.ListPixels);
    EXPECT_EQ(Combo->font().pixelSize(), C.ComboPixels);
    EXPECT_EQ(List->palette().color(QPalette::Text), QColor(0, 0, 255));
    EXPECT_EQ(Combo->palette().color(QPalette::Text), QColor(255, 0, 0));
    EXPECT_EQ(List->palette().color(QPalette::Base), QColor(255, 224, 224));
    // Drawn so: the unchosen item "Two" in blue letters about as tall as the size (a
    // capital's height is about 0.7 of it), and no green anywhere.
    List->clearSelection();
    const QImage L = List->grab().toImage();
    const int Tall = InkHeight(L, QColor(0, 0, 255));
    EXPECT_GT(Tall, C.ListPixels * 3 / 2) << "two rows of blue letters";
    EXPECT_EQ(InkHeight(L, QColor(0, 255, 0)), 0);
    const QImage Cb = Combo->grab().toImage();
    const int Letters = InkHeight(Cb, QColor(255, 0, 0));
    EXPECT_GE(Letters, C.ComboPixels / 2);
    EXPECT_LE(Letters, C.ComboPixels + 2);
    EXPECT_EQ(InkHeight(Cb, QColor(0, 255, 0)), 0);
  }
}
