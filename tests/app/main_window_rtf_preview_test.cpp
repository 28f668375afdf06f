// The main window's preview of RTF files, headless (offscreen): selecting an RTF entry of the
// list shows the rich-text viewer with its text painted and hides every other preview
// control; scrolling reaches the end and a narrower window wraps the lines again; a file
// that breaks off shows what was read; one that is not RTF is reported and the shown preview
// stays; HTML and RTF files in turn show one control at a time; a bordered table shows its
// rules and its cells side by side.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QListWidget>
#include <QScrollBar>
#include <algorithm>
#include <fstream>
#include <vector>

#include "app/gui/MainWindow.h"
#include "app/gui/PreviewPane.h"
#include "html/widget/HtmlViewerWidget.h"
#include "richtext/layout/viewer/Quillet.h"
#include "richtext/model/rtf/RTFReaderProperties.h"
#include "richtext/model/styles/QLStyle.h"
#include "richtext/widget/QuilletWidget.h"
#include "support/ShapeFieldPictures.h"
#include "support/TestSupport.h"
#include "tests/app/MainWindowTestSupport.h"
#include "tests/app/QtTestSupport.h"

using namespace vellumo::app;
using vellumo::testsupport::TTempDir;

namespace {

QApplication& App() { return vellumo::app::testing::OffscreenApp(); }

struct TWindow : vellumo::app::testing::TShownMainWindow {
  explicit TWindow(const std::vector<std::string>& Files) : TShownMainWindow(Files) {
    List = W->findChild<QListWidget*>("FileList");
    Rtf = W->findChild<vellumo::rtf::TQuilletWidget*>("RichTextPreview");
    Html = W->findChild<vellumo::html::THtmlViewerWidget*>("HtmlPreview");
    None = W->findChild<QLabel*>("PreviewNone");
    Pane = W->findChild<TPreviewPane*>("PreviewPane");
    if (Pane) Pane->OnError = [this](const QString& E) { Errors << E; };
    QApplication::processEvents();
  }
  QListWidget* List = nullptr;
  vellumo::rtf::TQuilletWidget* Rtf = nullptr;
  vellumo::html::THtmlViewerWidget* Html = nullptr;
  QLabel* None = nullptr;
  TPreviewPane* Pane = nullptr;
  QStringList Errors;
};

// Dark pixels (all channels below 100) in the rectangle of the grab of the widget's viewport.
int DarkPixels(const vellumo::rtf::TQuilletWidget& W, const QRect& R) {
  QApplication::processEvents();
  const QImage Shot = W.viewport()->grab().toImage();
  int N = 0;
  const QRect In = R.intersected(Shot.rect());
  for (int y = In.top(); y <= In.bottom(); ++y)
    for (int x = In.left(); x <= In.right(); ++x) {
      const QColor C = Shot.pixelColor(x, y);
      N += C.red() < 100 && C.green() < 100 && C.blue() < 100;
    }
  return N;
}

// An RTF file of N paragraphs of prose in Liberation Serif.
std::string ProseRtf(int N) {
  std::string S = "{\\rtf1\\ansi{\\fonttbl{\\f0 Liberation Serif;}}\\f0\\fs24 ";
  for (int i = 0; i < N; ++i)
    S += "Paragraph " + std::to_string(i) +
         " of the preview: its words run on until the line is full and then wrap onto the "
         "next line, as words in a document do.\\par ";
  return S + "Last line.}";
}


// The construct that shows the fault: one paragraph per script, each a bold label and then
// the text in a font of the script's character set, as word processors write them:
// simplified Chinese in GB2312 bytes (\fcharset134), Japanese as Unicode escapes, Arabic in
// Windows-1256 bytes (\fcharset178); each text is longer than a line of the pane.
std::string ScriptsRtf() {
  return "{\\rtf1\\ansi\\ansicpg1252\\deff0{\\fonttbl{\\f0\\fswiss Arial;}"
         "{\\f1\\fnil\\fcharset134 Noto Sans CJK SC;}{\\f2\\fnil\\fcharset128 Noto Sans CJK JP;}"
         "{\\f3\\fnil\\fcharset178 Noto Sans Arabic;}}\\f0\\fs24 "
         "\\pard{\\b Chinese (Simplified):} {\\f1 "
      "\\'c3\\'f4\\'bd\\'dd\\'b5\\'c4\\'d7\\'d8\\'c9\\'ab\\'ba\\'fc\\'c0\\'ea\\'cc\\'f8"
      "\\'b9\\'fd\\'c1\\'cb\\'c4\\'c7\\'d6\\'bb\\'c0\\'c1\\'b6\\'e8\\'b5\\'c4\\'b9\\'b7"
      "\\'a3\\'ac\\'c8\\'bb\\'ba\\'f3\\'cb\\'fc\\'b7\\'c9\\'bf\\'ec\\'b5\\'d8\\'b4\\'a9"
      "\\'b9\\'fd\\'c9\\'ad\\'c1\\'d6\\'a3\\'ac\\'c8\\'a5\\'d1\\'b0\\'d5\\'d2\\'d2\\'bb"
      "\\'d6\\'bb\\'d4\\'da\\'ca\\'f7\\'c9\\'cf\\'b3\\'aa\\'b8\\'e8\\'b5\\'c4\\'d0\\'a1"
      "\\'c4\\'f1\\'a1\\'a3"
         "}\\par\\pard{\\b Japanese:} {\\f2 "
      "\\u32032?\\u26089?\\u12356?\\u-31946?\\u-32142?\\u12398?\\u29392?\\u12364?"
      "\\u12398?\\u12429?\\u12414?\\u12394?\\u29356?\\u12434?\\u-26405?\\u12403?"
      "\\u-29302?\\u12360?\\u12390?\\u12289?\\u26862?\\u12398?\\u20013?\\u12434?"
      "\\u-29328?\\u12426?\\u25244?\\u12369?\\u12390?\\u12356?\\u12365?\\u12414?"
      "\\u12375?\\u12383?\\u12290?\\u12371?\\u12428?\\u12399?\\u25240?\\u12426?"
      "\\u-28716?\\u12375?\\u12398?\\u12486?\\u12473?\\u12488?\\u12290?"
         "}\\par\\pard{\\b Arabic:} {\\f3 "
      "\\'e4\\'d5 \\'cd\\'df\\'ed\\'e3 \\'e1\\'e5 \\'d3\\'d1 \\'de\\'c7\\'d8\\'da \\'e6"
      "\\'d0\\'e6 \\'d4\\'c3\\'e4 \\'da\\'d9\\'ed\\'e3 \\'e3\\'df\\'ca\\'e6\\'c8 \\'da"
      "\\'e1\\'ec \\'cb\\'e6\\'c8 \\'c3\\'ce\\'d6\\'d1 \\'e6\\'e3\\'db\\'e1\\'dd \\'c8"
      "\\'cc\\'e1\\'cf \\'c3\\'d2\\'d1\\'de\\'a1 \\'e6\\'e5\\'d0\\'e5 \\'cc\\'e3\\'e1"
      "\\'c9 \\'d8\\'e6\\'ed\\'e1\\'c9 \\'e1\\'c7\\'ce\\'ca\\'c8\\'c7\\'d1 \\'c7\\'e1"
      "\\'ca\\'dd\\'c7\\'dd \\'c7\\'e1\\'c3\\'d3\\'d8\\'d1 \\'dd\\'ed \\'e4\\'c7\\'dd"
      "\\'d0\\'c9 \\'c7\\'e1\\'e3\\'da\\'c7\\'ed\\'e4\\'c9\\'2e"
         "}\\par\\pard{\\b English:} The last paragraph.\\par}";
}

// The same paragraphs with every script's text as Unicode escapes, in fonts of the given
// names: fonts that are not installed leave the glyphs to the faces found in their place.
std::string ScriptsRtfUnicode(const std::string& Chinese, const std::string& Japanese,
                              const std::string& Arabic) {
  const auto Escaped = [](std::u16string_view Text) {
    std::string S;
    for (char16_t C : Text)
      S += C < 128 ? std::string(1, char(C)) : "\\u" + std::to_string(int16_t(C)) + "?";
    return S;
  };
  return "{\\rtf1\\ansi\\ansicpg1252\\deff0{\\fonttbl{\\f0\\fswiss Arial;}"
         "{\\f1\\fnil\\fcharset134 " + Chinese + ";}{\\f2\\fnil\\fcharset128 " + Japanese + ";}"
         "{\\f3\\fnil\\fcharset178 " + Arabic + ";}}\\f0\\fs24 "
         "\\pard{\\b Chinese (Simplified):} {\\f1 " +
         Escaped(u"敏捷的棕色狐狸跳过了那只懒惰的狗，然后它飞快地穿过森林，去寻找一只在树上唱歌的小鸟。") +
         "}\\par\\pard{\\b Japanese:} {\\f2 " +
         Escaped(u"素早い茶色の狐がのろまな犬を飛び越えて、森の中を走り抜けていきました。"
                 u"これは折り返しのテスト。") +
         "}\\par\\pard{\\b Arabic:} {\\f3 " +
         Escaped(u"نص حكيم له سر قاطع وذو شأن عظيم مكتوب على ثوب أخضر ومغلف بجلد أزرق، وهذه "
                 u"جملة طويلة لاختبار التفاف الأسطر في نافذة المعاينة.") +
         "}\\par\\pard{\\b English:} The last paragraph.\\par}";
}

// What the preview shows now, checked line by line against its picture: every line the
// layout made stands below the one before and shows ink of its own; no ink stands outside
// the lines (glyphs of a face found in place of a missing one may reach Slack pixels past
// their line), none to the right of its line's end, none at the pane's right edge; nothing
// runs past the pane and there is no sideways scroll bar. Returns the number of lines.
int ExpectLinesApartAndInside(vellumo::rtf::TQuilletWidget& View, vellumo::rtf::TQuillet& Q) {
  constexpr int Slack = 2;
  QApplication::processEvents();
  auto& D = Q.Data();
  const int Width = View.viewport()->width();
  EXPECT_EQ(Q.ClientWidth(), Width);
  EXPECT_EQ(View.horizontalScrollBar()->maximum(), 0) << "a sideways scroll bar";
  struct TLine {
    int64_t Top, Bottom;
    int Right;
  };
  std::vector<TLine> Lines;
  for (int32_t i = 0; i < D.DrawItems.Count(); ++i) {
    const auto* Di = D.DrawItems[i];
    EXPECT_LE(Di->Left + Di->Width, Width) << "item " << i << " runs past the pane";
    if (Di->FromNewLine || Lines.empty()) {
      if (!Lines.empty()) {
        EXPECT_GE(Di->Top, Lines.back().Bottom) << "line " << Lines.size() << " starts above "
                                                << "the end of the line before";
      }
      Lines.push_back({Di->Top, Di->Top + Di->Height, Di->Left + Di->Width});
    } else {
      Lines.back().Top = std::min(Lines.back().Top, Di->Top);
      Lines.back().Bottom = std::max(Lines.back().Bottom, Di->Top + Di->Height);
      Lines.back().Right = std::max(Lines.back().Right, Di->Left + Di->Width);
    }
  }
  // The picture may have more pixels than the layout (a scaled screen).
  const QImage Shot = View.viewport()->grab().toImage();
  const double Scale = Shot.devicePixelRatio();
  const int Offset = D.GetVOffs();
  std::vector<int> LineInk(Lines.size(), 0);
  int Outside = 0, PastEnd = 0, AtEdge = 0;
  for (int y = 0; y < Shot.height(); ++y) {
    const int Y = int(y / Scale) + Offset;
    // The lines this row may belong to, and the right end of the widest of them.
    int Right = -1;
    for (size_t i = 0; i < Lines.size(); ++i)
      if (Y >= Lines[i].Top - Slack && Y < Lines[i].Bottom + Slack)
        Right = std::max(Right, Lines[i].Right);
    for (int x = 0; x < Shot.width(); ++x) {
      const QColor C = Shot.pixelColor(x, y);
      if (C.red() >= 110 || C.green() >= 110 || C.blue() >= 110) continue;
      for (size_t i = 0; i < Lines.size(); ++i) LineInk[i] += Y >= Lines[i].Top && Y < Lines[i].Bottom;
      Outside += Right < 0;
      PastEnd += Right >= 0 && x / Scale > Right + Slack;
      AtEdge += x >= Shot.width() - std::max(2, int(std::lround(2 * Scale)));
    }
  }
  for (size_t i = 0; i < Lines.size(); ++i)
    if (Lines[i].Bottom - Offset > 0 && (Lines[i].Top - Offset) * Scale < Shot.height()) {
      EXPECT_GT(LineInk[i], 10) << "line " << i << " shows no ink of its own";
    }
  EXPECT_EQ(Outside, 0) << "ink outside the lines";
  EXPECT_EQ(PastEnd, 0) << "ink to the right of a line's end";
  EXPECT_EQ(AtEdge, 0) << "ink cut at the pane's right edge";
  return int(Lines.size());
}

}  // namespace

TEST(MainWindowRtfPreview, RtfAndHtmlEntriesShowOneControlAtATime) {
  App();
  TTempDir Files;
  const std::string Rtf = Files / "letter.rtf", Html = Files / "page.html";
  std::ofstream(Rtf)
      << "{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}}\\f0 Dear reader,\\par the text.\\par}";
  std::ofstream(Html) << "<p>" << std::string(50, 'x') << "</p>";
  TWindow T({Rtf, Html});
  ASSERT_TRUE(T.List && T.Rtf && T.Html && T.None && T.Pane);
  ASSERT_EQ(T.List->count(), 2);
  for (int Round = 0; Round < 2; ++Round) {
    T.List->setCurrentRow(0);
    EXPECT_EQ(T.Pane->VisibleControl(), T.Rtf);
    EXPECT_TRUE(T.Html->isHidden());
    EXPECT_TRUE(T.None->isHidden());
    EXPECT_EQ(T.Pane->RichText().Data().GetItemTextW(0), u"Dear reader,");
    T.List->setCurrentRow(1);
    EXPECT_EQ(T.Pane->VisibleControl(), T.Html);
    EXPECT_TRUE(T.Rtf->isHidden());
  }
  // Showing the RTF file again shows its document once, not appended to the last one.
  T.Pane->ShowRichText(QString::fromStdString(Rtf));
  EXPECT_EQ(T.Pane->RichText().Data().ItemCount(), 2);
}

TEST(MainWindowRtfPreview, FileThatBreaksOffShowsWhatWasRead) {
  App();
  TTempDir Files;
  const std::string Rtf = Files / "broken.rtf";
  std::ofstream(Rtf) << "{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}}\\f0 Kept paragraph\\par {\\b\\'";
  TWindow T({Rtf});
  ASSERT_TRUE(T.List && T.Rtf);
  EXPECT_FALSE(T.Pane->ShowRichText(QString::fromStdString(Rtf)));
  EXPECT_EQ(T.Errors.size(), 1);
  EXPECT_EQ(T.Pane->VisibleControl(), T.Rtf);
  ASSERT_GT(T.Pane->RichText().Data().ItemCount(), 0);
  EXPECT_EQ(T.Pane->RichText().Data().GetItemTextW(0), u"Kept paragraph");
}

TEST(MainWindowRtfPreview, ViewerIsSetUpForThePreview) {
  App();
  TTempDir Files;
  TWindow T({});
  ASSERT_TRUE(T.Pane);
  vellumo::rtf::TQuillet& Q = T.Pane->RichText();
  EXPECT_EQ(Q.GetBorderStyle(), vellumo::rtf::bsNone);
  EXPECT_TRUE(Q.GetDocParameters().FacingPages);
  EXPECT_EQ(Q.GetDoInPaletteMode(), vellumo::rtf::qlpaCreateCopies);
  EXPECT_EQ(Q.GetRTFReadProperties().TextStyleMode, vellumo::rtf::qlrsAddIfNeeded);
  EXPECT_EQ(Q.GetRTFReadProperties().ParaStyleMode, vellumo::rtf::qlrsAddIfNeeded);
  EXPECT_TRUE(Q.QLFOptions.Has(vellumo::rtf::qlfoSaveLayout));
  EXPECT_FALSE(Q.QLFOptions.Has(vellumo::rtf::qlfoSaveDocProperties));
  ASSERT_NE(Q.GetStyle(), nullptr);
  EXPECT_EQ(Q.GetStyle()->TextStyles().Count(), 6);
  EXPECT_EQ(Q.GetStyle()->ParaStyles().Count(), 2);
}

// Files as users have them: hand-written, and written by pandoc from Markdown. Selecting each
// in the list shows its text painted, not the not-available line.
TEST(MainWindowRtfPreview, SelectingAnRtfEntryShowsItsTextPainted) {
  App();
  TTempDir Files;
  std::vector<std::string> Paths = {Files / "hand.rtf"};
  std::ofstream(Paths[0]) << ProseRtf(3);
  if (vellumo::testsupport::HaveTool("pandoc")) {
    std::ofstream(Files / "notes.md") << "# Notes\n\nSome *emphasis* and **strong** words in a "
                                         "paragraph.\n\n- one item\n- two items\n";
    if (vellumo::testsupport::RunQuiet("pandoc -s " +
                                       vellumo::testsupport::Quote(Files / "notes.md") + " -o " +
                                       vellumo::testsupport::Quote(Files / "notes.rtf")))
      Paths.push_back(Files / "notes.rtf");
  }
  TWindow T(Paths);
  ASSERT_TRUE(T.List && T.Rtf && T.Pane);
  ASSERT_EQ(T.List->count(), int(Paths.size()));
  for (int Row = 0; Row < T.List->count(); ++Row) {
    SCOPED_TRACE(Paths[size_t(Row)]);
    T.List->setCurrentRow(Row);
    EXPECT_EQ(T.Pane->VisibleControl(), T.Rtf);
    EXPECT_TRUE(T.None->isHidden());
    EXPECT_GT(T.Pane->RichText().Data().DrawItems.Count(), 0);
    // Text in the top part of the control, where the first lines stand.
    EXPECT_GT(DarkPixels(*T.Rtf, QRect(0, 0, T.Rtf->viewport()->width(), 80)), 50);
  }
  EXPECT_TRUE(T.Errors.isEmpty()) << T.Errors.join("; ").toStdString();
}

TEST(MainWindowRtfPreview, ScrollingReachesTheEndAndNarrowingWrapsAgain) {
  App();
  TTempDir Files;
  const std::string Rtf = Files / "long.rtf";
  std::ofstream(Rtf) << ProseRtf(80);
  TWindow T({Rtf});
  ASSERT_TRUE(T.List && T.Rtf && T.Pane);
  T.W->resize(1400, 700);
  T.List->setCurrentRow(0);
  vellumo::rtf::TQuillet& Q = T.Pane->RichText();
  auto& D = Q.Data();
  ASSERT_GT(D.DrawItems.Count(), 0);
  QScrollBar* V = T.Rtf->verticalScrollBar();
  ASSERT_GT(V->maximum(), 0);
  V->setValue(V->maximum());
  QApplication::processEvents();
  // The last line stands inside the window and shows its text.
  const auto* Last = D.DrawItems[D.DrawItems.Count() - 1];
  const int Bottom = Last->Top + Last->Height - D.GetVOffs();
  EXPECT_GT(Bottom, 0);
  EXPECT_LE(Bottom, Q.ClientHeight());
  EXPECT_EQ(D.GetItemTextW(Last->ItemNo), u"Last line.");
  EXPECT_GT(DarkPixels(*T.Rtf, QRect(0, Last->Top - D.GetVOffs(), 200, Last->Height)), 10);

  auto CountLines = [&] {
    int N = 0;
    for (int32_t i = 0; i < D.DrawItems.Count(); ++i) N += D.DrawItems[i]->FromNewLine;
    return N;
  };
  const int Wide = CountLines(), WideView = T.Rtf->viewport()->width();
  T.W->resize(T.W->width() - 300, 700);
  QApplication::processEvents();
  ASSERT_LT(T.Rtf->viewport()->width(), WideView) << T.W->width();
  EXPECT_EQ(Q.ClientWidth(), T.Rtf->viewport()->width());
  EXPECT_GT(CountLines(), Wide);
  for (int32_t i = 0; i < D.DrawItems.Count(); ++i)
    EXPECT_LE(D.DrawItems[i]->Left + D.DrawItems[i]->Width, Q.ClientWidth() + 1) << i;
}

// A file that cannot be shown is reported, and the preview shown before stays.
TEST(MainWindowRtfPreview, FileThatIsNotRtfKeepsThePreviousPreview) {
  App();
  TTempDir Files;
  const std::string Good = Files / "good.rtf", NotRtf = Files / "text.rtf",
                    Empty = Files / "empty.rtf", Gone = Files / "gone.rtf";
  std::ofstream(Good) << "{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}}\\f0 Shown first\\par}";
  std::ofstream(NotRtf) << "Plain words, no RTF header";
  std::ofstream(Empty) << "";
  std::ofstream(Gone) << "{\\rtf1 x}";
  TWindow T({Good, NotRtf, Empty, Gone});
  ASSERT_TRUE(T.List && T.Rtf && T.Pane);
  ASSERT_EQ(T.List->count(), 4);
  std::filesystem::remove(Gone);
  for (int Row : {1, 2, 3}) {
    SCOPED_TRACE(Row);
    T.List->setCurrentRow(0);
    ASSERT_EQ(T.Pane->VisibleControl(), T.Rtf);
    T.Errors.clear();
    T.List->setCurrentRow(Row);
    EXPECT_EQ(T.Errors.size(), 1);
    EXPECT_EQ(T.Pane->VisibleControl(), T.Rtf);
    ASSERT_GT(T.Pane->RichText().Data().ItemCount(), 0);
    EXPECT_EQ(T.Pane->RichText().Data().GetItemTextW(0), u"Shown first");
    EXPECT_GT(DarkPixels(*T.Rtf, QRect(0, 0, 200, 60)), 10);
  }
}

// A bordered table of two cells in a tall row: the preview paints the cell rules (a long
// horizontal dark run and vertical runs taller than any letter) and each cell's text on its
// own side of the rule between the cells.
TEST(MainWindowRtfPreview, PreviewShowsTablesWithTheirRules) {
  App();
  TTempDir Files;
  const std::string Rtf = Files / "a.rtf";
  const std::string Cell = "\\clbrdrt\\brdrs\\brdrw20\\clbrdrl\\brdrs\\brdrw20"
                           "\\clbrdrb\\brdrs\\brdrw20\\clbrdrr\\brdrs\\brdrw20";
  std::ofstream(Rtf) << "{\\rtf1\\ansi{\\fonttbl{\\f0 Liberation Sans;}}\\f0\\fs24 Above.\\par"
                     << "\\trowd\\trrh1200" << Cell << "\\cellx2000" << Cell << "\\cellx4000"
                     << "\\pard\\intbl Left\\cell\\pard\\intbl Right\\cell\\row\\pard Below.\\par}";
  TWindow T({Rtf});
  ASSERT_TRUE(T.List && T.Rtf && T.Pane);
  T.W->resize(1200, 700);
  T.List->setCurrentRow(0);
  QApplication::processEvents();
  const QImage Shot = T.Rtf->viewport()->grab().toImage();
  const auto Dark = [&](int x, int y) {
    const QColor C = Shot.pixelColor(x, y);
    return C.red() < 100 && C.green() < 100 && C.blue() < 100;
  };
  int LongestRow = 0, LongestColumn = 0;
  std::vector<int> Rules;  // columns holding a vertical run of 50 pixels or more
  for (int y = 0; y < Shot.height(); ++y)
    for (int x = 0, Run = 0; x < Shot.width(); ++x) {
      Run = Dark(x, y) ? Run + 1 : 0;
      LongestRow = std::max(LongestRow, Run);
    }
  for (int x = 0; x < Shot.width(); ++x) {
    int Best = 0;
    for (int y = 0, Run = 0; y < Shot.height(); ++y) {
      Run = Dark(x, y) ? Run + 1 : 0;
      Best = std::max(Best, Run);
    }
    LongestColumn = std::max(LongestColumn, Best);
    if (Best >= 50 && (Rules.empty() || x > Rules.back() + 5)) Rules.push_back(x);
  }
  // 2 x 100 pt of cells is about 267 pixels; the 60-pt row about 80.
  EXPECT_GT(LongestRow, 200);
  EXPECT_GT(LongestColumn, 60);
  ASSERT_EQ(Rules.size(), 3u) << Shot.width();
  // Text between the first and the middle rule, and between the middle and the last.
  int LeftText = 0, RightText = 0;
  const auto Count = [&](int y, int From, int To) {
    int N = 0;
    for (int x = From; x < To; ++x) N += Dark(x, y);
    return N < (To - From) / 2 ? N : 0;  // a horizontal rule is not text
  };
  for (int y = 0; y < Shot.height(); ++y) {
    LeftText += Count(y, Rules[0] + 5, Rules[1] - 3);
    RightText += Count(y, Rules[1] + 5, Rules[2] - 3);
  }
  EXPECT_GT(LeftText, 30) << RightText;
  EXPECT_GT(RightText, 30) << LeftText;
  EXPECT_TRUE(T.Errors.isEmpty()) << T.Errors.join("; ").toStdString();
}

// The window's pane (about 520 pixels wide) shows every line of the scripts' paragraphs
// inside it, each below the one before: the Chinese and Japanese paragraphs wrap and push
// the next paragraph down, the right-to-left paragraph wraps inside the pane. Lines are
// told apart by their ink: each line the layout made is a band of dark rows of its own (two
// lines drawn over one another make one band), and no ink touches the pane's right edge.
TEST(MainWindowRtfPreview, WrappedScriptLinesStayInsideThePaneAndApart) {
  App();
  TTempDir Files;
  const std::string Prose = Files / "prose.rtf", Rtf = Files / "scripts.rtf";
  std::ofstream(Prose) << ProseRtf(3);
  std::ofstream(Rtf, std::ios::binary) << ScriptsRtf();
  TWindow T({Prose, Rtf});
  ASSERT_TRUE(T.List && T.Rtf && T.Pane);
  T.W->resize(1500, 700);  // a pane about 520 pixels wide
  QApplication::processEvents();
  // Another file shown first, as a user goes through the list.
  for (int Row : {0, 1}) {
    T.List->setCurrentRow(Row);
    QApplication::processEvents();
  }
  ASSERT_EQ(T.Pane->VisibleControl(), T.Rtf);
  vellumo::rtf::TQuillet& Q = T.Pane->RichText();
  auto& D = Q.Data();
  const int Width = T.Rtf->viewport()->width();
  EXPECT_GT(Width, 400);
  EXPECT_LT(Width, 700);
  EXPECT_EQ(Q.ClientWidth(), Width);
  // The lines the layout made: their tops and bottoms, and the paragraph of each.
  struct TLine {
    int64_t Top, Bottom;
    int Para;
  };
  std::vector<TLine> Lines;
  int Para = -1;
  for (int32_t i = 0; i < D.DrawItems.Count(); ++i) {
    const auto* Di = D.DrawItems[i];
    EXPECT_LE(Di->Left + Di->Width, Width) << "item " << i << " runs past the pane";
    if (Di->FromNewLine || Lines.empty()) {
      if ((D.IsParaStart(Di->ItemNo) && Di->Offs <= 1) || Lines.empty()) ++Para;
      Lines.push_back({Di->Top, Di->Top + Di->Height, Para});
    } else {
      Lines.back().Top = std::min(Lines.back().Top, Di->Top);
      Lines.back().Bottom = std::max(Lines.back().Bottom, Di->Top + Di->Height);
    }
  }
  ASSERT_EQ(Para, 3) << "four paragraphs";
  for (int P : {0, 1, 2})
    EXPECT_GE(std::count_if(Lines.begin(), Lines.end(), [P](const TLine& L) { return L.Para == P; }),
              2)
        << "paragraph " << P << " wraps in the pane";
  for (size_t i = 1; i < Lines.size(); ++i)
    EXPECT_GE(Lines[i].Top, Lines[i - 1].Bottom) << "line " << i << " starts above the end of "
                                                 << "the line before";
  EXPECT_EQ(T.Rtf->horizontalScrollBar()->maximum(), 0);
  // The ink, row by row: every line the layout made shows ink in its own rows (a line drawn
  // over another leaves its rows empty), no ink stands outside the lines, and none touches
  // the pane's right edge. The picture may have more pixels than the layout (a scaled
  // screen): the lines' rows are scaled to it.
  const QImage Shot = T.Rtf->viewport()->grab().toImage();
  const double Scale = Shot.devicePixelRatio();
  const auto Row = [&](int Y) { return std::clamp(int(std::lround(Y * Scale)), 0, Shot.height()); };
  ASSERT_GT(Shot.height(), Row(Lines.back().Bottom - D.GetVOffs()) - 1) << "the text fits the pane";
  const auto Dark = [&](int x, int y) {
    const QColor C = Shot.pixelColor(x, y);
    return C.red() < 110 && C.green() < 110 && C.blue() < 110;
  };
  std::vector<int> RowInk(size_t(Shot.height()), 0);
  int EdgeInk = 0;
  const int Edge = std::max(2, int(std::lround(2 * Scale)));
  for (int y = 0; y < Shot.height(); ++y) {
    for (int x = 0; x < Shot.width(); ++x) RowInk[size_t(y)] += Dark(x, y);
    for (int x = std::max(0, Shot.width() - Edge); x < Shot.width(); ++x) EdgeInk += Dark(x, y);
  }
  std::vector<bool> InLine(size_t(Shot.height()), false);
  for (size_t i = 0; i < Lines.size(); ++i) {
    int Ink = 0;
    for (int y = Row(Lines[i].Top - D.GetVOffs()); y < Row(Lines[i].Bottom - D.GetVOffs()); ++y) {
      Ink += RowInk[size_t(y)];
      InLine[size_t(y)] = true;
    }
    EXPECT_GT(Ink, 40) << "line " << i << " shows no ink of its own";
  }
  int Outside = 0;
  for (int y = 0; y < Shot.height(); ++y) Outside += InLine[size_t(y)] ? 0 : RowInk[size_t(y)];
  EXPECT_EQ(Outside, 0) << "ink outside the lines";
  EXPECT_EQ(EdgeInk, 0) << "ink cut at the pane's right edge";
  EXPECT_TRUE(T.Errors.isEmpty()) << T.Errors.join("; ").toStdString();
}

// The scripts' paragraphs as the window shows them at the sizes users give it: windows of
// common screen widths (the pane from about 400 to 650 pixels wide, 520 among them), the
// file shown in one window size and the window then made narrower or wider. The texts in
// the CJK and Arabic fonts the file names, in GB2312 bytes; as Unicode escapes in fonts that
// are not installed; and in a Latin font without their letters, whose glyphs all come from
// other faces (drawn by those faces' own tops they sat below the line, into the next one).
// At every size each line stands inside the pane and apart from the others, and the
// paragraphs wrap again to the new width.
TEST(MainWindowRtfPreview, ScriptLinesStayApartAtEveryWindowSize) {
  App();
  struct TFixture {
    const char* Name;
    std::string Rtf;
  };
  const TFixture Fixtures[] = {
      {"named fonts", ScriptsRtf()},
      {"missing fonts", ScriptsRtfUnicode("SimSun", "MS Mincho", "Traditional Arabic")},
      // A face without the scripts' letters: every glyph comes from another face, which
      // must stand on the line's baseline.
      {"a Latin font", ScriptsRtfUnicode("Arial", "Arial", "Arial")},
  };
  // Window widths: loaded at the first, then resized to the second.
  const std::pair<int, int> Sizes[] = {{1366, 1920}, {1920, 1585}, {1585, 1280}, {1280, 1366}};
  for (const TFixture& F : Fixtures) {
    SCOPED_TRACE(F.Name);
    TTempDir Files;
    const std::string Rtf = Files / "scripts.rtf";
    std::ofstream(Rtf, std::ios::binary) << F.Rtf;
    for (const auto& [First, Then] : Sizes) {
      SCOPED_TRACE(std::to_string(First) + " then " + std::to_string(Then));
      TWindow T({Rtf});
      ASSERT_TRUE(T.List && T.Rtf && T.Pane);
      T.W->resize(First, 760);
      QApplication::processEvents();
      T.List->setCurrentRow(0);
      ASSERT_EQ(T.Pane->VisibleControl(), T.Rtf);
      const int Before = ExpectLinesApartAndInside(*T.Rtf, T.Pane->RichText());
      const int WidthBefore = T.Rtf->viewport()->width();
      T.W->resize(Then, 760);
      QApplication::processEvents();
      ASSERT_NE(T.Rtf->viewport()->width(), WidthBefore);
      const int After = ExpectLinesApartAndInside(*T.Rtf, T.Pane->RichText());
      // The lines were made again: a narrower pane holds as many lines or more, a wider one
      // as many or fewer.
      if (T.Rtf->viewport()->width() < WidthBefore)
        EXPECT_GE(After, Before);
      else
        EXPECT_LE(After, Before);
      EXPECT_TRUE(T.Errors.isEmpty()) << T.Errors.join("; ").toStdString();
    }
  }
}

// Pictures that stand in shapes inside SHAPE fields (the shape's "pib" property) show in the
// preview: each colour is one box of the picture's size (144 by 96 screen pixels), with none of
// it just outside, in the order of the text; the one whose field result holds the picture
// once more shows once.
TEST(MainWindowRtfPreview, PicturesInShapeFieldsShowOnce) {
  using namespace vellumo::testsupport::shapefield;
  App();
  TTempDir Files;
  const std::string Path = Files / "shapes.rtf";
  std::ofstream(Path, std::ios::binary) << Document();
  TWindow T({Path});
  ASSERT_TRUE(T.List && T.Rtf && T.Pane);
  T.W->resize(900, 900);
  T.List->setCurrentRow(0);
  QApplication::processEvents();
  ASSERT_EQ(T.Pane->VisibleControl(), T.Rtf);
  const QImage Shot = T.Rtf->viewport()->grab().toImage();
  // The picture may have more pixels than the layout (a scaled screen).
  const double Scale = Shot.width() / double(std::max(T.Rtf->viewport()->width(), 1));
  auto Pixel = [&](int x, int y, int& R, int& G, int& B) {
    const QColor C = Shot.pixelColor(x, y);
    R = C.red();
    G = C.green();
    B = C.blue();
  };
  int LastBottom = -1;
  for (TFlat F : {flRed, flBlue, flGreen}) {
    SCOPED_TRACE(F);
    const TColourBox Box = FindColour(Shot.width(), Shot.height(), F, Pixel);
    ASSERT_GT(Box.Count, 0) << "the picture is missing";
    EXPECT_NEAR(Box.Width(), 144 * Scale, 2 * Scale);
    EXPECT_NEAR(Box.Height(), 96 * Scale, 2 * Scale);
    EXPECT_GE(Box.Count, long(Box.Width()) * Box.Height() * 95 / 100);
    EXPECT_EQ(Box.Outside, 0);
    EXPECT_GT(Box.Top, LastBottom);
    LastBottom = Box.Bottom;
  }
  EXPECT_TRUE(T.Errors.isEmpty()) << T.Errors.join("; ").toStdString();
}

// Pictures of SHAPE fields show at the size of their shape's box, or at their goal size
// scaled by their own percentages where the shape gives no box: each colour is one box of
// that size (96 screen pixels an inch, within a point), with none of it just outside.
TEST(MainWindowRtfPreview, ShapePicturesShowAtTheirShapesSize) {
  using namespace vellumo::testsupport::shapefield;
  App();
  TTempDir Files;
  const std::string Path = Files / "sized.rtf";
  std::ofstream(Path, std::ios::binary) << SizedDocument();
  TWindow T({Path});
  ASSERT_TRUE(T.List && T.Rtf && T.Pane);
  T.W->resize(900, 1000);
  T.List->setCurrentRow(0);
  QApplication::processEvents();
  ASSERT_EQ(T.Pane->VisibleControl(), T.Rtf);
  const QImage Shot = T.Rtf->viewport()->grab().toImage();
  const double Scale = Shot.width() / double(std::max(T.Rtf->viewport()->width(), 1));
  auto Pixel = [&](int x, int y, int& R, int& G, int& B) {
    const QColor C = Shot.pixelColor(x, y);
    R = C.red();
    G = C.green();
    B = C.blue();
  };
  const double PxPerPt = 96.0 / 72.0 * Scale;
  for (const TSizedPicture& P : SizedPictures()) {
    SCOPED_TRACE(P.Colour);
    const TColourBox Box = FindColour(Shot.width(), Shot.height(), P.Colour, Pixel);
    ASSERT_GT(Box.Count, 0) << "the picture is missing";
    EXPECT_NEAR(Box.Width(), P.WidthPt * PxPerPt, PxPerPt);
    EXPECT_NEAR(Box.Height(), P.HeightPt * PxPerPt, PxPerPt);
    EXPECT_GE(Box.Count, long(Box.Width()) * Box.Height() * 95 / 100);
    EXPECT_EQ(Box.Outside, 0);
  }
  EXPECT_TRUE(T.Errors.isEmpty()) << T.Errors.join("; ").toStdString();
}
